/*
 * Checks WearPeriods, which ties a number (slaveId) to an ID card for a span of time and so
 * decides which readings, day totals and month totals belong to each person or to nobody. Most
 * tests store the fixed kReadings through DoseWriter in one Transaction, build periods with Step
 * lambdas or direct calls, and compare the readers' output, as "number@time" tags, with lists
 * derived from the same readings. A change that breaks a rule must return false with lastProblem
 * Refused and leave Assignment unchanged, and an engine error gives Failed. After each accepted
 * change DoseInvariant::checkRecord must report nothing.
 */
#include "storage/database.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/doseinvariant.h"
#include "support/enginecase.h"
#include "support/enginetest.h"
#include "support/legacyfile.h"

#include <QAtomicInt>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <functional>

namespace {

// kConn names the DataBase connection every test uses; kFile is the file LegacyFile writes for the
// upgrade test.
const QString kConn = QStringLiteral("test.db");
const QString kFile = QStringLiteral("database.db");
// A time above every stored reading, used as the upper bound of whole-record queries.
const qint64 kEver = 99999999999999;

using Step = std::function<bool(WearPeriods &)>;
using Expected = QMap<QString, QStringList>; // ID card ("" for nobody) -> "number@time"

// Readings stored before any step: number 7 around its change of hands on
// 2016-04-14, number 9 worn by C3 all along, 11 and 12 issued to nobody yet.
const QList<QPair<QPair<int, qint64>, double>> kReadings = {
    {{7, 20160331220000}, 1.25}, {{7, 20160414090000}, 0.5},  {{7, 20160414100000}, 0.75},
    {{7, 20160414110000}, 1.0},  {{7, 20160414130000}, 2.0},  {{7, 20160414140000}, 0.25},
    {{7, 20160420080000}, 3.5},  {{7, 20160502070000}, 0.01}, {{9, 20160414100000}, 4.0},
    {{9, 20160414130000}, 5.0},  {{11, 20160410050000}, 0.3}, {{11, 20160414120000}, 0.4},
    {{12, 20160413000000}, 0.2}, {{12, 20160414150000}, 1.5},
};

// Builds the key every comparison here uses: tag(7, 20160414090000) gives "7@20160414090000".
QString tag(int slaveId, qint64 time)
{
    return QStringLiteral("%1@%2").arg(slaveId).arg(time);
}

// Finds a tag's value by scanning kReadings; a tag that is not stored gives -1.
double valueOf(const QString &reading)
{
    for (const auto &stored : kReadings) {
        if (tag(stored.first.first, stored.first.second) == reading)
            return stored.second;
    }
    return -1;
}

// "number@key=sum" per number and day (divisor 10^6) or month (10^8) of the
// given readings, summed in hundredths as the readers count.
QStringList expectedTotals(const QStringList &readings, qint64 divisor)
{
    // Keyed by (time / divisor, slaveId), so the output runs by period, then by number. Each value
    // is rounded to hundredths before adding, so sums compare exactly. For A1's readings before
    // noon with divisor 10^6, 20160331220000 gives 125 under 20160331, and the three on the 14th
    // give 50 + 75 + 100 under 20160414. They print as "7@20160331=125" and "7@20160414=225".
    QMap<QPair<qint64, int>, qint64> sums;
    for (const QString &reading : readings) {
        const int slaveId = reading.section(u'@', 0, 0).toInt();
        const qint64 time = reading.section(u'@', 1).toLongLong();
        sums[{time / divisor, slaveId}] += qRound64(valueOf(reading) * 100);
    }
    QStringList out;
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        out << QStringLiteral("%1@%2=%3").arg(it.key().second).arg(it.key().first).arg(it.value());
    return out;
}

// Prints either total type through the slaveId, dataTime and probeValue fields both have, in
// hundredths and in the readers' order, so a comparison also checks that order.
template <typename Total>
QStringList totalsText(const QList<Total> &totals)
{
    QStringList out;
    for (const Total &total : totals)
        out << QStringLiteral("%1@%2=%3").arg(total.slaveId).arg(total.dataTime).arg(qRound64(total.probeValue * 100));
    return out;
}

// Keeps the readers' order, so comparing with a sorted list checks that readings come by time,
// then by number.
QStringList readingsText(const QList<Realdata> &readings)
{
    QStringList out;
    for (const Realdata &reading : readings)
        out << tag(reading.slaveId, reading.dataTime.toLongLong());
    return out;
}

// Orders tags by time, then by number: "7@20160414100000" comes before "9@20160414100000", and
// both come before "7@20160414110000".
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return qMakePair(a.section(u'@', 1).toLongLong(), a.section(u'@', 0, 0).toInt())
            < qMakePair(b.section(u'@', 1).toLongLong(), b.section(u'@', 0, 0).toInt());
    });
    return list;
}

// Left without an end, the period stays open (StillWorn).
Step open(int slaveId, const QString &card, qint64 from, qint64 to = WearPeriod::StillWorn)
{
    return [=](WearPeriods &periods) { return periods.openPeriod(slaveId, card, from, to); };
}

// Closes whichever period periodsOfNumber lists last; a number with no period fails the step.
Step closeNumber(int slaveId, qint64 to)
{
    return [=](WearPeriods &periods) {
        QList<WearPeriod> list;
        return periods.periodsOfNumber(slaveId, &list) && !list.isEmpty() && periods.closePeriod(list.last().id, to);
    };
}

Step closePerson(const QString &card, qint64 to)
{
    return [=](WearPeriods &periods) { return periods.closePeriodsOfPerson(card, to); };
}

Step deleteReadingsOf(const QString &card)
{
    return [=](WearPeriods &periods) { return periods.deleteReadingsOfPerson(card); };
}

} // namespace

// Registered so these types can be QTest data columns.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(WearPeriod)

class tst_WearPeriods : public EngineTest
{
    Q_OBJECT

private slots:
    void everyoneSeesOnlyTheirOwnRecord_data();
    void everyoneSeesOnlyTheirOwnRecord();
    void overlappingPeriodsRefused_data();
    void overlappingPeriodsRefused();
    void closingAPeriod();
    void movingAStart_data();
    void movingAStart();
    void changingACard();
    void deleteInsideAWrite_data();
    void deleteInsideAWrite();
    void freeNumbersAndWearers();
    void deleteThatFailsChangesNothing_data();
    void deleteThatFailsChangesNothing();
    void deleteWaitsForAStoreInProgress();
    void pagesOfReadings_data();
    void pagesOfReadings();
    void legacyFileShowsTheSameFigures();
    void closedConnectionFails();
    void registerChangesOneAtATime();

private:
    void initRecord() override;
    void cleanupRecord() override;
    void storeReadings();

    // Created by initRecord and deleted by cleanupRecord; conn is one of its connections.
    DataBase *db = nullptr;
    QSqlDatabase conn;
};

void tst_WearPeriods::initRecord()
{
    db = new DataBase;
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);
    QVERIFY(conn.isOpen());
}

// conn is cleared before the DataBase that made it is deleted.
void tst_WearPeriods::cleanupRecord()
{
    db->closeConnection(kConn);
    conn = QSqlDatabase();
    delete db;
    db = nullptr;
}

// Stores kReadings the way a synchronisation does, totals included.
void tst_WearPeriods::storeReadings()
{
    // Each reading goes in with its day total keyed time / 10^6 and its month total keyed time /
    // 10^8. For example, 20160414090000 adds to day 20160414 and month 201604. All of this happens
    // in one transaction whose commit must succeed.
    DoseWriter writer(db, conn);
    Transaction fill(conn);
    for (const auto &reading : kReadings) {
        const int slaveId = reading.first.first;
        const qint64 time = reading.first.second;
        QVERIFY(writer.insertReading(slaveId, QString::number(time), reading.second));
        QVERIFY(writer.addToTotal(MonthdataTable, slaveId, QString::number(time / 1000000), reading.second));
        QVERIFY(writer.addToTotal(YeardataTable, slaveId, QString::number(time / 100000000), reading.second));
    }
    QVERIFY2(fill.commit(), qPrintable(fill.lastError().text()));
    QCOMPARE(DoseInvariant::checkRecord(), QString());
}

void tst_WearPeriods::everyoneSeesOnlyTheirOwnRecord_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<Expected>("expected");

    const qint64 noon = 20160414120000;
    const QStringList aBeforeNoon = {"7@20160331220000", "7@20160414090000", "7@20160414100000", "7@20160414110000"};
    const QStringList bAfterNoon = {"7@20160414130000", "7@20160414140000", "7@20160420080000", "7@20160502070000"};
    const QStringList c = {"9@20160414100000", "9@20160414130000"};
    const QStringList unissued = {"11@20160410050000", "11@20160414120000", "12@20160413000000", "12@20160414150000"};

    // A1 wears 7 until noon and B2 from noon; no reading of 7 falls at noon itself, so the split
    // follows the before and after lists exactly.
    QTest::newRow("handed over at noon")
        << QList<Step>{open(7, "A1", 0), closeNumber(7, noon), open(7, "B2", noon)}
        << Expected{{"A1", aBeforeNoon}, {"B2", bAfterNoon}, {"C3", c}, {"", unissued}};
    // Ending A1 at midnight leaves it only the reading from the 31st; the three from the 14th
    // before noon go to B2 together with the later ones.
    QTest::newRow("handed over at midnight")
        << QList<Step>{open(7, "A1", 0), closeNumber(7, 20160414000000), open(7, "B2", 20160414000000)}
        << Expected{{"A1", {"7@20160331220000"}},
                    {"B2", QStringList(aBeforeNoon.mid(1)) + bAfterNoon},
                    {"C3", c},
                    {"", unissued}};
    // A1's period ends at 20160414100000, so that reading (the end is excluded) and the ones at
    // 110000 and 130000 fall to nobody. B2 starts at 140000 and gets that reading, since the start
    // is included.
    QTest::newRow("returned, kept idle, issued again")
        << QList<Step>{open(7, "A1", 0), closeNumber(7, 20160414100000), open(7, "B2", 20160414140000)}
        << Expected{{"A1", aBeforeNoon.mid(0, 2)},
                    {"B2", bAfterNoon.mid(1)},
                    {"C3", c},
                    {"", QStringList(unissued) << "7@20160414100000" << "7@20160414110000" << "7@20160414130000"}};
    // D4's period on 11 starts before both of 11's readings and takes them from nobody; 12's
    // readings stay with nobody.
    QTest::newRow("a late worn since takes readings nobody had")
        << QList<Step>{open(7, "A1", 0), open(11, "D4", 20160401000000)}
        << Expected{{"A1", aBeforeNoon + bAfterNoon},
                    {"C3", c},
                    {"D4", unissued.mid(0, 2)},
                    {"", unissued.mid(2)}};
    // closePerson ends A1's period on 7 at noon. A1's period on 12 from noon takes
    // 12@20160414150000 but not 12's earlier reading, and 7's readings from noon on go to nobody.
    QTest::newRow("renumbered at noon")
        << QList<Step>{open(7, "A1", 0), closePerson("A1", noon), open(12, "A1", noon)}
        << Expected{{"A1", QStringList(aBeforeNoon) << "12@20160414150000"},
                    {"C3", c},
                    {"", QStringList(bAfterNoon) + unissued.mid(0, 3)}};
    // Closing A1 again after its period already ended at noon changes nothing visible.
    QTest::newRow("the first wearer deleted with history")
        << QList<Step>{open(7, "A1", 0), closeNumber(7, noon), open(7, "B2", noon), closePerson("A1", 20160601000000)}
        << Expected{{"A1", aBeforeNoon}, {"B2", bAfterNoon}, {"C3", c}, {"", unissued}};
    // Deleting A1's readings removes them outright rather than passing them to nobody, whose list
    // stays as before.
    QTest::newRow("the first wearer deleted without history")
        << QList<Step>{open(7, "A1", 0), closeNumber(7, noon), open(7, "B2", noon), closePerson("A1", 20160601000000),
                       deleteReadingsOf("A1")}
        << Expected{{"A1", {}}, {"B2", bAfterNoon}, {"C3", c}, {"", unissued}};
    // B2 starts on 7 at 20160420000000, so the two readings of 7 between noon and then belong to
    // nobody.
    QTest::newRow("a freed number issued again")
        << QList<Step>{open(7, "A1", 0), closePerson("A1", noon), open(7, "B2", 20160420000000)}
        << Expected{{"A1", aBeforeNoon}, {"B2", bAfterNoon.mid(2)}, {"C3", c},
                    {"", unissued + bAfterNoon.mid(0, 2)}};
    // Deleting B2's readings leaves A1's intact, and D4's later period has no readings to take.
    QTest::newRow("deleting the later wearer keeps the earlier one")
        << QList<Step>{open(7, "A1", 0), closeNumber(7, noon), open(7, "B2", noon), deleteReadingsOf("B2"),
                       open(7, "D4", 20160601000000)}
        << Expected{{"A1", aBeforeNoon}, {"B2", {}}, {"C3", c}, {"D4", {}}, {"", unissued}};
}

void tst_WearPeriods::everyoneSeesOnlyTheirOwnRecord()
{
    QFETCH(QList<Step>, steps);
    QFETCH(Expected, expected);
    storeReadings();
    WearPeriods periods(conn);
    // Every row starts with C3 wearing 9 from the beginning of the record.
    QVERIFY(periods.openPeriod(9, "C3", 0));
    for (const Step &step : steps) {
        QVERIFY2(step(periods), qPrintable(periods.lastError()));
        QCOMPARE(DoseInvariant::checkRecord(), QString());
    }

    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString card = it.key();
        const QStringList want = sorted(it.value());
        QList<Realdata> readings;
        // Nobody has no totals, so only the readings are checked for the empty key.
        if (card.isEmpty()) {
            QVERIFY(periods.readingsOfNobody(0, kEver, &readings));
            QCOMPARE(readingsText(readings), want);
            continue;
        }
        QVERIFY(periods.readingsOfPerson(card, 0, kEver, &readings));
        QCOMPARE(readingsText(readings), want);
        int count = -1;
        QVERIFY(periods.countReadingsOfPerson(card, 0, kEver, &count));
        QCOMPARE(count, want.size());
        QList<totaldata_mon> days;
        // 0 to 99999999 spans every eight-digit day key, and 0 to 999999 every six-digit month
        // key.
        QVERIFY(periods.dayTotalsOfPerson(card, 0, 99999999, &days));
        QCOMPARE(totalsText(days), expectedTotals(want, WearPeriods::DayDivisor));
        QList<totaldata_year> months;
        QVERIFY(periods.monthTotalsOfPerson(card, 0, 999999, &months));
        QCOMPARE(totalsText(months), expectedTotals(want, WearPeriods::MonthDivisor));

        // Each reading's time finds its wearer.
        for (const QString &reading : want) {
            WearPeriod period;
            bool found = false;
            QVERIFY(periods.periodAt(reading.section(u'@', 0, 0).toInt(), reading.section(u'@', 1).toLongLong(),
                                     &period, &found));
            QVERIFY2(found && period.ID_card == card, qPrintable(reading));
        }
    }

    // A window inside April: only the readings of April 14, totals of that day.
    QList<Realdata> readings;
    QVERIFY(periods.readingsOfPerson("B2", 20160414000000, 20160414235959, &readings));
    QStringList want;
    // Rows without B2 give an empty list here, so both readers must then return nothing.
    for (const QString &reading : expected.value("B2")) {
        if (reading.section(u'@', 1).startsWith("20160414"))
            want << reading;
    }
    QCOMPARE(readingsText(readings), sorted(want));
    QList<totaldata_mon> days;
    // Equal bounds select that single day, inclusive at both ends.
    QVERIFY(periods.dayTotalsOfPerson("B2", 20160414, 20160414, &days));
    QCOMPARE(totalsText(days), expectedTotals(want, WearPeriods::DayDivisor));
}

void tst_WearPeriods::overlappingPeriodsRefused_data()
{
    QTest::addColumn<int>("slaveId");
    QTest::addColumn<QString>("card");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    const qint64 open = WearPeriod::StillWorn;
    // Number 7: A1 from January to March 1, B2 since April 1; C3 wears 9.
    QTest::newRow("starts before the end of the previous period")
        << 7 << "D4" << qint64(20160201000000) << open << "until 2016-03-01 00:00";
    QTest::newRow("fills the gap but runs into the next period")
        << 7 << "D4" << qint64(20160305000000) << qint64(20160405000000) << "overlap";
    QTest::newRow("still worn from the gap on")
        << 7 << "D4" << qint64(20160305000000) << open << "overlap";
    QTest::newRow("while it is still worn")
        << 7 << "D4" << qint64(20160501000000) << open << "still worn by ID card B2";
    // C3's open period on 9 from 0 already covers this start.
    QTest::newRow("the person wears another number")
        << 12 << "C3" << qint64(20160101000000) << open << "one dosimeter at a time";
    QTest::newRow("ends before it starts")
        << 12 << "D4" << qint64(20160301000000) << qint64(20160201000000) << "must end after it starts";
    QTest::newRow("ends where it starts")
        << 12 << "D4" << qint64(20160301000000) << qint64(20160301000000) << "must end after it starts";
    QTest::newRow("nobody named") << 12 << "" << qint64(0) << open << "ID card";
    // -1 lies before the record's beginning, while 0 is accepted in the other rows.
    QTest::newRow("before the record begins") << 12 << "D4" << qint64(-1) << open << "beginning";
    // This period touches A1's end and B2's start exactly, so a shared boundary instant is not an
    // overlap.
    QTest::newRow("exactly the gap") << 7 << "D4" << qint64(20160301000000) << qint64(20160401000000) << "";
    QTest::newRow("before the first period") << 7 << "D4" << qint64(0) << qint64(20160101000000) << "";
    QTest::newRow("a number never issued") << 12 << "D4" << qint64(0) << open << "";
}

void tst_WearPeriods::overlappingPeriodsRefused()
{
    QFETCH(int, slaveId);
    QFETCH(QString, card);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, refusal);
    WearPeriods periods(conn);
    int firstId = 0;
    // The new period's id comes back through the last argument and is then used to close it.
    QVERIFY(periods.openPeriod(7, "A1", 20160101000000, WearPeriod::StillWorn, &firstId));
    QVERIFY(periods.closePeriod(firstId, 20160301000000));
    QVERIFY(periods.openPeriod(7, "B2", 20160401000000));
    QVERIFY(periods.openPeriod(9, "C3", 0));
    const QStringList before = dumpRecord("Assignment");

    const bool opened = periods.openPeriod(slaveId, card, from, to);
    if (refusal.isEmpty()) {
        QVERIFY2(opened, qPrintable(periods.lastError()));
        QCOMPARE(periods.lastProblem(), WearPeriods::NoProblem);
        // When accepted, Assignment gains exactly one row.
        QCOMPARE(dumpRecord("Assignment").size(), before.size() + 1);
        return;
    }
    QVERIFY(!opened);
    QCOMPARE(periods.lastProblem(), WearPeriods::Refused);
    QVERIFY2(periods.lastError().contains(refusal), qPrintable(periods.lastError()));
    // When refused, the message names the reason and Assignment is row for row as before.
    QCOMPARE(dumpRecord("Assignment"), before);
}

void tst_WearPeriods::closingAPeriod()
{
    WearPeriods periods(conn);
    int id = 0;
    QVERIFY(periods.openPeriod(7, "A1", 20160401000000, WearPeriod::StillWorn, &id));
    // An end before the start is refused, and so is id + 1, since only one period exists.
    QVERIFY(!periods.closePeriod(id, 20160331230000));
    QCOMPARE(periods.lastProblem(), WearPeriods::Refused);
    QVERIFY(!periods.closePeriod(id + 1, 20160501000000));
    QCOMPARE(periods.lastProblem(), WearPeriods::Refused);

    QVERIFY(periods.closePeriod(id, 20160401000000)); // returned the hour it was issued: holds nothing
    // Closing an already closed period is refused, and its end stays where it was.
    QVERIFY(!periods.closePeriod(id, 20160501000000));
    QVERIFY(periods.lastError().contains("already returned"));
    QList<WearPeriod> list;
    QVERIFY(periods.periodsOfNumber(7, &list));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().toTime, qint64(20160401000000));

    // An empty period is in nobody's way.
    QVERIFY(periods.openPeriod(7, "B2", 20160401000000));
    // A card with no periods succeeds and closes nothing.
    QVERIFY(periods.closePeriodsOfPerson("nobody", 20160401000000));
    // A close time before B2's start is refused; a later one closes B2's one period, which is then
    // no longer open.
    QVERIFY(!periods.closePeriodsOfPerson("B2", 20160331000000));
    QCOMPARE(periods.lastProblem(), WearPeriods::Refused);
    QVERIFY(periods.closePeriodsOfPerson("B2", 20160402000000));
    QVERIFY(periods.periodsOfPerson("B2", &list));
    QCOMPARE(list.size(), 1);
    QVERIFY(!list.first().isOpen());
}

void tst_WearPeriods::movingAStart_data()
{
    QTest::addColumn<QString>("card");    // whose period moves
    QTest::addColumn<int>("slaveId");     // of which number
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    // Number 7: A1 from January to March 1, B2 since April 1; C3 wore 12 in
    // the first half of 2015 and wears 9 since 2016.
    QTest::newRow("earlier, into the gap") << "B2" << 7 << qint64(20160305000000) << "";
    // Ending where the previous period ends is allowed, as in the overlap test's gap row.
    QTest::newRow("earlier, to the end of the previous period") << "B2" << 7 << qint64(20160301000000) << "";
    QTest::newRow("later, inside the period") << "A1" << 7 << qint64(20160201000000) << "";
    QTest::newRow("to the beginning of the record") << "A1" << 7 << qint64(0) << "";
    QTest::newRow("into the previous period") << "B2" << 7 << qint64(20160201000000) << "until 2016-03-01 00:00";
    // Moving the start onto its own end would leave an empty period, so it is refused.
    QTest::newRow("to its end") << "A1" << 7 << qint64(20160301000000) << "must end after it starts";
    QTest::newRow("into the person's other period") << "C3" << 9 << qint64(20150301000000)
                                                    << "one dosimeter at a time";
    QTest::newRow("before the record begins") << "C3" << 9 << qint64(-1) << "beginning";
    // No period has this card, so the test's id stays 999 and matches nothing.
    QTest::newRow("no such period") << "nobody" << 7 << qint64(20160101000000) << "no wear period";
}

void tst_WearPeriods::movingAStart()
{
    QFETCH(QString, card);
    QFETCH(int, slaveId);
    QFETCH(qint64, from);
    QFETCH(QString, refusal);
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A1", 20160101000000, 20160301000000));
    QVERIFY(periods.openPeriod(7, "B2", 20160401000000));
    QVERIFY(periods.openPeriod(12, "C3", 20150101000000, 20150601000000));
    QVERIFY(periods.openPeriod(9, "C3", 20160101000000));
    QList<WearPeriod> list;
    QVERIFY(periods.periodsOfNumber(slaveId, &list));
    int id = 999;
    // Keeps the id of the last listed period with that card.
    for (const WearPeriod &period : qAsConst(list))
        id = period.ID_card == card ? period.id : id;
    const QStringList before = dumpRecord("Assignment");

    const bool moved = periods.moveStart(id, from);
    if (!refusal.isEmpty()) {
        QVERIFY(!moved);
        QCOMPARE(periods.lastProblem(), WearPeriods::Refused);
        QVERIFY2(periods.lastError().contains(refusal, Qt::CaseInsensitive), qPrintable(periods.lastError()));
        QCOMPARE(dumpRecord("Assignment"), before);
        return;
    }
    QVERIFY2(moved, qPrintable(periods.lastError()));
    QVERIFY(periods.periodsOfNumber(slaveId, &list));
    bool found = false;
    for (const WearPeriod &period : qAsConst(list)) {
        if (period.id == id) {
            found = true;
            // The same period now starts at from and still belongs to card.
            QCOMPARE(period.fromTime, from);
            QCOMPARE(period.ID_card, card);
        }
    }
    QVERIFY(found);
}

// A person's ID card changed: their periods, and so their readings, go to
// the new card; a card that has a record of its own takes nothing.
void tst_WearPeriods::changingACard()
{
    storeReadings();
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A1", 0, 20160414120000));
    QVERIFY(periods.openPeriod(7, "B2", 20160414120000));
    QList<Realdata> before;
    QVERIFY(periods.readingsOfPerson("A1", 0, kEver, &before));
    QVERIFY(!before.isEmpty());
    const QStringList periodRows = dumpRecord("Assignment");

    // B2 has periods of its own and an empty card names nobody; both are refused and no period row
    // changes.
    QVERIFY(!periods.changeCard("A1", "B2"));
    QCOMPARE(periods.lastProblem(), WearPeriods::Refused);
    QVERIFY(!periods.changeCard("A1", ""));
    QCOMPARE(periods.lastProblem(), WearPeriods::Refused);
    QCOMPARE(dumpRecord("Assignment"), periodRows);

    int moved = -1;
    // Changing to the same card succeeds and moves no period.
    QVERIFY(periods.changeCard("A1", "A1", &moved));
    QCOMPARE(moved, 0);
    QVERIFY2(periods.changeCard("A1", "Z9", &moved), qPrintable(periods.lastError()));
    // A1 had one period, so one moves, and A1's readings now answer to Z9 in the same order.
    QCOMPARE(moved, 1);
    QList<Realdata> after;
    QVERIFY(periods.readingsOfPerson("Z9", 0, kEver, &after));
    QCOMPARE(readingsText(after), readingsText(before));
    QVERIFY(periods.readingsOfPerson("A1", 0, kEver, &after));
    QVERIFY(after.isEmpty());
}

// Inside a write the caller began, deleting a person's readings is part of
// that write: rolled back with it, and on its own failure undone alone while
// the write goes on.
void tst_WearPeriods::deleteInsideAWrite_data()
{
    QTest::addColumn<bool>("deleteFails");
    QTest::addColumn<bool>("commit");

    QTest::newRow("the write rolled back") << false << false;
    QTest::newRow("the write saved") << false << true;
    QTest::newRow("the deletion fails, the rest saved") << true << true;
}

void tst_WearPeriods::deleteInsideAWrite()
{
    QFETCH(bool, deleteFails);
    QFETCH(bool, commit);
    storeReadings();
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A1", 0, 20160414120000));
    QVERIFY(periods.openPeriod(7, "B2", 20160414120000));
    QString error;
    if (deleteFails)
        QVERIFY2(EngineCase::addRefusingTrigger(conn, "before delete on Assignment", "refused", &error), qPrintable(error));
    QMap<QString, QStringList> before;
    for (const QString &table : QStringList{"Realdata", "Monthdata", "Yeardata", "Assignment"})
        before.insert(table, dumpRecord(table));

    QList<Realdata> readings;
    {
        Transaction write(conn);
        QVERIFY2(write.lockRegisters(), qPrintable(write.lastError().text()));
        // D4's new period shares the write's fate: kept on commit, gone on rollback.
        QVERIFY(periods.openPeriod(12, "D4", 0));
        int deleted = -1;
        // A failed deletion returns false yet leaves write active; only its own changes are
        // undone, so A1 still has its 4 readings before noon.
        QCOMPARE(periods.deleteReadingsOfPerson("A1", &deleted), !deleteFails);
        QVERIFY(write.isActive());
        QVERIFY(periods.readingsOfPerson("A1", 0, kEver, &readings));
        QCOMPARE(readings.size(), deleteFails ? 4 : 0);
        if (commit)
            QVERIFY2(write.commit(), qPrintable(write.lastError().text()));
        else
            write.rollback();
        QVERIFY(!write.isActive());
        QVERIFY(!Transaction::isOpenOn(conn));
        // A commit after the transaction has ended returns false.
        QVERIFY(!write.commit());
    }

    QCOMPARE(DoseInvariant::checkRecord(), QString());
    const bool readingsGone = commit && !deleteFails;
    // Readings and day totals change only when the deletion succeeded and the write was committed.
    QCOMPARE(dumpRecord("Realdata") == before.value("Realdata"), !readingsGone);
    QCOMPARE(dumpRecord("Monthdata") == before.value("Monthdata"), !readingsGone);
    QList<WearPeriod> list;
    QVERIFY(periods.periodsOfPerson("D4", &list));
    QCOMPARE(list.size(), commit ? 1 : 0);
    QVERIFY(periods.readingsOfPerson("B2", 0, kEver, &readings));
    // B2's four readings after noon survive in every row.
    QCOMPARE(readings.size(), 4);
}

void tst_WearPeriods::freeNumbersAndWearers()
{
    WearPeriods periods(conn);
    bool free = false;
    // A number is free before any period and again once its only period is closed.
    QVERIFY(periods.isFree(7, &free));
    QVERIFY(free);
    int id = 0;
    QVERIFY(periods.openPeriod(7, "A1", 20160101000000, WearPeriod::StillWorn, &id));
    QVERIFY(periods.isFree(7, &free));
    QVERIFY(!free);
    QVERIFY(periods.closePeriod(id, 20160301000000));
    QVERIFY(periods.isFree(7, &free));
    QVERIFY(free);

    // One second before the start finds nobody, the start and a time inside find A1, and the end
    // itself finds nobody, so a period includes its start and excludes its end.
    const QList<QPair<qint64, QString>> wearers = {
        {20151231235959, ""}, {20160101000000, "A1"}, {20160229230000, "A1"}, {20160301000000, ""}};
    for (const auto &wearer : wearers) {
        WearPeriod period;
        bool found = true;
        QVERIFY(periods.periodAt(7, wearer.first, &period, &found));
        QCOMPARE(found ? period.ID_card : QString(), wearer.second);
    }
}

// A failure at any statement rolls the whole deletion back.
void tst_WearPeriods::deleteThatFailsChangesNothing_data()
{
    // Each row refuses one kind of statement the deletion runs; the row name says which step it
    // hits.
    QTest::addColumn<QString>("trigger");
    QTest::newRow("deleting a reading") << "before delete on Realdata";
    QTest::newRow("lowering a day total") << "before update on Monthdata";
    QTest::newRow("lowering a month total") << "before update on Yeardata";
    QTest::newRow("dropping a spent day total") << "before delete on Monthdata";
    QTest::newRow("dropping a spent month total") << "before delete on Yeardata";
    QTest::newRow("deleting the periods") << "before delete on Assignment";
}

void tst_WearPeriods::deleteThatFailsChangesNothing()
{
    QFETCH(QString, trigger);
    storeReadings();
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A1", 0, 20160414120000));
    QVERIFY(periods.openPeriod(7, "B2", 20160414120000));
    QString error;
    QVERIFY2(EngineCase::addRefusingTrigger(conn, trigger, "refused by the test", &error), qPrintable(error));
    QMap<QString, QStringList> before;
    for (const QString &table : QStringList{"Realdata", "Monthdata", "Yeardata", "Assignment"})
        before.insert(table, dumpRecord(table));

    QVERIFY(!periods.deleteReadingsOfPerson("A1"));
    // The engine's refusal counts as Failed, not Refused, and its text reaches lastError.
    QCOMPARE(periods.lastProblem(), WearPeriods::Failed);
    QVERIFY2(periods.lastError().contains("refused by the test"), qPrintable(periods.lastError()));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(dumpRecord(it.key()), it.value());

    // No transaction is left open: the next one runs.
    QVERIFY2(EngineCase::dropRefusingTrigger(conn, trigger, &error), qPrintable(error));
    int deleted = 0;
    // With the trigger gone, the same call deletes A1's four readings, so the failed call left no
    // transaction open.
    QVERIFY(periods.deleteReadingsOfPerson("A1", &deleted));
    QCOMPARE(deleted, 4);
    QCOMPARE(DoseInvariant::checkRecord(), QString());
}

// A synchronisation storing a reply keeps SQLite's write lock between its
// statements and takes the table lock for each: the deletion waits for it
// to finish instead of failing, and both land.
void tst_WearPeriods::deleteWaitsForAStoreInProgress()
{
    storeReadings();
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A1", 0, 20160414120000));
    QVERIFY(periods.openPeriod(7, "B2", 20160414120000));
    QVERIFY(periods.openPeriod(9, "C3", 0));

    QSemaphore writing;
    bool stored = false;
    // The thread uses its own connection, as another station would, and keeps number 9 locked in
    // its transaction from the first insert to the commit.
    QScopedPointer<QThread> store(QThread::create([&] {
        {
            QSqlDatabase own = DatabaseTarget::current().addConnection(QStringLiteral("store"));
            own.open();
            Transaction storing(own);
            DoseWriter writer(db, own);
            bool ok = storing.isActive() && storing.lockDevice(9) && writer.insertReading(9, "20160415100000", 1.5);
            // The main thread waits on this semaphore, so the deletion cannot begin before the
            // store's first insert.
            writing.release();
            QThread::msleep(200); // lets the deletion start meanwhile
            ok = ok && writer.addToTotal(MonthdataTable, 9, "20160415", 1.5)
                && writer.addToTotal(YeardataTable, 9, "201604", 1.5) && storing.commit();
            stored = ok;
        }
        // The name is removed only after the block ends, so no QSqlDatabase for "store" is alive
        // when it is dropped.
        QSqlDatabase::removeDatabase(QStringLiteral("store"));
    }));
    store->start();
    writing.acquire();
    // A1's deletion must succeed even though it runs while the store holds its transaction open.
    QVERIFY2(periods.deleteReadingsOfPerson("A1"), qPrintable(periods.lastError()));
    QVERIFY(store->wait(30000));
    QVERIFY(stored);

    QCOMPARE(DoseInvariant::checkRecord(), QString());
    QList<Realdata> readings;
    QVERIFY(periods.readingsOfPerson("C3", 0, kEver, &readings));
    // The stored reading reached C3 alongside the two earlier ones; with the invariant check
    // above, this shows both writes landed whole.
    QCOMPARE(readingsText(readings), (QStringList{"9@20160414100000", "9@20160414130000", "9@20160415100000"}));
    QVERIFY(periods.readingsOfPerson("A1", 0, kEver, &readings));
    QVERIFY(readings.isEmpty());
}

void tst_WearPeriods::pagesOfReadings_data()
{
    QTest::addColumn<QList<WearPeriod>>("periodRows");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");

    // Every row is A1's. The periods go straight into Assignment, so openPeriod's checks do not
    // apply and two periods can overlap.
    auto period = [](int slaveId, qint64 from, qint64 to) {
        WearPeriod row;
        row.slaveId = slaveId;
        row.ID_card = QStringLiteral("A1");
        row.fromTime = from;
        row.toTime = to;
        return row;
    };
    const qint64 open = WearPeriod::StillWorn;
    QTest::newRow("renumbered at noon")
        << QList<WearPeriod>{period(7, 0, 20160414120000), period(12, 20160414120000, open)} << qint64(0) << kEver;
    // A window from the 10th to the end of the 14th, across three periods on three numbers.
    QTest::newRow("three periods, a window across them")
        << QList<WearPeriod>{period(12, 0, 20160414000000), period(7, 20160414000000, 20160414130000),
                             period(11, 20160414130000, open)}
        << qint64(20160410000000) << qint64(20160414235959);
    // Two numbers on one card, as two devices registered to one person
    // before wear periods left it: their readings interleave.
    QTest::newRow("overlapping periods of a legacy file")
        << QList<WearPeriod>{period(7, 0, open), period(12, 0, open)} << qint64(0) << kEver;
}

void tst_WearPeriods::pagesOfReadings()
{
    QFETCH(QList<WearPeriod>, periodRows);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    storeReadings();
    QSqlQuery insert(conn);
    for (const WearPeriod &row : periodRows) {
        QVERIFY(insert.prepare("insert into Assignment(slaveId, ID_card, fromTime, toTime) values(?, ?, ?, ?)"));
        insert.addBindValue(row.slaveId);
        insert.addBindValue(row.ID_card);
        insert.addBindValue(row.fromTime);
        // An open period is stored with a null toTime.
        insert.addBindValue(row.isOpen() ? QVariant(QVariant::LongLong) : QVariant(row.toTime));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    QStringList want;
    for (const auto &reading : kReadings) {
        for (const WearPeriod &row : periodRows) {
            const qint64 time = reading.first.second;
            // The expected list holds the readings a period holds that also fall inside the
            // window, both ends included.
            if (row.slaveId == reading.first.first && row.holds(time) && time >= from && time <= to)
                want << tag(reading.first.first, time);
        }
    }
    want = sorted(want);
    // At least four readings make every page size below give several pages.
    QVERIFY(want.size() >= 4);

    WearPeriods periods(conn);
    QList<Realdata> all;
    QVERIFY(periods.readingsOfPerson("A1", from, to, &all));
    QCOMPARE(readingsText(all), want);
    for (const int pageSize : {1, 2, 3}) {
        QStringList paged;
        // Offsets run one page past the end, so the trailing pages must come back empty, and the
        // pages joined must equal the whole list.
        for (int offset = 0; offset < want.size() + pageSize; offset += pageSize) {
            QList<Realdata> page;
            QVERIFY(periods.readingsOfPerson("A1", from, to, &page, offset, pageSize));
            QVERIFY(page.size() <= pageSize);
            paged << readingsText(page);
        }
        QCOMPARE(paged, want);
    }

    QList<Realdata> nobody;
    // readingsOfNobody takes the same offset and count: offset 1 with count 3 gives items 1 to 3
    // of the full list.
    QVERIFY(periods.readingsOfNobody(0, kEver, &nobody, 1, 3));
    QList<Realdata> everyNobody;
    QVERIFY(periods.readingsOfNobody(0, kEver, &everyNobody));
    QCOMPARE(readingsText(nobody), readingsText(everyNobody.mid(1, 3)));
}

// A file written before wear periods: after the upgrade every person's
// readings and totals are the plain rows of their number, ids included.
void tst_WearPeriods::legacyFileShowsTheSameFigures()
{
    if (isServer())
        QSKIP("about database.db files written before wear periods");
    // The test begins again in an empty directory, where LegacyFile writes kFile before a new
    // DataBase runs createTables.
    QVERIFY(startOverInNewDirectory());
    QString error;
    QVERIFY2(LegacyFile::write(kFile, &error), qPrintable(error));
    db = new DataBase;
    QVERIFY(db->createTables());
    QVERIFY(db->addConnection(kConn));
    conn = db->getConnection(kConn);
    WearPeriods periods(conn);

    struct Range { qint64 from, to; };
    // The whole record, a window, and a single instant with from equal to to.
    const QList<Range> readingRanges = {{0, kEver}, {20160101000000, 20160414235900}, {20160414100000, 20160414100000}};
    const QList<Range> dayRanges = {{0, 99999999}, {20160401, 20160431}, {20151231, 20160101}};
    const QList<Range> monthRanges = {{0, 999999}, {201512, 201612}, {201604, 201604}};
    // For each person, the readings and totals found through their card must match the plain rows
    // of their number one for one: same count, ids, times and values.
    for (const LegacyFile::Person &person : LegacyFile::people()) {
        for (const Range &range : readingRanges) {
            QList<QVariant> plain;
            QVERIFY(db->getDoseData(RealdataTable, plain, person.slaveId, QString::number(range.from),
                                    QString::number(range.to), conn));
            QList<Realdata> mine;
            QVERIFY(periods.readingsOfPerson(person.card, range.from, range.to, &mine));
            QCOMPARE(mine.size(), plain.size());
            for (int i = 0; i < mine.size(); ++i) {
                const Realdata row = plain.at(i).value<Realdata>();
                QCOMPARE(mine.at(i).id, row.id);
                QCOMPARE(mine.at(i).dataTime, row.dataTime);
                QCOMPARE(mine.at(i).probeValue, row.probeValue);
            }
        }
        for (const Range &range : dayRanges) {
            QList<QVariant> plain;
            QVERIFY(db->getDoseData(MonthdataTable, plain, person.slaveId, QString::number(range.from),
                                    QString::number(range.to), conn));
            QList<totaldata_mon> mine;
            QVERIFY(periods.dayTotalsOfPerson(person.card, range.from, range.to, &mine));
            QCOMPARE(mine.size(), plain.size());
            for (int i = 0; i < mine.size(); ++i) {
                const totaldata_mon row = plain.at(i).value<totaldata_mon>();
                QCOMPARE(mine.at(i).id, row.id);
                QCOMPARE(mine.at(i).dataTime, row.dataTime);
                QCOMPARE(mine.at(i).probeValue, row.probeValue);
            }
        }
        for (const Range &range : monthRanges) {
            QList<QVariant> plain;
            QVERIFY(db->getDoseData(YeardataTable, plain, person.slaveId, QString::number(range.from),
                                    QString::number(range.to), conn));
            QList<totaldata_year> mine;
            QVERIFY(periods.monthTotalsOfPerson(person.card, range.from, range.to, &mine));
            QCOMPARE(mine.size(), plain.size());
            for (int i = 0; i < mine.size(); ++i) {
                const totaldata_year row = plain.at(i).value<totaldata_year>();
                QCOMPARE(mine.at(i).id, row.id);
                QCOMPARE(mine.at(i).dataTime, row.dataTime);
                QCOMPARE(mine.at(i).probeValue, row.probeValue);
            }
        }
    }

    // Number 5 was never registered: its readings belong to nobody.
    QList<Realdata> nobody;
    QVERIFY(periods.readingsOfNobody(0, kEver, &nobody));
    QVERIFY(!nobody.isEmpty());
    // Every reading nobody holds belongs to number 5, and there are exactly as many as number 5
    // has.
    for (const Realdata &reading : nobody)
        QCOMPARE(reading.slaveId, 5);
    QList<QVariant> plain;
    QVERIFY(db->getDoseData(RealdataTable, plain, 5, "0", QString::number(kEver), conn));
    QCOMPARE(nobody.size(), plain.size());
}

void tst_WearPeriods::closedConnectionFails()
{
    WearPeriods periods(conn);
    QVERIFY(periods.openPeriod(7, "A1", 0));
    conn.close();

    // Each output starts with a value a failing call must leave alone: one element in each list, a
    // marked card, flag true and count 42.
    QList<WearPeriod> list{WearPeriod()};
    QList<Realdata> readings{Realdata()};
    QList<totaldata_mon> days{totaldata_mon()};
    QList<totaldata_year> months{totaldata_year()};
    WearPeriod period;
    period.ID_card = QStringLiteral("untouched");
    bool flag = true;
    int count = 42;
    const QList<QPair<const char *, std::function<bool()>>> operations = {
        {"openPeriod", [&] { return periods.openPeriod(8, "B2", 0); }},
        {"closePeriod", [&] { return periods.closePeriod(1, 20160101000000); }},
        {"closePeriodsOfPerson", [&] { return periods.closePeriodsOfPerson("A1", 20160101000000); }},
        {"periodsOfPerson", [&] { return periods.periodsOfPerson("A1", &list); }},
        {"periodsOfNumber", [&] { return periods.periodsOfNumber(7, &list); }},
        {"periodAt", [&] { return periods.periodAt(7, 20160101000000, &period, &flag); }},
        {"isFree", [&] { return periods.isFree(7, &flag); }},
        {"readingsOfPerson", [&] { return periods.readingsOfPerson("A1", 0, kEver, &readings); }},
        {"countReadingsOfPerson", [&] { return periods.countReadingsOfPerson("A1", 0, kEver, &count); }},
        {"dayTotalsOfPerson", [&] { return periods.dayTotalsOfPerson("A1", 0, 99999999, &days); }},
        {"monthTotalsOfPerson", [&] { return periods.monthTotalsOfPerson("A1", 0, 999999, &months); }},
        {"readingsOfNobody", [&] { return periods.readingsOfNobody(0, kEver, &readings); }},
        {"deleteReadingsOfPerson", [&] { return periods.deleteReadingsOfPerson("A1", &count); }},
        {"moveStart", [&] { return periods.moveStart(1, 0); }},
        {"changeCard", [&] { return periods.changeCard("A1", "B2", &count); }},
    };
    for (const auto &operation : operations) {
        // Each operation must fail with lastProblem Failed and a non-empty message.
        QVERIFY2(!operation.second(), operation.first);
        QCOMPARE(periods.lastProblem(), WearPeriods::Failed);
        QVERIFY(!periods.lastError().isEmpty());
    }
    QCOMPARE(list.size(), 1);
    QCOMPARE(readings.size(), 1);
    QCOMPARE(days.size(), 1);
    QCOMPARE(months.size(), 1);
    QCOMPARE(period.ID_card, QStringLiteral("untouched"));
    QVERIFY(flag);
    QCOMPARE(count, 42);
    // A Transaction on the closed connection does not start and reports an error.
    Transaction write(conn);
    QVERIFY(!write.isActive());
    QVERIFY(write.lastError().isValid());
}

// Two stations (here two connections) changing the registers: the second
// change begins only once the first has ended, so that what it reads (is
// number 7 worn?) is what the first left.
void tst_WearPeriods::registerChangesOneAtATime()
{
    WearPeriods first(conn);
    Transaction firstWrite(conn);
    // The first station holds the register lock for the whole of its write.
    QVERIFY2(firstWrite.lockRegisters(), qPrintable(firstWrite.lastError().text()));
    QAtomicInt firstEnded;
    bool secondSawTheFirst = false;
    bool secondFree = true;
    QScopedPointer<QThread> second(QThread::create([&] {
        {
            QSqlDatabase own = DatabaseTarget::current().addConnection(QStringLiteral("second"));
            if (own.open()) {
                WearPeriods periods(own);
                Transaction write(own);
                // lockRegisters here waits until the first write ends. firstEnded is stored with
                // release before the commit and loaded with acquire here, so it tells whether that
                // write had ended.
                if (write.lockRegisters()) {
                    secondSawTheFirst = firstEnded.loadAcquire() == 1;
                    // Read after the lock, isFree must see A1's committed open period on 7.
                    periods.isFree(7, &secondFree);
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("second"));
    }));
    second->start();
    QThread::msleep(300); // the second change is waiting meanwhile
    QVERIFY(first.openPeriod(7, "A1", 0));
    firstEnded.storeRelease(1);
    QVERIFY2(firstWrite.commit(), qPrintable(firstWrite.lastError().text()));
    QVERIFY(second->wait(30000));
    // If the open or the lock failed in the thread, secondSawTheFirst stays false and the test
    // fails.
    QVERIFY(secondSawTheFirst);
    QVERIFY(!secondFree);
}

QTEST_GUILESS_MAIN(tst_WearPeriods)
#include "tst_wearperiods.moc"
