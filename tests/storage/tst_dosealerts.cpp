/*
 * Tests DoseAlerts, which compares a person's summed dose per hour reading, month, year, five
 * years and pregnancy with the levels in DoseLevels, and records an alert row for each period that
 * reaches its level. Each test starts from a fresh record set up in initRecord, registers persons
 * wearing a number through WearPeriods, and stores readings with their totals through DoseWriter;
 * readingsOf turns short text rows into those readings. Evaluations run for everybody at once, one
 * person at a time, or for named persons inside a caller's transaction, and the stored alerts, log
 * lines and audit rows are then compared. Acknowledgement, pregnancy declarations and re-reading a
 * period's dose after wear periods change are covered last.
 */
#include "storage/database.h"
#include "storage/databasetarget.h"
#include "storage/dosealerts.h"
#include "storage/doselevels.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/enginecase.h"
#include "support/enginetest.h"
#include "support/logfile.h"
#include "support/testsupport.h"

#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The evaluation time; every alert raised at it records raisedAt as 20200601120000.
const QDateTime kNow(QDate(2020, 6, 1), QTime(12, 0));

// Readings described in a row of a table:
//   "yyyyMMddhh=value"  one reading at that hour;
//   "yyyyMM+n=total"    total spread evenly over n calendar months from
//                       yyyyMM, in readings of at most 90 μSv each, so that
//                       no hour and no month holds more than its share.
QList<QPair<qint64, double>> readingsOf(const QStringList &descriptions)
{
    QList<QPair<qint64, double>> out;
    for (const QString &description : descriptions) {
        // Text before the first '=' is where the reading falls; text after it is the value.
        const QString where = description.section(u'=', 0, 0);
        const double value = description.section(u'=', 1).toDouble();
        if (!where.contains(u'+')) {
            // Multiplying an hour key by 10000 gives the yyyyMMddhhmmss form; for example,
            // 2016041410 becomes 20160414100000.
            out.append({where.toLongLong() * 10000, value});
            continue;
        }
        const QDate first = QDate::fromString(where.section(u'+', 0, 0) + QStringLiteral("01"), QStringLiteral("yyyyMMdd"));
        const int months = where.section(u'+', 1).toInt();
        const double perMonth = value / months;
        // For example, 201604+1=1999 is one month of 1999, split into ceil(1999/90)=23 readings of
        // about 86.9 each.
        const int count = int(std::ceil(perMonth / 90));
        for (int m = 0; m < months; ++m) {
            const QDate month = first.addMonths(m);
            for (int i = 0; i < count; ++i) {
                // Readings go one per hour from midnight of the month's first day, so 23 readings
                // fill hours 0 to 22 of day 1, and a 25th would start day 2.
                const QDateTime at(month.addDays(i / 24), QTime(i % 24, 0));
                out.append({at.toString(QStringLiteral("yyyyMMddhhmmss")).toLongLong(), perMonth / count});
            }
        }
    }
    return out;
}

// "kind period value" of each alert, in the order given.
QStringList texts(const QList<DoseAlert> &alerts)
{
    QStringList out;
    for (const DoseAlert &alert : alerts)
        out << QStringLiteral("%1 %2 %3").arg(alert.kind, alert.period).arg(alert.value);
    return out;
}

// Lets lists be compared regardless of their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class tst_DoseAlerts : public EngineTest
{
    Q_OBJECT

private slots:
    void eachKindAtItsLevel_data();
    void eachKindAtItsLevel();
    void evaluatingAgainRaisesNothingNew();
    void eachPersonInATransactionOfTheirOwn_data();
    void eachPersonInATransactionOfTheirOwn();
    void openAlertFollowsTheDose();
    void acknowledgedAlertStaysWhileTheDoseGrows();
    void acknowledgementNeedsOfficerAndNote_data();
    void acknowledgementNeedsOfficerAndNote();
    void readingsCountForTheirWearer();
    void personsEvaluatedInTheCallersTransaction();
    void loweredLevelInIniRaisesAtTheNextEvaluation();
    void pregnancyDeclaredAndEnded();
    void pregnancyRefusals_data();
    void pregnancyRefusals();
    void pregnancyRefusedForAMan_data();
    void pregnancyRefusedForAMan();
    void pregnancyWithdrawnKeepsItsAlert();
    void failedEvaluationLeavesNothingHalfWritten_data();
    void failedEvaluationLeavesNothingHalfWritten();
    void auditedChangeInTheCallersTransaction();
    void doseNowOfEachAlertsPeriod();

private:
    // The two overrides of EngineTest's hooks build the record's tables and keep its default
    // connection, then drop both again.
    void initRecord() override;
    void cleanupRecord() override;
    void addPerson(const QString &card, int ptype, int slaveId);
    void addReadings(int slaveId, const QList<QPair<qint64, double>> &readings);
    QStringList stored();

    // Owns the DataBase whose tables createTables made; it is reset only after conn has been
    // released.
    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
};

void tst_DoseAlerts::initRecord()
{
    db.reset(new DataBase);
    QVERIFY(db->createTables());
    // The default connection, taken after createTables; every helper and store here works on it.
    conn = QSqlDatabase::database();
}

void tst_DoseAlerts::cleanupRecord()
{
    // conn is released before the DataBase is destroyed, so no handle to its connection outlives
    // it.
    conn = QSqlDatabase();
    db.reset();
}

// A registered person wearing slaveId from the beginning of the record.
void tst_DoseAlerts::addPerson(const QString &card, int ptype, int slaveId)
{
    StaffRecord staff;
    staff.ID_card = card;
    staff.name = QStringLiteral("Person ") + card;
    staff.ptype = ptype;
    QVERIFY(db->insertStaff(staff, conn));
    WearPeriods periods(conn);
    QVERIFY2(periods.openPeriod(slaveId, card, 0), qPrintable(periods.lastError()));
}

// Stored as the store stores them: readings with their day and month totals.
void tst_DoseAlerts::addReadings(int slaveId, const QList<QPair<qint64, double>> &readings)
{
    // One transaction for the whole batch. If a QVERIFY fails it returns early, and a Transaction
    // left without commit is rolled back, as auditedChangeInTheCallersTransaction shows.
    Transaction fill(conn);
    {
        DoseWriter writer(db.get(), conn);
        for (const auto &reading : readings) {
            const QString time = QString::number(reading.first);
            QVERIFY(writer.insertReading(slaveId, time, reading.second));
            // Each reading also adds to the total keyed by its day (yyyyMMdd) in MonthdataTable,
            // and to the total keyed by its month (yyyyMM) in YeardataTable.
            QVERIFY(writer.addToTotal(MonthdataTable, slaveId, time.left(8), reading.second));
            QVERIFY(writer.addToTotal(YeardataTable, slaveId, time.left(6), reading.second));
        }
    }
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
}

// Every alert row: "card kind period value level open|ackBy", in the order
// they were raised.
QStringList tst_DoseAlerts::stored()
{
    DoseAlerts alerts(conn);
    QList<DoseAlert> all;
    // A failed read becomes a single row naming the error, so the comparison that follows shows
    // it.
    if (!alerts.allAlerts(&all))
        return {QStringLiteral("unreadable: ") + alerts.lastError()};
    std::sort(all.begin(), all.end(), [](const DoseAlert &a, const DoseAlert &b) { return a.id < b.id; });
    QStringList rows;
    for (const DoseAlert &alert : qAsConst(all)) {
        // The last column is open, or else the name of whoever acknowledged the alert.
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(alert.ID_card, alert.kind, alert.period)
                    .arg(alert.value)
                    .arg(alert.level)
                    .arg(alert.isOpen() ? QStringLiteral("open") : alert.ackBy);
    }
    return rows;
}

void tst_DoseAlerts::eachKindAtItsLevel_data()
{
    QTest::addColumn<int>("ptype");
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QString>("pregnancy"); // "from-" or "from-to", yyyyMMdd
    QTest::addColumn<QStringList>("expected");

    // ptype 0 selects the professional levels and 1 the other levels. The rows rely on these
    // defaults: 100 for an hour reading, 100 a month and 1000 a year for others, 2000 a month and
    // 20000 a year for professionals, 100000 over five years, and 1000 for a pregnancy.
    const int professional = 0;
    const int other = 1;
    const QStringList none;
    QTest::newRow("hour: one below") << other << QStringList{"2016041410=99"} << "" << none;
    QTest::newRow("hour: at the level") << professional << QStringList{"2016041410=100"} << ""
                                        << QStringList{"hour 2016041410 100"};
    QTest::newRow("month: one below") << other << QStringList{"2016041410=50", "2016042010=49"} << "" << none;
    QTest::newRow("month: at the level") << other << QStringList{"2016040100=50", "2016043023=50"} << ""
                                         << QStringList{"month 201604 100"};
    // 50 in each of two months, so neither month reaches 100.
    QTest::newRow("month: across a month edge") << other << QStringList{"2016043023=50", "2016050100=50"} << "" << none;
    // One month of 1999 in readings of at most 90 each, so no hour reaches the 100 level either.
    QTest::newRow("month, professional: one below") << professional << QStringList{"201604+1=1999"} << "" << none;
    QTest::newRow("month, professional: at the level") << professional << QStringList{"201604+1=2000"} << ""
                                                       << QStringList{"month 201604 2000"};
    QTest::newRow("year: one below") << other << QStringList{"201601+12=999"} << "" << none;
    QTest::newRow("year: at the level") << other << QStringList{"201601+12=1000"} << ""
                                        << QStringList{"year 2016 1000"};
    // 1000 spread over 12 months from July splits into about 500 in each of two years.
    QTest::newRow("year: across a year edge") << other << QStringList{"201607+12=1000"} << "" << none;
    QTest::newRow("year, professional: at the level") << professional << QStringList{"201601+12=20000"} << ""
                                                      << QStringList{"year 2016 20000"};
    // Months stay under 2000 and years after the first under 20000.
    QTest::newRow("five years: one below")
        << professional << QStringList{"201201+12=23000", "201301+48=76999"} << ""
        << QStringList{"year 2012 23000"};
    // 2012 alone is above its year level, so it is raised too. The following 48 months hold 77000,
    // about 1604 a month and 19250 a year, which stays under those levels, and 23000+77000 makes
    // exactly 100000.
    QTest::newRow("five years: at the level")
        << professional << QStringList{"201201+12=23000", "201301+48=77000"} << ""
        << QStringList{"year 2012 23000", "fiveYears 2012-2016 100000"};
    // Starting the first year in 2011 shifts the doses so that no five-year period reaches 100000.
    QTest::newRow("five years: across a five-year edge")
        << professional << QStringList{"201101+12=23000", "201301+48=77000"} << ""
        << QStringList{"year 2011 23000"};
    // The 90 read in the hour before the declared start does not count, so 999 from the following
    // months falls one short.
    QTest::newRow("pregnancy: one below")
        << professional << QStringList{"2016040923=90", "201605+3=999"} << "20160410-" << none;
    // A reading at midnight of the start day does count, making 1000.
    QTest::newRow("pregnancy: at the level")
        << professional << QStringList{"2016041000=1", "201605+3=999"} << "20160410-"
        << QStringList{"pregnancy 20160410 1000"};
    // The 500 of July lies after the declared end, so only 999 counts.
    QTest::newRow("pregnancy: ended one below")
        << professional << QStringList{"201605+2=999", "201607+1=500"} << "20160410-20160630" << none;
    // A reading in the last hour of the end day still counts: 999+1=1000.
    QTest::newRow("pregnancy: ended at the level on its last day")
        << professional << QStringList{"201605+2=999", "2016063023=1", "201607+1=500"} << "20160410-20160630"
        << QStringList{"pregnancy 20160410 1000"};
}

// One μSv below a level raises nothing; the level itself raises one alert,
// and only of its own kind.
void tst_DoseAlerts::eachKindAtItsLevel()
{
    QFETCH(int, ptype);
    QFETCH(QStringList, readings);
    QFETCH(QString, pregnancy);
    QFETCH(QStringList, expected);

    addPerson("P1", ptype, 7);
    addReadings(7, readingsOf(readings));
    DoseAlerts alerts(conn);
    // The pregnancy column splits at '-' into from and to; an empty to becomes 0, which is an open
    // declaration.
    if (!pregnancy.isEmpty())
        QVERIFY2(alerts.declarePregnancy("P1", pregnancy.section(u'-', 0, 0).toInt(), pregnancy.section(u'-', 1).toInt()),
                 qPrintable(alerts.lastError()));

    QList<DoseAlert> raised;
    // Both the list the evaluation returns and what openAlerts reads back must match the row.
    QVERIFY2(alerts.evaluateEverybody(DoseLevels(), kNow, &raised), qPrintable(alerts.lastError()));
    QCOMPARE(sorted(texts(raised)), sorted(expected));
    QList<DoseAlert> open;
    QVERIFY(alerts.openAlerts(&open));
    QCOMPARE(sorted(texts(open)), sorted(expected));
    for (const DoseAlert &alert : qAsConst(open)) {
        QCOMPARE(alert.ID_card, QStringLiteral("P1"));
        QCOMPARE(alert.raisedAt, 20200601120000);
        // Each open alert's value is at or above the level it records.
        QVERIFY(alert.value >= alert.level);
    }
}

void tst_DoseAlerts::evaluatingAgainRaisesNothingNew()
{
    ScopedLogFile log;
    addPerson("P1", 1, 7);
    // 150 in one hour raises the hour alert, and together with the 60 the month reaches 210.
    addReadings(7, readingsOf({"2016041410=150", "2016041510=60"}));
    DoseAlerts alerts(conn);
    QList<DoseAlert> raised;
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QCOMPARE(sorted(texts(raised)), (QStringList{"hour 2016041410 150", "month 201604 210"}));
    // A day later, nothing new is raised, and the two alerts stay open.
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow.addDays(1), &raised));
    QVERIFY(raised.isEmpty());
    QCOMPARE(stored().size(), 2);
    int open = 0;
    QVERIFY(alerts.countOpen(&open));
    QCOMPARE(open, 2);
    QStringList cards;
    QVERIFY(alerts.cardsWithOpenAlerts(&cards));
    QCOMPARE(cards, QStringList{"P1"});
    // One line per alert raised, none for the second evaluation.
    QCOMPARE(log.messages("WARN").filter("raised").size(), 2);
}

void tst_DoseAlerts::eachPersonInATransactionOfTheirOwn_data()
{
    QTest::addColumn<int>("stopBefore"); // the person (1-based) the evaluation is stopped before; 0: none
    QTest::addColumn<QStringList>("expected");

    // P2's two readings of 60 stay under the hour level and reach only the month level of 100.
    const QStringList all = {"P1 hour 2016041410 150 100 open", "P1 month 201604 150 100 open",
                             "P2 month 201605 120 100 open", "P3 hour 2016061410 100 100 open",
                             "P3 month 201606 100 100 open"};
    QTest::newRow("everybody") << 0 << all;
    // Stopping before the third person keeps P1's and P2's three rows; P3 is never evaluated.
    QTest::newRow("stopped before the third") << 3 << QStringList(all.mid(0, 3));
}

// The evaluation of everybody one person at a time raises what the one in a
// single transaction raises, and between two persons it holds no write: a
// register change on another connection that waits for nobody goes in.
void tst_DoseAlerts::eachPersonInATransactionOfTheirOwn()
{
    QFETCH(int, stopBefore);
    QFETCH(QStringList, expected);

    addPerson("P1", 1, 7);
    addPerson("P2", 1, 8);
    addPerson("P3", 1, 9);
    addReadings(7, readingsOf({"2016041410=150"}));
    addReadings(8, readingsOf({"2016051410=60", "2016051510=60"}));
    addReadings(9, readingsOf({"2016061410=100"}));

    const QString otherName = QStringLiteral("tst_dosealerts-other");
    {
        // A second connection to the same database, standing in for another station's writes.
        QSqlDatabase other = DatabaseTarget::current().addConnection(otherName, 0);
        QVERIFY(other.open());
        int asked = 0;
        QStringList changes;
        DoseAlerts alerts(conn);
        QList<DoseAlert> raised;
        // The callback is asked before each person, and returning false stops the evaluation
        // there.
        const bool ok = alerts.evaluateEachPerson(DoseLevels(), kNow, &raised, [&] {
            ++asked;
            // From the second person on, each call inserts a department on the other connection;
            // it is stored only if nothing the evaluation holds blocks it.
            if (asked > 1) {
                DepartmentRecord depart;
                depart.department = QStringLiteral("Added before person %1").arg(asked);
                changes << (db->insertDepart(depart, other) ? QStringLiteral("stored") : db->lastError());
            }
            return asked != stopBefore;
        });
        QVERIFY2(ok, qPrintable(alerts.lastError()));
        // For example, stopping before the third person asks three times and writes two
        // departments; with no stop, three persons also give two writes.
        const int between = (stopBefore == 0 ? 3 : stopBefore) - 1;
        QCOMPARE(changes.size(), between);
        QCOMPARE(changes.filter(QStringLiteral("stored")).size(), between);
        QCOMPARE(raised.size(), expected.size());
        // Closed inside the block so the handle is gone before removeDatabase.
        other.close();
    }
    QSqlDatabase::removeDatabase(otherName);
    QCOMPARE(sorted(stored()), expected);

    // Nothing is left for the evaluation in one transaction to raise.
    if (stopBefore == 0) {
        QList<DoseAlert> raised;
        QVERIFY(DoseAlerts(conn).evaluateEverybody(DoseLevels(), kNow, &raised));
        QCOMPARE(texts(raised), QStringList());
    }
}

// While open, the value follows the dose in place: one row per period.
void tst_DoseAlerts::openAlertFollowsTheDose()
{
    addPerson("P1", 1, 7);
    addReadings(7, readingsOf({"2016041410=60", "2016041510=60"}));
    DoseAlerts alerts(conn);
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow));
    QCOMPARE(stored(), QStringList{"P1 month 201604 120 100 open"});
    // 30 more in the same month: the open month row rises from 120 to 150, and no new alert is
    // raised.
    addReadings(7, readingsOf({"2016042010=30"}));
    QList<DoseAlert> raised;
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QVERIFY(raised.isEmpty());
    QCOMPARE(stored(), QStringList{"P1 month 201604 150 100 open"});
}

// An acknowledged alert keeps its value and is never raised again for its
// period, however the dose grows; another kind still is.
void tst_DoseAlerts::acknowledgedAlertStaysWhileTheDoseGrows()
{
    ScopedLogFile log;
    addPerson("P1", 1, 7);
    addReadings(7, readingsOf({"2016041410=60", "2016041510=60"}));
    DoseAlerts alerts(conn);
    QList<DoseAlert> raised;
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QCOMPARE(raised.size(), 1);
    // The officer's name is stored and logged without its surrounding spaces.
    QVERIFY2(alerts.acknowledge(raised.first().id, "  Dr. Chen ", "Badge left on the bench by the source.",
                                QDateTime(QDate(2020, 6, 2), QTime(9, 30))),
             qPrintable(alerts.lastError()));
    QCOMPARE(log.messages("INFO").filter("acknowledged by Dr. Chen").size(), 1);

    // 900 more in the same month lifts the year to 1020 and raises a year alert, while the
    // acknowledged month stays at 120.
    addReadings(7, readingsOf({"201604+1=900"}));
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow.addDays(2), &raised));
    QCOMPARE(texts(raised), QStringList{"year 2016 1020"});
    QCOMPARE(stored(), (QStringList{"P1 month 201604 120 100 Dr. Chen", "P1 year 2016 1020 1000 open"}));
    QList<DoseAlert> all;
    QVERIFY(alerts.alertsOfPerson("P1", &all));
    QCOMPARE(texts(all), (QStringList{"year 2016 1020", "month 201604 120"})); // open first
    QCOMPARE(all.last().ackAt, 20200602093000);
    QCOMPARE(all.last().note, QStringLiteral("Badge left on the bench by the source."));
    // A second acknowledgement of an already acknowledged alert is refused.
    QVERIFY(!alerts.acknowledge(all.last().id, "Dr. Wu", "Again."));
    QCOMPARE(alerts.lastProblem(), DoseAlerts::Refused);
}

void tst_DoseAlerts::acknowledgementNeedsOfficerAndNote_data()
{
    QTest::addColumn<QString>("officer");
    QTest::addColumn<QString>("note");
    QTest::newRow("no officer") << "" << "Checked.";
    // Blank means whitespace only, and it is refused just like empty.
    QTest::newRow("blank officer") << "   " << "Checked.";
    QTest::newRow("no note") << "Dr. Chen" << "";
    QTest::newRow("blank note") << "Dr. Chen" << " \t";
}

void tst_DoseAlerts::acknowledgementNeedsOfficerAndNote()
{
    QFETCH(QString, officer);
    QFETCH(QString, note);
    addPerson("P1", 1, 7);
    addReadings(7, readingsOf({"2016041410=100"}));
    DoseAlerts alerts(conn);
    QList<DoseAlert> raised;
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QVERIFY(!raised.isEmpty());
    // A refused acknowledgement leaves every raised alert open.
    QVERIFY(!alerts.acknowledge(raised.first().id, officer, note));
    QCOMPARE(alerts.lastProblem(), DoseAlerts::Refused);
    QVERIFY(!alerts.lastError().isEmpty());
    int open = 0;
    QVERIFY(alerts.countOpen(&open));
    QCOMPARE(open, raised.size());
}

// Number 7 changed hands on 2016-04-15: each reading counts for the person
// who wore it then, whatever the number's own totals say.
void tst_DoseAlerts::readingsCountForTheirWearer()
{
    StaffRecord staff;
    staff.ptype = 1;
    for (const char *card : {"A1", "B2"}) {
        staff.ID_card = card;
        QVERIFY(db->insertStaff(staff, conn));
    }
    WearPeriods periods(conn);
    int first = 0;
    // A1 wears number 7 from 0 until 20160415000000, and B2 from that instant on.
    QVERIFY(periods.openPeriod(7, "A1", 0, WearPeriod::StillWorn, &first));
    QVERIFY(periods.closePeriod(first, 20160415000000));
    QVERIFY(periods.openPeriod(7, "B2", 20160415000000));
    // A1's 90 on the 14th stays below every level; B2 gets 100 and 5 on the 15th.
    addReadings(7, readingsOf({"2016041410=60", "2016041420=30", "2016041510=100", "2016041511=5"}));

    DoseAlerts alerts(conn);
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow));
    // Only B2 has alerts: the hour at 100, and the month at 105.
    QCOMPARE(sorted(stored()), (QStringList{"B2 hour 2016041510 100 100 open",
                                            "B2 month 201604 105 100 open"}));
}

// The store's way: named persons only, inside its transaction, the hour kind
// over the range it stored, nothing logged before it commits.
void tst_DoseAlerts::personsEvaluatedInTheCallersTransaction()
{
    ScopedLogFile log;
    addPerson("P1", 0, 7);
    addPerson("P2", 0, 8);
    addReadings(7, readingsOf({"2016041410=150", "2016041510=200"}));
    addReadings(8, readingsOf({"2016041410=150"}));

    DoseAlerts alerts(conn);
    QList<DoseAlert> raised;
    {
        Transaction caller(conn);
        QVERIFY2(caller.isActive(), qPrintable(caller.lastError().text()));
        // Unknown and repeated cards are accepted. The range limits the hour kind to the 15th, so
        // P1's 150 on the 14th raises no hour alert, and P2, who is not named, gets nothing.
        QVERIFY(alerts.evaluatePersons({"P1", "nobody registered", "P1"}, DoseLevels(), kNow, &raised,
                                       20160415000000, 20160415235959));
        QVERIFY(log.messages("WARN").filter("raised").isEmpty());
        // Rolling back removes everything the evaluation wrote.
        QVERIFY2(caller.rollback(), qPrintable(caller.lastError().text()));
    }
    QCOMPARE(stored(), QStringList());

    {
        Transaction caller(conn);
        QVERIFY(alerts.evaluatePersons({"P1"}, DoseLevels(), kNow, &raised, 20160415000000, 20160415235959));
        QVERIFY2(caller.commit(), qPrintable(caller.lastError().text()));
    }
    // raised holds only the second call's alert, so each call refills the list.
    QCOMPARE(texts(raised), QStringList{"hour 2016041510 200"});
    QCOMPARE(stored(), QStringList{"P1 hour 2016041510 200 100 open"});
}

// The levels are read from qtdmnl.ini; one lowered there takes effect at
// the next evaluation of everybody (the next start).
void tst_DoseAlerts::loweredLevelInIniRaisesAtTheNextEvaluation()
{
    addPerson("P1", 0, 7);
    addPerson("P2", 1, 8);
    addReadings(7, readingsOf({"2016041410=80"}));
    addReadings(8, readingsOf({"2016041410=40"}));
    DoseAlerts alerts(conn);
    QList<DoseAlert> raised;
    {
        // With the ini as the work directory holds it, 80 per hour and 40 in a month raise
        // nothing.
        QSettings ini("qtdmnl.ini", QSettings::IniFormat);
        QVERIFY(alerts.evaluateEverybody(DoseLevels::load(ini), kNow, &raised));
    }
    QVERIFY(raised.isEmpty());
    // hourReading and monthOther are lowered to exactly the doses already stored.
    QVERIFY(writeTextFile("qtdmnl.ini", "[doseLevels]\nhourReading=80\nmonthOther=40\n"));
    // A new QSettings object reads the rewritten file.
    QSettings ini("qtdmnl.ini", QSettings::IniFormat);
    QVERIFY(alerts.evaluateEverybody(DoseLevels::load(ini), kNow, &raised));
    // Each alert records the level that was in force: 80 and 40.
    QCOMPARE(sorted(stored()), (QStringList{"P1 hour 2016041410 80 80 open", "P2 month 201604 40 40 open"}));
}

void tst_DoseAlerts::pregnancyDeclaredAndEnded()
{
    addPerson("P1", 0, 7);
    DoseAlerts alerts(conn);
    int id = 0;
    // An open declaration, with to set to 0; its id comes back for endPregnancy.
    QVERIFY(alerts.declarePregnancy("P1", 20160410, 0, &id));
    // 800 over two months stays under the pregnancy level of 1000.
    addReadings(7, readingsOf({"201605+2=800"}));
    QList<DoseAlert> raised;
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QVERIFY(raised.isEmpty());

    QVERIFY2(alerts.endPregnancy(id, 20160710), qPrintable(alerts.lastError()));
    QVERIFY(!alerts.endPregnancy(id, 20160720)); // ended already
    // One 99 falls on the day after the end and one at midnight of the end day, and only the
    // second one counts.
    addReadings(7, readingsOf({"2016071123=99", "2016071000=99"}));
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QVERIFY(raised.isEmpty()); // 899: the reading after its end does not count

    // A later declaration is a period of its own.
    QVERIFY(alerts.declarePregnancy("P1", 20160711));
    // The new period holds the 99 of the 11th plus 901, exactly 1000.
    addReadings(7, readingsOf({"201608+2=901"}));
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QCOMPARE(texts(raised), QStringList{"pregnancy 20160711 1000"});
    QList<Pregnancy> declared;
    QVERIFY(alerts.pregnanciesOfPerson("P1", &declared));
    QCOMPARE(declared.size(), 2);
    // The ended declaration comes first and keeps its end date.
    QCOMPARE(declared.first().toDate, 20160710);
    QVERIFY(declared.last().isOpen());
}

void tst_DoseAlerts::pregnancyRefusals_data()
{
    QTest::addColumn<int>("fromDate");
    QTest::addColumn<int>("toDate");
    // P1 has a declaration from 2016-04-10 to 2016-12-31.
    QTest::newRow("end before start") << 20170301 << 20170201;
    // Day 30 of February is not a date.
    QTest::newRow("not a date") << 20170230 << 0;
    // Starting on the other declaration's last day counts as an overlap.
    QTest::newRow("starts inside the other") << 20161231 << 0;
    QTest::newRow("covers the other") << 20160101 << 20170101;
    QTest::newRow("open, from before the other") << 20150101 << 0;
}

void tst_DoseAlerts::pregnancyRefusals()
{
    QFETCH(int, fromDate);
    QFETCH(int, toDate);
    DoseAlerts alerts(conn);
    // No staff row for P1 is needed: declaring is not tied to a registration.
    QVERIFY(alerts.declarePregnancy("P1", 20160410, 20161231));
    QVERIFY(!alerts.declarePregnancy("P1", fromDate, toDate));
    QCOMPARE(alerts.lastProblem(), DoseAlerts::Refused);
    QVERIFY(!alerts.lastError().isEmpty());
    // A refusal writes no row.
    QCOMPARE(queryRecord("select count(*) from Pregnancy"), QStringList{"1"});
    // Another person's declarations are their own.
    QVERIFY(alerts.declarePregnancy("P2", 20160501));
}

void tst_DoseAlerts::pregnancyRefusedForAMan_data()
{
    QTest::addColumn<QString>("gender"); // of the person registered under P1; null: nobody is
    QTest::addColumn<bool>("declared");

    QTest::newRow("man") << "Man" << false;
    QTest::newRow("woman") << "Woman" << true;
    QTest::newRow("no gender given") << "" << true;
    QTest::newRow("not registered") << QString() << true;
}

void tst_DoseAlerts::pregnancyRefusedForAMan()
{
    QFETCH(QString, gender);
    QFETCH(bool, declared);
    if (!gender.isNull()) {
        StaffRecord staff;
        staff.ID_card = QStringLiteral("P1");
        staff.name = QStringLiteral("Li Wei");
        staff.gender = gender;
        QVERIFY(db->insertStaff(staff, conn));
    }
    DoseAlerts alerts(conn);
    // Of these rows, only Man refuses; an empty gender and no registration at all both allow the
    // declaration.
    QCOMPARE(alerts.declarePregnancy("P1", 20161214), declared);
    QCOMPARE(queryRecord("select count(*) from Pregnancy"), QStringList{declared ? "1" : "0"});
    if (!declared) {
        QCOMPARE(alerts.lastProblem(), DoseAlerts::Refused);
        QCOMPARE(alerts.lastError(), QStringLiteral("ID card P1 is registered to a man: no pregnancy can be declared for him."));
    }
}

// A declaration made by mistake goes, the audit trail keeping it; its alert
// stays: acknowledged as it was, or open at no dose.
void tst_DoseAlerts::pregnancyWithdrawnKeepsItsAlert()
{
    addPerson("P1", 0, 7);
    DoseAlerts alerts(conn);
    int ended = 0;
    int open = 0;
    QVERIFY(alerts.declarePregnancy("P1", 20160410, 20160610, &ended));
    QVERIFY(alerts.declarePregnancy("P1", 20160701, 0, &open));
    // The 1100 in May falls within the ended declaration and the 1050 in July within the open one,
    // so both reach 1000.
    addReadings(7, readingsOf({"201605+1=1100", "201607+1=1050"}));
    QList<DoseAlert> raised;
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    for (const DoseAlert &alert : qAsConst(raised)) {
        // Only the first pregnancy alert is acknowledged.
        if (alert.kind == DoseAlert::PregnancyKind && alert.period == QLatin1String("20160410"))
            QVERIFY(alerts.acknowledge(alert.id, "Dr. Chen", "Declared by mistake; the dose was checked."));
    }
    const auto pregnancyAlerts = [this] { return stored().filter(QStringLiteral(" pregnancy ")); };
    QCOMPARE(pregnancyAlerts(), (QStringList{"P1 pregnancy 20160410 1100 1000 Dr. Chen",
                                             "P1 pregnancy 20160701 1050 1000 open"}));

    QVERIFY2(alerts.withdrawPregnancy(ended), qPrintable(alerts.lastError()));
    QVERIFY2(alerts.withdrawPregnancy(open), qPrintable(alerts.lastError()));
    // Withdrawing the same declaration twice is refused.
    QVERIFY(!alerts.withdrawPregnancy(open));
    QCOMPARE(alerts.lastProblem(), DoseAlerts::Refused);
    QList<Pregnancy> left;
    QVERIFY(alerts.pregnanciesOfPerson("P1", &left));
    QVERIFY(left.isEmpty());
    // Each withdrawal writes an audit row holding the declaration's dates as they were, with not
    // ended for an open one.
    QCOMPARE(queryRecord("select detail from AuditLog where action = 'pregnancy withdrawn' order by id"),
             (QStringList{"before: from=\"2016-04-10\", to=\"2016-06-10\"; after: reason=\"withdrawn\"",
                          "before: from=\"2016-07-01\", to=\"not ended\"; after: reason=\"withdrawn\""}));

    // On re-evaluation, the acknowledged alert keeps 1100, and the open one drops to 0 because its
    // declaration is gone.
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow, &raised));
    QVERIFY(raised.isEmpty());
    QCOMPARE(pregnancyAlerts(), (QStringList{"P1 pregnancy 20160410 1100 1000 Dr. Chen",
                                             "P1 pregnancy 20160701 0 1000 open"}));
}

void tst_DoseAlerts::failedEvaluationLeavesNothingHalfWritten_data()
{
    QTest::addColumn<bool>("eachPerson");
    QTest::addColumn<QStringList>("kept"); // committed before the failure

    QTest::newRow("everybody in one transaction") << false << QStringList();
    QTest::newRow("each person in a transaction of their own")
        << true << QStringList{"P1 hour 2016041410 150 100 open", "P1 month 201604 150 100 open"};
}

void tst_DoseAlerts::failedEvaluationLeavesNothingHalfWritten()
{
    QFETCH(bool, eachPerson);
    QFETCH(QStringList, kept);
    ScopedLogFile log;
    addPerson("P1", 1, 7);
    addPerson("P2", 1, 8);
    addReadings(7, readingsOf({"2016041410=150"}));
    addReadings(8, readingsOf({"2016041410=150"}));
    // P2's alerts are of P1's kinds and periods: the database refuses them
    // once P1's are written.
    QSqlQuery refusal(conn);
    // A unique index on kind and period across all persons makes P2's hour and month rows collide
    // with P1's.
    QVERIFY(refusal.exec("create unique index refuse_same_period on DoseAlert(kind, period)"));
    DoseAlerts alerts(conn);
    // Runs either way of evaluating; each fails when it reaches P2.
    QVERIFY(!(eachPerson ? alerts.evaluateEachPerson(DoseLevels(), kNow) : alerts.evaluateEverybody(DoseLevels(), kNow)));
    QCOMPARE(alerts.lastProblem(), DoseAlerts::Failed);
    QVERIFY(alerts.lastSqlError().isValid());
    QVERIFY2(alerts.lastError().contains("ID card P2"), qPrintable(alerts.lastError()));
    // A single transaction loses P1's rows as well; evaluating per person keeps P1's two rows
    // committed.
    QCOMPARE(sorted(stored()), kept);
    // WARN lines appear only for alerts that were committed, plus one ERROR line for the rollback.
    QCOMPARE(log.messages("WARN").filter("raised").size(), kept.size());
    QCOMPARE(log.messages("ERROR").filter("rolled back").size(), 1);
    // The connection holds no transaction afterwards.
    QVERIFY(refusal.exec("drop index refuse_same_period"));
    // With the index gone the evaluation succeeds, and all four rows exist.
    QVERIFY(alerts.evaluateEverybody(DoseLevels(), kNow));
    QCOMPARE(stored().size(), 4);
}

// A declaration made inside a transaction the caller holds is part of it:
// gone when the caller rolls back, and, when its audit row is refused, undone
// alone, leaving the caller's transaction usable.
void tst_DoseAlerts::auditedChangeInTheCallersTransaction()
{
    addPerson("P1", 1, 7);
    DoseAlerts alerts(conn);
    // Lists each declaration and each pregnancy audit row, so both can be seen to vanish or appear
    // together.
    const QString declarations = QStringLiteral(
        "select 'declared ' || ID_card from Pregnancy union all "
        "select action || ' ' || subject from AuditLog where action like 'pregnancy%'");
    {
        Transaction caller(conn);
        QVERIFY2(alerts.declarePregnancy("P1", 20160101), qPrintable(alerts.lastError()));
    } // rolled back
    QCOMPARE(queryRecord(declarations), QStringList());

    QString error;
    const QString when = QStringLiteral("before insert on AuditLog");
    // A trigger that refuses every AuditLog insert makes the declaration's audit step fail.
    QVERIFY2(EngineCase::addRefusingTrigger(conn, when, QStringLiteral("no audit rows"), &error), qPrintable(error));
    {
        Transaction caller(conn);
        DepartmentRecord before;
        before.department = QStringLiteral("Written before");
        // A write made before the failing declaration; it must survive that failure.
        QVERIFY(db->insertDepart(before, conn));
        QVERIFY(!alerts.declarePregnancy("P1", 20160101));
        QCOMPARE(alerts.lastProblem(), DoseAlerts::Failed);
        DepartmentRecord after;
        after.department = QStringLiteral("Written after");
        // The caller's transaction still accepts writes after the failure.
        QVERIFY2(db->insertDepart(after, conn), qPrintable(db->lastError()));
        QVERIFY2(caller.commit(), qPrintable(caller.lastError().text()));
    }
    QVERIFY2(EngineCase::dropRefusingTrigger(conn, when, &error), qPrintable(error));
    QCOMPARE(queryRecord(declarations), QStringList());
    QCOMPARE(queryRecord("select department from Department where department like 'Written%' order by id"),
             (QStringList{"Written before", "Written after"}));

    {
        Transaction caller(conn);
        QVERIFY2(alerts.declarePregnancy("P1", 20160101), qPrintable(alerts.lastError()));
        QVERIFY2(caller.commit(), qPrintable(caller.lastError().text()));
    }
    // Without the trigger, the declaration and its audit row commit together.
    QCOMPARE(queryRecord(declarations), (QStringList{"declared P1", "pregnancy declared ID card P1"}));
}

// The dose of an alert's period now, read as the evaluation reads it, after
// the readings moved: P1 returned number 7 on 2016-05-01 and wore it again
// from 2016-07-01, and withdrew the declaration of 2016-07-01.
void tst_DoseAlerts::doseNowOfEachAlertsPeriod()
{
    addPerson("P1", 0, 7);
    DoseAlerts alerts(conn);
    int july = 0;
    QVERIFY(alerts.declarePregnancy("P1", 20160410, 20160610));
    QVERIFY(alerts.declarePregnancy("P1", 20160701, 0, &july));
    // Readings: 150 in April, 130 plus 1100 in May, and 1050 in July.
    addReadings(7, readingsOf({"2016041010=150", "2016051520=130", "201605+1=1100", "201607+1=1050"}));
    // Levels are lowered so that the month, year and five-year alerts fire on these doses.
    DoseLevels levels;
    levels.monthProfessional = 1000;
    levels.yearProfessional = 1500;
    levels.fiveYears = 1500;
    QList<DoseAlert> raised;
    QVERIFY2(alerts.evaluateEverybody(levels, kNow, &raised), qPrintable(alerts.lastError()));
    // Worked numbers: May is 130+1100=1230, the year is 150+1230+1050=2430, and the first
    // pregnancy, from 20160410 to 20160610, holds 150+1230=1380.
    QCOMPARE(sorted(texts(raised)),
             sorted({"hour 2016041010 150", "hour 2016051520 130", "month 201605 1230", "month 201607 1050",
                     "year 2016 2430", "fiveYears 2012-2016 2430", "pregnancy 20160410 1380",
                     "pregnancy 20160701 1050"}));

    WearPeriods periods(conn);
    QList<WearPeriod> worn;
    QVERIFY(periods.periodsOfPerson("P1", &worn));
    // P1 stops wearing number 7 at 20160501000000 and wears it again from 20160701000000, so May's
    // readings no longer count for P1.
    QVERIFY2(periods.closePeriod(worn.first().id, 20160501000000), qPrintable(periods.lastError()));
    QVERIFY2(periods.openPeriod(7, "P1", 20160701000000), qPrintable(periods.lastError()));
    QVERIFY(alerts.withdrawPregnancy(july));

    QHash<int, double> now;
    // dosesNow maps each alert's id to the dose of its period as read now; a -1 below would mean
    // an alert was left out.
    QVERIFY2(alerts.dosesNow(raised, &now), qPrintable(alerts.lastError()));
    QStringList read;
    for (const DoseAlert &alert : qAsConst(raised))
        read << QStringLiteral("%1 %2 %3").arg(alert.kind, alert.period).arg(now.value(alert.id, -1));
    // For example, the year keeps 150+1050=1200, and the withdrawn declaration reads 0 even though
    // its month still reads 1050.
    QCOMPARE(sorted(read),
             sorted({"hour 2016041010 150", "hour 2016051520 0", "month 201605 0", "month 201607 1050",
                     "year 2016 1200", "fiveYears 2012-2016 1200", "pregnancy 20160410 150",
                     "pregnancy 20160701 0"}));
}

QTEST_GUILESS_MAIN(tst_DoseAlerts)
#include "tst_dosealerts.moc"
