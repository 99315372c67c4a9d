#include "app/alertmonitor.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/doselevelrecord.h"
#include "storage/wearperiods.h"
#include "support/enginetest.h"

#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

class tst_AlertMonitor : public EngineTest
{
    Q_OBJECT

private slots:
    void backgroundEvaluationUsesTheRecordsLevels_data();
    void backgroundEvaluationUsesTheRecordsLevels();

private:
    void initRecord() override;
    void cleanupRecord() override;

    std::unique_ptr<DataBase> db;
    QSqlDatabase conn;
};

void tst_AlertMonitor::initRecord()
{
    db.reset(new DataBase);
    QVERIFY(db->createTables());
    conn = QSqlDatabase::database();
}

void tst_AlertMonitor::cleanupRecord()
{
    conn = QSqlDatabase();
    db.reset();
}

void tst_AlertMonitor::backgroundEvaluationUsesTheRecordsLevels_data()
{
    QTest::addColumn<bool>("levelsReadable");
    QTest::newRow("levels read") << true;
    QTest::newRow("levels unreadable") << false;
}

// The record's hour level is 200 uSv and a person has an hour of 150 uSv.
// The evaluation at start-up judges by the record's level, never by the
// default (100 uSv) or what an earlier read left: levels it cannot read fail
// it, said by lastError(), and no alert is raised on a level the record does
// not hold (alerts are never deleted).
void tst_AlertMonitor::backgroundEvaluationUsesTheRecordsLevels()
{
    QFETCH(bool, levelsReadable);

    StaffRecord staff;
    staff.ID_card = QStringLiteral("P1");
    staff.name = QStringLiteral("Person P1");
    staff.ptype = 1;
    QVERIFY(db->insertStaff(staff, conn));
    WearPeriods periods(conn);
    QVERIFY2(periods.openPeriod(7, staff.ID_card, 0), qPrintable(periods.lastError()));
    Realdata reading;
    reading.slaveId = 7;
    reading.dataTime = QStringLiteral("20260310100000");
    reading.probeValue = 150;
    QVERIFY(db->insertRealdata(reading, conn));

    DoseLevels levels;
    levels.hourReading = 200;
    DoseLevelRecord record(conn);
    QVERIFY2(record.save(levels), qPrintable(record.lastError()));
    if (!levelsReadable)
        QVERIFY(QSqlQuery(conn).exec(QStringLiteral("alter table DoseLevel rename to DoseLevelAside")));

    QSettings settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    AlertMonitor monitor(nullptr, db.get(), &settings);
    QSignalSpy finished(&monitor, &AlertMonitor::backgroundEvaluationFinished);
    monitor.evaluateEverybodyInBackground();
    QVERIFY(finished.wait(60000));

    QList<DoseAlert> alerts;
    QVERIFY(DoseAlerts(conn).allAlerts(&alerts));
    QCOMPARE(alerts.size(), 0);
    QCOMPARE(finished.first().first().toBool(), levelsReadable);
    if (!levelsReadable)
        QVERIFY2(monitor.lastError().contains(QStringLiteral("dose levels")), qPrintable(monitor.lastError()));
}

QTEST_MAIN(tst_AlertMonitor)
#include "tst_alertmonitor.moc"
