// A dosimeter handed from one wearer to the next, end to end through the
// real dialogs: issued to Ann through the device register, returned,
// issued to Bob, then searched, printed and exported, and Ann deleted with
// and without her history. Each person's rows are their own at every step,
// and the totals stay the sums of the readings.
#include "registry/deviceinfo.h"
#include "registry/infomation.h"
#include "support/registryfixture.h"
#include "reports/dosealertsdialog.h"
#include "reports/dosereport.h"
#include "reports/sqlselect.h"
#include "storage/dosealerts.h"
#include "support/enginetest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>

namespace {

// The ID cards identify each person to the dialogs (picked by item data in issue, typed into the
// query's combo box) and to the fixture's lookups; they are also the prefixes in the wear-period
// strings that periodsOfNumber returns.
const QString kAnn = QStringLiteral("ID001");
const QString kBob = QStringLiteral("ID002");

// Number 7: Ann's until the hand-over at the registry's current hour
// (2024-03-01 10:00), Bob's from then on. A whole day and month on each
// side, and a day and a month shared.
const QList<qint64> kAnnsTimes{20240229120000, 20240301080000, 20240301090000};
// Bob's first reading falls exactly at 20240301100000, the hand-over moment, and kBobsRows lists
// it as his. So a reading stamped at the boundary belongs to the period that opens there, not to
// the one that closes there.
const QList<qint64> kBobsTimes{20240301100000, 20240301110000, 20240302090000};

// One person's search seen three ways, filled by searched() in this order: the single readings,
// the day totals and the month totals. Each row's cells are joined by "|".
struct Rows
{
    QStringList readings;
    QStringList days;
    QStringList months;
};

// The reading rows of one person as stored (and exported), each worth 1.25 μSv.
QStringList readingRows(const QList<qint64> &times, const QString &person)
{
    // The person argument may carry more than one cell; the export check passes "Ward|Bob". So
    // time 20240301100000 gives "20240301100000|Ward|Bob|7|1.25".
    QStringList rows;
    for (const qint64 time : times)
        rows << QStringLiteral("%1|%2|7|1.25").arg(time).arg(person);
    return rows;
}

// The rows as the query shows and prints them.
const Rows kAnnsRows{{"2024-02-29 12:00|Lab|Ann|7|1.25", "2024-03-01 08:00|Lab|Ann|7|1.25",
                      "2024-03-01 09:00|Lab|Ann|7|1.25"},
                     {"2024-02-29|Lab|Ann|7|1.25", "2024-03-01|Lab|Ann|7|2.50"},
                     {"2024-02|Lab|Ann|7|1.25", "2024-03|Lab|Ann|7|2.50"}};
const Rows kBobsRows{{"2024-03-01 10:00|Ward|Bob|7|1.25", "2024-03-01 11:00|Ward|Bob|7|1.25",
                      "2024-03-02 09:00|Ward|Bob|7|1.25"},
                     {"2024-03-01|Ward|Bob|7|2.50", "2024-03-02|Ward|Bob|7|1.25"},
                     {"2024-03|Ward|Bob|7|3.75"}};

// Runs pdftotext with -raw and "-" so the text comes back on stdout. On a timeout or a nonzero
// exit it returns an empty string, so any check that printed rows are present then fails.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The rows of the workbook's sheets under their header rows, as the
// independent reader sees them, cells joined by "|".
QStringList workbookRows(const QString &path)
{
    // The reader script is found under the source tree named by TAVREL_SOURCE_DIR and is run with
    // the workbook path and "1000" as arguments.
    const QString script = QString::fromLocal8Bit(qgetenv("TAVREL_SOURCE_DIR"))
                           + QStringLiteral("/tests/support/read_xls.py");
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {script, path, QStringLiteral("1000")});
    // On failure the result is a single "error: ..." row carrying the reader's stderr, so the
    // QCOMPARE that uses it shows why it failed.
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        return {QStringLiteral("error: ") + QString::fromUtf8(reader.readAllStandardError())};
    QStringList rows;
    // The reader's output is expected as a JSON object whose "sheets" array holds objects, each
    // with a "rows" array of cell arrays.
    const QJsonObject book = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    for (const QJsonValue &sheet : book.value(QStringLiteral("sheets")).toArray()) {
        const QJsonArray sheetRows = sheet.toObject().value(QStringLiteral("rows")).toArray();
        // Starting at 1 skips each sheet's header row. Rows from every sheet are appended in sheet
        // order.
        for (int r = 1; r < sheetRows.size(); ++r) {
            QStringList cells;
            for (const QJsonValue &cell : sheetRows.at(r).toArray())
                cells << cell.toVariant().toString();
            rows << cells.join(u'|');
        }
    }
    return rows;
}

} // namespace

class tst_Handover : public EngineTest
{
    Q_OBJECT

private slots:
    void doseRecordStaysWithItsWearer_data();
    void doseRecordStaysWithItsWearer();
    void alertValueBesideTheDoseNow_data();
    void alertValueBesideTheDoseNow();

private:
    void initRecord() override;
    void cleanupRecord() override;
    void issue(const QString &idCard);
    void returnNumberSeven();
    void deleteAnn(QMessageBox::StandardButton answer);
    // The rows the query dialog shows for a person's ID card.
    Rows searched(const QString &idCard);
    QStringList search(const QString &idCard, const char *table);

    // Rebuilt for every record in initRecord and dropped in cleanupRecord, so each data row starts
    // from the same two people and six readings.
    std::unique_ptr<RegistryFixture> fixture;
};

void tst_Handover::initRecord()
{
    fixture = std::make_unique<RegistryFixture>();
    fixture->addPerson(kAnn, QStringLiteral("Ann"), QStringLiteral("Lab"));
    fixture->addPerson(kBob, QStringLiteral("Bob"), QStringLiteral("Ward"));
    // All six readings are stored under number 7 whatever its wearer. Who owns a reading is
    // decided only by the wear periods that issue() and returnNumberSeven() create.
    fixture->addReadings(7, kAnnsTimes + kBobsTimes);
}

void tst_Handover::cleanupRecord()
{
    fixture.reset();
}

// Through Add device, with the "Worn since" it offers.
void tst_Handover::issue(const QString &idCard)
{
    // The Add dialog's handler is registered before the click that opens it. The shown flag proves
    // it ran; without it the QVERIFYs inside the lambda might never execute.
    DeviceInfo devices(nullptr, nullptr, fixture->data());
    devices.show();
    bool shown = false;
    Drive::onDialog([&](QWidget *add) {
        auto *cards = Drive::child<QComboBox>(add, "Name");
        // The person is chosen by item data equal to the ID card, not by the displayed name.
        cards->setCurrentIndex(cards->findData(idCard));
        Drive::type(add, "device", QStringLiteral("7"));
        Drive::click(add, "btnAdd");
        // The Add dialog must have closed after its own btnAdd.
        QVERIFY(!add->isVisible());
    }, &shown);
    Drive::click(&devices, "btnAdd");
    QVERIFY(shown);
}

void tst_Handover::returnNumberSeven()
{
    DeviceInfo devices(nullptr, nullptr, fixture->data());
    devices.show();
    Drive::click(&devices, "btnSearch");
    // Selects the row whose column 1 reads "7". After btnDel the device list is empty, and the
    // next periodsOfNumber shows Ann's period closed at the registry's current hour.
    QVERIFY(Drive::clickRow(&devices, 1, QStringLiteral("7")));
    Drive::click(&devices, "btnDel");
    QCOMPARE(Drive::rowCount(&devices), 0);
}

void tst_Handover::deleteAnn(QMessageBox::StandardButton answer)
{
    Infomation staff(nullptr, nullptr, fixture->data());
    staff.show();
    Drive::click(&staff, "btnSearch");
    QVERIFY(Drive::clickRow(&staff, 1, kAnn));
    // Records that the second message box, the history question, actually appeared.
    ModalAnswer::Seen question;
    // "Delete Ann (...)?", then what becomes of her history.
    ModalAnswer::onNextModal([&](QWidget *modal) {
        auto *confirm = qobject_cast<QMessageBox *>(modal);
        QVERIFY(confirm);
        ModalAnswer::onNextModal([&](QWidget *next) {
            auto *box = qobject_cast<QMessageBox *>(next);
            QVERIFY(box);
            question.shown = true;
            box->button(answer)->click();
        });
        confirm->button(QMessageBox::Yes)->click();
    });
    Drive::click(&staff, "btnDel");
    QVERIFY(question.shown);
    // Ann's Staff row is gone whichever answer was given to the history question.
    QCOMPARE(fixture->count(QStringLiteral("Staff"), QStringLiteral("where ID_card = ?"), {kAnn}), 0);
}

QStringList tst_Handover::search(const QString &idCard, const char *table)
{
    SqlSelect query(nullptr, fixture->data());
    query.show();
    // With no table the search lists single readings. Otherwise the time filter covers all of 2024
    // and the named radio button is set; searched() uses "rb_mon" for the day rows and "rb_year"
    // for the month rows.
    if (table) {
        query.findChild<QCheckBox *>(QStringLiteral("cb_time"))->setChecked(true);
        query.findChild<QRadioButton *>(QString::fromLatin1(table))->setChecked(true);
        query.findChild<QDateTimeEdit *>(QStringLiteral("de_start"))->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        query.findChild<QDateTimeEdit *>(QStringLiteral("de_end"))->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 0)));
    }
    query.findChild<QCheckBox *>(QStringLiteral("cb_cradid"))->setChecked(true);
    query.findChild<QComboBox *>(QStringLiteral("comboBox"))->setCurrentText(idCard);
    Drive::click(&query, "btnSearch");
    QStringList rows;
    // searchPrintData gives the rows as shown and printed; cells are joined by "|" to compare them
    // with kAnnsRows and kBobsRows.
    for (const QStringList &cells : query.searchPrintData())
        rows << cells.join(u'|');
    return rows;
}

Rows tst_Handover::searched(const QString &idCard)
{
    return {search(idCard, nullptr), search(idCard, "rb_mon"), search(idCard, "rb_year")};
}

void tst_Handover::doseRecordStaysWithItsWearer_data()
{
    // The column holds a QMessageBox::StandardButton as an int. Yes keeps Ann's readings (her
    // readingsOf stays kAnnsTimes) and No removes them.
    QTest::addColumn<int>("annDeleted"); // the answer to the history question; NoButton: not deleted
    QTest::newRow("both registered") << int(QMessageBox::NoButton);
    QTest::newRow("Ann deleted keeping her history") << int(QMessageBox::Yes);
    QTest::newRow("Ann deleted with her history") << int(QMessageBox::No);
}

void tst_Handover::doseRecordStaysWithItsWearer()
{
    QFETCH(int, annDeleted);

    issue(kAnn);
    // The first issue opens a period from 0 with no end.
    QCOMPARE(fixture->periodsOfNumber(7), QStringList{"ID001:0-open"});
    returnNumberSeven();
    issue(kBob);
    QCOMPARE(fixture->periodsOfNumber(7), (QStringList{"ID001:0-20240301100000", "ID002:20240301100000-open"}));
    // An empty string means the stored totals equal the sums of the readings.
    QCOMPARE(fixture->totalsMismatch(), QString());

    const Rows ann = searched(kAnn);
    QCOMPARE(ann.readings, kAnnsRows.readings);
    QCOMPARE(ann.days, kAnnsRows.days);
    QCOMPARE(ann.months, kAnnsRows.months);
    const Rows bob = searched(kBob);
    QCOMPARE(bob.readings, kBobsRows.readings);
    QCOMPARE(bob.days, kBobsRows.days);
    QCOMPARE(bob.months, kBobsRows.months);

    // Deleting rows return early, so printing and export are checked only while both people are
    // registered.
    if (annDeleted != QMessageBox::NoButton) {
        deleteAnn(QMessageBox::StandardButton(annDeleted));
        QCOMPARE(fixture->totalsMismatch(), QString());
        QCOMPARE(fixture->readingsOf(kAnn), annDeleted == QMessageBox::Yes ? kAnnsTimes : QList<qint64>());
        // Bob's readings survive Ann's deletion under either answer.
        QCOMPARE(fixture->readingsOf(kBob), kBobsTimes);
        const Rows after = searched(kBob);
        QCOMPARE(after.readings, kBobsRows.readings);
        QCOMPARE(after.days, kBobsRows.days);
        QCOMPARE(after.months, kBobsRows.months);
        return;
    }

    // The printout and the workbook of Bob's search hold his rows alone.
    SqlSelect query(nullptr, fixture->data());
    query.show();
    query.findChild<QCheckBox *>(QStringLiteral("cb_cradid"))->setChecked(true);
    query.findChild<QComboBox *>(QStringLiteral("comboBox"))->setCurrentText(kBob);
    Drive::click(&query, "btnSearch");
    const QString pdf = QDir::current().filePath(QStringLiteral("bob.pdf"));
    // The printer callback stands in for the print dialog. It sends output to a PDF file and
    // returns true so printing goes ahead.
    query.setPrinterSetup([&](QPrinter *printer, QWidget *) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    });
    Drive::click(&query, "btnPrint");
    const QString printed = pdfText(pdf);
    // Only each row's first cell, the shown time such as "2024-03-01 10:00", is looked for. None
    // of Ann's times may appear.
    for (const QString &row : kBobsRows.readings)
        QVERIFY2(printed.contains(row.section(u'|', 0, 0)), qPrintable(printed));
    for (const QString &row : kAnnsRows.readings)
        QVERIFY2(!printed.contains(row.section(u'|', 0, 0)), qPrintable(printed));

    const QString workbook = QDir::current().filePath(QStringLiteral("bob.xls"));
    // The file chooser returns a fixed path. The completion message box is answered with Ok, and
    // done.shown confirms it was raised.
    query.setExcelFileChooser([&](QWidget *, const QString &) { return workbook; });
    ModalAnswer::Seen done;
    ModalAnswer::answerMessageBox(&done, QMessageBox::Ok);
    Drive::click(&query, "btnExcel");
    QVERIFY(done.shown);
    // The workbook holds the stored timestamp (20240301100000), not the "2024-03-01 10:00" form
    // that is shown and printed.
    QCOMPARE(workbookRows(workbook), readingRows(kBobsTimes, QStringLiteral("Ward|Bob")));
}

void tst_Handover::alertValueBesideTheDoseNow_data()
{
    QTest::addColumn<bool>("acknowledged");
    // Every row gives Ann's March 6.25 at raising time and 2.5 after the hand-over. Only
    // acknowledgement or a later evaluation changes which values the alert shows.
    QTest::addColumn<bool>("evaluatedAfter"); // everybody evaluated again after the hand-over
    QTest::addColumn<QString>("listed");      // the alert's value in the alerts list
    QTest::addColumn<QString>("reported");    // and in Ann's dose report

    QTest::newRow("acknowledged") << true << true << "6.25 when acknowledged, 2.5 now"
                                  << "Calendar month 2024-03: 6.25 μSv when acknowledged, 2.5 μSv now (level 5 μSv)";
    QTest::newRow("open, not evaluated since")
        << false << false << "6.25 at the last evaluation, 2.5 now"
        << "Calendar month 2024-03: 6.25 μSv at the last evaluation, 2.5 μSv now (level 5 μSv)";
    // An open alert that is evaluated again takes the current 2.5 and shows that value alone, with
    // no "now" part.
    QTest::newRow("open, evaluated since") << false << true << "2.5"
                                           << "Calendar month 2024-03: 2.5 μSv (level 5 μSv)";
}

// Ann wore number 7 alone while her March raised an alert (6.25 μSv against
// 5); the hand-over then gave Bob the readings from 2024-03-01 10:00 on, so
// her March is 2.5 μSv now. An alert that keeps its value says both, in the
// alerts list and in the report that also lists her March.
void tst_Handover::alertValueBesideTheDoseNow()
{
    QFETCH(bool, acknowledged);
    QFETCH(bool, evaluatedAfter);
    QFETCH(QString, listed);
    QFETCH(QString, reported);

    DoseLevels levels;
    // Only the monthly level is set. Ann's March before the hand-over holds 08:00, 09:00, 10:00,
    // 11:00 and 03-02 09:00, so 5 × 1.25 = 6.25 > 5. February 29 falls outside that month.
    levels.monthOther = 5;
    const QDateTime now(QDate(2024, 3, 5), QTime(9, 0));
    issue(kAnn);
    DoseAlerts alerts(fixture->db);
    QList<DoseAlert> raised;
    // With only Ann's open period from 0, every reading of number 7 is hers when this first
    // evaluation runs.
    QVERIFY2(alerts.evaluateEverybody(levels, now, &raised), qPrintable(alerts.lastError()));
    QCOMPARE(raised.size(), 1);
    QCOMPARE(raised.first().value, 6.25);
    if (acknowledged)
        QVERIFY2(alerts.acknowledge(raised.first().id, QStringLiteral("Officer Kim"), QStringLiteral("Checked"), now),
                 qPrintable(alerts.lastError()));
    returnNumberSeven();
    issue(kBob);
    // The same now is used. Afterwards Ann's March holds only 08:00 and 09:00, 2 × 1.25 = 2.5, and
    // the list still shows a single alert row.
    if (evaluatedAfter)
        QVERIFY2(alerts.evaluateEverybody(levels, now, &raised), qPrintable(alerts.lastError()));

    DoseAlertsDialog list(nullptr, fixture->data());
    QString value;
    bool opened = false;
    Drive::onDialog(
        [&](QWidget *open) {
            // Checked so that an acknowledged alert is listed as well. Column 3 holds the alert's
            // value text.
            Drive::child<QCheckBox>(open, "showAcknowledged")->setChecked(true);
            const QAbstractItemModel *rows = Drive::child<QTableView>(open, "tableView")->model();
            QCOMPARE(rows->rowCount(), 1);
            value = rows->index(0, 3).data().toString();
        },
        &opened);
    list.runDialog(kAnn);
    QVERIFY(opened);
    QCOMPARE(value, listed);

    QWidget window;
    DoseReportRunner report(&window, fixture->data());
    const QString pdf = QDir::current().filePath(QStringLiteral("ann.pdf"));
    report.setPrinterSetup([&](QPrinter *printer, QWidget *) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    });
    QVERIFY(report.run(kAnn, levels));
    // simplified() collapses the line breaks and runs of spaces pdftotext leaves, so whole phrases
    // can be matched.
    const QString printed = pdfText(pdf).simplified();
    // Ann's March row in the report shows its current dose, 2.5, in every data row.
    QVERIFY2(printed.contains(QStringLiteral("2024-03 2.5 μSv")), qPrintable(printed));
    QVERIFY2(printed.contains(reported), qPrintable(printed));
}

QTEST_MAIN(tst_Handover)
#include "tst_handover.moc"
