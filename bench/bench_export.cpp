// The query dialog's export of 150,000 rows to an .xls workbook (three sheets
// through XlsWorkbook), against writing the same rows, read by the same
// statements, as plain CSV. Each run also reports its own peak resident memory.
#include "bench/benchsupport.h"
#include "reports/sqlselect.h"
#include "storage/database.h"
#include "storage/transaction.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <memory>

namespace {

// The rows are spread over devices 201, 202 and 203 by i % 3, giving 50,000 rows each.
const int kRows = 150000;
const char *const kConnection = "bench_export";
// The dialog's statement with no filter, in the dialog's batches.
const char *const kBatch =
    "select a.dataTime ,b.department,b.name,c.slaveId, a.probeValue from Staff b ,Device c"
    ",Realdata a where c.ID_card = b.ID_card and c.slaveId = a.slaveId limit ?,?;";

// Three people with devices and kRows hourly readings between them.
class ExportStore
{
public:
    // Names and departments include non-ASCII text, so both exports must encode multibyte
    // characters. Each of the three staff members owns device 201 + owner.
    ExportStore()
    {
        QDir::setCurrent(dir.path());
        db = std::make_unique<DataBase>();
        db->createTables();
        db->addConnection(QString::fromLatin1(kConnection));
        conn = db->getConnection(QString::fromLatin1(kConnection));
        const QStringList names{QStringLiteral("张伟"), QStringLiteral("李娜"), QStringLiteral("Smith")};
        const QStringList departments{QStringLiteral("放射科"), QStringLiteral("核医学科"), QStringLiteral("Lab")};
        for (int owner = 0; owner < 3; ++owner) {
            StaffRecord staff;
            staff.ID_card = QStringLiteral("L%1").arg(owner);
            staff.name = names.at(owner);
            staff.department = departments.at(owner);
            db->insertStaff(staff, conn);
            db->insertDevice({0, 201 + owner, staff.ID_card, QStringLiteral("20200101000000")}, conn);
        }
        Transaction fill(conn);
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; i < kRows; ++i) {
            // Values are (i % 1000) / 4.0, which gives readings from 0 to 249.75 in steps of 0.25.
            db->insertRealdata({0, 201 + i % 3, start.addSecs(3600LL * i).toString(QStringLiteral("yyyyMMddhhmmss")),
                                (i % 1000) / 4.0},
                               conn);
        }
        fill.commit();
        // The named connection is closed once filling is done. BM_ExportCsv opens and closes it
        // again around each batch.
        db->closeConnection(QString::fromLatin1(kConnection));
    }

    ~ExportStore()
    {
        conn = QSqlDatabase();
        db.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    QTemporaryDir dir;
    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
};

std::unique_ptr<ExportStore> store;

// Presses OK on the "Done" box so that the export returns.
class BoxCloser : public QObject
{
protected:
    // When any message box is shown, its accept is queued with a zero timeout, so it runs from the
    // event loop rather than inside the Show handling. Returning false lets the event go on to the
    // box as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *box = qobject_cast<QMessageBox *>(watched); box && event->type() == QEvent::Show)
            QTimer::singleShot(0, box, &QMessageBox::accept);
        return false;
    }
};

// Peak resident memory in MiB since the last resetPeakMemory(); the process's
// whole peak where the kernel cannot reset it.
bool peakResettable = false;

void resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets the VmHWM peak. The reset counts as done only if
    // that one byte was written.
    peakResettable = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

double peakMemoryMiB()
{
    if (peakResettable) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            // A line such as "VmHWM:   12345 kB" yields 12345 after the label is cut off and the
            // first token taken, and 12345 / 1024 gives about 12.06 MiB.
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            }
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so it is divided the same way. It is the peak of the
    // whole process, including the time spent building the store.
    return usage.ru_maxrss / 1024.0;
}

void BM_ExportXls(benchmark::State &state)
{
    SqlSelect dialog(nullptr, store->db.get());
    const QString target = store->dir.filePath(QStringLiteral("export.xls"));
    // The file chooser is replaced so that every export goes to target without asking.
    dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });
    BoxCloser closer;
    qApp->installEventFilter(&closer);
    double peak = 0;
    for (auto _ : state) {
        resetPeakMemory();
        dialog.setExcel();
        peak = qMax(peak, peakMemoryMiB());
    }
    qApp->removeEventFilter(&closer);
    // Only the file left by the last iteration is checked.
    if (QFile(target).size() == 0)
        state.SkipWithError("no workbook written");
    state.counters["peak_MiB"] = peak;
    state.counters["rows"] = kRows;
}

QString csvField(const QString &text)
{
    // A field is quoted only when it contains a comma, a quote or a newline, and inner quotes are
    // doubled: a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void BM_ExportCsv(benchmark::State &state)
{
    const QString connectionName = QString::fromLatin1(kConnection);
    const QString target = store->dir.filePath(QStringLiteral("export.csv"));
    double peak = 0;
    for (auto _ : state) {
        resetPeakMemory();
        // QSaveFile writes to a temporary file and replaces target only on commit, so a failed run
        // leaves no partial CSV.
        QSaveFile file(target);
        file.open(QIODevice::WriteOnly);
        QTextStream out(&file);
        // UTF-8 is set so that the non-ASCII names and departments are written as multibyte text.
        out.setCodec("UTF-8");
        out << "Time,Dept,Name,DeviceId,TotalDose\n";
        // Batches start at 0, RowsPerSheet, 2 × RowsPerSheet and so on, up to kRows. The last
        // batch can be shorter, since limit returns whatever rows remain.
        for (int offset = 0; offset < kRows; offset += SqlSelect::RowsPerSheet) {
            store->db->openConnection(connectionName);
            std::unique_ptr<QSqlQueryModel> rows(store->db->getQueryModel(
                QString::fromLatin1(kBatch), {offset, SqlSelect::RowsPerSheet}, store->conn));
            // The query model fetches rows lazily, so every row is pulled in before the connection
            // is closed and the rows are read.
            while (rows->canFetchMore())
                rows->fetchMore();
            store->db->closeConnection(connectionName);
            for (int r = 0; r < rows->rowCount(); ++r) {
                // The five columns follow the select list and the header line: time, department,
                // name, device and value.
                for (int c = 0; c < 5; ++c) {
                    if (c > 0)
                        out << ',';
                    out << csvField(rows->data(rows->index(r, c)).toString());
                }
                out << '\n';
            }
        }
        out.flush();
        if (!file.commit())
            state.SkipWithError("cannot write the CSV file");
        peak = qMax(peak, peakMemoryMiB());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["rows"] = kRows;
}

} // namespace

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXls)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Only debug messages are dropped; every other message still reaches stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    store = std::make_unique<ExportStore>();
    // The ratio reported is the XLS export's time over the CSV export's time for the same rows.
    const int result = runWithRatios(argc, argv, {{"BM_ExportXls/iterations:3", "BM_ExportCsv/iterations:3"}});
    store.reset();
    return result;
}
