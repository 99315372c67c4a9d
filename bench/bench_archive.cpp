// The open archive of a database.db holding 10^6 hourly readings (with their
// day and month totals, 1,000 persons and their wear periods), written as
// the window writes it: on a worker thread while the GUI thread keeps
// serving its timer and a statement of its own every 10 ms. Baselines in the
// same run: reading every row of every table in one read transaction
// without writing anything, and copying the database file.
// Counters: rows written, MiB written, and the longest gap the GUI thread
// saw between two of its ticks while the export ran.
#include "bench/benchsupport.h"
#include "storage/archiveexport.h"
#include "storage/database.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// With 1,000 persons, each person gets 1,000 consecutive hourly readings.
const int kReadings = 1000000;
const int kPersons = 1000;
const char *const kConnection = "bench_archive";

class ArchiveStore
{
public:
    ArchiveStore()
    {
        // The database is made relative to the working directory, so moving into the temporary
        // directory keeps every file the benchmarks write inside it.
        QDir::setCurrent(dir.path());
        db = std::make_unique<DataBase>();
        db->createTables();
        db->addConnection(QString::fromLatin1(kConnection));
        conn = db->getConnection(QString::fromLatin1(kConnection));
        // The whole fill is one transaction, committed only after the totals are written.
        Transaction fill(conn);
        WearPeriods periods(conn);
        for (int p = 0; p < kPersons; ++p) {
            StaffRecord staff;
            // "1101" followed by p padded to 14 digits: p = 7 gives "110100000000000007".
            staff.ID_card = QStringLiteral("1101%1").arg(p, 14, 10, QLatin1Char('0'));
            staff.name = QStringLiteral("Person %1").arg(p);
            staff.department = QStringLiteral("放射科");
            db->insertStaff(staff, conn);
            // Device number 100 + p belongs to person p, and each person's wear period is opened
            // at time 0.
            db->insertDevice({0, 100 + p, staff.ID_card, QStringLiteral("0")}, conn);
            periods.openPeriod(100 + p, staff.ID_card, 0);
        }
        // Readings of every number, hour after hour, and their totals.
        QHash<QPair<int, QString>, double> days;
        QHash<QPair<int, QString>, double> months;
        {
            DoseWriter writer(db.get(), conn);
            const QDateTime start(QDate(2015, 1, 1), QTime(0, 0));
            for (int i = 0; i < kReadings; ++i) {
                // For example, i = 1234 gives slave 334 at hour 1, "20150101010000", with the
                // value 0.05 + (1234 % 97) / 40 = 0.05 + 70 / 40 = 1.8.
                const int slaveId = 100 + i % kPersons;
                const QString time = start.addSecs(3600LL * (i / kPersons)).toString(QStringLiteral("yyyyMMddhhmmss"));
                const double value = 0.05 + (i % 97) / 40.0;
                writer.insertReading(slaveId, time, value);
                // Day totals are keyed by yyyyMMdd and go to the month table; month totals are
                // keyed by yyyyMM and go to the year table.
                days[{slaveId, time.left(8)}] += value;
                months[{slaveId, time.left(6)}] += value;
            }
        }
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            db->insertMonthdata({0, it.key().first, it.key().second, it.value()}, conn);
        for (auto it = months.cbegin(); it != months.cend(); ++it)
            db->insertYeardata({0, it.key().first, it.key().second, it.value()}, conn);
        fill.commit();
        // The fill's connection closes here; each benchmark opens its own.
        db->closeConnection(QString::fromLatin1(kConnection));
        QDir().mkdir(QStringLiteral("out"));
    }

    ~ArchiveStore()
    {
        // The connection handle goes before the DataBase that made it. The working directory then
        // leaves the temporary one before dir, the first-declared member and so the last
        // destroyed, removes it.
        conn = QSqlDatabase();
        db.reset();
        QDir::setCurrent(QDir::tempPath());
    }

    QTemporaryDir dir;
    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
};

// Built in main once QApplication exists, and shared by all three benchmarks.
std::unique_ptr<ArchiveStore> store;

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

void BM_ArchiveExport(benchmark::State &state)
{
    const QString guiConnection = QStringLiteral("bench_archive_gui");
    store->db->addConnection(guiConnection);
    QSqlDatabase gui = store->db->getConnection(guiConnection);
    double longestGapMs = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QThread thread;
        // The job has no owner; the thread's finished signal deletes it.
        auto *job = new ArchiveExport(QDir::current().absoluteFilePath(DataBase::fileName()), QStringLiteral("out"));
        job->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, job, &ArchiveExport::run);
        QObject::connect(&thread, &QThread::finished, job, &QObject::deleteLater);
        QEventLoop loop;
        QString folder;
        // An empty folder means the export failed, and the run is then skipped with an error.
        QObject::connect(job, &ArchiveExport::finished, &loop, [&](bool ok, const QString &written) {
            folder = ok ? written : QString();
            loop.quit();
        });
        // The window's side: a tick every 10 ms reading a count on its own connection.
        QElapsedTimer sinceTick;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // The gap runs from the end of the previous tick's query to the start of this tick, so
            // an idle GUI thread shows about 10 ms.
            longestGapMs = qMax(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
            store->db->getCount(store->db->staffTable, gui);
            sinceTick.restart();
        });
        sinceTick.start();
        tick.start();
        thread.start();
        loop.exec();
        tick.stop();
        thread.quit();
        thread.wait();
        if (folder.isEmpty()) {
            state.SkipWithError("the archive was not written");
            break;
        }
        // Measuring and deleting the archive is left out of the timing.
        state.PauseTiming();
        bytes = folderBytes(folder);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        rows = store->db->getCount(store->db->realdataTable, gui);
    }
    gui = QSqlDatabase();
    state.counters["readings"] = double(rows);
    state.counters["MiB"] = bytes / 1048576.0;
    state.counters["longest_gui_gap_ms"] = longestGapMs;
}

void BM_ReadEveryRow(benchmark::State &state)
{
    const QString name = QStringLiteral("bench_archive_read");
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        connection.setDatabaseName(DataBase::fileName());
        connection.open();
        for (auto _ : state) {
            // One read transaction gives every table the same snapshot; it is rolled back because
            // nothing is written.
            connection.transaction();
            QSqlQuery tables(QStringLiteral("select name from sqlite_master where type = 'table'"), connection);
            qint64 values = 0;
            while (tables.next()) {
                QSqlQuery rows(connection);
                rows.setForwardOnly(true);
                rows.exec(QStringLiteral("select * from \"%1\" order by rowid").arg(tables.value(0).toString()));
                const int columns = rows.record().count();
                while (rows.next()) {
                    for (int c = 0; c < columns; ++c)
                        benchmark::DoNotOptimize(rows.value(c));
                    values += columns;
                }
            }
            connection.rollback();
            state.counters["values"] = double(values);
        }
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void BM_CopyDatabaseFile(benchmark::State &state)
{
    const QString copy = QStringLiteral("out/copy.db");
    for (auto _ : state) {
        // QFile::copy does not overwrite an existing file, so the previous copy is removed first.
        QFile::remove(copy);
        QFile::copy(DataBase::fileName(), copy);
    }
    state.counters["MiB"] = QFile(copy).size() / 1048576.0;
    QFile::remove(copy);
}

} // namespace

BENCHMARK(BM_CopyDatabaseFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadEveryRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchiveExport)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Debug messages are dropped; everything else goes to stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    store = std::make_unique<ArchiveStore>();
    const int result = runWithRatios(argc, argv,
                                     {{"BM_ArchiveExport/iterations:3", "BM_ReadEveryRow/iterations:3"},
                                      {"BM_ArchiveExport/iterations:3", "BM_CopyDatabaseFile/iterations:3"}});
    // The store, with its database and temporary directory, goes before the QApplication.
    store.reset();
    return result;
}
