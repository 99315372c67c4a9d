/*
 * Tests the SqlSelect dose search dialog by driving its widgets by object name, on a database
 * built in each test's own work directory. Store fills the staff, device, reading and total
 * tables. Dialog shows the dialog and reads back its table and page selector. MessageBoxWatcher
 * records and dismisses every message box, so each test can compare the outcome as lists of titles
 * and texts. Printing and export go through the dialog's printer-setup and file-chooser hooks, and
 * their output is read back by outside tools: pdftotext for the PDF layout and a Python script for
 * the workbook. A store of 100123 readings is built once in initTestCase and copied in by
 * useLargeStore for the memory, paging and export tests.
 */
#include "reports/doseprintout.h"
#include "reports/sqlselect.h"
#include "reports/xlsworkbook.h"
#include "storage/database.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/logfile.h"
#include "support/modalanswer.h"
#include "support/mountnamespace.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QXmlStreamReader>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <malloc.h>

namespace {

// Name of the connection that Store opens in its constructor and closes in its destructor; the
// helpers insert through it.
const QString kFixtureConnection = QStringLiteral("fixture");

// Records every message box shown while it lives and presses its OK (or
// closes it), so that a box nobody expected is seen instead of blocking.
class MessageBoxWatcher : public QObject
{
public:
    // Installed on the application, so it sees the Show event of every object, including boxes
    // opened inside a modal exec loop.
    MessageBoxWatcher() { qApp->installEventFilter(this); }
    ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }

    // Titles and texts are appended in the order the boxes appear. Tests compare them as whole
    // lists, so one extra or missing box fails the comparison.
    QStringList titles;
    QStringList texts;

protected:
    // Only the Show event of a QMessageBox is acted on. Returning false lets every event, that one
    // included, reach its target unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            titles.append(box->windowTitle());
            texts.append(box->text());
            // The click is queued on a zero-delay timer with the box as context. It therefore runs
            // from the event loop once showing is done, and Qt drops it if the box is deleted
            // first.
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            });
        }
        return false;
    }
};

// One row of the hourly reading table: device id, time key in yyyyMMddhhmmss form, and dose.
struct Reading
{
    int slaveId;
    QString time;
    double dose;
};

// A database in the current directory with staff, their devices and dose rows.
class Store
{
public:
    // Each test builds its Store after its ScopedWorkDir, so the tables and the fixture connection
    // belong to that test's directory.
    Store()
    {
        db.createTables();
        db.addConnection(kFixtureConnection);
        conn = db.getConnection(kFixtureConnection);
    }
    // Store is declared after ScopedWorkDir in every test, so by C++ destruction order the
    // connection closes before the directory goes away.
    ~Store()
    {
        db.closeConnection(kFixtureConnection);
    }

    // Inserts a staff row. A slaveId above zero also binds a device to the card; zero makes a
    // person with no device, as card C3 in fillSmallStore.
    void person(const QString &idCard, const QString &name, const QString &department, int slaveId)
    {
        StaffRecord staff;
        staff.ID_card = idCard;
        staff.name = name;
        staff.department = department;
        // On failure QVERIFY returns from this helper only; the calling test goes on but is
        // already marked failed.
        QVERIFY(db.insertStaff(staff, conn));
        if (slaveId > 0)
            device(slaveId, idCard);
    }
    // Binds a device to a card and opens a wear period starting at time 0. The card need not
    // belong to any staff row: fillSmallStore binds 103 to "ZZ".
    void device(int slaveId, const QString &idCard)
    {
        DeviceRecord device;
        device.slaveId = slaveId;
        device.ID_card = idCard;
        device.dataTime = QStringLiteral("20240101000000");
        QVERIFY(db.insertDevice(device, conn));
        QVERIFY(WearPeriods(conn).openPeriod(slaveId, idCard, 0)); // worn from the beginning
    }
    // Every row goes in under one transaction that is committed at the end; the 100123 rows of the
    // large store come through here too. A failed commit fails the test and shows the driver's
    // error text.
    void readings(const QVector<Reading> &rows)
    {
        Transaction fill(conn);
        for (const Reading &row : rows)
            db.insertRealdata({0, row.slaveId, row.time, row.dose}, conn);
        QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    }
    // Day totals use yyyyMMdd keys and are what the rb_mon choice searches. Month totals use
    // yyyyMM keys and are what rb_year searches.
    void dayTotal(int slaveId, const QString &day, double dose)
    {
        QVERIFY(db.insertMonthdata({0, slaveId, day, dose}, conn));
    }
    void monthTotal(int slaveId, const QString &month, double dose)
    {
        QVERIFY(db.insertYeardata({0, slaveId, month, dose}, conn));
    }

    DataBase db;
    QSqlDatabase conn;
};

// Readings of one device, one an hour from start.
QVector<Reading> hourly(int slaveId, const QDateTime &start, int count, int step = 1)
{
    // With the time key as row.time, the dose cycles as (i % 1000) / 4: row 0 gives 0.00 and row 1
    // gives 0.25, which is what printDataHoldsLastSearch expects for O"Brien's two readings.
    QVector<Reading> rows;
    for (int i = 0; i < count; ++i) {
        // The offset is computed in 64 bits, so a large count times a step cannot overflow int.
        rows.append({slaveId, start.addSecs(3600LL * i * step).toString(QStringLiteral("yyyyMMddhhmmss")),
                     (i % 1000) / 4.0});
    }
    return rows;
}

// Two people with devices, one without, a device nobody holds, and rows in
// every dose table.
void fillSmallStore(Store &store)
{
    // The Chinese name and department exercise non-Latin text in search and print; the double
    // quote in B2's name exercises quoting in the name filter.
    store.person("A1", QStringLiteral("张伟"), QStringLiteral("放射科"), 101);
    store.person("B2", QStringLiteral("O\"Brien"), "Lab", 102);
    store.person("C3", "Li", "Lab", 0);
    store.device(103, "ZZ");
    // This makes 5 + 2 + 3 = 10 readings. Device 103's hours at 10:00 to 12:00 on March 5 coincide
    // with three of device 101's.
    store.readings(hourly(101, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), 5));
    store.readings(hourly(102, QDateTime(QDate(2024, 3, 6), QTime(8, 0)), 2));
    store.readings(hourly(103, QDateTime(QDate(2024, 3, 5), QTime(10, 0)), 3));
    // The leap day 20240229 and 20240401 lie just outside March, so a search of March must keep
    // only the three keys inside it.
    for (const char *day : {"20240229", "20240301", "20240315", "20240331", "20240401"})
        store.dayTotal(101, day, 2.5);
    for (const char *month : {"202312", "202401", "202402", "202403"})
        store.monthTotal(101, month, 40.0);
}

// The dialog on the store, shown, with handles on its widgets.
struct Dialog
{
    // The dialog has no parent and reads the given database. It is shown at once, because showing
    // it sets up the choices that restoringKeepsTheOperatorsChoices checks.
    explicit Dialog(DataBase *db)
        : dialog(nullptr, db)
    {
        dialog.show();
    }

    // Looks up a child by type and object name; the result is null when no child matches.
    template <typename T>
    T *find(const char *name) { return dialog.findChild<T *>(QString::fromLatin1(name)); }
    QComboBox *pages() { return find<QComboBox>("comboxPage"); }
    QTableView *table() { return find<QTableView>("tableView"); }
    void click(const char *button) { find<QPushButton>(button)->click(); }

    // The rows the table shows, cells joined by "|".
    QStringList shownRows()
    {
        QStringList rows;
        const QAbstractItemModel *model = table()->model();
        // A table with no model yields an empty list.
        for (int r = 0; model && r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells.append(model->index(r, c).data().toString());
            rows.append(cells.join(u'|'));
        }
        return rows;
    }
    // Item texts of the page selector, such as "1 / 3", or "2 / Counting…" while the count is
    // still running.
    QStringList pageItems()
    {
        QStringList items;
        for (int i = 0; i < pages()->count(); ++i)
            items.append(pages()->itemText(i));
        return items;
    }

    SqlSelect dialog;
};

// A word as pdftotext finds it on a page: its text, the left edge and the
// bottom of its box, in points.
struct PdfWord
{
    // Text and box edges of one word, taken from the xMin and yMax attributes.
    QString text;
    double left;
    double bottom;
};
using PdfLine = QVector<PdfWord>;
using PdfPage = QVector<PdfLine>;

// The words of each page of pdf in lines from the top, each line's words
// from the left; empty when pdftotext cannot read it.
QVector<PdfPage> readPdfWords(const QString &pdf)
{
    // pdftotext -bbox writes an XHTML document to standard output, with a page element per page
    // and a word element per word carrying its box.
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Gives up after one minute. A timeout, a non-zero exit or a tool that cannot be found all
    // give an empty result, which print() rejects.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QVector<QVector<PdfWord>> pageWords;
    QXmlStreamReader xml(process.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            pageWords.append(QVector<PdfWord>());
        } else if (xml.name() == QLatin1String("word") && !pageWords.isEmpty()) {
            // The attributes are read before readElementText, because that call moves the reader
            // past the element.
            const double left = xml.attributes().value(QLatin1String("xMin")).toDouble();
            const double bottom = xml.attributes().value(QLatin1String("yMax")).toDouble();
            pageWords.last().append({xml.readElementText(), left, bottom});
        }
    }
    if (xml.hasError())
        return {};
    QVector<PdfPage> pages;
    for (QVector<PdfWord> &words : pageWords) {
        // Sorting by bottom edge puts the words of one baseline next to each other, ready for the
        // grouping below.
        std::sort(words.begin(), words.end(),
                  [](const PdfWord &a, const PdfWord &b) { return a.bottom < b.bottom; });
        PdfPage page;
        // Words of one baseline differ in their boxes by a few points at
        // most (a Chinese glyph from another font); lines are 24 points
        // apart.
        for (const PdfWord &word : qAsConst(words)) {
            // Compared with the first word of the current line, which has the smallest bottom.
            // Example: bottoms 100, 103 and 124 give one line of two words (3 ≤ 6), then a new
            // line for 124 (24 > 6).
            if (page.isEmpty() || word.bottom - page.last().first().bottom > 6)
                page.append(PdfLine());
            page.last().append(word);
        }
        // Once grouped, each line is ordered left to right so its words read in column order.
        for (PdfLine &line : page)
            std::sort(line.begin(), line.end(), [](const PdfWord &a, const PdfWord &b) { return a.left < b.left; });
        pages.append(page);
    }
    return pages;
}

// Joins with single spaces, so a heading of several words compares as one string, e.g. "No. Time
// Department Name Device Dose (μSv)".
QString lineText(const PdfLine &line)
{
    QStringList words;
    for (const PdfWord &word : line)
        words.append(word.text);
    return words.join(u' ');
}

// The workbook as the independent reader sees it, all rows included.
QJsonObject readWorkbook(const QString &path)
{
    // The script's location comes from TAVREL_SOURCE_DIR in the environment.
    const QString script = QString::fromLocal8Bit(qgetenv("TAVREL_SOURCE_DIR"))
                           + QStringLiteral("/tests/support/read_xls.py");
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {script, path, QStringLiteral("1000000")});
    // Allows five minutes, enough for the workbook of the large store. On failure the object holds
    // only an "error" key with stderr and the process error, and callers check that key first.
    if (!reader.waitForFinished(300000) || reader.exitCode() != 0)
        return QJsonObject{{"error", QString::fromUtf8(reader.readAllStandardError()) + reader.errorString()}};
    // Output that is not valid JSON gives an empty object.
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

// An unreadable or absent file gives an empty array, so a comparison with the earlier contents
// fails.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 100123 rows fill two sheets of 50000 and leave 123 for a third. Since 100123 % 10 = 3, they make
// (100123 + 9) / 10 = 10013 pages, the last one holding 3 rows.
const int kLargeRowCount = 100123;
// Owner k holds card L<k> and device 201 + k. Reading i goes to device 201 + i % 3, so the three
// owners take turns by the hour.
const QStringList kLargeOwners{QStringLiteral("张伟|放射科"), QStringLiteral("李娜|核医学科"), "Smith|Lab"};

} // namespace

class tst_SqlSelect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void search_data();
    void search();
    void rowsShownRoundedAndExportedWhole_data();
    void rowsShownRoundedAndExportedWhole();
    void paging_data();
    void paging();
    void searchHoldsAPageNotEveryRow();
    void pagesTurnWhileCounting();
    void unsearchablePeriodRefused_data();
    void unsearchablePeriodRefused();
    void printDataHoldsLastSearch();
    void idCardsListedOnce();
    void print_data();
    void print();
    void printThatCannotBeMadeIsTold();
    void exportStartsInLastFolderAndNamesFile();
    void exportWritesSheetsOfFiftyThousand();
    void cancelledExportLeavesTargetAsItWas();
    void exportOfNoRowsWritesNothing();
    void exportKeepsRowsWithLongTexts();
    void exportThatCannotBeSavedIsTold_data();
    void exportThatCannotBeSavedIsTold();
    void restoringKeepsTheOperatorsChoices();

private:
    void useLargeStore();

    // Holds the large store for the whole run; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir largeStoreDir;
};

void tst_SqlSelect::initTestCase()
{
    // The large store is built once and copied into the tests that need it.
    QVERIFY(largeStoreDir.isValid());
    const QString previous = QDir::currentPath();
    // Store writes database.db in the current directory, so the temporary directory is made
    // current while the store is built.
    QDir::setCurrent(largeStoreDir.path());
    {
        // The inner scope destroys the Store, closing its connection, before the directory is
        // switched back and before any test copies the file.
        Store store;
        QVector<Reading> rows;
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; i < kLargeRowCount; ++i)
            rows.append({201 + i % 3, start.addSecs(3600LL * i).toString(QStringLiteral("yyyyMMddhhmmss")),
                         (i % 1000) / 4.0});
        for (int owner = 0; owner < kLargeOwners.size(); ++owner) {
            const QStringList parts = kLargeOwners.at(owner).split(u'|');
            store.person(QStringLiteral("L%1").arg(owner), parts.at(0), parts.at(1), 201 + owner);
        }
        // The readings are stored after the people, so each device already has its owner and wear
        // period.
        store.readings(rows);
    }
    QDir::setCurrent(previous);
}

void tst_SqlSelect::useLargeStore()
{
    // QFile::copy does not overwrite. It must run in a fresh work directory before anything
    // creates database.db there, and the test then opens the copy with its own DataBase.
    QVERIFY(QFile::copy(largeStoreDir.filePath("database.db"), QStringLiteral("database.db")));
}

void tst_SqlSelect::search_data()
{
    // An empty radio name leaves the table choice as the dialog starts it.
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QDateTime>("start"); // time filter on when valid
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("name");    // name filter on when not null
    QTest::addColumn<QString>("idCard");  // ID card filter on when not null
    QTest::addColumn<QStringList>("times"); // as shown

    // As the table shows them: device 101's five readings from 09:00 on March 5, then device 102's
    // two from 08:00 on March 6.
    const QStringList allReadings{"2024-03-05 09:00", "2024-03-05 10:00", "2024-03-05 11:00", "2024-03-05 12:00",
                                  "2024-03-05 13:00", "2024-03-06 08:00", "2024-03-06 09:00"};
    const QDateTime none;
    auto at = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute));
    };

    // Device 103 is bound to a card nobody has: its readings are listed too.
    QStringList everyReading = allReadings + QStringList{"2024-03-05 10:00", "2024-03-05 11:00", "2024-03-05 12:00"};
    // search() sorts the shown times before comparing, so the expectation is sorted too. The
    // repeated 10:00, 11:00 and 12:00 are devices 101 and 103.
    everyReading.sort();
    QTest::newRow("no filter: every reading") << "" << none << none << QString() << QString() << everyReading;
    // An end at 12:59 keeps the 12:00 readings and drops 13:00.
    QTest::newRow("day readings 10:00 to 12:59")
        << "rb_day" << at(3, 5, 10, 0) << at(3, 5, 12, 59) << QString() << QString()
        << QStringList{"2024-03-05 10:00", "2024-03-05 10:00", "2024-03-05 11:00", "2024-03-05 11:00",
                       "2024-03-05 12:00", "2024-03-05 12:00"};
    QTest::newRow("day totals of one month")
        << "rb_mon" << at(3, 1, 0, 0) << at(3, 31, 23, 59) << QString() << QString()
        << QStringList{"2024-03-01", "2024-03-15", "2024-03-31"};
    // A start on December 31 still brings in 202312, and an end on February 15 brings in 202402
    // but not 202403.
    QTest::newRow("month totals") << "rb_year" << QDateTime(QDate(2023, 12, 31), QTime(0, 0)) << at(2, 15, 0, 0)
                                  << QString() << QString() << QStringList{"2023-12", "2024-01", "2024-02"};
    // The table chosen is searched without a period too.
    QTest::newRow("day-data without Time: every reading") << "rb_day" << none << none << QString() << QString()
                                                          << everyReading;
    QTest::newRow("mon-data without Time: every day total")
        << "rb_mon" << none << none << QString() << QString()
        << QStringList{"2024-02-29", "2024-03-01", "2024-03-15", "2024-03-31", "2024-04-01"};
    QTest::newRow("year-data without Time: every month total") << "rb_year" << none << none << QString() << QString()
                                                               << QStringList{"2023-12", "2024-01", "2024-02", "2024-03"};
    // The first five are A1's readings on device 101; the rest are B2's on device 102.
    QTest::newRow("name") << "" << none << none << QStringLiteral("张伟") << QString() << QStringList(allReadings.mid(0, 5));
    QTest::newRow("name with a quote") << "" << none << none << QStringLiteral("O\"Brien") << QString()
                                       << QStringList(allReadings.mid(5));
    QTest::newRow("part of a name") << "" << none << none << QStringLiteral("Bri") << QString()
                                    << QStringList(allReadings.mid(5));
    QTest::newRow("part of a Chinese name") << "" << none << none << QStringLiteral("伟") << QString()
                                            << QStringList(allReadings.mid(0, 5));
    // Smith exists only in the large store, so nothing matches here.
    QTest::newRow("name nobody has") << "" << none << none << QStringLiteral("Smith") << QString() << QStringList();
    // QString("") is empty but not null, so the name box is ticked with no text; every reading is
    // expected.
    QTest::newRow("empty name is no filter") << "" << none << none << QString("") << QString() << everyReading;
    QTest::newRow("ID card") << "" << none << none << QString() << "B2" << QStringList(allReadings.mid(5));
    // C3 has no device, so nothing is found, and the "No stored dose" box is expected.
    QTest::newRow("ID card without device") << "" << none << none << QString() << "C3" << QStringList();
    // The range covers all of A1's readings, so both filters together give the five rows of device
    // 101.
    QTest::newRow("ID card and day range")
        << "rb_day" << at(3, 5, 0, 0) << at(3, 6, 23, 0) << QString() << "A1" << QStringList(allReadings.mid(0, 5));
}

void tst_SqlSelect::search()
{
    QFETCH(QString, radio);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, name);
    QFETCH(QString, idCard);
    QFETCH(QStringList, times);

    // A fresh directory and store for every data row, so rows cannot affect one another.
    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    if (!radio.isEmpty())
        d.find<QRadioButton>(radio.toLatin1())->setChecked(true);
    if (start.isValid()) {
        d.find<QCheckBox>("cb_time")->setChecked(true);
        d.find<QDateTimeEdit>("de_start")->setDateTime(start);
        d.find<QDateTimeEdit>("de_end")->setDateTime(end);
    }
    if (!name.isNull()) {
        d.find<QCheckBox>("cb_name")->setChecked(true);
        d.find<QLineEdit>("le_name")->setText(name);
    }
    if (!idCard.isNull()) {
        d.find<QCheckBox>("cb_cradid")->setChecked(true);
        d.find<QComboBox>("comboBox")->setCurrentText(idCard);
    }
    // Print is disabled until a search has run.
    QVERIFY(!d.find<QPushButton>("btnPrint")->isEnabled());
    // Made after the dialog is shown, so it records only the boxes of the search.
    MessageBoxWatcher boxes;
    d.click("btnSearch");

    // After a search Print is enabled, even when the search found nothing.
    QVERIFY(d.find<QPushButton>("btnPrint")->isEnabled());
    QStringList shown;
    for (const QString &row : d.shownRows())
        shown.append(row.section(u'|', 0, 0));
    shown.sort();
    QCOMPARE(shown, times);
    QCOMPARE(d.dialog.searchRowCount(), times.size());
    // No data row finds more than ten rows, so there is always one page; zero rows also show "1 /
    // 1", as paging_data expects.
    QCOMPARE(d.pageItems(), QStringList{"1 / 1"});
    // A search that finds nothing says so.
    QCOMPARE(boxes.texts, times.isEmpty() ? QStringList{"No stored dose matches this search."} : QStringList());

    // The headers are checked for every data row, whichever table was searched.
    const QAbstractItemModel *model = d.table()->model();
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers.append(model->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(headers, (QStringList{"Time", "Dept", "Name", "DeviceId", "TotalDose"}));
}

void tst_SqlSelect::rowsShownRoundedAndExportedWhole_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("exported");
    // The stored dose 919.2700000000027 shows as 919.27 but is exported in full; 0.1 + 0.2 is
    // stored as 0.30000000000000004.
    QTest::newRow("hourly reading") << "rb_day" << "2025-12-04 01:00|Lab|Li|101|919.27"
                                    << "20251204010000|Lab|Li|101|919.2700000000027";
    QTest::newRow("day total") << "rb_mon" << "2025-12-04|Lab|Li|101|0.30" << "20251204|Lab|Li|101|0.30000000000000004";
    // 1234.5 is shown with two decimals as 1234.50, and exported as 1234.5.
    QTest::newRow("month total") << "rb_year" << "2025-12|Lab|Li|101|1234.50" << "202512|Lab|Li|101|1234.5";
}

// A row shows its time as a date and hour, a date or a month, and its dose
// to 0.01 μSv; the workbook keeps the stored key and the dose whole.
void tst_SqlSelect::rowsShownRoundedAndExportedWhole()
{
    QFETCH(QString, radio);
    QFETCH(QString, shown);
    QFETCH(QString, exported);

    ScopedWorkDir dir;
    Store store;
    store.person("A1", "Li", "Lab", 101);
    // One row in each of the three tables, all for device 101, so every table choice finds exactly
    // one row.
    store.readings({{101, "20251204010000", 919.2700000000027}});
    store.dayTotal(101, "20251204", 0.1 + 0.2);
    store.monthTotal(101, "202512", 1234.5);
    Dialog d(&store.db);
    d.find<QRadioButton>(radio.toLatin1())->setChecked(true);
    MessageBoxWatcher boxes;
    d.click("btnSearch");
    QCOMPARE(d.shownRows(), QStringList{shown});

    const QString target = dir.filePath("dose.xls");
    // The chooser returns the target at once in place of a file dialog.
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });
    d.click("btnExcel");
    // A single box titled Done confirms the export.
    QCOMPARE(boxes.titles, QStringList{"Done"});
    const QJsonObject book = readWorkbook(target);
    QVERIFY2(!book.contains("error"), qPrintable(book.value("error").toString()));
    const QJsonArray rows = book.value("sheets").toArray().at(0).toObject().value("rows").toArray();
    // Row 0 is the header, row 1 the single data row.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).toVariant().toStringList().join(u'|'), exported);
    // The types of row 1 show that the dose is written as a number, not text.
    QCOMPARE(book.value("sheets").toArray().at(0).toObject().value("types").toArray().at(1).toVariant().toStringList().last(),
             QStringLiteral("number"));
}

void tst_SqlSelect::paging_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<int>("lastPageRows");
    // Pages hold ten rows: 25 rows give 10 + 10 + 5, 20 rows give exactly two full pages, and no
    // rows give one empty page.
    QTest::newRow("25 rows") << 25 << QStringList{"1 / 3", "2 / 3", "3 / 3"} << 5;
    QTest::newRow("20 rows: no empty third page") << 20 << QStringList{"1 / 2", "2 / 2"} << 10;
    QTest::newRow("no rows: one empty page") << 0 << QStringList{"1 / 1"} << 0;
}

void tst_SqlSelect::paging()
{
    QFETCH(int, rows);
    QFETCH(QStringList, pages);
    QFETCH(int, lastPageRows);

    ScopedWorkDir dir;
    Store store;
    store.person("A1", "Li", "Lab", 101);
    store.readings(hourly(101, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), rows));
    Dialog d(&store.db);
    MessageBoxWatcher boxes;
    d.click("btnSearch");
    // More rows than a page are counted on the counting thread.
    QTRY_VERIFY(!d.dialog.searchCounting());
    QCOMPARE(d.pageItems(), pages);
    QCOMPARE(d.dialog.searchPageCount(), pages.size());
    QCOMPARE(d.pages()->currentIndex(), 0);
    // A reading stored after the search, which would sort first, is not
    // part of it and shifts no row between its pages.
    store.readings(hourly(101, QDateTime(QDate(2023, 1, 1), QTime(0, 0)), 1));

    // Previous on the first page does nothing; next walks to the last page and stops there.
    d.click("btnBefore");
    // Still on page one after Previous.
    QCOMPARE(d.pages()->currentIndex(), 0);
    QSet<QString> seen;
    // Each pass checks the page and its size, then clicks Next; on the last page Next leaves the
    // index where it is.
    for (int page = 0; page < pages.size(); ++page) {
        QCOMPARE(d.pages()->currentIndex(), page);
        const QStringList shown = d.shownRows();
        // Every page but the last holds ten rows.
        QCOMPARE(shown.size(), page + 1 < pages.size() ? 10 : lastPageRows);
        for (const QString &row : shown)
            seen.insert(row);
        d.click("btnNext");
    }
    QCOMPARE(d.pages()->currentIndex(), pages.size() - 1);
    // Row times are distinct, so the set holds one entry per row only if no row is repeated or
    // lost between pages.
    QCOMPARE(seen.size(), rows); // every row on exactly one page

    d.click("btnBefore");
    // Previous steps back one page from the last: with 3 pages this lands on index 1 with ten
    // rows, and with one page it stays at 0 with lastPageRows.
    QCOMPARE(d.pages()->currentIndex(), qMax(0, pages.size() - 2));
    QCOMPARE(d.shownRows().size(), pages.size() > 1 ? 10 : lastPageRows);
}

// The dialog reads the count and the page it shows, never every row: after
// a search of the large store it holds what a page needs, far less than the
// rows would take (tens of megabytes).
void tst_SqlSelect::searchHoldsAPageNotEveryRow()
{
    ScopedWorkDir dir;
    useLargeStore();
    DataBase db;
    Dialog d(&db);
    MessageBoxWatcher boxes;
    // glibc's mallinfo2: uordblks is the bytes in use in the heap arenas, and hblkhd the bytes in
    // mmapped blocks, so together they cover large allocations too.
    const auto heapInUse = [] {
        const struct mallinfo2 heap = mallinfo2();
        return qint64(heap.uordblks + heap.hblkhd);
    };
    const qint64 before = heapInUse();
    d.click("btnSearch");
    const qint64 grown = heapInUse() - before;

    QCOMPARE(d.dialog.searchRowCount(), kLargeRowCount);
    // (100123 + 9) / 10 = 10013 pages.
    QCOMPARE(d.dialog.searchPageCount(), (kLargeRowCount + 9) / 10);
    QCOMPARE(d.shownRows().size(), SqlSelect::RowsPerPage);
    // Growth must stay under 4 MiB, whereas holding all 100123 rows would take tens of megabytes.
    QVERIFY2(grown < 4 * 1024 * 1024, qPrintable(QStringLiteral("the heap grew by %1 bytes").arg(grown)));
    // Jumping straight to the last page loads only that page: 100123 % 10 = 3 rows.
    d.pages()->setCurrentIndex(d.pages()->count() - 1);
    QCOMPARE(d.shownRows().size(), kLargeRowCount % 10);
    QCOMPARE(boxes.texts, QStringList());
}

// The first page comes before the count: while the count waits (here for
// the record's table lock, which the test holds), the pages after it can be
// turned; the count then completes the list, keeping the page shown. A new
// search drops the count of the one before.
void tst_SqlSelect::pagesTurnWhileCounting()
{
    ScopedWorkDir dir;
    Store store;
    store.person("A1", "Li", "Lab", 101);
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    store.readings(hourly(101, start, 35));
    Dialog d(&store.db);
    MessageBoxWatcher boxes;
    // The page list while the count runs, e.g. counting(2) is {"1 / Counting…", "2 / Counting…"}.
    const auto counting = [](int pages) {
        QStringList items;
        for (int page = 1; page <= pages; ++page)
            items << QStringLiteral("%1 / Counting…").arg(page);
        return items;
    };

    QMutexLocker holdCount(&databaseTableLock());
    d.click("btnSearch");
    QVERIFY(d.dialog.searchCounting());
    // While counting, the list reaches one page past the page shown: two items on page one.
    QCOMPARE(d.pageItems(), counting(2));
    QCOMPARE(d.shownRows().size(), SqlSelect::RowsPerPage);
    d.click("btnNext");
    d.click("btnNext");
    QCOMPARE(d.pages()->currentIndex(), 2);
    // On page three the list has grown to four items.
    QCOMPARE(d.pageItems(), counting(4));
    // Page three starts with reading 20, 2024-01-01 20:00.
    QCOMPARE(d.shownRows().value(0).section(u'|', 0, 0), start.addSecs(20 * 3600).toString("yyyy-MM-dd hh:00"));
    holdCount.unlock();
    QTRY_VERIFY(!d.dialog.searchCounting());
    // 35 rows make four pages, and the page shown stays where the operator left it.
    QCOMPARE(d.pageItems(), (QStringList{"1 / 4", "2 / 4", "3 / 4", "4 / 4"}));
    QCOMPARE(d.pages()->currentIndex(), 2);
    QCOMPARE(d.shownRows().value(0).section(u'|', 0, 0), start.addSecs(20 * 3600).toString("yyyy-MM-dd hh:00"));

    // The first day's 24 readings, then every reading again before that
    // count is in.
    holdCount.relock();
    d.find<QCheckBox>("cb_time")->setChecked(true);
    d.find<QRadioButton>("rb_day")->setChecked(true);
    d.find<QDateTimeEdit>("de_start")->setDateTime(start);
    d.find<QDateTimeEdit>("de_end")->setDateTime(start.addSecs(23 * 3600));
    d.click("btnSearch");
    QCOMPARE(d.pageItems(), counting(2));
    // Gives the count of the 24-row search time to start and block on the held lock.
    QTest::qWait(100); // the count of 24 rows waits for the lock
    d.find<QCheckBox>("cb_time")->setChecked(false);
    d.click("btnSearch");
    holdCount.unlock();
    QTRY_VERIFY(!d.dialog.searchCounting());
    // Once the lock is released, only the count of the latest search, 35 rows in four pages,
    // reaches the list.
    QCOMPARE(d.pageItems(), (QStringList{"1 / 4", "2 / 4", "3 / 4", "4 / 4"}));
    QCOMPARE(d.dialog.searchRowCount(), 35);
    QCOMPARE(boxes.texts, QStringList());
}

void tst_SqlSelect::printDataHoldsLastSearch()
{
    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    d.click("btnSearch");
    // All ten readings of the small store are in the print data.
    QCOMPARE(d.dialog.searchPrintData().size(), 10);

    d.find<QCheckBox>("cb_name")->setChecked(true);
    d.find<QLineEdit>("le_name")->setText(QStringLiteral("O\"Brien"));
    d.click("btnSearch");
    // Print data holds display text: time to the hour and dose to two decimals (0.00, 0.25 from
    // hourly).
    QCOMPARE(d.dialog.searchPrintData(), (QVector<QStringList>{{"2024-03-06 08:00", "Lab", "O\"Brien", "102", "0.00"},
                                                               {"2024-03-06 09:00", "Lab", "O\"Brien", "102", "0.25"}}));
}

void tst_SqlSelect::idCardsListedOnce()
{
    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    // Hiding and showing again must not add the cards a second time.
    d.dialog.hide();
    d.dialog.show();
    auto *cards = d.find<QComboBox>("comboBox");
    QStringList items;
    for (int i = 0; i < cards->count(); ++i)
        items.append(cards->itemText(i));
    // The cards come from the staff rows in insertion order; device 103's card ZZ, held by no
    // staff row, is not listed.
    QCOMPARE(items, (QStringList{"A1", "B2", "C3"}));
    QCOMPARE(cards->currentIndex(), 0);
}

void tst_SqlSelect::print_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QVector<int>>("firstRowOfPage"); // checked when not empty
    QTest::addColumn<QStringList>("heading");
    QTest::addColumn<QString>("firstRowTime");

    const QStringList readings{"Hourly readings", "Period: all times", "Doses in μSv"};
    // The A4 page is 35 line heights high; text runs from position 3 to 32:
    // three heading lines, the page number, a blank line and the column
    // headings, then 24 rows.
    QTest::newRow("40 short rows break after 24")
        << "" << 40 << "Li" << "Lab" << QVector<int>{1, 25} << readings << "2024-01-01 00:00";
    QTest::newRow("exactly 24 rows fill one page")
        << "" << 24 << "Li" << "Lab" << QVector<int>{1} << readings << "2024-01-01 00:00";
    // A 25th row alone needs a second page.
    QTest::newRow("25 rows") << "" << 25 << "Li" << "Lab" << QVector<int>{1, 25} << readings << "2024-01-01 00:00";
    // A row that takes several lines starts a page rather than being split.
    QTest::newRow("long names and departments go on over the next line")
        << "" << 30 << "Maximilian Alexander Featherstonehaugh-Worthington"
        << "Department of Nuclear Medicine and Radiation Protection" << QVector<int>() << readings
        << "2024-01-01 00:00";
    QTest::newRow("a name wider than its column is broken between characters")
        << "" << 12 << QString(30, QChar(0x5F20)) + QString(40, u'x') << "放射科" << QVector<int>() << readings
        << "2024-01-01 00:00";
    // The rows are read from the record in batches as the pages are laid out.
    QTest::newRow("rows over two reads of the record") << "" << DosePrintout::RowsPerRead + 30 << "Li" << "Lab"
                                                       << QVector<int>() << readings << "2024-01-01 00:00";
    QTest::newRow("day totals") << "rb_mon" << 30 << "Li" << "Lab" << QVector<int>{1, 25}
                                << QStringList{"Day totals", "Period: all times", "Doses in μSv"} << "2024-01-01";
    // Month keys from 2000-01, so the first row time is 2000-01.
    QTest::newRow("month totals") << "rb_year" << 30 << "Li" << "Lab" << QVector<int>{1, 25}
                                  << QStringList{"Month totals", "Period: all times", "Doses in μSv"} << "2000-01";
}

// The printout is a table under a heading naming the table searched, the
// period and the dose unit, the page number and the column headings, on
// every page. Every row is printed whole, numbered, each value in its
// column on as many lines as it needs, the dose to 0.01 μSv.
void tst_SqlSelect::print()
{
    QFETCH(QString, radio);
    QFETCH(int, lines);
    QFETCH(QString, name);
    QFETCH(QString, department);
    QFETCH(QVector<int>, firstRowOfPage);
    QFETCH(QStringList, heading);
    QFETCH(QString, firstRowTime);

    ScopedWorkDir dir;
    Store store;
    store.person("A1", name, department, 101);
    // The binary tail of this dose must not show; it prints as 919.27.
    const double dose = 919.2700000000027;
    QString timeHeading = QStringLiteral("Time");
    if (radio == QLatin1String("rb_mon")) {
        timeHeading = QStringLiteral("Day");
        for (int i = 0; i < lines; ++i)
            store.dayTotal(101, QDate(2024, 1, 1).addDays(i).toString("yyyyMMdd"), dose);
    } else if (radio == QLatin1String("rb_year")) {
        timeHeading = QStringLiteral("Month");
        for (int i = 0; i < lines; ++i)
            store.monthTotal(101, QDate(2000, 1, 1).addMonths(i).toString("yyyyMM"), dose);
    } else {
        QVector<Reading> readings = hourly(101, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), lines);
        for (Reading &reading : readings)
            reading.dose = dose;
        store.readings(readings);
    }
    Dialog d(&store.db);
    if (!radio.isEmpty())
        d.find<QRadioButton>(radio.toLatin1())->setChecked(true);
    d.click("btnSearch");

    const QString pdf = dir.filePath("print.pdf");
    int printerDpi = 0;
    // The hook receives the printer the dialog made. The test records its resolution, then sends
    // its output to an A4 PDF using the full page.
    d.dialog.setPrinterSetup([&](QPrinter *printer, QWidget *) {
        printerDpi = printer->resolution();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setFullPage(true);
        return true;
    });
    d.click("btnPrint");
    QCOMPARE(printerDpi, 1200); // the high-resolution printer
    // When TAVREL_PRINT_DIR is set, a copy of the PDF is kept there, named after the data tag with
    // spaces turned into underscores.
    const QString keep = qEnvironmentVariable("TAVREL_PRINT_DIR");
    if (!keep.isEmpty())
        QFile::copy(pdf, QDir(keep).filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()).replace(u' ', u'_')));

    QCOMPARE(d.dialog.searchHeading(), heading);
    const QStringList columnHeadings{"No.", timeHeading, "Department", "Name", "Device", "Dose (μSv)"};
    const QVector<QStringList> printData = d.dialog.searchPrintData();
    QCOMPARE(printData.size(), lines);
    QCOMPARE(printData.first(), (QStringList{firstRowTime, department, name, "101", "919.27"}));

    const QVector<PdfPage> pages = readPdfWords(pdf);
    // An empty result means pdftotext could not read the PDF.
    QVERIFY(!pages.isEmpty());
    if (!firstRowOfPage.isEmpty())
        QCOMPARE(pages.size(), firstRowOfPage.size());
    QVector<QStringList> rows; // put together from their lines, the row number first
    for (int p = 0; p < pages.size(); ++p) {
        const PdfPage &page = pages.at(p);
        QStringList top;
        // Reads the top heading.size() + 2 lines: the heading lines, the page line and the column
        // headings. A blank line has no words, so pdftotext yields no line for it.
        for (int i = 0; i < heading.size() + 2 && i < page.size(); ++i)
            top.append(lineText(page.at(i)));
        QCOMPARE(top, QStringList(heading) << QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size())
                                           << columnHeadings.join(u' '));

        // Each column begins where its heading does.
        QVector<double> lefts;
        // The column headings are the last of those top lines.
        const PdfLine &headings = page.at(heading.size() + 1);
        // Skips one word per word of each heading, so the six lefts come from No., Time,
        // Department, Name, Device and Dose; "Dose (μSv)" has two words and ends the loop.
        for (int word = 0, column = 0; column < columnHeadings.size(); ++column) {
            lefts.append(headings.at(word).left);
            word += columnHeadings.at(column).count(u' ') + 1;
        }
        // Every later line is either the first line of a row, with its number in No., or a
        // continuation of the row above.
        for (int i = heading.size() + 2; i < page.size(); ++i) {
            QStringList cells = QVector<QString>(columnHeadings.size()).toList();
            for (const PdfWord &word : page.at(i)) {
                int column = columnHeadings.size() - 1;
                // A word goes to the rightmost column whose left edge lies no more than 0.5 point
                // to the right of the word's start.
                while (column > 0 && word.left < lefts.at(column) - 0.5)
                    --column;
                cells[column] += word.text;
            }
            if (!cells.first().isEmpty()) {
                // Row numbers must run on from page to page without a gap: the next row found is
                // numbered rows.size() + 1.
                QCOMPARE(cells.first(), QString::number(rows.size() + 1));
                if (i == heading.size() + 2 && !firstRowOfPage.isEmpty())
                    QCOMPARE(rows.size() + 1, firstRowOfPage.at(p));
                rows.append(cells);
                continue;
            }
            // The lines of a row stay on the page it begins on.
            QVERIFY2(i > heading.size() + 2, qPrintable(lineText(page.at(i))));
            for (int column = 0; column < cells.size(); ++column)
                rows.last()[column] += cells.at(column);
        }
    }
    // Compared without the spaces where a value was broken over lines.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    QCOMPARE(rows.size(), printData.size());
    for (int k = 0; k < rows.size(); ++k) {
        // The number put in front matches the No. column of the printout.
        QStringList expected = QStringList(QString::number(k + 1)) + printData.at(k);
        QStringList found = rows.at(k);
        std::transform(expected.begin(), expected.end(), expected.begin(), squeezed);
        std::transform(found.begin(), found.end(), found.begin(), squeezed);
        QCOMPARE(found, expected);
        QCOMPARE(printData.at(k).last(), QStringLiteral("919.27"));
    }
}

void tst_SqlSelect::printThatCannotBeMadeIsTold()
{
    ScopedWorkDir dir;
    ScopedLogFile log;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    d.click("btnSearch");
    // The folder "missing" does not exist, so the PDF cannot be written there.
    const QString pdf = dir.filePath("missing/print.pdf");
    d.dialog.setPrinterSetup([&](QPrinter *printer, QWidget *) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    });
    MessageBoxWatcher boxes;
    d.click("btnPrint");

    // One box titled Print, naming the path in native form.
    QCOMPARE(boxes.titles, QStringList{"Print"});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("The printout could not be made on %1.").arg(QDir::toNativeSeparators(pdf))});
    const QStringList errors = log.messages(QStringLiteral("ERROR"));
    QCOMPARE(errors.size(), 1);
    // Exactly one ERROR line in the log, giving the row count of the search, 10.
    QVERIFY2(errors.first().startsWith("Print: the printout of 10 rows could not be made on "), qPrintable(errors.first()));
}

void tst_SqlSelect::unsearchablePeriodRefused_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("end before start") << "rb_mon" << QDateTime(QDate(2024, 4, 1), QTime(0, 0))
                                      << QDateTime(QDate(2024, 3, 1), QTime(0, 0))
                                      << "The end of the period is before its start.";
    // The period is compared to the minute, so an end one minute early is refused.
    QTest::newRow("end a minute before start") << "rb_day" << QDateTime(QDate(2024, 3, 5), QTime(10, 1))
                                               << QDateTime(QDate(2024, 3, 5), QTime(10, 0))
                                               << "The end of the period is before its start.";
    // With no table chosen, a period is refused rather than searched.
    QTest::newRow("period without a table") << "" << QDateTime(QDate(2024, 3, 1), QTime(0, 0))
                                            << QDateTime(QDate(2024, 4, 1), QTime(0, 0))
                                            << "Choose Day-data, Mon-data or Year-data to search a period.";
}

// A period that cannot be searched is said, and neither the rows shown nor
// a workbook are replaced by every reading stored.
void tst_SqlSelect::unsearchablePeriodRefused()
{
    QFETCH(QString, radio);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, refusal);

    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    d.find<QCheckBox>("cb_name")->setChecked(true);
    d.find<QLineEdit>("le_name")->setText(QStringLiteral("O\"Brien"));
    // A valid search first, so there is something for the refused one to leave in place.
    d.click("btnSearch");
    const QStringList before = d.shownRows();
    QCOMPARE(before.size(), 2);

    if (!radio.isEmpty())
        d.find<QRadioButton>(radio.toLatin1())->setChecked(true);
    d.find<QCheckBox>("cb_time")->setChecked(true);
    d.find<QDateTimeEdit>("de_start")->setDateTime(start);
    d.find<QDateTimeEdit>("de_end")->setDateTime(end);
    // Clearing the name filter means a refused search, had it run, would have found every reading.
    d.find<QCheckBox>("cb_name")->setChecked(false);
    bool chooserRan = false;
    // Records whether the chooser runs; a refused export must stop before choosing a file.
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) {
        chooserRan = true;
        return dir.filePath("all.xls");
    });
    MessageBoxWatcher boxes;
    d.click("btnSearch");
    d.click("btnExcel");

    // Search and export each show the refusal under their own title.
    QCOMPARE(boxes.titles, (QStringList{"Search", "Export"}));
    QCOMPARE(boxes.texts, (QStringList{refusal, refusal}));
    QVERIFY(!chooserRan);
    QVERIFY(!QFile::exists(dir.filePath("all.xls")));
    QCOMPARE(d.shownRows(), before);
    QCOMPARE(d.dialog.searchRowCount(), 2);
    QCOMPARE(d.dialog.searchPrintData().size(), 2);
    // The page selector still pages through the last search, not the form.
    d.pages()->setCurrentIndex(-1);
    d.pages()->setCurrentIndex(0);
    QCOMPARE(d.shownRows(), before);
}

void tst_SqlSelect::exportStartsInLastFolderAndNamesFile()
{
    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    QVERIFY(QDir(dir.path()).mkdir("first"));
    QVERIFY(QDir(dir.path()).mkdir("second"));
    Dialog d(&store.db);
    QStringList offered;
    // Answers in order: a name without an extension, one with an upper-case extension, and a
    // cancel (empty string).
    QStringList answers{dir.filePath("first/dose"), dir.filePath("second/dose.XLS"), QString()};
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &folder) {
        offered.append(folder);
        return answers.takeFirst();
    });
    MessageBoxWatcher boxes;
    // Each click uses up one answer. No search was run first, so the export searches the form
    // itself and finds all ten readings.
    for (int i = 0; i < 3; ++i)
        d.click("btnExcel");

    // The home folder first, then the folder of the file chosen last; a
    // cancelled choice changes nothing.
    QCOMPARE(offered, (QStringList{QDir::homePath(), dir.filePath("first"), dir.filePath("second")}));
    QCOMPARE(d.dialog.exportFolder(), dir.filePath("second"));
    // ".xls" is added to a name that has no extension.
    QVERIFY(QFile::exists(dir.filePath("first/dose.xls")));
    QVERIFY(!QFile::exists(dir.filePath("first/dose")));
    // An extension of ".XLS" is kept as given, with no second extension added.
    QVERIFY(QFile::exists(dir.filePath("second/dose.XLS")));
    const QString done = QStringLiteral("10 pieces of data has been exported to Excel\n");
    QCOMPARE(boxes.titles, (QStringList{"Done", "Done"}));
    QCOMPARE(boxes.texts, (QStringList{done + QDir::toNativeSeparators(dir.filePath("first/dose.xls")),
                                       done + QDir::toNativeSeparators(dir.filePath("second/dose.XLS"))}));
    const QJsonObject book = readWorkbook(dir.filePath("first/dose.xls"));
    QVERIFY2(!book.contains("error"), qPrintable(book.value("error").toString()));
    // 11 rows: the header and the ten readings.
    QCOMPARE(book.value("sheets").toArray().at(0).toObject().value("nrows").toInt(), 11);
}

void tst_SqlSelect::exportWritesSheetsOfFiftyThousand()
{
    ScopedWorkDir dir;
    useLargeStore();
    const QString target = dir.filePath("dose.xls");
    // The target already exists with other contents; a finished export must replace it.
    QVERIFY(writeTextFile(target, "an older file"));
    DataBase db;
    Dialog d(&db);
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });
    MessageBoxWatcher boxes;

    // A reading stored while the first sheet is written (the ports are served
    // meanwhile) is not part of this export, and shifts no row between sheets.
    db.addConnection("arrivals");
    QSqlDatabase arrivals = db.getConnection("arrivals");
    bool arrived = false;
    QTimer arrival;
    // A zero-interval timer fires whenever the event loop runs during the export. Once a table
    // view of the dialog, other than the one shown, holds 50000 rows, one reading dated before all
    // others is inserted.
    connect(&arrival, &QTimer::timeout, [&] {
        for (const QTableView *view : d.dialog.findChildren<QTableView *>()) {
            if (!arrived && view != d.table() && view->model() && view->model()->rowCount() == 50000)
                arrived = db.insertRealdata({0, 201, "20190101000000", 1.0}, arrivals);
        }
    });
    arrival.start(0);
    d.click("btnExcel");
    arrival.stop();
    // arrived proves the insert happened during the export, not before or after it.
    QVERIFY(arrived);

    QCOMPARE(boxes.titles, QStringList{"Done"});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("%1 pieces of data has been exported to Excel\n%2")
                                          .arg(kLargeRowCount)
                                          .arg(QDir::toNativeSeparators(target))});

    const QJsonObject book = readWorkbook(target);
    QVERIFY2(!book.contains("error"), qPrintable(book.value("error").toString()));
    QCOMPARE(book.value("warnings").toArray().size(), 0);
    QCOMPARE(book.value("problems").toArray().size(), 0);

    // Every reading arrives once, with its owner; the dose is a number, the rest text.
    QHash<QString, QString> expected;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < kLargeRowCount; ++i) {
        const QStringList owner = kLargeOwners.at(i % 3).split(u'|');
        const QString time = start.addSecs(3600LL * i).toString(QStringLiteral("yyyyMMddhhmmss"));
        expected.insert(time, QStringList{time, owner.at(1), owner.at(0), QString::number(201 + i % 3),
                                          QVariant((i % 1000) / 4.0).toString()}.join(u'|'));
    }
    const QJsonArray sheets = book.value("sheets").toArray();
    QCOMPARE(sheets.size(), 3);
    // 100123 − 100000 = 123 rows on the third sheet.
    const int sheetRows[] = {50000, 50000, kLargeRowCount - 100000};
    for (int s = 0; s < 3; ++s) {
        const QJsonObject sheet = sheets.at(s).toObject();
        QCOMPARE(sheet.value("name").toString(), QStringLiteral("mydata%1").arg(s));
        // nrows counts the header; nonText counts the data rows, one number cell each.
        QCOMPARE(sheet.value("nrows").toInt(), sheetRows[s] + 1);
        QCOMPARE(sheet.value("nonText").toInt(), sheetRows[s]);
        const QJsonArray rows = sheet.value("rows").toArray();
        QCOMPARE(rows.size(), sheetRows[s] + 1);
        const QJsonArray types = sheet.value("types").toArray();
        // The header row is all text; data rows have text in the first four cells and a number for
        // the dose.
        QCOMPARE(types.at(0).toVariant().toStringList(), (QStringList{"text", "text", "text", "text", "text"}));
        QCOMPARE(types.at(1).toVariant().toStringList(), (QStringList{"text", "text", "text", "text", "number"}));
        QCOMPARE(rows.at(0).toVariant().toStringList(),
                 (QStringList{"Time", "Dept", "Name", "DeviceId", "TotalDose"}));
        for (int r = 1; r < rows.size(); ++r) {
            const QString row = rows.at(r).toVariant().toStringList().join(u'|');
            const QString time = row.section(u'|', 0, 0);
            // A time not expected, such as that of the reading inserted during the export, gives
            // an empty string and fails. Removing each time found means a repeated row fails too.
            QVERIFY2(expected.value(time) == row, qPrintable(row));
            expected.remove(time);
        }
    }
    // An empty map shows every reading was written.
    QVERIFY(expected.isEmpty());
}

void tst_SqlSelect::cancelledExportLeavesTargetAsItWas()
{
    ScopedWorkDir dir;
    useLargeStore();
    const QString target = dir.filePath("dose.xls");
    QVERIFY(writeTextFile(target, "an older file"));
    DataBase db;
    Dialog d(&db);
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });

    bool cancelled = false;
    // Handles the next modal widget; for the progress dialog it checks that the label gives the
    // row count, then cancels.
    ModalAnswer::onNextModal([&cancelled](QWidget *modal) {
        if (auto *progress = qobject_cast<QProgressDialog *>(modal)) {
            QVERIFY(progress->labelText().contains(QString::number(kLargeRowCount)));
            progress->cancel();
            cancelled = true;
        }
    });
    MessageBoxWatcher boxes;
    d.click("btnExcel");

    QVERIFY(cancelled);
    // Cancelling shows no box.
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(fileBytes(target), QByteArray("an older file"));
    // Hidden files are listed too, so no partly written or temporary file may remain beside the
    // target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"database.db", "dose.xls"}));
}

void tst_SqlSelect::exportOfNoRowsWritesNothing()
{
    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    d.find<QCheckBox>("cb_name")->setChecked(true);
    // The name filter matches nobody, so the export finds no rows.
    d.find<QLineEdit>("le_name")->setText("nobody");
    const QString target = dir.filePath("none.xls");
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });
    MessageBoxWatcher boxes;
    d.click("btnExcel");
    QCOMPARE(boxes.titles, QStringList{"Export"});
    QCOMPARE(boxes.texts, QStringList{"No stored dose matches this search; nothing was exported."});
    // No file is made when there is nothing to export.
    QVERIFY(!QFile::exists(target));

    // A cancelled file dialog does nothing.
    boxes.texts.clear();
    // An empty string from the chooser means the file dialog was cancelled.
    d.dialog.setExcelFileChooser([](QWidget *, const QString &) { return QString(); });
    d.find<QCheckBox>("cb_name")->setChecked(false);
    d.click("btnExcel");
    QCOMPARE(boxes.texts, QStringList());
}

// A name longer than a cell holds is cut to fit; its rows are still
// written, and the count the operator is told is the rows in the file.
void tst_SqlSelect::exportKeepsRowsWithLongTexts()
{
    ScopedWorkDir dir;
    ScopedLogFile log;
    Store store;
    // 40003 characters, longer than a workbook cell can hold.
    const QString longName = QString(40000, QChar(0x5F20)) + QStringLiteral("end");
    store.person("A1", longName, QStringLiteral("放射科"), 101);
    store.person("B2", "Li", "Lab", 102);
    store.readings(hourly(101, QDateTime(QDate(2024, 3, 5), QTime(9, 0)), 5));
    store.readings(hourly(102, QDateTime(QDate(2024, 3, 6), QTime(8, 0)), 2));
    Dialog d(&store.db);
    const QString target = dir.filePath("long.xls");
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });
    MessageBoxWatcher boxes;
    d.click("btnExcel");

    const QJsonObject book = readWorkbook(target);
    QVERIFY2(!book.contains("error"), qPrintable(book.value("error").toString()));
    QCOMPARE(book.value("problems").toArray().size(), 0);
    int rowsInFile = 0;
    int longRows = 0;
    for (const QJsonValue &sheet : book.value("sheets").toArray()) {
        const QJsonArray rows = sheet.toObject().value("rows").toArray();
        // Rows are summed over every sheet, not counting the header rows.
        rowsInFile += rows.size() - 1; // under the header row
        for (int r = 1; r < rows.size(); ++r) {
            // Column 2 is Name.
            const QString name = rows.at(r).toArray().at(2).toString();
            if (name != QLatin1String("Li")) {
                QCOMPARE(name.size(), XlsWorkbook::MaximumCellLength);
                // The cut keeps the start of the name.
                QVERIFY(name == longName.left(XlsWorkbook::MaximumCellLength));
                ++longRows;
            }
        }
    }
    QCOMPARE(longRows, 5);
    QCOMPARE(rowsInFile, 7);
    QCOMPARE(boxes.titles, QStringList{"Done"});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("%1 pieces of data has been exported to Excel\n%2")
                                          .arg(rowsInFile)
                                          .arg(QDir::toNativeSeparators(target))});
    // One warning per cut cell: five rows hold the long name.
    QCOMPARE(log.messages(QStringLiteral("WARN")).filter(QStringLiteral("is cut to the first 32767")).size(), 5);
}

void tst_SqlSelect::exportThatCannotBeSavedIsTold_data()
{
    QTest::addColumn<QString>("folder");
    // An empty reason checks nothing more, because contains("") is always true.
    QTest::addColumn<QString>("reason"); // in the box and log.txt, when not empty
    // "missing" is a folder that does not exist; "plain" is a file written by the test.
    QTest::newRow("folder missing") << "missing" << "";
    QTest::newRow("folder is a file") << "plain" << "";
    // A file system of two pages, one of them taken: the workbook needs both.
    QTest::newRow("disk full") << "full" << "No space left on device";
}

void tst_SqlSelect::exportThatCannotBeSavedIsTold()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    ScopedWorkDir dir;
    ScopedLogFile log;
    QVERIFY(writeTextFile(dir.filePath("plain"), "a file, not a folder"));
    std::function<void()> unmount;
    if (folder == QLatin1String("full")) {
        // Mounting needs root, so the case is skipped otherwise.
        if (geteuid() != 0)
            QSKIP("a full disk is made with a small tmpfs, which needs root");
        QString error;
        // On failure the helper's error text is shown.
        QVERIFY2(MountNamespace::enter(&error), qPrintable(error));
        QVERIFY(QDir(dir.path()).mkdir(folder));
        const QByteArray path = QFile::encodeName(dir.filePath(folder));
        // An 8 KiB tmpfs holds two 4 KiB pages.
        QVERIFY2(::mount("tmpfs", path.constData(), "tmpfs", 0, "size=8k") == 0, strerror(errno));
        // Detaching unmounts even if something is still open inside the mount.
        unmount = [path] { ::umount2(path.constData(), MNT_DETACH); };
        // The filler takes one of the two pages.
        QVERIFY(writeTextFile(dir.filePath(folder + "/filler"), QString(4096, u'x')));
    }
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    const QString target = dir.filePath(folder + "/dose.xls");
    d.dialog.setExcelFileChooser([&](QWidget *, const QString &) { return target; });
    MessageBoxWatcher boxes;
    d.click("btnExcel");
    // Existence and the file list are read before unmounting; afterwards the folder would show the
    // empty directory underneath.
    const bool written = QFile::exists(target);
    const QStringList left = QDir(dir.filePath(folder)).entryList(QDir::Files | QDir::Hidden);
    // Unmounting comes before the comparisons, because a failing QCOMPARE returns at once and
    // would leave the mount in place.
    if (unmount)
        unmount();

    QCOMPARE(boxes.titles, QStringList{"Export"});
    QVERIFY2(boxes.texts.first().startsWith("The workbook was not saved.\n\n"), qPrintable(boxes.texts.first()));
    QVERIFY2(boxes.texts.first().contains(QDir::toNativeSeparators(target)), qPrintable(boxes.texts.first()));
    const QStringList errors = log.messages(QStringLiteral("ERROR"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("Export: the workbook was not saved: ")
                 && errors.first().contains(QDir::toNativeSeparators(target)),
             qPrintable(errors.first()));
    // The reason, when given, must appear in both the box and the log.
    QVERIFY2(boxes.texts.first().contains(reason) && errors.first().contains(reason), qPrintable(boxes.texts.first()));
    QVERIFY(!written);
    if (folder == QLatin1String("full"))
        QCOMPARE(left, QStringList{"filler"}); // no half-written file either
}

void tst_SqlSelect::restoringKeepsTheOperatorsChoices()
{
    ScopedWorkDir dir;
    Store store;
    fillSmallStore(store);
    Dialog d(&store.db);
    auto *cards = d.find<QComboBox>("comboBox");
    QCOMPARE(cards->count(), 3);
    // Index 2 is card C3.
    cards->setCurrentIndex(2);
    d.find<QDateTimeEdit>("de_start")->setDate(QDate(2024, 1, 1));

    // The choices must survive being minimised and restored.
    restoreFromMinimised(&d.dialog);
    QCOMPARE(cards->currentText(), QStringLiteral("C3"));
    QCOMPARE(d.find<QDateTimeEdit>("de_start")->date(), QDate(2024, 1, 1));

    d.dialog.hide();
    // Showing the dialog again resets the choices: the first card and today's date.
    d.dialog.show(); // opened again: fresh choices
    QCOMPARE(cards->currentIndex(), 0);
    QCOMPARE(d.find<QDateTimeEdit>("de_start")->date(), QDate::currentDate());
}

QTEST_MAIN(tst_SqlSelect)
#include "tst_sqlselect.moc"
