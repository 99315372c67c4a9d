/*
 * Checks the personal dose panel reader against a record filled with fixed readings of numbers 7
 * and 9 and their day and month totals. Each data row opens its own wear periods, reads one
 * person's figures at a fixed now, and compares the curve records, the number the curve is named
 * after and the last-year text. initRecord stores the readings before every row and cleanupRecord
 * drops the record, so each row starts from the same data. Further tests break the record to see a
 * failed read leave the figures alone, check the 365-day span with its background per reading,
 * read the background from settings, and weigh a declared pregnancy's dose against its level.
 */
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/persondose.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/enginetest.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

// Used as the connection name for addConnection, getConnection and closeConnection.
const QString kConn = QStringLiteral("persondose.db");

// Number 7 changes hands on 2016-04-14 at 12:00 (T) and is returned on
// 2016-04-20 at 00:00 in one setup; number 9 is issued at T in another.
const qint64 kChange = 20160414120000;
// B's period in returned() ends here, so B's 3.5 at 08:00 on the 20th and the 0.01 in May fall
// outside it.
const qint64 kReturn = 20160420000000;
// Fixed now passed to every read; the last-year span and which pregnancy declaration is current
// are judged from it, so no result depends on the clock.
const QDateTime kNow(QDate(2016, 5, 10), QTime(12, 0));

// Each entry is ((number, yyyyMMddhhmmss key), dose); storeReadings derives the day and month
// totals from these same entries.
const QList<QPair<QPair<int, qint64>, double>> kReadings = {
    {{7, 20150420100000}, 0.6}, // a year and more before now
    {{7, 20160331220000}, 1.25}, {{7, 20160414090000}, 0.5},  {{7, 20160414100000}, 0.75},
    {{7, 20160414120000}, 2.0},  {{7, 20160414130000}, 0.25}, {{7, 20160420080000}, 3.5},
    {{7, 20160502070000}, 0.01},
    {{9, 20160301100000}, 0.4}, // before anyone wore 9
    {{9, 20160414130000}, 4.0},  {{9, 20160414150000}, 5.0},
};

// One wear period as opened through WearPeriods. The expected rows treat from as inclusive and to
// as exclusive: the 2.0 read at exactly kChange is B's, not A's.
struct Period
{
    int slaveId;
    QString card;
    qint64 from;
    qint64 to;
};
using Periods = QList<Period>;

const qint64 kWorn = WearPeriod::StillWorn;

// A wears 7 until kChange and B from then on.
Periods handedOver()
{
    return {{7, "A", 0, kChange}, {7, "B", kChange, kWorn}};
}

// As handedOver, but B's period closes at kReturn.
Periods returned()
{
    return {{7, "A", 0, kChange}, {7, "B", kChange, kReturn}};
}

Periods twoNumbers()
{
    return {{7, "A", 0, kChange}, {9, "A", kChange, kWorn}, {7, "B", kChange, kWorn}};
}

template <typename Record>
QString recordText(const QVariant &record)
{
    const Record r = record.value<Record>();
    // Doses are compared as rounded hundredths, so sums such as 0.5 + 0.75 need no exact double
    // match and 0.01 shows as 1.
    return QStringLiteral("%1@%2=%3").arg(r.slaveId).arg(r.dataTime).arg(qRound64(r.probeValue * 100));
}

// "number@key=hundredths" for each record of the curve.
QStringList recordsText(PersonDose::View view, const QList<QVariant> &records)
{
    QStringList out;
    for (const QVariant &record : records) {
        // The view decides the record type held: the day view holds single readings, the month
        // view day totals, the year view month totals.
        out << (view == PersonDose::DayView     ? recordText<Realdata>(record)
                : view == PersonDose::MonthView ? recordText<totaldata_mon>(record)
                                                : recordText<totaldata_year>(record));
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Periods)
Q_DECLARE_METATYPE(PersonDose::View)

class tst_PersonDose : public EngineTest
{
    Q_OBJECT

private slots:
    void everyoneSeesTheirOwnDose_data();
    void everyoneSeesTheirOwnDose();
    void unreadableRecordGivesNoFigures_data();
    void unreadableRecordGivesNoFigures();
    void lastYearIsTheSpanTheBackgroundCounts_data();
    void lastYearIsTheSpanTheBackgroundCounts();
    void backgroundFromSettings_data();
    void backgroundFromSettings();
    void declaredPregnancyAgainstItsLevel_data();
    void declaredPregnancyAgainstItsLevel();

private:
    void initRecord() override;
    void cleanupRecord() override;
    void storeReadings();
    void openPeriods(const Periods &periods);

    // Created in initRecord and deleted in cleanupRecord for each data row.
    DataBase *db = nullptr;
    QSqlDatabase conn;
};

void tst_PersonDose::initRecord()
{
    db = new DataBase;
    QVERIFY(db->createTables());
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);
    // Readings go in before each row; the periods differ per row, so each test opens them itself.
    storeReadings();
}

void tst_PersonDose::cleanupRecord()
{
    if (db)
        db->closeConnection(kConn);
    conn = QSqlDatabase();
    delete db;
    db = nullptr;
}

// The readings with their day and month totals, as the store keeps them.
void tst_PersonDose::storeReadings()
{
    QMap<QPair<int, QString>, double> days;
    QMap<QPair<int, QString>, double> months;
    Transaction fill(conn);
    // Day totals go to Monthdata and month totals to Yeardata, keyed by the first 8 and 6 digits.
    // For example, number 7 on 20160414 sums 0.5 + 0.75 + 2.0 + 0.25 = 3.5 into one day row, which
    // the expected curves still split by wearer as 125 and 225.
    for (const auto &stored : kReadings) {
        const QString key = QString::number(stored.first.second);
        QVERIFY(db->insertRealdata({0, stored.first.first, key, stored.second}, conn));
        days[{stored.first.first, key.left(8)}] += stored.second;
        months[{stored.first.first, key.left(6)}] += stored.second;
    }
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        QVERIFY(db->insertMonthdata({0, it.key().first, it.key().second, it.value()}, conn));
    for (auto it = months.cbegin(); it != months.cend(); ++it)
        QVERIFY(db->insertYeardata({0, it.key().first, it.key().second, it.value()}, conn));
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
}

void tst_PersonDose::openPeriods(const Periods &periods)
{
    WearPeriods wear(conn);
    // A period that fails to open stops the row with the store's own error text.
    for (const Period &period : periods)
        QVERIFY2(wear.openPeriod(period.slaveId, period.card, period.from, period.to), qPrintable(wear.lastError()));
}

void tst_PersonDose::everyoneSeesTheirOwnDose_data()
{
    QTest::addColumn<Periods>("periods");
    QTest::addColumn<QString>("card");
    QTest::addColumn<PersonDose::View>("view");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("number"); // the curve is named after
    QTest::addColumn<QString>("value");

    // The hand-over day: both wearers of 7 have readings on it.
    const QDate day(2016, 4, 14);
    const auto D = PersonDose::DayView;
    const auto M = PersonDose::MonthView;
    const auto Y = PersonDose::YearView;
    // A: 1.25 + 1.25 in the months of the last year, less 3 readings of background.
    const QString aValue = "1.81μSv/998.19μSv";
    // B: 5.75 + 0.01, less 4 readings.
    const QString bValue = "4.84μSv/995.16μSv";

    // A's day keeps only the 09:00 and 10:00 readings; the 12:00 reading at the change goes to B.
    QTest::newRow("handed over: A's day before the change")
        << handedOver() << "A" << D << day << QStringList{"7@20160414090000=50", "7@20160414100000=75"} << 7 << aValue;
    QTest::newRow("handed over: B's day from the change")
        << handedOver() << "B" << D << day << QStringList{"7@20160414120000=200", "7@20160414130000=25"} << 7 << bValue;
    QTest::newRow("handed over: A's month") << handedOver() << "A" << M << day << QStringList{"7@20160414=125"} << 7 << aValue;
    QTest::newRow("handed over: B's month")
        << handedOver() << "B" << M << day << QStringList{"7@20160414=225", "7@20160420=350"} << 7 << bValue;
    // Year view records are per-wearer month totals: A's April is 0.5 + 0.75, B's April is 2.0 +
    // 0.25 + 3.5 = 5.75.
    QTest::newRow("handed over: A's year")
        << handedOver() << "A" << Y << day << QStringList{"7@201603=125", "7@201604=125"} << 7 << aValue;
    QTest::newRow("handed over: B's year")
        << handedOver() << "B" << Y << day << QStringList{"7@201604=575", "7@201605=1"} << 7 << bValue;
    // With no view chosen the curve stays empty, yet the last-year text is still computed.
    QTest::newRow("handed over: no view chosen") << handedOver() << "B" << PersonDose::NoView << day << QStringList{}
                                                 << 7 << bValue;
    // A year without readings gives an empty curve while still naming number 7.
    QTest::newRow("handed over: A's year without readings")
        << handedOver() << "A" << Y << QDate(2014, 1, 1) << QStringList{} << 7 << aValue;

    // B returned the dosimeter on the 20th: 2.25 less 2 readings.
    QTest::newRow("returned: B's day") << returned() << "B" << D << day
                                       << QStringList{"7@20160414120000=200", "7@20160414130000=25"} << 7
                                       << "1.79μSv/998.21μSv";
    // B's 3.5 on the 20th at 08:00 comes after kReturn, so only the 14th's 2.25 remains.
    QTest::newRow("returned: B's month") << returned() << "B" << M << day << QStringList{"7@20160414=225"} << 7
                                         << "1.79μSv/998.21μSv";
    QTest::newRow("returned: B's year") << returned() << "B" << Y << day << QStringList{"7@201604=225"} << 7
                                        << "1.79μSv/998.21μSv";

    // A changed from 7 to 9 at T: both in one day, month and year; 9's
    // reading before A wore it is nobody's. 2.5 + 9 less 5 readings.
    const QString twoValue = "10.35μSv/989.65μSv";
    QTest::newRow("two numbers: A's day")
        << twoNumbers() << "A" << D << day
        << QStringList{"7@20160414090000=50", "7@20160414100000=75", "9@20160414130000=400", "9@20160414150000=500"}
        << 9 << twoValue;
    QTest::newRow("two numbers: A's month")
        << twoNumbers() << "A" << M << day << QStringList{"7@20160414=125", "9@20160414=900"} << 9 << twoValue;
    QTest::newRow("two numbers: A's year")
        << twoNumbers() << "A" << Y << day << QStringList{"7@201603=125", "7@201604=125", "9@201604=900"} << 9
        << twoValue;
    // Only 7 has A's reading on 31 March, so this curve is named after 7, while the empty 2014
    // year below names 9, the number A wears now.
    QTest::newRow("two numbers: a day with the earlier number only")
        << twoNumbers() << "A" << D << QDate(2016, 3, 31) << QStringList{"7@20160331220000=125"} << 7 << twoValue;
    QTest::newRow("two numbers: a year without readings names the current number")
        << twoNumbers() << "A" << Y << QDate(2014, 1, 1) << QStringList{} << 9 << twoValue;
}

void tst_PersonDose::everyoneSeesTheirOwnDose()
{
    QFETCH(Periods, periods);
    QFETCH(QString, card);
    QFETCH(PersonDose::View, view);
    QFETCH(QDate, date);
    QFETCH(QStringList, records);
    QFETCH(int, number);
    QFETCH(QString, value);

    openPeriods(periods);
    PersonDose dose(conn);
    PersonDose::Figures figures;
    QVERIFY2(dose.read(card, 1, view, date, kNow, &figures), qPrintable(dose.lastError()));
    QVERIFY(figures.worn);
    QCOMPARE(figures.view, view);
    QCOMPARE(recordsText(view, figures.records), records);
    QCOMPARE(figures.slaveId, number);
    QCOMPARE(figures.valueText(), value);
    // The two shares always split the whole quota between them.
    QCOMPARE(figures.usedShare + figures.unusedShare, 1.0);
    QCOMPARE(figures.usedShare, figures.used / PersonDose::NonProfessionalQuota);

    // Someone who never wore a dosimeter has no figures at all.
    PersonDose::Figures nobody;
    // Prefilled so the check shows the read clears records for someone with no wear period instead
    // of leaving them.
    nobody.records = {QVariant(1)};
    // C has no wear period, and the read still succeeds.
    QVERIFY(dose.read("C", 0, view, date, kNow, &nobody));
    QVERIFY(!nobody.worn);
    QVERIFY(nobody.records.isEmpty());
    QCOMPARE(nobody.used, 0.0);
}

void tst_PersonDose::unreadableRecordGivesNoFigures_data()
{
    QTest::addColumn<QString>("breakage");
    // An empty breakage closes the connection instead of running a statement.
    QTest::newRow("connection closed") << "";
    QTest::newRow("wear periods missing") << "alter table Assignment rename to Gone";
    QTest::newRow("readings missing") << "alter table Realdata rename to Gone";
    // Renaming Yeardata makes even the day-view read fail, so the month totals are read whatever
    // the view.
    QTest::newRow("month totals missing") << "alter table Yeardata rename to Gone";
}

void tst_PersonDose::unreadableRecordGivesNoFigures()
{
    QFETCH(QString, breakage);
    openPeriods(handedOver());
    if (breakage.isEmpty())
        conn.close();
    else
        QVERIFY(QSqlQuery(conn).exec(breakage));

    PersonDose dose(conn);
    PersonDose::Figures figures;
    // -1 marks untouched figures: a failed read must leave used as it was and records empty.
    figures.used = -1;
    QVERIFY(!dose.read("B", 1, PersonDose::DayView, QDate(2016, 4, 14), kNow, &figures));
    QVERIFY(!dose.lastError().isEmpty());
    QCOMPARE(figures.used, -1.0);
    QVERIFY(figures.records.isEmpty());
}

void tst_PersonDose::lastYearIsTheSpanTheBackgroundCounts_data()
{
    QTest::addColumn<QStringList>("readings"); // "yyyyMMddhhmmss=dose" of number 11, worn by D
    QTest::addColumn<double>("background");
    QTest::addColumn<double>("measured");
    QTest::addColumn<int>("counted");
    QTest::addColumn<QString>("value");

    // Now is 2016-05-10 12:00: the span runs from after 2015-05-11 12:00.
    QTest::newRow("early in the month a year back: outside, though its month total is not")
        << QStringList{"20150505100000=3", "20160501100000=1"} << 0.23 << 1.0 << 1 << "0.77μSv/999.23μSv";
    // 12:00 a year back sits on the span's open start and is left out; 13:00 and now count: 2 + 1
    // = 3 measured, less 2 × 0.23, gives 2.54.
    QTest::newRow("exactly 365 days back: outside; the next hour and now: inside")
        << QStringList{"20150511120000=5", "20150511130000=2", "20160510120000=1"} << 0.23 << 3.0 << 2
        << "2.54μSv/997.46μSv";
    QTest::newRow("later today: outside")
        << QStringList{"20160510110000=1", "20160510130000=4"} << 0.23 << 1.0 << 1 << "0.77μSv/999.23μSv";
    // 1 + 1 measured less 2 × 0.5 gives 1.
    QTest::newRow("another background") << QStringList{"20160501100000=1", "20160502100000=1"} << 0.5 << 2.0 << 2
                                        << "1μSv/999μSv";
    QTest::newRow("no background") << QStringList{"20160501100000=0.1"} << 0.0 << 0.1 << 1 << "0.1μSv/999.9μSv";
    // 0.1 less 0.23 would be negative; the figure is held at 0 and the remainder at the full 1000.
    QTest::newRow("background above the dose") << QStringList{"20160501100000=0.1"} << 0.23 << 0.1 << 1
                                                << "0μSv/1000μSv";
}

// The panel's last-year figure is the sum of the readings of the 365 days
// to now, less the background of each of those same readings; whole months
// around them are not added.
void tst_PersonDose::lastYearIsTheSpanTheBackgroundCounts()
{
    QFETCH(QStringList, readings);
    QFETCH(double, background);
    QFETCH(double, measured);
    QFETCH(int, counted);
    QFETCH(QString, value);

    openPeriods({{11, "D", 0, kWorn}});
    Transaction fill(conn);
    QMap<QString, double> months;
    for (const QString &reading : readings) {
        const QString key = reading.section('=', 0, 0);
        const double dose = reading.section('=', 1).toDouble();
        QVERIFY(db->insertRealdata({0, 11, key, dose}, conn));
        // Each reading also becomes a day row and part of its month's total, so a month total
        // reaching back past the span's start is present and must not be added.
        QVERIFY(db->insertMonthdata({0, 11, key.left(8), dose}, conn));
        months[key.left(6)] += dose;
    }
    for (auto it = months.cbegin(); it != months.cend(); ++it)
        QVERIFY(db->insertYeardata({0, 11, it.key(), it.value()}, conn));
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));

    PersonDose dose(conn);
    // Set directly, so the settings default plays no part here.
    dose.setBackgroundPerReading(background);
    PersonDose::Figures figures;
    QVERIFY2(dose.read("D", 1, PersonDose::NoView, QDate(), kNow, &figures), qPrintable(dose.lastError()));
    QCOMPARE(figures.measured, measured);
    QCOMPARE(figures.readings, counted);
    QCOMPARE(figures.background, background);
    QCOMPARE(figures.valueText(), value);
}

void tst_PersonDose::backgroundFromSettings_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<double>("background");
    QTest::addColumn<bool>("logged");

    // Only backgroundPerReading under [doseLevels] is read; a missing key falls back to 0.23
    // without a warning.
    QTest::newRow("not set") << "[doseLevels]\nmonthOther=100\n" << 0.23 << false;
    QTest::newRow("set") << "[doseLevels]\nbackgroundPerReading=0.05\n" << 0.05 << false;
    QTest::newRow("none") << "[doseLevels]\nbackgroundPerReading=0\n" << 0.0 << false;
    QTest::newRow("the highest") << "[doseLevels]\nbackgroundPerReading=100\n" << 100.0 << false;
    // Values are accepted from 0 up to 100 inclusive; anything outside falls back to 0.23 with one
    // warning.
    QTest::newRow("above the highest") << "[doseLevels]\nbackgroundPerReading=100.5\n" << 0.23 << true;
    QTest::newRow("negative") << "[doseLevels]\nbackgroundPerReading=-0.1\n" << 0.23 << true;
    // A decimal comma does not parse as a number, so the default is used and a warning logged.
    QTest::newRow("not a number") << "[doseLevels]\nbackgroundPerReading=0,3\n" << 0.23 << true;
    // The key in another group is not looked at, so the default applies silently.
    QTest::newRow("in another group") << "[panel]\nbackgroundPerReading=0.5\n" << 0.23 << false;
}

void tst_PersonDose::backgroundFromSettings()
{
    QFETCH(QString, ini);
    QFETCH(double, background);
    QFETCH(bool, logged);

    ScopedLogFile log;
    QVERIFY(writeTextFile("qtdmnl.ini", ini));
    QSettings settings("qtdmnl.ini", QSettings::IniFormat);
    QCOMPARE(PersonDose::backgroundPerReading(settings), background);
    // Only warnings naming the key count, so other log lines cannot change the tally.
    const QStringList warnings = log.messages("WARN").filter("backgroundPerReading");
    QCOMPARE(warnings.size(), logged ? 1 : 0);
    if (logged)
        QVERIFY2(warnings.first().contains("the default 0.23 uSv per reading is used"), qPrintable(warnings.first()));
}

void tst_PersonDose::declaredPregnancyAgainstItsLevel_data()
{
    QTest::addColumn<int>("fromDate");
    QTest::addColumn<int>("toDate");
    QTest::addColumn<double>("level");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<double>("dose");
    QTest::addColumn<int>("standing");

    // A wore 7 until noon on 14 April (1.25 on 31 March, 1.25 on the 14th),
    // then 9 (9 on the 14th); now is 2016-05-10.
    QTest::newRow("open from the change") << 20160414 << 0 << 1000.0 << true << 10.25 << int(PersonDose::BelowPace);
    // A dose equal to the level counts as at the level.
    QTest::newRow("open, at its level") << 20160414 << 0 << 10.25 << true << 10.25 << int(PersonDose::AtLevel);
    // Starting on 31 March adds that day's 1.25: 11.5.
    QTest::newRow("ending after today") << 20160331 << 20160520 << 1000.0 << true << 11.5 << int(PersonDose::BelowPace);
    // A declaration ending on now's date is still current.
    QTest::newRow("ending today") << 20160331 << 20160510 << 1000.0 << true << 11.5 << int(PersonDose::BelowPace);
    // Ended the day before now, so no declaration is shown and the other columns go unchecked.
    QTest::newRow("ended before today") << 20160301 << 20160509 << 1000.0 << false << 0.0 << int(PersonDose::BelowPace);
}

// The declaration of now and the dose since its first day, as its alert
// counts it (day totals through the wear periods).
void tst_PersonDose::declaredPregnancyAgainstItsLevel()
{
    QFETCH(int, fromDate);
    QFETCH(int, toDate);
    QFETCH(double, level);
    QFETCH(bool, shown);
    QFETCH(double, dose);
    QFETCH(int, standing);

    openPeriods(twoNumbers());
    StaffRecord staff;
    staff.ID_card = QStringLiteral("A");
    staff.name = QStringLiteral("Ann");
    staff.gender = QStringLiteral("Woman");
    QVERIFY(db->insertStaff(staff, conn));
    DoseAlerts alerts(conn);
    // An earlier, ended declaration, so the read must pick the one covering now rather than any of
    // A's.
    QVERIFY2(alerts.declarePregnancy("A", 20150101, 20150201), qPrintable(alerts.lastError()));
    QVERIFY2(alerts.declarePregnancy("A", fromDate, toDate), qPrintable(alerts.lastError()));

    PersonDose reader(conn);
    DoseLevels levels;
    // Only the pregnancy level is set; the standing is judged against it.
    levels.pregnancy = level;
    reader.setLevels(levels);
    PersonDose::Figures figures;
    QVERIFY2(reader.read("A", 1, PersonDose::NoView, QDate(), kNow, &figures), qPrintable(reader.lastError()));
    QCOMPARE(figures.pregnancy.shown, shown);
    if (!shown)
        return;
    QCOMPARE(figures.pregnancy.fromDate, fromDate);
    QCOMPARE(figures.pregnancy.toDate, toDate);
    QCOMPARE(figures.pregnancy.dose, dose);
    QCOMPARE(figures.pregnancy.level, level);
    QCOMPARE(int(figures.pregnancy.standing), standing);
}

QTEST_MAIN(tst_PersonDose)
#include "tst_persondose.moc"
