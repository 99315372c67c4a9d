/*
 * Tests ExportExcelObject, which copies chosen columns of a table view into a sheet, through an
 * ODBC Excel connection or, after setWorkbook, into an XlsWorkbook. Each test fills a
 * QStandardItemModel behind a QTableView, adds fields by column, name and type, calls export2Excel
 * and checks its result: the row count on success, otherwise an error code. Saved workbooks are
 * read back by an external Python script whose JSON lists each sheet's rows and cell types. This
 * lets long text and numeric cells be checked as a separate reader sees them.
 */
#include "reports/exportexcelobject.h"
#include "reports/xlsworkbook.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

// A view on rows x 2 cells "r<row>c<column>".
struct ViewOfRows
{
    // Each cell holds its own coordinates, so a moved or repeated cell would show.
    explicit ViewOfRows(int rows)
        : model(rows, 2)
    {
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 2; ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
        }
        view.setModel(&model);
    }
    // Declared before view, so the view is destroyed first and never outlives its model.
    QStandardItemModel model;
    QTableView view;
};

// The first sheet as the independent reader sees it.
QJsonObject firstSheet(const QString &path, QString *error)
{
    // The reader script lies under the source tree named by the TAVREL_SOURCE_DIR environment
    // variable and runs on the system python3.
    const QString script = QString::fromLocal8Bit(qgetenv("TAVREL_SOURCE_DIR"))
                           + QStringLiteral("/tests/support/read_xls.py");
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {script, path});
    // On a 60-second timeout or a failed run, error takes the script's standard error plus
    // QProcess's error text, and an empty object comes back.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        *error = QString::fromUtf8(reader.readAllStandardError()) + reader.errorString();
        return QJsonObject();
    }
    const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    const QJsonArray problems = book.value("problems").toArray();
    // Problems the reader reports also fill error, yet the first sheet is still returned, so
    // callers must check error.
    if (!problems.isEmpty())
        *error = QJsonDocument(problems).toJson();
    // A missing or empty sheets array gives an empty object.
    return book.value("sheets").toArray().at(0).toObject();
}

// Rows of the first sheet, with the header row at index 0 and data rows after it.
QJsonArray sheetRows(const QString &path, QString *error)
{
    return firstSheet(path, error).value("rows").toArray();
}

} // namespace

class tst_ExportExcelObject : public QObject
{
    Q_OBJECT

private slots:
    void connectionString_data();
    void connectionString();
    void failures_data();
    void failures();
    void writesSheetIntoWorkbook();
    void longTextIsCutNotDropped_data();
    void longTextIsCutNotDropped();
    void realFieldIsNumber_data();
    void realFieldIsNumber();
};

void tst_ExportExcelObject::connectionString_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // Both CREATE_DB and DBQ take the path inside braces, after this fixed head.
    const QString head = QStringLiteral(
        "DRIVER={Microsoft Excel Driver (*.xls)};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;");
    QTest::newRow("plain") << "/tmp/a.xls" << head + "CREATE_DB={/tmp/a.xls};DBQ={/tmp/a.xls}";
    QTest::newRow("semicolon and quote kept inside braces")
        << "/tmp/a;b\"c.xls" << head + "CREATE_DB={/tmp/a;b\"c.xls};DBQ={/tmp/a;b\"c.xls}";
    // A path holding a closing brace, or an empty path, yields an empty string instead of a
    // connection string.
    QTest::newRow("closing brace cannot be quoted") << "/tmp/a}.xls" << QString();
    QTest::newRow("empty") << "" << QString();
}

void tst_ExportExcelObject::connectionString()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(ExportExcelObject::connectionString(path), expected);
}

void tst_ExportExcelObject::failures_data()
{
    QTest::addColumn<bool>("withFields");
    QTest::addColumn<bool>("withWorkbook");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("expected");
    // Without a workbook the ODBC path runs: this machine lacks QODBC (-2) or
    // the Excel driver (-3); the check below accepts the one that applies.
    QTest::newRow("no fields") << false << true << "mydata0" << int(ExportExcelObject::NoFields);
    QTest::newRow("no ODBC Excel driver") << true << false << "mydata0" << 0;
    // The workbook in failures already holds a sheet called "used".
    QTest::newRow("sheet name already used") << true << true << "used" << int(ExportExcelObject::SheetNotCreated);
    // A bracket makes the name not plain, and it fails the same way.
    QTest::newRow("sheet name that is not plain") << true << true << "my]data" << int(ExportExcelObject::SheetNotCreated);
}

void tst_ExportExcelObject::failures()
{
    QFETCH(bool, withFields);
    QFETCH(bool, withWorkbook);
    QFETCH(QString, sheet);
    QFETCH(int, expected);
    // Where the Excel ODBC driver exists the export could succeed, so this case is skipped.
    if (!withWorkbook && ExportExcelObject::odbcExcelAvailable())
        QSKIP("the Excel ODBC driver is installed here");
    if (!withWorkbook) {
        expected = QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))
                       ? int(ExportExcelObject::WorkbookNotOpened)
                       : int(ExportExcelObject::DriverNotAvailable);
    }

    ViewOfRows rows(3);
    XlsWorkbook workbook;
    workbook.addSheet(QStringLiteral("used"));
    ExportExcelObject exporter(QDir::temp().filePath("unused.xls"), sheet, &rows.view);
    // Without any field, export2Excel returns NoFields even with a workbook set.
    if (withFields)
        exporter.addField(0, QStringLiteral("A"), QStringLiteral("char"));
    if (withWorkbook)
        exporter.setWorkbook(&workbook);
    QCOMPARE(exporter.export2Excel(), expected);
}

void tst_ExportExcelObject::writesSheetIntoWorkbook()
{
    ViewOfRows rows(25);
    XlsWorkbook workbook;
    ExportExcelObject exporter(QString(), QStringLiteral("mydata0"), &rows.view);
    // Fields need not follow the view's column order.
    exporter.addField(1, QStringLiteral("Second"), QStringLiteral("char"));
    exporter.addField(0, QStringLiteral("First"), QStringLiteral("real"));
    exporter.setWorkbook(&workbook);
    QSignalSpy progress(&exporter, &ExportExcelObject::exportedRowCount);

    QCOMPARE(exporter.export2Excel(), 25);
    QCOMPARE(workbook.sheetCount(), 1);
    QCOMPARE(workbook.sheetName(0), QStringLiteral("mydata0"));
    QCOMPARE(workbook.rowCount(0), 26); // the header row and the rows
    QList<int> counts;
    for (const QList<QVariant> &signal : progress)
        counts.append(signal.at(0).toInt());
    // For 25 rows the count is reported at the start, after each tenth row and at the end: 0, 10,
    // 20, 25.
    QCOMPARE(counts, (QList<int>{0, 10, 20, 25}));
}

void tst_ExportExcelObject::longTextIsCutNotDropped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kept"); // characters the cell keeps

    // Each row gives the text and how many UTF-16 characters the cell must keep.
    const int most = XlsWorkbook::MaximumCellLength;
    QTest::newRow("fits exactly") << QString(most, u'a') << most;
    QTest::newRow("one too long") << QString(most + 1, u'b') << most;
    // Forty thousand characters of Chinese text, far above the limit.
    QTest::newRow("chinese, far too long") << QString(40000, QChar(0x5F20)) << most;
    // The last character lies outside the Basic Multilingual Plane and takes two QChars, so the
    // text is most + 1 long; cutting at most would split the pair, so the cell keeps most - 1.
    QTest::newRow("pair across the limit") << QString(most - 1, u'c') + QString::fromUtf8("\U0001F600") << most - 1;
}

void tst_ExportExcelObject::longTextIsCutNotDropped()
{
    QFETCH(QString, text);
    QFETCH(int, kept);
    ScopedWorkDir dir;
    ScopedLogFile log;

    // The long text sits in the middle row, so the rows around it show it was cut, not dropped,
    // and that nothing shifted.
    QStandardItemModel model(3, 2);
    const QStringList names{"before", "long", "after"};
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, 0, new QStandardItem(names.at(row)));
        model.setItem(row, 1, new QStandardItem(row == 1 ? text : QStringLiteral("short")));
    }
    QTableView view;
    view.setModel(&model);
    XlsWorkbook workbook;
    ExportExcelObject exporter(QString(), QStringLiteral("mydata0"), &view);
    exporter.addField(0, QStringLiteral("Name"), QStringLiteral("char"));
    exporter.addField(1, QStringLiteral("Text"), QStringLiteral("char"));
    exporter.setWorkbook(&workbook);

    QCOMPARE(exporter.export2Excel(), 3);
    QString error;
    QVERIFY2(workbook.save(dir.filePath("long.xls"), &error), qPrintable(error));
    const QJsonArray rows = sheetRows(dir.filePath("long.xls"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The header row plus three data rows.
    QCOMPARE(rows.size(), 4);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(rows.at(row + 1).toArray().at(0).toString(), names.at(row));
    // Reader row 2 is model row 1, counting the header.
    const QString cell = rows.at(2).toArray().at(1).toString();
    QCOMPARE(cell.size(), kept);
    QVERIFY(cell == text.left(kept));

    const QStringList warnings = log.messages(QStringLiteral("WARN"));
    // No warning when nothing is cut; otherwise exactly one, naming the sheet, the cell (the
    // model's row 1, column 1 given as row 2, column 2) and both lengths.
    if (kept == text.size()) {
        QCOMPARE(warnings, QStringList());
    } else {
        QCOMPARE(warnings, QStringList{QStringLiteral("Export: sheet mydata0, row 2, column 2: a text of %1 "
                                                      "characters is cut to the first %2, the most a cell holds")
                                           .arg(text.size())
                                           .arg(kept)});
    }
}

void tst_ExportExcelObject::realFieldIsNumber_data()
{
    QTest::addColumn<QVariant>("value"); // in the model's "real" column
    QTest::addColumn<QString>("shown");  // as the reader lists the cell
    QTest::addColumn<QString>("type");

    QTest::newRow("dose as the query gives it") << QVariant(186.25) << "186.25" << "number";
    QTest::newRow("whole dose") << QVariant(186.0) << "186" << "number";
    // Text that parses as a number is written as a number too.
    QTest::newRow("dose held as text") << QVariant(QStringLiteral("0.25")) << "0.25" << "number";
    QTest::newRow("not a number stays text") << QVariant(QStringLiteral("n/a")) << "n/a" << "text";
    // An empty value yields an empty text cell.
    QTest::newRow("no value") << QVariant() << "" << "text";
}

// A spreadsheet sums the TotalDose column only when its cells are numbers;
// the other columns stay text.
void tst_ExportExcelObject::realFieldIsNumber()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    QFETCH(QString, type);
    ScopedWorkDir dir;

    QStandardItemModel model(1, 2);
    // "007" in the char column must keep its leading zeros as text.
    model.setItem(0, 0, new QStandardItem(QStringLiteral("007")));
    auto *dose = new QStandardItem;
    dose->setData(value, Qt::DisplayRole);
    model.setItem(0, 1, dose);
    QTableView view;
    view.setModel(&model);
    XlsWorkbook workbook;
    ExportExcelObject exporter(QString(), QStringLiteral("mydata0"), &view);
    exporter.addField(0, QStringLiteral("DeviceId"), QStringLiteral("char"));
    exporter.addField(1, QStringLiteral("TotalDose"), QStringLiteral("real"));
    exporter.setWorkbook(&workbook);
    QCOMPARE(exporter.export2Excel(), 1);
    QString error;
    QVERIFY2(workbook.save(dir.filePath("dose.xls"), &error), qPrintable(error));

    const QJsonObject sheet = firstSheet(dir.filePath("dose.xls"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Index 1 is the data row after the header; rows holds the shown values and types the reader's
    // cell types.
    QCOMPARE(sheet.value("rows").toArray().at(1).toVariant().toStringList(), (QStringList{"007", shown}));
    QCOMPARE(sheet.value("types").toArray().at(1).toVariant().toStringList(), (QStringList{"text", type}));
}

QTEST_MAIN(tst_ExportExcelObject)
#include "tst_exportexcelobject.moc"
