#include "core/logger.h"
#include "devicelink/datadeal.h"
#include "devicelink/mydeal_thread.h"
#include "devicelink/readerprotocol.h"
#include "devicelink/serialport.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/readerclears.h"
#include "storage/doselevelrecord.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"
#include "support/doseinvariant.h"
#include "support/enginecase.h"
#include "support/enginetest.h"
#include "support/logfile.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using ReaderProtocol::ReaderRecord;
Q_DECLARE_METATYPE(ReaderRecord)

namespace {

// The text record of a data reply from a device with the given records.
QString textRecord(quint16 deviceId, const QVector<ReaderRecord> &records)
{
    return ReaderProtocol::toHexText(ReaderProtocol::dataReply(deviceId, records));
}

// Every store below runs on database.db and on a server (EngineTest); the
// faults a store must survive are made the same way on both: a table the
// store writes taken away (renamed) while the reply comes in.
bool renameTable(QSqlDatabase connection, const QString &from, const QString &to)
{
    QSqlQuery query(connection);
    if (query.exec(QStringLiteral("alter table %1 rename to %2").arg(from, to)))
        return true;
    qWarning() << "cannot rename" << from << ":" << query.lastError().text();
    return false;
}

} // namespace

class tst_DataDeal : public EngineTest
{
    Q_OBJECT

private slots:
    void storesReadingsAndTotals_data();
    void storesReadingsAndTotals();
    void repeatedReplyChangesNothing();
    void partlyStoredReplyAddsOnlyNewReadings();
    void readingsSharingAnHour_data();
    void readingsSharingAnHour();
    void skippedAndUnreadable_data();
    void skippedAndUnreadable();
    void malformedRecordStoresNothing();
    void totalsEqualSumsOverRandomReplies();
    void failurePartWayLeavesNothingStored();
    void threadLogsItsStartAndForwardsReplies();
    void storeRunsBesideTheEventLoop();
    void closingWaitsForTheStoreInProgress();
    void syncFromReaderToDatabase();
    void storeNamesTheWearers_data();
    void storeNamesTheWearers();
    void storeRaisesAlertsOfTheWearers();
    void repeatedReplyRaisesNothingNew();
    void stationsJudgeByTheRecordsLevels();
    void failedAlertEvaluationFailsTheStore();
    void lostServerSessionIsMadeAgain();
    void readingsAfterAClear_data();
    void readingsAfterAClear();
    void clearHandedWithAReplyIsWrittenFirst_data();
    void clearHandedWithAReplyIsWrittenFirst();
    void clearWhoseAuditRowIsRefusedIsNotRecorded();
    void replyWithAClearStoredAgainAddsNothing();
    void levelsSeededFromTheSettingsAsMade();
    void storeWaitsForTheProgramsOwnWrite();
    void registerWriteGoesOnDuringAStore();
    void lockHeldTooLongNamesItsHolder_data();
    void lockHeldTooLongNamesItsHolder();

private:
    void initRecord() override;
    void cleanupRecord() override;
    void addWearer(const QString &card, int ptype, int slaveId, qint64 from, qint64 to = WearPeriod::StillWorn);
    QStringList alertRows();
    QList<QVariant> rows(int table, int slaveId, const QString &from, const QString &to);
    double value(int table, int slaveId, const QString &key);
    int count(const QString &table) { return db->getCount(table, conn); }

    DataBase *db = nullptr;
    SettingsAdpater *settings = nullptr;
    datadeal *deal = nullptr;
    QSqlDatabase conn;
};

void tst_DataDeal::initRecord()
{
    db = new DataBase;
    QVERIFY2(db->createTables(), qPrintable(db->lastError()));
    settings = new SettingsAdpater("qtdmnl.ini", QSettings::IniFormat);
    deal = new datadeal(db, settings);
    db->addConnection("check");
    conn = db->getConnection("check");
}

void tst_DataDeal::cleanupRecord()
{
    db->closeConnection("check");
    conn = QSqlDatabase();
    delete deal;
    delete settings;
    delete db;
}

QList<QVariant> tst_DataDeal::rows(int table, int slaveId, const QString &from, const QString &to)
{
    QList<QVariant> out;
    db->getDoseData(table, out, slaveId, from, to, conn);
    return out;
}

double tst_DataDeal::value(int table, int slaveId, const QString &key)
{
    const QList<QVariant> found = rows(table, slaveId, key, key);
    if (found.size() != 1)
        return -1;
    if (table == MonthdataTable)
        return found.first().value<totaldata_mon>().probeValue;
    if (table == YeardataTable)
        return found.first().value<totaldata_year>().probeValue;
    return found.first().value<Realdata>().probeValue;
}

void tst_DataDeal::storesReadingsAndTotals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("readings");
    QTest::addColumn<double>("day14");
    QTest::addColumn<double>("april");

    QTest::newRow("one reading") << textRecord(3, {readerRecord(2016, 4, 14, 0, 100)}) << 1 << 1.0 << 1.0;
    QTest::newRow("two hours of one day")
        << textRecord(3, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 5, 25)}) << 2 << 1.25 << 1.25;
    QTest::newRow("same hour twice is two readings")
        << textRecord(3, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 0, 100)}) << 2 << 2.0 << 2.0;
    QTest::newRow("largest value")
        << textRecord(3, {readerRecord(2016, 4, 14, 23, 0xFFFF)}) << 1 << 655.35 << 655.35;
    QTest::newRow("two days, one month")
        << textRecord(3, {readerRecord(2016, 4, 14, 23, 10), readerRecord(2016, 4, 15, 0, 20)}) << 2 << 0.1 << 0.3;
    // The store writes a hundred rows to a statement.
    const QDateTime april14(QDate(2016, 4, 14), QTime(0, 0), Qt::UTC);
    QTest::newRow("a hundred readings") << textRecord(3, hourlyReaderRecords(april14, 100, 100)) << 100 << 24.0 << 100.0;
    QTest::newRow("two hundred and one readings")
        << textRecord(3, hourlyReaderRecords(april14, 201, 100)) << 201 << 24.0 << 201.0;
    QTest::newRow("invalid time skipped")
        << textRecord(3, {readerRecord(2016, 13, 14, 0, 100), readerRecord(2016, 4, 14, 24, 100), readerRecord(2016, 4, 14, 1, 50),
                          readerRecord(2016, 4, 14, 2, 50)})
        << 2 << 1.0 << 1.0;
}

void tst_DataDeal::storesReadingsAndTotals()
{
    QFETCH(QString, text);
    QFETCH(int, readings);
    QFETCH(double, day14);
    QFETCH(double, april);

    QSignalSpy stored(deal, &datadeal::dataStored);
    deal->receiveData(ReplyToStore{1, QString(), -1, text});
    QCOMPARE(stored.size(), 1);
    QVERIFY(stored.first().first().value<StoreResult>().stored());

    QCOMPARE(count("Realdata"), readings);
    QCOMPARE(value(MonthdataTable, 3, "20160414"), day14);
    QCOMPARE(value(YeardataTable, 3, "201604"), april);
    const QList<QVariant> first = rows(RealdataTable, 3, "20160414000000", "20160414235900");
    QVERIFY(!first.isEmpty());
    QVERIFY(first.first().value<Realdata>().dataTime.endsWith("0000"));
    QCOMPARE(first.first().value<Realdata>().slaveId, 3);
}

void tst_DataDeal::repeatedReplyChangesNothing()
{
    const QString text = textRecord(1, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 15, 3, 7)});
    QVERIFY(deal->store(text).stored());
    QVERIFY(deal->store(text).stored());
    QCOMPARE(count("Realdata"), 2);
    QCOMPARE(count("Monthdata"), 2);
    QCOMPARE(count("Yeardata"), 1);
    QCOMPARE(value(YeardataTable, 1, "201604"), 1.07);
}

void tst_DataDeal::partlyStoredReplyAddsOnlyNewReadings()
{
    QVERIFY(deal->store(textRecord(1, {readerRecord(2016, 4, 14, 0, 100)})).stored());
    QVERIFY(deal->store(textRecord(1, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 1, 30)})).stored());
    QCOMPARE(count("Realdata"), 2);
    QCOMPARE(value(MonthdataTable, 1, "20160414"), 1.3);
    QCOMPARE(value(YeardataTable, 1, "201604"), 1.3);

    // Another device's readings at the same hours are its own.
    QVERIFY(deal->store(textRecord(2, {readerRecord(2016, 4, 14, 0, 100)})).stored());
    QCOMPARE(count("Realdata"), 3);
    QCOMPARE(value(MonthdataTable, 2, "20160414"), 1.0);
}

void tst_DataDeal::readingsSharingAnHour_data()
{
    using Replies = QList<QVector<ReaderRecord>>;
    QTest::addColumn<Replies>("earlier");
    QTest::addColumn<QVector<ReaderRecord>>("reply");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("present");
    QTest::addColumn<double>("day");

    const ReaderRecord at1 = readerRecord(2016, 10, 30, 1, 100);
    const ReaderRecord at2 = readerRecord(2016, 10, 30, 2, 40);
    const ReaderRecord at2again = readerRecord(2016, 10, 30, 2, 60);
    // The hour from 02:00 repeated when daylight saving ended.
    QTest::newRow("hour repeated in one reply") << Replies{} << QVector<ReaderRecord>{at1, at2, at2again} << 3 << 0 << 2.0;
    QTest::newRow("same reply again adds nothing")
        << Replies{{at1, at2, at2again}} << QVector<ReaderRecord>{at1, at2, at2again} << 0 << 3 << 2.0;
    QTest::newRow("reply grown by a repeat adds it")
        << Replies{{at1, at2}} << QVector<ReaderRecord>{at1, at2, at2again} << 1 << 2 << 2.0;
    QTest::newRow("fewer repeats than stored adds nothing")
        << Replies{{at2, at2again}} << QVector<ReaderRecord>{at2} << 0 << 1 << 1.0;
    // A reader whose clock was set back a whole day re-records every hour of it.
    QVector<ReaderRecord> twice;
    for (int round = 0; round < 2; ++round) {
        for (int hour = 0; hour < 24; ++hour)
            twice.append(readerRecord(2016, 11, 2, hour, quint16(10 + round)));
    }
    QTest::newRow("clock set back a day") << Replies{} << twice << 48 << 0 << 0.0;
}

// The k-th reading of an hour in a reply is new when fewer than k readings
// of that hour are stored: none is lost, none is stored twice.
void tst_DataDeal::readingsSharingAnHour()
{
    using Replies = QList<QVector<ReaderRecord>>;
    QFETCH(Replies, earlier);
    QFETCH(QVector<ReaderRecord>, reply);
    QFETCH(int, added);
    QFETCH(int, present);
    QFETCH(double, day);

    for (const QVector<ReaderRecord> &records : earlier)
        QVERIFY(deal->store(textRecord(5, records)).stored());
    const int before = count("Realdata");
    const StoreResult result = deal->store(textRecord(5, reply));
    QVERIFY(result.stored());
    QCOMPARE(result.added, added);
    QCOMPARE(result.present, present);
    QCOMPARE(result.skipped(), 0);
    QCOMPARE(count("Realdata"), before + added);
    if (day > 0)
        QCOMPARE(value(MonthdataTable, 5, "20161030"), day);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_DataDeal::skippedAndUnreadable_data()
{
    QTest::addColumn<QVector<ReaderRecord>>("reply");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("invalidTime");
    QTest::addColumn<int>("futureTime");
    QTest::addColumn<QString>("latest"); // the latest of the readings in the future

    const ReaderRecord good = readerRecord(2026, 12, 13, 9, 100);
    const ReaderRecord good2 = readerRecord(2026, 12, 13, 10, 100);
    const ReaderRecord bad = readerRecord(2026, 2, 30, 9, 100);
    const int none = int(SyncFailure::None);
    QTest::newRow("half invalid: the rest is stored")
        << QVector<ReaderRecord>{good, bad} << none << 1 << 1 << 0 << QString();
    QTest::newRow("more than half invalid: unreadable")
        << QVector<ReaderRecord>{good, bad, readerRecord(2026, 13, 1, 0, 1)} << int(SyncFailure::Unreadable) << 0 << 2
        << 0 << QString();
    QTest::newRow("within a day after the clock")
        << QVector<ReaderRecord>{readerRecord(2026, 12, 14, 11, 5)} << none << 1 << 0 << 0 << QString();
    QTest::newRow("more than a day after the clock")
        << QVector<ReaderRecord>{good, readerRecord(2098, 1, 1, 0, 5), readerRecord(2026, 12, 14, 13, 5)} << none << 1
        << 0 << 2 << "20980101000000";
    QTest::newRow("future and invalid together")
        << QVector<ReaderRecord>{good, good2, bad, readerRecord(2027, 1, 1, 0, 5)} << none << 2 << 1 << 1
        << "20270101000000";
}

void tst_DataDeal::skippedAndUnreadable()
{
    QFETCH(QVector<ReaderRecord>, reply);
    QFETCH(int, failure);
    QFETCH(int, added);
    QFETCH(int, invalidTime);
    QFETCH(int, futureTime);
    QFETCH(QString, latest);

    const QDateTime now(QDate(2026, 12, 13), QTime(12, 30));
    const StoreResult result = deal->store(textRecord(8, reply), now);
    QCOMPARE(int(result.failure), failure);
    QCOMPARE(result.readings, reply.size());
    QCOMPARE(result.added, added);
    QCOMPARE(result.invalidTime, invalidTime);
    QCOMPARE(result.futureTime, futureTime);
    if (result.stored())
        QCOMPARE(result.latestTime, latest);
    if (result.stored())
        QCOMPARE(result.added + result.present + result.skipped(), reply.size());
    QCOMPARE(count("Realdata"), added);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_DataDeal::malformedRecordStoresNothing()
{
    const QString good = textRecord(1, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 1, 100)});
    for (const QString &bad : {good.left(good.size() - 1), good + "00", QString(good).replace(9, 1, "x"),
                               QStringLiteral("0100"), QString()}) {
        QSignalSpy stored(deal, &datadeal::dataStored);
        deal->receiveData(ReplyToStore{1, QString(), -1, bad});
        QCOMPARE(stored.size(), 1);
        QVERIFY(!stored.first().first().value<StoreResult>().stored());
    }
    QCOMPARE(count("Realdata"), 0);
    QCOMPARE(count("Monthdata"), 0);
}

void tst_DataDeal::totalsEqualSumsOverRandomReplies()
{
    QRandomGenerator random(20161213);
    const QDateTime start(QDate(2016, 1, 30), QTime(0, 0));
    for (int reply = 0; reply < 60; ++reply) {
        const quint16 device = quint16(random.bounded(3));
        QVector<ReaderRecord> records;
        const int n = random.bounded(40);
        for (int i = 0; i < n; ++i) {
            // Overlapping hours across replies and repeats within a reply.
            const QDateTime at = start.addSecs(3600LL * random.bounded(24 * 70));
            records.append(ReaderRecord::at(at, quint16(random.bounded(65536))));
        }
        QVERIFY(deal->store(textRecord(device, records)).stored());
    }
    QVERIFY(count("Realdata") > 500);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_DataDeal::failurePartWayLeavesNothingStored()
{
    QVERIFY(deal->store(textRecord(4, {readerRecord(2016, 4, 14, 0, 100)})).stored());

    // The day totals cannot be written: the reply fails after its readings
    // and its month totals were written.
    QVERIFY(renameTable(conn, "Monthdata", "MonthdataAway"));

    const QString text = textRecord(4, {readerRecord(2016, 4, 14, 1, 50), readerRecord(2016, 4, 15, 0, 70),
                                        readerRecord(2016, 5, 1, 0, 20)});
    QSignalSpy stored(deal, &datadeal::dataStored);
    deal->receiveData(ReplyToStore{1, QString(), -1, text});
    const StoreResult failed = stored.first().first().value<StoreResult>();
    QCOMPARE(failed.failure, SyncFailure::DatabaseError);
    QVERIFY2(failed.detail.contains("Monthdata", Qt::CaseInsensitive), qPrintable(failed.detail));
    QCOMPARE(failed.added, 0);
    QVERIFY(renameTable(conn, "MonthdataAway", "Monthdata"));
    QCOMPARE(count("Realdata"), 1);
    QCOMPARE(value(MonthdataTable, 4, "20160414"), 1.0);
    QCOMPARE(value(YeardataTable, 4, "201604"), 1.0);
    QCOMPARE(count("Yeardata"), 1);

    // Once the fault is gone the same reply is stored whole.
    QVERIFY(deal->store(text).stored());
    QCOMPARE(count("Realdata"), 4);
    QCOMPARE(value(YeardataTable, 4, "201604"), 2.2);
    QCOMPARE(value(YeardataTable, 4, "201605"), 0.2);
}

void tst_DataDeal::threadLogsItsStartAndForwardsReplies()
{
    QStringList lines;
    struct Sink : Logging::Destination {
        QStringList *lines;
        void write(const QString &line, Logging::Level) override { lines->append(line); }
    };
    auto *sink = new Sink;
    sink->lines = &lines;
    Logging::Logger::instance().setLoggingLevel(Logging::TraceLevel);
    Logging::Logger::instance().addDestination(Logging::DestinationPtr(sink));
    {
        mydeal_thread worker(nullptr, db, settings);
        QTRY_COMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression("^ INFO \\S+ mydeal_thread CUR ID = 0x[0-9a-f]+$").match(lines.first()).hasMatch(),
                 qPrintable(lines.first()));
        QVERIFY(worker.isRunning());

        QSignalSpy stored(&worker, &mydeal_thread::MY_dataStored);
        worker.MY_receiveData(ReplyToStore{41, QString(), 6, textRecord(6, {readerRecord(2016, 4, 14, 0, 100)})});
        QVERIFY(stored.wait(10000));
        const StoreResult result = stored.first().first().value<StoreResult>();
        QVERIFY(result.stored());
        QCOMPARE(result.ticket, quint64(41));
        QCOMPARE(count("Realdata"), 1);
    }
    Logging::Logger::instance().removeAllDestinations();
}

namespace {

// A full reader memory: 65,535 hourly readings.
ReplyToStore fullMemory(quint16 deviceId, quint64 ticket)
{
    const QDateTime first(QDate(2012, 1, 1), QTime(0, 0), Qt::UTC);
    return ReplyToStore{ticket, QString(), deviceId,
                        textRecord(deviceId, hourlyReaderRecords(first, ReaderProtocol::MaxRecordCount, 17))};
}

} // namespace

// The window's events go on while a large reply is stored.
void tst_DataDeal::storeRunsBesideTheEventLoop()
{
    mydeal_thread worker(nullptr, db, settings);
    QSignalSpy stored(&worker, &mydeal_thread::MY_dataStored);
    QList<QString> order;
    connect(&worker, &mydeal_thread::MY_dataStored, this, [&order] { order << "stored"; });
    worker.MY_receiveData(fullMemory(9, 1));
    worker.MY_receiveData(fullMemory(10, 2));
    QTimer::singleShot(0, this, [&order] { order << "event"; });
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 2, 60000);
    QCOMPARE(order.first(), QStringLiteral("event"));
    // Two replies in flight: each answer names its own.
    QCOMPARE(stored.at(0).first().value<StoreResult>().ticket, quint64(1));
    QCOMPARE(stored.at(1).first().value<StoreResult>().ticket, quint64(2));
    QCOMPARE(stored.at(1).first().value<StoreResult>().added, int(ReaderProtocol::MaxRecordCount));
    QCOMPARE(count("Realdata"), 2 * int(ReaderProtocol::MaxRecordCount));
}

// Closing while a reply is stored waits for it: never half a reply.
void tst_DataDeal::closingWaitsForTheStoreInProgress()
{
    if (isServer())
        QSKIP("watches database.db's rollback journal");
    {
        mydeal_thread worker(nullptr, db, settings);
        worker.MY_receiveData(fullMemory(9, 1));
        // The rollback journal appears with the store's first write.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists("database.db-journal"), 20000);
    }
    QCOMPARE(count("Realdata"), int(ReaderProtocol::MaxRecordCount));
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The device link as the main window wires it: a reader on a pseudo-terminal,
// the serial port manager, the worker, database.db.
void tst_DataDeal::syncFromReaderToDatabase()
{
    const QDateTime start(QDate(2016, 4, 13), QTime(20, 0));
    PseudoTerminal reader(21, hourlyReaderRecords(start, 30, 25));
    SerialPort::setPortLister([&reader] {
        return QList<SystemPortInfo>{{reader.slavePath(), reader.slavePath(), QString(), QString()}};
    });
    SerialPort serial(nullptr, settings, db);
    mydeal_thread worker(nullptr, db, settings);
    connect(&serial, &SerialPort::MySave_data, &worker, &mydeal_thread::MY_receiveData);
    connect(&worker, &mydeal_thread::MY_dataStored, &serial, &SerialPort::replyStored);
    QSignalSpy results(&serial, &SerialPort::data_Result);

    serial.dealsyndata(SyncReply, -1, -1);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.first(), (QList<QVariant>{0, reader.slavePath(), 21, true}));
    QCOMPARE(count("Realdata"), 30);
    QCOMPARE(value(MonthdataTable, 21, "20160413"), 1.0);  // 20:00 to 23:00
    QCOMPARE(value(MonthdataTable, 21, "20160414"), 6.0);  // 24 hours
    QCOMPARE(value(MonthdataTable, 21, "20160415"), 0.5);  // 00:00 and 01:00
    QCOMPARE(value(YeardataTable, 21, "201604"), 7.5);

    // A store that fails is reported as a failed synchronisation.
    QVERIFY(renameTable(conn, "Realdata", "RealdataAway"));
    reader.model().appendRecord(ReaderRecord::at(start.addDays(5), 40));
    serial.dealsyndata(SyncReply, -1, -1);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.at(1), (QList<QVariant>{0, reader.slavePath(), 21, false}));
    QVERIFY(renameTable(conn, "RealdataAway", "Realdata"));
    QCOMPARE(count("Realdata"), 30);
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

void tst_DataDeal::addWearer(const QString &card, int ptype, int slaveId, qint64 from, qint64 to)
{
    StaffRecord staff;
    staff.ID_card = card;
    staff.name = card;
    staff.ptype = ptype;
    QVERIFY(db->insertStaff(staff, conn));
    WearPeriods periods(conn);
    QVERIFY2(periods.openPeriod(slaveId, card, from, to), qPrintable(periods.lastError()));
}

namespace {

// "card kind period value" of each alert, sorted.
QStringList alertTexts(const QList<DoseAlert> &alerts)
{
    QStringList out;
    for (const DoseAlert &alert : alerts)
        out << QStringLiteral("%1 %2 %3 %4").arg(alert.ID_card, alert.kind, alert.period).arg(alert.value);
    out.sort();
    return out;
}

} // namespace

// Every alert row, read back.
QStringList tst_DataDeal::alertRows()
{
    QList<DoseAlert> alerts;
    DoseAlerts reader(conn);
    if (!reader.allAlerts(&alerts))
        return {reader.lastError()};
    return alertTexts(alerts);
}

void tst_DataDeal::storeNamesTheWearers_data()
{
    QTest::addColumn<QStringList>("periods"); // card:from-to of number 7 (to 0: still worn)
    QTest::addColumn<QStringList>("wearers"); // card|name|readings, as the store tells them
    QTest::addColumn<int>("nobody");

    // The reply holds 2016-04-14 10:00, 11:00 and 2016-04-15 10:00.
    QTest::newRow("worn by nobody") << QStringList() << QStringList() << 3;
    QTest::newRow("one wearer") << QStringList{"A1:0-0"} << QStringList{"A1|Ann Lee|3"} << 0;
    QTest::newRow("handed over")
        << QStringList{"A1:0-20160415000000", "B2:20160415000000-0"} << QStringList{"A1|Ann Lee|2", "B2|Bo Chen|1"}
        << 0;
    QTest::newRow("returned, then issued the next day")
        << QStringList{"A1:0-20160414110000", "B2:20160415000000-0"} << QStringList{"A1|Ann Lee|1", "B2|Bo Chen|1"}
        << 1;
    QTest::newRow("worn twice by one person")
        << QStringList{"A1:0-20160414110000", "B2:20160414110000-20160415000000", "A1:20160415000000-0"}
        << QStringList{"A1|Ann Lee|2", "B2|Bo Chen|1"} << 0;
    // Deleted keeping the history: the card without a name.
    QTest::newRow("a wearer no longer registered") << QStringList{"C3:0-0"} << QStringList{"C3||3"} << 0;
}

// The store says who wore the number when the readings it stored were
// taken, read in its own transaction; readings already stored are nobody's
// news.
void tst_DataDeal::storeNamesTheWearers()
{
    QFETCH(QStringList, periods);
    QFETCH(QStringList, wearers);
    QFETCH(int, nobody);

    for (const auto &person : {qMakePair(QStringLiteral("A1"), QStringLiteral("Ann Lee")),
                               qMakePair(QStringLiteral("B2"), QStringLiteral("Bo Chen"))}) {
        StaffRecord staff;
        staff.ID_card = person.first;
        staff.name = person.second;
        QVERIFY(db->insertStaff(staff, conn));
    }
    WearPeriods wear(conn);
    for (const QString &period : qAsConst(periods)) {
        const qint64 to = period.section(u'-', 1).toLongLong();
        QVERIFY2(wear.openPeriod(7, period.section(u':', 0, 0), period.section(u':', 1).section(u'-', 0, 0).toLongLong(),
                                 to == 0 ? WearPeriod::StillWorn : to),
                 qPrintable(wear.lastError()));
    }

    const QString text = textRecord(7, {readerRecord(2016, 4, 14, 10, 100), readerRecord(2016, 4, 14, 11, 100),
                                        readerRecord(2016, 4, 15, 10, 100)});
    StoreResult result = deal->store(text);
    QVERIFY(result.stored());
    QCOMPARE(result.added, 3);
    QStringList told;
    for (const StoreWearer &wearer : qAsConst(result.wearers))
        told << QStringLiteral("%1|%2|%3").arg(wearer.card, wearer.name).arg(wearer.readings);
    QCOMPARE(told, wearers);
    QCOMPARE(result.wornByNobody, nobody);

    result = deal->store(text);
    QCOMPARE(result.added, 0);
    QVERIFY(result.wearers.isEmpty());
    QCOMPARE(result.wornByNobody, 0);
}

// The persons who wore the number when the new readings were taken are
// evaluated, each with their own readings; nobody else is.
void tst_DataDeal::storeRaisesAlertsOfTheWearers()
{
    ScopedLogFile log;
    // C3's record is high, but no reading of this reply is theirs.
    deal->setEvaluatesAlerts(false);
    QVERIFY(deal->store(textRecord(8, {readerRecord(2016, 4, 14, 10, 20000)})).stored());
    deal->setEvaluatesAlerts(true);
    addWearer("C3", 1, 8, 0);
    // Number 7 changed hands on 2016-04-15: A1 (other staff), then B2 (professional).
    addWearer("A1", 1, 7, 0, 20160415000000);
    addWearer("B2", 0, 7, 20160415000000);

    const StoreResult result = deal->store(textRecord(7, {readerRecord(2016, 4, 14, 10, 6000),
                                                          readerRecord(2016, 4, 14, 11, 5000),
                                                          readerRecord(2016, 4, 15, 10, 10000)}));
    QVERIFY(result.stored());
    QCOMPARE(result.added, 3);
    QCOMPARE(alertTexts(result.alerts), (QStringList{"A1 month 201604 110", "B2 hour 2016041510 100"}));
    QCOMPARE(alertRows(), (QStringList{"A1 month 201604 110", "B2 hour 2016041510 100"}));
    QCOMPARE(log.messages("WARN").filter("raised").size(), 2);
}

// A reply stored again adds nothing and raises nothing; one that grew
// updates the open alert in place. The levels come from qtdmnl.ini, which
// seeds the record's before the first store.
void tst_DataDeal::repeatedReplyRaisesNothingNew()
{
    QVERIFY(writeTextFile("qtdmnl.ini", "[doseLevels]\nhourReading=50\n"));
    SettingsAdpater lowered("qtdmnl.ini", QSettings::IniFormat);
    datadeal store(db, &lowered);
    addWearer("P1", 1, 3, 0);

    const QVector<ReaderRecord> records = {readerRecord(2016, 4, 14, 10, 5000), readerRecord(2016, 4, 14, 11, 4000),
                                           readerRecord(2016, 4, 20, 8, 2000)};
    StoreResult result = store.store(textRecord(3, records));
    QCOMPARE(alertTexts(result.alerts), (QStringList{"P1 hour 2016041410 50", "P1 month 201604 110"}));
    result = store.store(textRecord(3, records));
    QVERIFY(result.stored());
    QCOMPARE(result.added, 0);
    QVERIFY(result.alerts.isEmpty());
    result = store.store(textRecord(3, QVector<ReaderRecord>(records) << readerRecord(2016, 4, 21, 8, 1000)));
    QCOMPARE(result.added, 1);
    QVERIFY(result.alerts.isEmpty());
    QCOMPARE(alertRows(), (QStringList{"P1 hour 2016041410 50", "P1 month 201604 120"}));
    store.releaseConnection();
}

// Two stations of one record, each with its own connection and its own
// qtdmnl.ini, judge by the record's levels: the first seeds them from its
// file, the second's file is ignored, and a level one of them saves is what
// the other's next store uses.
void tst_DataDeal::stationsJudgeByTheRecordsLevels()
{
    QVERIFY(writeTextFile("one.ini", "[doseLevels]\nhourReading=50\n"));
    QVERIFY(writeTextFile("two.ini", "[doseLevels]\nhourReading=200\n"));
    SettingsAdpater settingsOne("one.ini", QSettings::IniFormat);
    SettingsAdpater settingsTwo("two.ini", QSettings::IniFormat);
    datadeal one(db, &settingsOne);
    datadeal two(db, &settingsTwo);
    addWearer("P1", 1, 3, 0);
    addWearer("P2", 1, 4, 0);

    StoreResult result = one.store(textRecord(3, {readerRecord(2016, 4, 14, 10, 6000)}));
    QCOMPARE(alertTexts(result.alerts), QStringList{"P1 hour 2016041410 60"});
    result = two.store(textRecord(4, {readerRecord(2016, 4, 14, 10, 6000)}));
    QCOMPARE(alertTexts(result.alerts), QStringList{"P2 hour 2016041410 60"});

    // The second station raises the level; the first judges by it at once.
    DoseLevels raised;
    raised.hourReading = 70;
    raised.monthOther = 1000;
    QVERIFY(DoseLevelRecord(conn).save(raised));
    result = one.store(textRecord(3, {readerRecord(2016, 4, 14, 10, 6000), readerRecord(2016, 4, 15, 10, 6500),
                                      readerRecord(2016, 4, 16, 10, 7000)}));
    QCOMPARE(result.added, 2);
    QCOMPARE(alertTexts(result.alerts), QStringList{"P1 hour 2016041610 70"});
    one.releaseConnection();
    two.releaseConnection();
}

// Readings are never kept without their alerts: an evaluation that fails
// fails the store, which keeps nothing, and the same reply stores whole later.
void tst_DataDeal::failedAlertEvaluationFailsTheStore()
{
    addWearer("P1", 1, 4, 0);
    QVERIFY(renameTable(conn, "DoseAlert", "DoseAlertAway"));
    const QString text = textRecord(4, {readerRecord(2016, 4, 14, 10, 12000), readerRecord(2016, 5, 1, 0, 100)});
    StoreResult result = deal->store(text);
    QCOMPARE(result.failure, SyncFailure::DatabaseError);
    QVERIFY2(result.detail.contains("dose alerts") && result.detail.contains("DoseAlert", Qt::CaseInsensitive),
             qPrintable(result.detail));
    QCOMPARE(result.added, 0);
    QVERIFY(result.alerts.isEmpty());
    QCOMPARE(count("Realdata"), 0);
    QCOMPARE(count("Monthdata"), 0);
    QCOMPARE(count("Yeardata"), 0);

    QVERIFY(renameTable(conn, "DoseAlertAway", "DoseAlert"));
    result = deal->store(text);
    QVERIFY(result.stored());
    QCOMPARE(result.added, 2);
    QCOMPARE(alertTexts(result.alerts), (QStringList{"P1 hour 2016041410 120", "P1 month 201604 120"}));
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The server restarted, or an administrator ended the station's session:
// the next store connects again and stores, instead of failing until the
// program restarts.
void tst_DataDeal::lostServerSessionIsMadeAgain()
{
    if (!isServer())
        QSKIP("a file has no session to lose");
    QVERIFY(deal->store(textRecord(1, {readerRecord(2016, 4, 14, 0, 100)})).stored());
    QSqlQuery end(conn);
    QVERIFY2(end.exec("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                      "where application_name = 'Tavrel' and pid <> pg_backend_pid() "
                      "and datname = current_database()"),
             qPrintable(end.lastError().text()));
    QVERIFY(end.next());
    QVERIFY(end.value(0).toInt() >= 1);

    const StoreResult grown = deal->store(
        textRecord(1, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 1, 30)}));
    QVERIFY2(grown.stored(), qPrintable(grown.detail));
    QCOMPARE(grown.added, 1);
    QCOMPARE(grown.present, 1);
    QCOMPARE(count("Realdata"), 2);
    QCOMPARE(DoseInvariant::checkRecord(), QString());
}

void tst_DataDeal::clearHandedWithAReplyIsWrittenFirst_data()
{
    QTest::addColumn<QVector<ReaderRecord>>("reply");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("added");

    // The clock set back: 02 h again, with the value stored before the Clear.
    QTest::newRow("readings") << QVector<ReaderRecord>{readerRecord(2016, 4, 14, 2, 222),
                                                       readerRecord(2016, 4, 14, 3, 110)}
                              << int(SyncFailure::None) << 2;
    QTest::newRow("only a reading in the future") << QVector<ReaderRecord>{readerRecord(2098, 1, 1, 0, 5)}
                                                  << int(SyncFailure::None) << 0;
    QTest::newRow("unreadable") << QVector<ReaderRecord>{readerRecord(2016, 2, 30, 9, 100),
                                                         readerRecord(2016, 13, 1, 0, 1)}
                                << int(SyncFailure::Unreadable) << 0;
}

// A Clear the GUI thread could not record goes to the store with the
// device's next reply: it is written in the store's transaction before the
// reply is compared with what is stored, or on its own when the reply
// stores nothing.
void tst_DataDeal::clearHandedWithAReplyIsWrittenFirst()
{
    QFETCH(QVector<ReaderRecord>, reply);
    QFETCH(int, failure);
    QFETCH(int, added);

    QVERIFY(deal->store(textRecord(8, {readerRecord(2016, 4, 14, 0, 105), readerRecord(2016, 4, 14, 2, 222)}))
                .stored());
    QSqlQuery query(conn);
    QVERIFY(query.exec("select max(id) from Realdata") && query.next());
    const qint64 lastReadingId = query.value(0).toLongLong();
    query.finish();
    ReaderClearToRecord clear;
    clear.devId = 8;
    clear.at = QDateTime(QDate(2016, 4, 14), QTime(1, 30));
    clear.lastReadingId = lastReadingId;
    clear.detail = QStringLiteral("before: port=\"/dev/pts/9\"; after: memory=\"cleared\"");

    QSignalSpy stored(deal, &datadeal::dataStored);
    deal->receiveData(ReplyToStore{3, QStringLiteral("/dev/pts/9"), 8, textRecord(8, reply), {clear}});
    QCOMPARE(stored.size(), 1);
    const StoreResult result = stored.first().first().value<StoreResult>();
    QCOMPARE(int(result.failure), failure);
    QCOMPARE(result.added, added);
    QVERIFY(result.clearsRecorded);
    QVERIFY(query.exec("select slaveId, clearedAt, lastReadingId from ReaderClear") && query.next());
    QCOMPARE(query.value(0).toInt(), 8);
    QCOMPARE(query.value(1).toLongLong(), 20160414013000LL);
    QCOMPARE(query.value(2).toLongLong(), lastReadingId);
    QVERIFY(!query.next());
    QVERIFY(query.exec("select subject, detail from AuditLog where action = 'reader cleared'") && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("dosimeter 8"));
    QCOMPARE(query.value(1).toString(), clear.detail);
    query.finish();
    QCOMPARE(count("Realdata"), 2 + added);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// A Clear is recorded with its audit row or not at all: a refused audit row
// leaves no ReaderClear row behind (which would hide the readings stored
// before it from the next comparison), and the Clear is recorded once the
// record takes it.
void tst_DataDeal::clearWhoseAuditRowIsRefusedIsNotRecorded()
{
    QString problem;
    QVERIFY2(EngineCase::addRefusingTrigger(conn, "before insert on AuditLog", "refused by the test", &problem),
             qPrintable(problem));
    const QDateTime at(QDate(2016, 4, 14), QTime(1, 30));
    QSqlError error;
    QVERIFY(!ReaderClears::record(conn, 8, at, "memory cleared", &error));
    QVERIFY2(error.text().contains("refused by the test"), qPrintable(error.text()));
    QCOMPARE(count("ReaderClear"), 0);

    QVERIFY2(EngineCase::dropRefusingTrigger(conn, "before insert on AuditLog", &problem), qPrintable(problem));
    QVERIFY2(ReaderClears::record(conn, 8, at, "memory cleared", &error), qPrintable(error.text()));
    QCOMPARE(count("ReaderClear"), 1);
}

// A store run again after its commit landed but the answer was lost (a
// server's session dropped at the commit) hands the same reply and Clear
// again: the Clear, whose cut-off is read as it is written, is recorded
// once, and the readings are not stored a second time.
void tst_DataDeal::replyWithAClearStoredAgainAddsNothing()
{
    ReaderClearToRecord clear;
    clear.devId = 8;
    clear.at = QDateTime(QDate(2016, 4, 14), QTime(1, 30));
    clear.detail = QStringLiteral("before: port=\"/dev/pts/9\"; after: memory=\"cleared\"");
    const ReplyToStore reply{3, QStringLiteral("/dev/pts/9"), 8,
                             textRecord(8, {readerRecord(2016, 4, 14, 2, 105), readerRecord(2016, 4, 14, 3, 222)}),
                             {clear}};
    QSignalSpy stored(deal, &datadeal::dataStored);
    deal->receiveData(reply);
    deal->receiveData(reply);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).first().value<StoreResult>().added, 2);
    const StoreResult again = stored.at(1).first().value<StoreResult>();
    QVERIFY(again.stored());
    QCOMPARE(again.added, 0);
    QCOMPARE(again.present, 2);
    QCOMPARE(count("ReaderClear"), 1);
    QCOMPARE(count("Realdata"), 2);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The levels a new record is seeded with are read from the settings when
// the datadeal is made, on the window's thread: the worker never reads the
// settings object the window may be using meanwhile (here, in a group of its
// own). A record that holds its levels is only read at a new connection:
// a write of another connection does not make that fail.
void tst_DataDeal::levelsSeededFromTheSettingsAsMade()
{
    QVERIFY(writeTextFile(QStringLiteral("qtdmnl.ini"), QStringLiteral("[doseLevels]\nhourReading=150\n")));
    SettingsAdpater own(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    datadeal seeding(db, &own);
    own.beginGroup(QStringLiteral("SerialPort"));
    QVERIFY(seeding.store(textRecord(3, {readerRecord(2016, 4, 14, 0, 100)})).stored());
    own.endGroup();
    seeding.releaseConnection();
    QSqlQuery levels(conn);
    QVERIFY(levels.exec(QStringLiteral("select value from DoseLevel where name = 'hourReading'")) && levels.next());
    QCOMPARE(levels.value(0).toDouble(), 150.0);
    levels.finish();
    if (isServer())
        return; // the server's write of another session does not hold up a read or a begin

    ScopedLogFile log;
    QSqlQuery writing(conn);
    QVERIFY(writing.exec(QStringLiteral("begin immediate")));
    datadeal again(db, &own);
    again.setLockWait(100);
    QVERIFY(!again.store(textRecord(3, {readerRecord(2016, 4, 14, 1, 100)})).stored());
    QVERIFY(writing.exec(QStringLiteral("rollback")));
    again.releaseConnection();
    QCOMPARE(log.messages().filter(QStringLiteral("Dose levels")), QStringList());
}

void tst_DataDeal::readingsAfterAClear_data()
{
    using Replies = QList<QVector<ReaderRecord>>;
    QTest::addColumn<Replies>("beforeClear");
    QTest::addColumn<bool>("cleared");  // the reader's Clear recorded
    QTest::addColumn<bool>("deleted");  // then the device's readings and totals deleted
    QTest::addColumn<Replies>("afterClear");
    QTest::addColumn<QVector<ReaderRecord>>("reply");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("present");

    // 2026-10-25 from midnight in summer time; then the clock went back an
    // hour and the reader took 02 h again.
    const ReaderRecord h0 = readerRecord(2026, 10, 25, 0, 105);
    const ReaderRecord h1 = readerRecord(2026, 10, 25, 1, 98);
    const ReaderRecord h2summer = readerRecord(2026, 10, 25, 2, 180);
    const ReaderRecord h2winter = readerRecord(2026, 10, 25, 2, 222);
    const ReaderRecord h3 = readerRecord(2026, 10, 25, 3, 110);
    const Replies summer = {{h0, h1, h2summer}};
    const Replies sameValue = {{h0, h1, h2winter}};
    const QVector<ReaderRecord> winter = {h2winter, h3};

    QTest::newRow("clock set back after a Clear") << summer << true << false << Replies{} << winter << 2 << 0;
    QTest::newRow("same hour and value as before the Clear")
        << sameValue << true << false << Replies{} << winter << 2 << 0;
    QTest::newRow("reply read twice after a Clear") << summer << true << false << Replies{winter} << winter << 0 << 2;
    // The reader holds only what came after the Clear, yet the readings
    // before it had the larger ids and are gone.
    QTest::newRow("readings deleted after a Clear")
        << summer << true << true << Replies{winter} << winter << 0 << 2;
    QTest::newRow("no Clear recorded: every stored reading counts")
        << sameValue << false << false << Replies{} << winter << 1 << 1;
    QTest::newRow("no Clear recorded: another value is another reading")
        << summer << false << false << Replies{} << winter << 2 << 0;
}

// A reply is compared with the readings of its device stored since the
// reader's last Clear, by hour and value.
void tst_DataDeal::readingsAfterAClear()
{
    using Replies = QList<QVector<ReaderRecord>>;
    QFETCH(Replies, beforeClear);
    QFETCH(bool, cleared);
    QFETCH(bool, deleted);
    QFETCH(Replies, afterClear);
    QFETCH(QVector<ReaderRecord>, reply);
    QFETCH(int, added);
    QFETCH(int, present);

    const QDateTime now(QDate(2026, 12, 1), QTime(9, 0));
    // Another device's readings around them.
    QVERIFY(deal->store(textRecord(6, {readerRecord(2026, 10, 25, 2, 222)}), now).stored());
    for (const QVector<ReaderRecord> &records : beforeClear)
        QVERIFY(deal->store(textRecord(5, records), now).stored());
    if (cleared) {
        QSqlError error;
        QVERIFY2(ReaderClears::record(conn, 5, now, "memory cleared", &error), qPrintable(error.text()));
    }
    if (deleted) {
        for (const int table : {RealdataTable, MonthdataTable, YeardataTable})
            QVERIFY(db->deleteDoseData(table, 5, conn));
    }
    for (const QVector<ReaderRecord> &records : afterClear)
        QVERIFY(deal->store(textRecord(5, records), now).stored());

    const int before = count("Realdata");
    const StoreResult result = deal->store(textRecord(5, reply), now);
    QVERIFY2(result.stored(), qPrintable(result.detail));
    QCOMPARE(result.added, added);
    QCOMPARE(result.present, present);
    QCOMPARE(count("Realdata"), before + added);
    const QString mismatch = DoseInvariant::checkRecord();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// A register change of this program holds database.db's write lock when a
// reply comes: the store waits for it instead of failing, and the change
// goes on meanwhile.
void tst_DataDeal::storeWaitsForTheProgramsOwnWrite()
{
    if (isServer())
        QSKIP("database.db's write lock");
    mydeal_thread worker(nullptr, db, settings);
    QSignalSpy stored(&worker, &mydeal_thread::MY_dataStored);
    // The worker's connection is made by a first reply.
    worker.MY_receiveData(ReplyToStore{1, QString(), 4, textRecord(4, {readerRecord(2016, 4, 14, 0, 100)})});
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, 20000);

    db->addConnection("register");
    QSqlDatabase registers = db->getConnection("register");
    Transaction registerWrite(registers);
    QVERIFY2(registerWrite.lockRegisters(), qPrintable(registerWrite.lastError().text()));
    StaffRecord staff;
    staff.ID_card = staff.name = "R1";
    QVERIFY(db->insertStaff(staff, registers));
    worker.MY_receiveData(
        ReplyToStore{2, QString(), 5, textRecord(5, {readerRecord(2016, 4, 14, 0, 100), readerRecord(2016, 4, 14, 1, 50)})});
    QTest::qWait(300);
    staff.ID_card = staff.name = "R2";
    QVERIFY(db->insertStaff(staff, registers));
    QVERIFY2(registerWrite.commit(), qPrintable(registerWrite.lastError().text()));

    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 2, 20000);
    const StoreResult result = stored.last().first().value<StoreResult>();
    QVERIFY2(result.stored(), qPrintable(QString("%1: %2").arg(int(result.failure)).arg(result.detail)));
    QCOMPARE(result.added, 2);
    QCOMPARE(count("Staff"), 2);
    db->closeConnection("register");
}

// Register changes made again and again while a large reply is stored each
// wait for the store and are saved (neither waits for the other until the
// driver gives up).
void tst_DataDeal::registerWriteGoesOnDuringAStore()
{
    if (isServer())
        QSKIP("database.db's write lock");
    mydeal_thread worker(nullptr, db, settings);
    QSignalSpy stored(&worker, &mydeal_thread::MY_dataStored);
    worker.MY_receiveData(ReplyToStore{1, QString(), 4, textRecord(4, {readerRecord(2016, 4, 14, 0, 100)})});
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, 20000);

    db->addConnection("register");
    QSqlDatabase registers = db->getConnection("register");
    const QDateTime first(QDate(2012, 1, 1), QTime(0, 0), Qt::UTC);
    worker.MY_receiveData(ReplyToStore{2, QString(), 9,
                                       textRecord(9, hourlyReaderRecords(first, ReaderProtocol::MaxRecordCount, 17))});
    int saved = 0;
    while (stored.size() < 2) {
        StaffRecord staff;
        staff.ID_card = staff.name = QStringLiteral("R%1").arg(saved);
        QVERIFY2(db->insertStaff(staff, registers), qPrintable(db->lastError()));
        ++saved;
        QTest::qWait(5);
    }
    QVERIFY(stored.last().first().value<StoreResult>().stored());
    QCOMPARE(count("Staff"), saved);
    QCOMPARE(count("Realdata"), int(ReaderProtocol::MaxRecordCount) + 1);
    db->closeConnection("register");
}

void tst_DataDeal::lockHeldTooLongNamesItsHolder_data()
{
    QTest::addColumn<bool>("otherProcess");
    QTest::addColumn<int>("failure");
    QTest::newRow("another program") << true << int(SyncFailure::DatabaseBusy);
    QTest::newRow("a write of this program") << false << int(SyncFailure::DatabaseBusyOwnWrite);
}

// A store that waited its time for database.db's write lock fails, and says
// "another program" only when one holds the lock.
void tst_DataDeal::lockHeldTooLongNamesItsHolder()
{
    QFETCH(bool, otherProcess);
    QFETCH(int, failure);
    if (isServer())
        QSKIP("database.db's write lock");
    deal->setLockWait(200);
    QProcess holder;
    db->addConnection("register");
    QSqlDatabase registers = db->getConnection("register");
    QScopedPointer<Transaction> registerWrite;
    if (otherProcess) {
        holder.start("/usr/bin/python3",
                     {"-c", "import sqlite3, sys, time\n"
                            "c = sqlite3.connect('database.db', isolation_level=None)\n"
                            "c.execute('begin immediate')\n"
                            "print('locked', flush=True)\n"
                            "sys.stdin.read()\n"});
        QVERIFY(holder.waitForReadyRead(10000));
    } else {
        registerWrite.reset(new Transaction(registers));
        QVERIFY2(registerWrite->lockRegisters(), qPrintable(registerWrite->lastError().text()));
    }

    const StoreResult result = deal->store(textRecord(5, {readerRecord(2016, 4, 14, 0, 100)}));
    QCOMPARE(int(result.failure), failure);
    QCOMPARE(result.added, 0);
    SyncOutcome outcome;
    outcome.failure = result.failure;
    outcome.store = result;
    QCOMPARE(SyncText::reason(outcome).contains("another program"), otherProcess);

    registerWrite.reset(); // rolled back
    holder.closeWriteChannel();
    QVERIFY(otherProcess ? holder.waitForFinished(10000) : true);
    db->closeConnection("register");
    QVERIFY(deal->store(textRecord(5, {readerRecord(2016, 4, 14, 0, 100)})).stored());
    QCOMPARE(count("Realdata"), 1);
}

QTEST_GUILESS_MAIN(tst_DataDeal)
#include "tst_datadeal.moc"
