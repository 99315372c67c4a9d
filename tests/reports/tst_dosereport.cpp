/*
 * Builds a small dose register in a fresh database, prints a person's dose report to PDF and
 * checks it against the readings, reading the PDF back with the pdftotext and pdfinfo tools. init
 * registers two people, hands dosimeter 7 from A1 to B2 at kHandOver and opens dosimeter 8 for A1.
 * It then writes every reading into the MonthdataTable and YeardataTable totals, declares a
 * pregnancy, and raises and acknowledges alerts; cleanup tears it all down in reverse. Each
 * reading is also kept in the readings member, so a test can attribute it with wearerOf, sum it
 * itself and compare the sums with the report's text. The last test drives DoseReportRunner to see
 * which message box and log level each failure brings.
 */
#include "core/clock.h"
#include "reports/dosereport.h"
#include "storage/cardhistory.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/logfile.h"
#include "support/modalanswer.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPrinter>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Time the report is made, given to DoseReport and fixed as the runner's clock; every page must
// show it as 2024-03-05 14:15.
const QDateTime kMade(QDate(2024, 3, 5), QTime(14, 15));
// Times here are yyyyMMddhhmmss packed into one integer, so this is 2023-12-31 22:00:00; a reading
// exactly at it already belongs to the new wearer.
const qint64 kHandOver = 20231231220000; // number 7 goes from Ann to Bob

// One dosimeter reading: slaveId is the dosimeter number, time a yyyyMMddhhmmss integer and value
// the dose the report prints in μSv.
struct Reading
{
    int slaveId;
    qint64 time;
    double value;
};

// Whose a reading is, by the fixture's wear periods.
QString wearerOf(const Reading &reading)
{
    // Only readings strictly before the hand-over count for A1, so the one at 20231231220000 goes
    // to B2, as the wear periods in init say.
    if (reading.slaveId == 7)
        return reading.time < kHandOver ? QStringLiteral("A1") : QStringLiteral("B2");
    // Dosimeter 8 has no wearer before 2024, so its reading of 2023-12-30 belongs to nobody and
    // must appear in no report.
    if (reading.slaveId == 8)
        return reading.time >= 20240101000000 ? QStringLiteral("A1") : QString();
    return QString();
}

// A dose as the report writes it, to a thousandth without trailing zeros.
QString dose(double value)
{
    // Rounds to thousandths first, then cuts trailing zeros and a bare point: 186.0 gives
    // "186.000", then "186.", then "186"; 121.75 gives "121.75".
    QString text = QString::number(std::round(value * 1000) / 1000, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text + QStringLiteral(" μSv");
}

// Runs pdftotext in raw mode, writing to standard output ("-"). Page 0 means the whole file; any
// other page limits the output to that page through -f and -l. A 60-second timeout or a non-zero
// exit gives an empty string, which then fails the caller's checks.
QString pdfText(const QString &pdf, int page = 0)
{
    QStringList arguments{QStringLiteral("-raw")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes the page count from pdfinfo's "Pages:" line; -1 on a timeout or when no such line appears.
int pdfPages(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    if (!process.waitForFinished(60000))
        return -1;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// Trims each line so that report rows compare whole, whatever surrounding whitespace pdftotext
// gives them.
QStringList lines(const QString &text)
{
    QStringList out;
    for (const QString &line : text.split(u'\n'))
        out << line.trimmed();
    return out;
}

} // namespace

// init rebuilds the whole fixture before every test function, so tests can add people and readings
// without seeing each other's.
class tst_DoseReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void figuresAgainstTheReadings_data();
    void figuresAgainstTheReadings();
    void everyPageHeaded();
    void runnerSaysWhatFails_data();
    void runnerSaysWhatFails();

private:
    void addPerson(const QString &card, const QString &name, int ptype);
    void addReadings(const QList<Reading> &readings);
    QString printReport(const QString &card, int *pages = nullptr);

    // Created in this order by init and reset in reverse by cleanup.
    std::unique_ptr<ScopedWorkDir> dir;
    std::unique_ptr<ScopedLogFile> log;
    std::unique_ptr<DataBase> db;
    // Copy of the default connection handle, passed to every storage call.
    QSqlDatabase conn;
    // Every reading written through addReadings, kept so the tests can sum them on their own.
    QList<Reading> readings;
};

// Registers a person with fixed details; per the data rows, ptype 0 prints as professional and 1
// as other staff.
void tst_DoseReport::addPerson(const QString &card, const QString &name, int ptype)
{
    StaffRecord staff;
    staff.ID_card = card;
    staff.name = name;
    staff.gender = QStringLiteral("Woman");
    staff.ptype = ptype;
    staff.department = QStringLiteral("放射科");
    staff.teleNo = QStringLiteral("010-1234");
    staff.adress = QStringLiteral("1 Main St");
    QVERIFY(db->insertStaff(staff, conn));
}

void tst_DoseReport::addReadings(const QList<Reading> &list)
{
    // All readings of one call go in one transaction, committed once at the end.
    Transaction fill(conn);
    {
        // The writer lives in its own block, so it is destroyed before the commit.
        DoseWriter writer(db.get(), conn);
        for (const Reading &reading : list) {
            const QString time = QString::number(reading.time);
            QVERIFY(writer.insertReading(reading.slaveId, time, reading.value));
            // A reading goes into MonthdataTable under its first eight digits and into
            // YeardataTable under its first six: 20231231210000 is added under 20231231 and under
            // 202312.
            QVERIFY(writer.addToTotal(MonthdataTable, reading.slaveId, time.left(8), reading.value));
            QVERIFY(writer.addToTotal(YeardataTable, reading.slaveId, time.left(6), reading.value));
        }
    }
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    // Readings join the test's own list only after a successful commit.
    readings += list;
}

// Ann (professional) wore number 7 from the beginning of the record until
// 2023-12-31 22:00, when Bob (other staff) took it; Ann wears number 8 from
// 2024. Readings from 2018 on, on both sides of the hand-over and of the
// turn of the year; Bob declared a pregnancy; alerts raised, one of them
// acknowledged.
void tst_DoseReport::init()
{
    dir.reset(new ScopedWorkDir);
    log.reset(new ScopedLogFile);
    db.reset(new DataBase);
    QVERIFY(db->createTables());
    conn = QSqlDatabase::database();
    readings.clear();
    addPerson(QStringLiteral("A1"), QStringLiteral("Ann Lee"), 0);
    addPerson(QStringLiteral("B2"), QStringLiteral("王五"), 1);
    WearPeriods periods(conn);
    int annPeriod = 0;
    // A1's period opens at 0, before every reading, and closes at the hand-over, where B2's opens.
    QVERIFY(periods.openPeriod(7, QStringLiteral("A1"), 0, WearPeriod::StillWorn, &annPeriod));
    QVERIFY(periods.closePeriod(annPeriod, kHandOver));
    QVERIFY(periods.openPeriod(7, QStringLiteral("B2"), kHandOver));
    QVERIFY(periods.openPeriod(8, QStringLiteral("A1"), 20240101000000));

    QList<Reading> list;
    // Three readings a year from 2018 to 2023, in months 1, 6 and 11 on the 15th at 08:00. Their
    // values grow with year and month: 2018-01 is 12.5 + 0.25 = 12.75, and 2018 sums to 12.75 + 14
    // + 15.25 = 42.
    for (int year = 2018; year <= 2023; ++year) {
        for (int month = 1; month <= 12; month += 5)
            list.append({7, (year * 100 + month) * 100000000LL + 15080000, 12.5 * (year - 2017) + month / 4.0});
    }
    list.append({7, 20231231200000, 3.25});   // Ann, the hour before the hand-over
    list.append({7, 20231231210000, 150.125}); // Ann, above the hour level
    list.append({7, 20231231220000, 0.5});    // Bob from here
    list.append({7, 20231231230000, 0.75});
    list.append({7, 20240101000000, 1.25});
    list.append({7, 20240215090000, 120.5});  // Bob, above his month level
    list.append({8, 20231230100000, 9});      // nobody's
    list.append({8, 20240101000000, 2.5});    // Ann
    list.append({8, 20240302080000, 4.125});
    addReadings(list);

    DoseAlerts alerts(conn);
    // The pregnancy runs from 2024-01-01, so B2's dose since then is 1.25 + 120.5 = 121.75, as the
    // B2 row expects.
    QVERIFY(alerts.declarePregnancy(QStringLiteral("B2"), 20240101));
    QList<DoseAlert> raised;
    // Evaluated as of 2024-03-02 09:00, the "raised" time the reports show.
    QVERIFY2(alerts.evaluateEverybody(DoseLevels(), QDateTime(QDate(2024, 3, 2), QTime(9, 0)), &raised),
             qPrintable(alerts.lastError()));
    QList<DoseAlert> annAlerts;
    QVERIFY(alerts.alertsOfPerson(QStringLiteral("A1"), &annAlerts));
    QCOMPARE(annAlerts.size(), 1); // the hour of 150.125
    // A1's only alert is acknowledged, while B2's month alert stays open.
    QVERIFY(alerts.acknowledge(annAlerts.first().id, QStringLiteral("Officer Li"),
                               QStringLiteral("Source left out of its shield; retrained."),
                               QDateTime(QDate(2024, 3, 3), QTime(10, 30))));
}

void tst_DoseReport::cleanup()
{
    // The connection copy is dropped before the database object that opened it, then the log and
    // the work directory.
    conn = QSqlDatabase();
    db.reset();
    log.reset();
    dir.reset();
}

// Reads the card's record as of kMade and prints it to <card>.pdf in the current directory. An
// empty result means reading failed (the error is logged as a warning) or printing failed; pages,
// when given, is filled by print.
QString tst_DoseReport::printReport(const QString &card, int *pages)
{
    DoseReport report(kMade);
    if (!report.read(db.get(), conn, card, DoseLevels())) {
        qWarning() << report.lastError();
        return QString();
    }
    const QString pdf = QDir::current().absoluteFilePath(card + QStringLiteral(".pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    if (!report.print(&printer, pages))
        return QString();
    return pdf;
}

void tst_DoseReport::figuresAgainstTheReadings_data()
{
    // Each row lists lines the report must hold whole, after trimming, and fragments that must
    // appear nowhere in it; the test adds the month and year lines from its own sums.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<bool>("deleted"); // from the staff register, the history kept

    QTest::newRow("first wearer, professional")
        << "A1"
        << QStringList{"Calendar month 2000 μSv", "Calendar year 20000 μSv", "Five calendar years 100000 μSv",
                       "One hourly reading 100 μSv", "Dosimeter 7, from the beginning of the record until 2023-12-31 22:00",
                       "Dosimeter 8, since 2024-01-01 00:00",
                       "One hourly reading 2023-12-31 21:00: 150.125 μSv (level 100 μSv), raised 2024-03-02 09:00",
                       "Acknowledged 2024-03-03 10:30 by Officer Li: Source left out of its shield; retrained."}
        << QStringList{"Declared pregnancy", "Open: not acknowledged yet.", "Deleted from the staff register"}
        << false;
    // Her report stays whole, as the register last held her.
    QTest::newRow("first wearer, deleted keeping her history")
        << "A1"
        << QStringList{"Personal dose record of Ann Lee, ID card A1", "Name: Ann Lee",
                       "Staff type: Professional (radiation worker)", "Last department: 放射科",
                       "Deleted from the staff register on 2024-03-04; the dose history is kept.",
                       "Calendar year 20000 μSv", "Dosimeter 8, since 2024-01-01 00:00",
                       "Acknowledged 2024-03-03 10:30 by Officer Li: Source left out of its shield; retrained."}
        << QStringList{"Telephone:", "Address:", "Department: 放射科"} << true;
    // B2's month level of 100 μSv is passed by 2024-02 alone at 120.5 μSv, and nobody acknowledges
    // that alert.
    QTest::newRow("second wearer, other staff, pregnant")
        << "B2"
        << QStringList{"Calendar month 100 μSv", "Calendar year 1000 μSv",
                       "Declared pregnancy from 2024-01-01, not ended 1000 μSv",
                       "Dose since the declaration 121.75 μSv", "Dosimeter 7, since 2023-12-31 22:00",
                       "Calendar month 2024-02: 120.5 μSv (level 100 μSv), raised 2024-03-02 09:00",
                       "Open: not acknowledged yet."}
        << QStringList{"Five calendar years 100000 μSv", "Acknowledged"} << false;
}

void tst_DoseReport::figuresAgainstTheReadings()
{
    QFETCH(QString, card);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(bool, deleted);

    // Removes the person from the staff table and keeps her as a former person deleted at
    // 2024-03-04 09:00, the date the deleted row expects.
    if (deleted) {
        StaffRecord person;
        QVERIFY(db->getStaffByIdCard(person, card, conn));
        QVERIFY(db->deleteById(db->staffTable, person.id, conn));
        CardHistory history(conn);
        QVERIFY2(history.keepFormerPerson(FormerPerson::of(person, 20240304090000)), qPrintable(history.lastError()));
    }

    // The person's own readings, summed by the test.
    QMap<int, double> years;
    QMap<int, double> months;
    for (const Reading &reading : qAsConst(readings)) {
        if (wearerOf(reading) != card)
            continue;
        // time / 10^10 leaves yyyy and time / 10^8 leaves yyyyMM: 20231231210000 counts for 2023
        // and for 202312.
        years[int(reading.time / 10000000000LL)] += reading.value;
        months[int(reading.time / 100000000LL)] += reading.value;
    }
    QVERIFY(!years.isEmpty());
    for (auto month = months.cbegin(); month != months.cend(); ++month)
        present << QStringLiteral("%1-%2 %3").arg(month.key() / 100).arg(month.key() % 100, 2, 10, QLatin1Char('0')).arg(dose(month.value()));
    for (auto year = years.cbegin(); year != years.cend(); ++year) {
        // For A1, 2023 sums to 229.5 from the three regular readings, plus 3.25 and 150.125,
        // giving 382.875.
        present << QStringLiteral("Calendar year %1 %2").arg(year.key()).arg(dose(year.value()));
        double five = 0;
        // The five-year window ends at the year and reaches back four, and a missing year counts
        // as 0, so 2018 gives "2014–2018 42 μSv".
        for (int y = year.key() - 4; y <= year.key(); ++y)
            five += years.value(y);
        present << QStringLiteral("%1–%2 %3").arg(year.key() - 4).arg(year.key()).arg(dose(five));
    }

    const QString pdf = printReport(card);
    QVERIFY(!pdf.isEmpty());
    const QStringList text = lines(pdfText(pdf));
    // Every expected line must equal one whole line; a failure prints the full text.
    for (const QString &line : qAsConst(present))
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n-- not in --\n") + text.join(u'\n')));
    // Absent fragments are searched for anywhere in the joined text.
    for (const QString &part : qAsConst(absent))
        QVERIFY2(!text.join(u'\n').contains(part), qPrintable(part));
    // No year and no month beyond the person's own.
    QCOMPARE(text.filter(QRegularExpression(QStringLiteral("^Calendar year \\d{4} \\S+ μSv$"))).size(), years.size());
    // Five-year lines use an en dash, so neither pattern counts them.
    QCOMPARE(text.filter(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d \\S+ μSv$"))).size(), months.size());
}

void tst_DoseReport::everyPageHeaded()
{
    // Thirty years of monthly readings on a third person's dosimeter.
    addPerson(QStringLiteral("C3"), QStringLiteral("Cai Long-Record"), 0);
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(9, QStringLiteral("C3"), 0));
    QList<Reading> list;
    // 360 readings on the first of each month at 00:00; every year sums to 12 × 1.5 + 0.25 × 78 =
    // 18 + 19.5 = 37.5, the total checked below.
    for (int year = 1990; year < 2020; ++year) {
        for (int month = 1; month <= 12; ++month)
            list.append({9, (year * 100 + month) * 100000000LL + 1000000, 1.5 + month * 0.25});
    }
    addReadings(list);

    int pages = 0;
    const QString pdf = printReport(QStringLiteral("C3"), &pages);
    QVERIFY(!pdf.isEmpty());
    // At least three pages, and pdfinfo must agree with the count print reports.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QCOMPARE(pdfPages(pdf), pages);
    QMap<QString, int> pageOfRow;
    for (int page = 1; page <= pages; ++page) {
        const QStringList text = lines(pdfText(pdf, page));
        // The first two lines of every page are the title and the stamp with kMade and the page
        // numbers.
        QCOMPARE(text.value(0), QStringLiteral("Personal dose record of Cai Long-Record, ID card C3"));
        QCOMPARE(text.value(1), QStringLiteral("Made 2024-03-05 14:15 Page %1 of %2").arg(page).arg(pages));
        for (const QString &line : text) {
            // Each dose line records the page it appears on; month rows and year totals are
            // distinct strings, so each key maps to one page.
            if (line.contains(QStringLiteral(" μSv")))
                pageOfRow.insert(line, page);
        }
    }
    // Every month whole on a page, with its year's total on the same page.
    for (const Reading &reading : qAsConst(list)) {
        const int year = int(reading.time / 10000000000LL);
        const int month = int(reading.time / 100000000LL) % 100;
        const QString row = QStringLiteral("%1-%2 %3").arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(dose(reading.value));
        const QString total = QStringLiteral("Calendar year %1 %2").arg(year).arg(dose(12 * 1.5 + 78 * 0.25));
        QVERIFY2(pageOfRow.contains(row), qPrintable(row));
        // A missing total gives page 0, which no row has, so this compare also catches it.
        QCOMPARE(pageOfRow.value(total), pageOfRow.value(row));
    }
}

void tst_DoseReport::runnerSaysWhatFails_data()
{
    // Rows give the printer output (empty means the print dialog was cancelled), whether run
    // reports printing, and the icon of the message box expected (NoIcon for none). They also give
    // the log level whose last message must name the report, with an empty level skipping that
    // check.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("printed");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("level");

    QTest::newRow("printed") << "A1" << "report.pdf" << true << int(QMessageBox::NoIcon) << "INFO";
    QTest::newRow("print dialog cancelled") << "A1" << "" << false << int(QMessageBox::NoIcon) << "";
    QTest::newRow("nobody selected") << "" << "report.pdf" << false << int(QMessageBox::Information) << "";
    // Z9 is registered nowhere in the fixture.
    QTest::newRow("not registered") << "Z9" << "report.pdf" << false << int(QMessageBox::Warning) << "WARN";
    // The folder does not exist, so writing the PDF fails.
    QTest::newRow("printer cannot write") << "A1" << "missing/folder/report.pdf" << false
                                          << int(QMessageBox::Critical) << "ERROR";
}

void tst_DoseReport::runnerSaysWhatFails()
{
    QFETCH(QString, card);
    QFETCH(QString, output);
    QFETCH(bool, printed);
    QFETCH(int, icon);
    QFETCH(QString, level);

    // Holds the clock at kMade for the runner while this object lives.
    const Clock::Override fixed(kMade);
    QWidget window;
    DoseReportRunner runner(&window, db.get());
    const QString pdf = QDir::current().absoluteFilePath(output);
    // Replaces the print dialog: false, as if cancelled, when output is empty; otherwise a PDF
    // printer aimed at the row's path.
    runner.setPrinterSetup([&](QPrinter *printer, QWidget *) {
        if (output.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    });
    ModalAnswer::Seen seen;
    // A box is answered only in rows that expect one; seen records whether a box was shown and its
    // icon.
    if (icon != QMessageBox::NoIcon)
        ModalAnswer::answerMessageBox(&seen);
    QCOMPARE(runner.run(card, DoseLevels()), printed);
    QCOMPARE(seen.shown, icon != QMessageBox::NoIcon);
    QCOMPARE(int(seen.icon), icon);
    if (printed)
        QVERIFY(pdfText(pdf).contains(QStringLiteral("Personal dose record of Ann Lee, ID card A1")));
    const QStringList logged = log->messages(level);
    // The last message at the row's level must begin with the report's name; rows with no level
    // skip this.
    QVERIFY2(level.isEmpty() || (!logged.isEmpty() && logged.last().startsWith(QStringLiteral("Dose report of ID card"))),
             qPrintable(logged.join(u'\n')));
}

QTEST_MAIN(tst_DoseReport)
#include "tst_dosereport.moc"
