/*
 * Tests XlsWorkbook by building workbooks in memory, saving them as .xls files and reading them
 * back through an external Python reader run as a child process. Each test fills sheets through
 * addSheet, appendRow or appendValues and saves with save. It then checks the reader's JSON
 * report: no error, warning or structural problem, and the same sheets, rows and cells. Other
 * tests check limits on sheet names, rows, columns and cell lengths, and refused numbers. Failure
 * tests check that a failed save leaves the target file and its directory as they were, including
 * when a lowered file size limit makes the disk look full.
 */
#include "reports/xlsworkbook.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Expected content of one sheet: its name and its rows, in order, as plain strings.
struct SheetContent
{
    QString name;
    QVector<QStringList> rows;
};
using WorkbookContent = QVector<SheetContent>;

const QStringList exportHeader{"Time", "Dept", "Name", "DeviceId", "TotalDose"};

// The sheets, rows and cells exactly as the reader reports them back.
QByteArray digestOf(const QVector<QStringList> &rows)
{
    // One separator character goes between cells and another after each row, so moving a cell
    // across a row boundary changes the hash. The reader must build its digest the same way for
    // the hex strings to match.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QStringList &row : rows)
        hash.addData((row.join(QChar(0x1F)) + QChar(0x1E)).toUtf8());
    return hash.result().toHex();
}

QStringList toStringList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &cell : value.toArray())
        list.append(cell.toString());
    return list;
}

// Reads the file with the independent reader (xlrd plus a record walk). The
// result carries "error" when the reader could not read it at all.
QJsonObject readBack(const QString &path)
{
    // The reader script is found through TAVREL_SOURCE_DIR, which initTestCase checks before any
    // test runs.
    const QString script = QString::fromLocal8Bit(qgetenv("TAVREL_SOURCE_DIR"))
            + QStringLiteral("/tests/support/read_xls.py");
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {script, path});
    // Waits up to 300,000 ms, five minutes, which the largeExport file needs. A timeout, crash or
    // nonzero exit becomes an "error" entry rather than a test abort.
    if (!reader.waitForFinished(300000) || reader.exitStatus() != QProcess::NormalExit
            || reader.exitCode() != 0) {
        return QJsonObject{{"error", QString::fromUtf8(reader.readAllStandardError())
                                             + reader.errorString()}};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reader.readAllStandardOutput(), &parseError);
    // Output that is not a JSON object is reported as an error too, so callers only ever see an
    // object.
    if (!document.isObject())
        return QJsonObject{{"error", parseError.errorString()}};
    return document.object();
}

// Empty when the reader read the file without a warning or a structural fault.
QString faultsIn(const QJsonObject &book)
{
    // Joins the error, the warnings and the problems with newlines. The result doubles as the
    // failure message, and an empty string means the reader found nothing wrong.
    QStringList faults;
    if (book.contains("error"))
        faults.append(book.value("error").toString());
    faults += toStringList(book.value("warnings"));
    faults += toStringList(book.value("problems"));
    return faults.join(u'\n');
}

void verifyContent(const QJsonObject &book, const WorkbookContent &expected)
{
    const QJsonArray sheets = book.value("sheets").toArray();
    // The comparison stops at the first mismatch: sheet count, then per sheet its name, row count
    // and how many cells were read as something other than text, which must be none.
    QCOMPARE(sheets.size(), expected.size());
    for (int s = 0; s < expected.size(); ++s) {
        const QJsonObject sheet = sheets.at(s).toObject();
        const SheetContent &want = expected.at(s);
        QCOMPARE(sheet.value("name").toString(), want.name);
        QCOMPARE(sheet.value("nrows").toInt(), want.rows.size());
        QCOMPARE(sheet.value("nonText").toInt(), 0);
        // Row by row where the reader listed them, for a readable failure; the digest covers all.
        const QJsonArray rows = sheet.value("rows").toArray();
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(toStringList(rows.at(r)), want.rows.at(r));
        // lastRow is checked on its own because the listed rows may not reach the end of a large
        // sheet.
        if (!want.rows.isEmpty())
            QCOMPARE(toStringList(sheet.value("lastRow")), want.rows.last());
        QCOMPARE(sheet.value("digest").toString().toLatin1(), digestOf(want.rows));
    }
}

bool fill(XlsWorkbook &workbook, const WorkbookContent &content)
{
    // Stops at the first sheet or row the workbook refuses and reports false, so a test can tell a
    // refused fixture from a failed save.
    for (const SheetContent &sheet : content) {
        const int index = workbook.addSheet(sheet.name);
        if (index < 0)
            return false;
        for (const QStringList &row : sheet.rows) {
            if (!workbook.appendRow(index, row))
                return false;
        }
    }
    return true;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array.
    // failedSaveKeepsTarget relies on this when the target is missing or is a directory.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text of a given length that differs from text of any other length.
QString textOfLength(int length)
{
    // Mixes CJK, ASCII and a space, so lengths in characters and in bytes differ.
    static const QString pattern = QStringLiteral("剂量Dose测量 mSv值");
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(pattern.at((i + length) % pattern.size()));
    return text;
}

// Rows shaped like the dose export: unique times, repeated departments and names.
QVector<QStringList> exportRows(int count, int seed)
{
    static const QStringList departments{"放射科", "核医学科", "介入科", "放疗科", "Radiology", "口腔科"};
    static const QStringList surnames{"张", "王", "李", "赵", "陈", "刘", "杨"};
    static const QStringList givenNames{"伟", "芳", "娜", "敏", "静", "强", "磊", "洋"};
    const QDateTime start(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    QVector<QStringList> rows{exportHeader};
    for (int i = 0; i < count; ++i) {
        // Offsetting by seed times count keeps rows from different seeds with the same count on
        // separate n ranges, so their times never repeat.
        const int n = seed * count + i;
        // Rows are 37 seconds apart. For n = 12, department index 0, surname index 5, given name
        // index 1, device "D00012" and dose "0.156". Device ids repeat every 500 rows and doses
        // every 1,000.
        rows.append({start.addSecs(37LL * n).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     departments.at(n % departments.size()),
                     surnames.at(n % surnames.size()) + givenNames.at(n / 7 % givenNames.size()),
                     QStringLiteral("D%1").arg(n % 500, 5, 10, QChar(u'0')),
                     QString::number((n % 1000) * 0.013, 'f', 3)});
    }
    return rows;
}

// Lowers the file size limit so writes past it fail as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Only the soft limit changes; the hard limit keeps its saved value.
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        // SIGXFSZ is ignored before the limit applies. Without this, a write past the limit would
        // kill the test process instead of failing with an error the workbook can report.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so the signal is never back at its old action while
    // the lowered limit still holds.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    // Limit in force before construction, written back by the destructor.
    rlimit saved{};
    // Handler returned by std::signal, reinstalled on destruction.
    void (*previousHandler)(int) = nullptr;
};

} // namespace

// Needed for QTest::addColumn and QFETCH to carry WorkbookContent in data rows.
Q_DECLARE_METATYPE(WorkbookContent)

class tst_XlsWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sheetNames_data();
    void sheetNames();
    void rowLimits_data();
    void rowLimits();
    void roundTrip_data();
    void roundTrip();
    void numberCells_data();
    void numberCells();
    void unstorableNumbersRefused_data();
    void unstorableNumbersRefused();
    void largeExport();
    void replacesExistingFile();
    void failedSaveKeepsTarget_data();
    void failedSaveKeepsTarget();
};

// Fails the whole run early with a clear message if the reader script is missing, instead of each
// readBack failing with a process error.
void tst_XlsWorkbook::initTestCase()
{
    const QString script = QString::fromLocal8Bit(qgetenv("TAVREL_SOURCE_DIR"))
            + QStringLiteral("/tests/support/read_xls.py");
    QVERIFY2(QFileInfo::exists(script), "TAVREL_SOURCE_DIR must name the source tree (CTest sets it)");
}

void tst_XlsWorkbook::sheetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    // Besides length, empty and duplicate names, the rows cover apostrophes only inside the name
    // and the seven characters refused anywhere in it.
    QTest::newRow("export name") << "mydata1" << true;
    QTest::newRow("Chinese") << "剂量记录" << true;
    QTest::newRow("31 characters") << QString(31, u'x') << true;
    QTest::newRow("inner apostrophe") << "O'Brien" << true;
    QTest::newRow("32 characters") << QString(32, u'x') << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("same name") << "mydata0" << false;
    QTest::newRow("same name in other case") << "MyData0" << false;
    QTest::newRow("leading apostrophe") << "'dose" << false;
    QTest::newRow("trailing apostrophe") << "dose'" << false;
    // Each refused character gets its own row, named after it and set between two letters.
    for (QChar c : QStringLiteral("[]:*?/\\"))
        QTest::newRow(qPrintable(QStringLiteral("contains %1").arg(c))) << QStringLiteral("a%1b").arg(c) << false;
}

void tst_XlsWorkbook::sheetNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    XlsWorkbook workbook;
    // Every row starts with "mydata0" in place, so the duplicate rows clash with it. An accepted
    // name gets index 1, a refused one gives -1 and leaves the count at one.
    QCOMPARE(workbook.addSheet("mydata0"), 0);
    QCOMPARE(workbook.addSheet(name), accepted ? 1 : -1);
    QCOMPARE(workbook.sheetCount(), accepted ? 2 : 1);
}

void tst_XlsWorkbook::rowLimits_data()
{
    QTest::addColumn<int>("sheet");
    QTest::addColumn<int>("rowsBefore");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("cellLength");
    QTest::addColumn<bool>("accepted");

    // Each limit is tested at its largest accepted value and one past it.
    QTest::newRow("256 columns") << 0 << 0 << 256 << 1 << true;
    QTest::newRow("257 columns") << 0 << 0 << 257 << 1 << false;
    QTest::newRow("cell of 32,767 characters") << 0 << 0 << 1 << 32767 << true;
    QTest::newRow("cell of 32,768 characters") << 0 << 0 << 3 << 32768 << false;
    // 65,535 rows before plus this one make row 65,536, the last allowed.
    QTest::newRow("row 65,536") << 0 << 65535 << 1 << 1 << true;
    QTest::newRow("row 65,537") << 0 << 65536 << 1 << 1 << false;
    // The workbook has only sheet 0, so index 1 and index -1 name no sheet.
    QTest::newRow("no such sheet") << 1 << 0 << 1 << 1 << false;
    QTest::newRow("negative sheet") << -1 << 0 << 1 << 1 << false;
}

void tst_XlsWorkbook::rowLimits()
{
    QFETCH(int, sheet);
    QFETCH(int, rowsBefore);
    QFETCH(int, columns);
    QFETCH(int, cellLength);
    QFETCH(bool, accepted);

    XlsWorkbook workbook;
    QCOMPARE(workbook.addSheet("mydata0"), 0);
    for (int i = 0; i < rowsBefore; ++i)
        QVERIFY(workbook.appendRow(0, {"r"}));
    QStringList cells;
    for (int i = 0; i < columns; ++i)
        cells.append(QString(cellLength, u'x'));
    // A refused row must not change the row count, and for a bad sheet index sheet 0 must keep its
    // count too.
    QCOMPARE(workbook.appendRow(sheet, cells), accepted);
    QCOMPARE(workbook.rowCount(0), rowsBefore + (accepted ? 1 : 0));

    // The same row given as values, on a sheet in the same state.
    XlsWorkbook again;
    QCOMPARE(again.addSheet("mydata0"), 0);
    // Number values fill the earlier rows here, so the limits are also checked when number cells
    // precede the row.
    for (int i = 0; i < rowsBefore; ++i)
        QVERIFY(again.appendValues(0, QVariantList{1.0}));
    // The same strings are passed as string QVariants, so both append paths must agree on every
    // limit.
    QCOMPARE(again.appendValues(sheet, QVariantList(cells.begin(), cells.end())), accepted);
    QCOMPARE(again.rowCount(0), rowsBefore + (accepted ? 1 : 0));
}

void tst_XlsWorkbook::roundTrip_data()
{
    QTest::addColumn<WorkbookContent>("content");

    QTest::newRow("export layout, Chinese text, empty cells") << WorkbookContent{
        {"mydata0", {exportHeader,
                     {"2024-03-05 08:30:00", "放射科", "张伟", "D0001", "0.125"},
                     {"2024-03-05 09:00:00", "核医学科", "李娜", "", "1.5"},
                     {"2024-03-06 10:15:00", "放射科", "王芳", "D0002", ""}}},
        {"mydata1", {exportHeader, {"2024-03-07 11:00:00", "介入科", "刘洋", "D0003", "0.75"}}}};

    // A single one-character cell gives the smallest workbook.
    QTest::newRow("one cell, stream padded to 4096 bytes") << WorkbookContent{{"Sheet1", {{"x"}}}};

    QTest::newRow("empty sheet between others") << WorkbookContent{
        {"a", {{"1"}}}, {"空白", {}}, {"c", {{"3", "4"}}}};

    QTest::newRow("ragged rows and an empty row") << WorkbookContent{
        {"ragged", {{"a", "b", "c"}, {}, {"d"}, {"e", "f"}}}};

    QTest::newRow("any Unicode") << WorkbookContent{
        {"unicode", {{"😀 emoji", "𠀀 beyond the BMP", "tab\there", "line\nbreak", "Ünïcödé ∑ ½ ﬁ"},
                     {"日本語", "한국어", "العربية", "עברית", "Ελληνικά"}}}};

    QTest::newRow("sheet names at the limits") << WorkbookContent{
        {QString(31, u'长'), {{"1"}}}, {"O'Brien's dose", {{"2"}}}, {"Dose (mSv) #1 - 2024.03", {{"3"}}}};

    // Lengths chosen so that, after the string table's 8 count bytes in a
    // record of at most 8,224 bytes, a record keeps room for exactly one
    // empty string, one string ends on a record's last byte, one record has
    // room for a header and one character, and one string spans four records.
    QTest::newRow("strings across string table records") << WorkbookContent{
        {"long", {{textOfLength(4105)}, {""}, {textOfLength(4000)}, {textOfLength(109)},
                  {textOfLength(4108)}, {"xyz"}, {textOfLength(20000)}, {"end"}}}};

    // 300 rows in which only a few distinct strings repeat.
    QVector<QStringList> repeated;
    for (int i = 0; i < 300; ++i)
        repeated.append({"放射科", "same", QString::number(i % 7), i % 2 ? "odd" : "even"});
    QTest::newRow("repeated values over many row blocks") << WorkbookContent{{"repeated", repeated}};

    QStringList wide;
    for (int i = 0; i < 256; ++i)
        wide.append(QStringLiteral("c%1").arg(i));
    QTest::newRow("256 columns") << WorkbookContent{{"wide", {wide, wide.mid(0, 3)}}};

    QVector<QStringList> full;
    // Exactly MaximumRows rows fill the sheet, and a second sheet must still follow it correctly.
    for (int i = 0; i < XlsWorkbook::MaximumRows; ++i)
        full.append({QString::number(i)});
    QTest::newRow("full sheet of 65,536 rows, then another")
            << WorkbookContent{{"full", full}, {"after", {{"after"}}}};
}

void tst_XlsWorkbook::roundTrip()
{
    QFETCH(WorkbookContent, content);

    ScopedWorkDir dir;
    QVERIFY(dir.isValid());
    XlsWorkbook workbook;
    // A fixture the workbook refuses fails here, before any file is written.
    QVERIFY(fill(workbook, content));
    const QString path = dir.filePath("export.xls");
    QString error;
    // The error text from save becomes the failure message.
    QVERIFY2(workbook.save(path, &error), qPrintable(error));

    const QJsonObject book = readBack(path);
    QVERIFY2(faultsIn(book).isEmpty(), qPrintable(faultsIn(book)));
    verifyContent(book, content);
}

void tst_XlsWorkbook::numberCells_data()
{
    QTest::addColumn<QVariantList>("row");
    // Text as the reader shows it: whole numbers without a decimal point and exponents in its own
    // notation.
    QTest::addColumn<QStringList>("shown"); // as the reader lists the cells
    QTest::addColumn<QStringList>("types");

    QTest::newRow("dose row")
        << QVariantList{QStringLiteral("20240305090000"), QStringLiteral("放射科"), 186.0, 0.25, -0.5}
        << QStringList{"20240305090000", "放射科", "186", "0.25", "-0.5"}
        << QStringList{"text", "text", "number", "number", "number"};
    QTest::newRow("very small and very large")
        << QVariantList{1e-9, 1.25e6, 3.0e300} << QStringList{"1e-09", "1250000", "3e+300"}
        << QStringList{"number", "number", "number"};
    QTest::newRow("integer types are numbers")
        << QVariantList{65535, qint64(-3), quint16(7)} << QStringList{"65535", "-3", "7"}
        << QStringList{"number", "number", "number"};
    QTest::newRow("digits as text stay text")
        << QVariantList{QStringLiteral("186"), QStringLiteral("0.25")} << QStringList{"186", "0.25"}
        << QStringList{"text", "text"};
    // A null QVariant is stored as an empty text cell, not as a number.
    QTest::newRow("null is an empty text") << QVariantList{QVariant(), 2.5} << QStringList{"", "2.5"}
                                           << QStringList{"text", "number"};
}

// Number cells are as long as their rows make them: 70 rows of each kind
// span three row blocks, whose offsets the reader checks.
void tst_XlsWorkbook::numberCells()
{
    QFETCH(QVariantList, row);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, types);

    ScopedWorkDir dir;
    XlsWorkbook workbook;
    QCOMPARE(workbook.addSheet("mydata0"), 0);
    QVERIFY(workbook.appendRow(0, exportHeader));
    // Row 0 is the text header and rows 1 to 70 repeat the row under test, so the reader must
    // report 71 rows.
    for (int i = 0; i < 70; ++i)
        QVERIFY(workbook.appendValues(0, row));
    const QString path = dir.filePath("numbers.xls");
    QString error;
    QVERIFY2(workbook.save(path, &error), qPrintable(error));

    const QJsonObject book = readBack(path);
    QVERIFY2(faultsIn(book).isEmpty(), qPrintable(faultsIn(book)));
    const QJsonObject sheet = book.value("sheets").toArray().at(0).toObject();
    QCOMPARE(sheet.value("nrows").toInt(), 71);
    const QJsonArray rows = sheet.value("rows").toArray();
    const QJsonArray cellTypes = sheet.value("types").toArray();
    QCOMPARE(toStringList(rows.at(0)), exportHeader);
    // Starts at 1 to skip the header, and checks both the displayed value and the cell type of
    // every listed row.
    for (int r = 1; r < rows.size(); ++r) {
        QCOMPARE(toStringList(rows.at(r)), shown);
        QCOMPARE(toStringList(cellTypes.at(r)), types);
    }
}

void tst_XlsWorkbook::unstorableNumbersRefused_data()
{
    QTest::addColumn<double>("number");
    QTest::newRow("infinity") << qInf();
    QTest::newRow("minus infinity") << -qInf();
    QTest::newRow("not a number") << qQNaN();
}

void tst_XlsWorkbook::unstorableNumbersRefused()
{
    QFETCH(double, number);
    XlsWorkbook workbook;
    QCOMPARE(workbook.addSheet("mydata0"), 0);
    // The first two cells are valid, yet the whole row must be refused and nothing of it kept.
    QVERIFY(!workbook.appendValues(0, QVariantList{QStringLiteral("before"), 1.5, number}));
    QCOMPARE(workbook.rowCount(0), 0);
    // A valid row right after the refused one must be accepted, so a refusal leaves the sheet
    // usable.
    QVERIFY(workbook.appendValues(0, QVariantList{QStringLiteral("after"), 1.5}));
    QCOMPARE(workbook.rowCount(0), 1);
}

void tst_XlsWorkbook::largeExport()
{
    // An export of 150,000 rows: over a hundred thousand strings in the
    // string table, and so many sectors that the FAT sectors need a chain of
    // DIFAT sectors beyond the header's list.
    const WorkbookContent content{{"mydata0", exportRows(50000, 0)}, {"mydata1", exportRows(50000, 1)},
                                  {"mydata2", exportRows(50000, 2)}};
    ScopedWorkDir dir;
    QVERIFY(dir.isValid());
    XlsWorkbook workbook;
    QVERIFY(fill(workbook, content));
    // 50,000 data rows plus the header row.
    QCOMPARE(workbook.rowCount(0), 50001);
    const QString path = dir.filePath("export.xls");
    QString error;
    QVERIFY2(workbook.save(path, &error), qPrintable(error));

    // The header lists 109 FAT sectors, each DIFAT sector 127 more, each FAT sector maps 128 sectors.
    const qint64 oneDifatSectorReach = (109LL + 127) * 128 * 512;
    QVERIFY2(QFileInfo(path).size() > oneDifatSectorReach, "the fixture must need two DIFAT sectors");
    const QJsonObject book = readBack(path);
    QVERIFY2(faultsIn(book).isEmpty(), qPrintable(faultsIn(book)));
    verifyContent(book, content);
}

void tst_XlsWorkbook::replacesExistingFile()
{
    ScopedWorkDir dir;
    QVERIFY(dir.isValid());
    // The older workbook is far larger, so leftover bytes past the new file's end would show up in
    // the comparison with fresh.xls.
    const WorkbookContent older{{"mydata0", exportRows(3000, 0)}, {"mydata1", exportRows(10, 1)}};
    const WorkbookContent newer{{"mydata0", {exportHeader, {"2024-01-01 00:00:00", "放射科", "张伟", "D1", "0.5"}}}};
    XlsWorkbook first;
    XlsWorkbook second;
    QVERIFY(fill(first, older));
    QVERIFY(fill(second, newer));
    const QString path = dir.filePath("export.xls");
    // save is called without an error string pointer here.
    QVERIFY(first.save(path));
    QVERIFY(second.save(path));
    QVERIFY(second.save(dir.filePath("fresh.xls")));

    // Equal bytes show that saving over a larger file yields exactly what saving into a new path
    // does.
    QCOMPARE(fileBytes(path), fileBytes(dir.filePath("fresh.xls")));
    // Only the two saved files may remain: no temporary or backup file is left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name),
             QStringList({"export.xls", "fresh.xls"}));
    const QJsonObject book = readBack(path);
    QVERIFY2(faultsIn(book).isEmpty(), qPrintable(faultsIn(book)));
    verifyContent(book, newer);
}

// The four ways a save is made to fail: no parent directory, a directory already at the target
// path, a workbook with no sheets, and a write that stops partway.
enum class SaveFault { MissingDirectory, TargetIsDirectory, NoSheets, DiskFull };
Q_DECLARE_METATYPE(SaveFault)

void tst_XlsWorkbook::failedSaveKeepsTarget_data()
{
    QTest::addColumn<SaveFault>("fault");

    QTest::newRow("directory does not exist") << SaveFault::MissingDirectory;
    QTest::newRow("target is a directory") << SaveFault::TargetIsDirectory;
    QTest::newRow("workbook without sheets") << SaveFault::NoSheets;
    QTest::newRow("disk full while writing") << SaveFault::DiskFull;
}

void tst_XlsWorkbook::failedSaveKeepsTarget()
{
    QFETCH(SaveFault, fault);

    ScopedWorkDir dir;
    QVERIFY(dir.isValid());
    QString target = dir.filePath("export.xls");
    // Missing directory and directory target leave nothing readable at the path, so before is
    // empty. The other two faults first save a small valid workbook there to be protected.
    if (fault == SaveFault::MissingDirectory) {
        target = dir.filePath("missing/export.xls");
    } else if (fault == SaveFault::TargetIsDirectory) {
        QVERIFY(QDir(dir.path()).mkdir("export.xls"));
    } else {
        XlsWorkbook earlier;
        QVERIFY(fill(earlier, {{"earlier", {{"kept"}}}}));
        QVERIFY(earlier.save(target));
    }
    const QByteArray before = fileBytes(target);
    // Listing the directory catches any file a failed save leaves behind, such as a temporary one.
    const QStringList entriesBefore = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

    XlsWorkbook workbook;
    if (fault != SaveFault::NoSheets)
        QVERIFY(fill(workbook, {{"mydata0", exportRows(20000, 0)}}));
    QString error;
    bool saved = false;
    if (fault == SaveFault::DiskFull) {
        // The limit lives only inside this block, so it is lifted before the checks below read
        // files and start the reader.
        const FileSizeLimit limit(256 * 1024);
        saved = workbook.save(target, &error);
    } else {
        saved = workbook.save(target, &error);
    }

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    // The target must hold exactly its earlier bytes, empty for the first two faults.
    QCOMPARE(fileBytes(target), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entriesBefore);
    if (fault == SaveFault::TargetIsDirectory)
        QVERIFY(QFileInfo(target).isDir());
    // Where an earlier workbook existed, it must still read back without faults and with its one
    // "kept" cell.
    if (!before.isEmpty()) {
        const QJsonObject book = readBack(target);
        QVERIFY2(faultsIn(book).isEmpty(), qPrintable(faultsIn(book)));
        verifyContent(book, {{"earlier", {{"kept"}}}});
    }
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(tst_XlsWorkbook)
#include "tst_xlsworkbook.moc"
