/*
 * Drives whole synchronisations through real pseudo-terminal readers. A port lister set on the
 * SerialPort class hands it the terminals' slave paths. SerialPort passes each reply to
 * mydeal_thread through MySave_data, and mydeal_thread answers through MY_dataStored before
 * replyOutcome is emitted. Each test builds that chain on a fresh database.db in a scoped work
 * directory, starts dealsyndata, and waits on a QSignalSpy of replyOutcome. It then checks the
 * outcomes, the tables and DoseInvariant. Each test ends by installing an empty lister, because
 * the lister is set on the class rather than on an instance and would otherwise still name
 * terminals that no longer exist.
 */
#include "devicelink/mydeal_thread.h"
#include "devicelink/readerprotocol.h"
#include "devicelink/serialport.h"
#include "devicelink/syndevdata.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/wearperiods.h"
#include "support/doseinvariant.h"
#include "support/logfile.h"
#include "support/pseudoterminal.h"
#include "support/testsupport.h"

#include <QLabel>
#include <QTableWidget>
#include <QtTest>

using ReaderProtocol::ReaderRecord;

// The whole road of a synchronisation, as the main window wires it: readers
// with the faults seen in the field on pseudo-terminals, the serial port
// manager, the dose data worker and database.db. Every reading a reader
// sends is accounted for: stored, already present or skipped.
class tst_SyncRoad : public QObject
{
    Q_OBJECT

private slots:
    void everyReadingAccountedFor();
    void clockSetBackAfterAClear();
    void clearConfirmedDuringACopy_data();
    void clearConfirmedDuringACopy();
    void rowsNameWearersAndAlerts();
};

namespace {

// What one reader of everyReadingAccountedFor must yield. The list of these is matched to the list
// of readers by position, so the two lists must keep the same order.
struct Expected
{
    bool stored;  // false: the reply fails and nothing of it is stored
    int readings; // in the reply, as announced
    // How many readings the store reports as skipped; only checked when the reply is stored.
    int skipped;
    // How many rows readingsOf finds for the reader's device after each round.
    int inDatabase;
};

} // namespace

// Five readers, each with one fault, are synchronised twice. The second round reads the same
// memories, so it must add nothing and report every stored reading as present.
void tst_SyncRoad::everyReadingAccountedFor()
{
    ScopedWorkDir dir;
    DataBase db;
    QVERIFY(db.createTables());
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    const QDateTime first(QDate(2026, 10, 24), QTime(0, 0), Qt::UTC);

    // The clock set back ten hours: the last ten readings repeat hours.
    QVector<ReaderRecord> setBack = hourlyReaderRecords(first, 100, 31);
    // Readings 90 to 99 take the date and hour of readings 80 to 89. The expectation is that all
    // 100 are stored and none is skipped.
    for (int k = 90; k < 100; ++k) {
        ReaderRecord &r = setBack[k];
        const ReaderRecord &earlier = setBack.at(k - 10);
        r.year = earlier.year;
        r.month = earlier.month;
        r.day = earlier.day;
        r.hour = earlier.hour;
    }
    PseudoTerminal clockSetBack(11, setBack);

    // Readings with no real hour and readings dated far ahead.
    QVector<ReaderRecord> odd = hourlyReaderRecords(first, 50, 7);
    // Three readings have impossible times: month 13, 31 November, hour 24. Together with the four
    // readings in 2098 they make 57 readings in all, of which the expectation has 7 skipped and 50
    // stored.
    odd << readerRecord(2026, 13, 1, 0, 5) << readerRecord(2026, 11, 31, 2, 5) << readerRecord(2026, 11, 1, 24, 5);
    for (int k = 0; k < 4; ++k)
        odd << readerRecord(2098, 1, 1, k, 9);
    PseudoTerminal oddTimes(12, odd);

    // Two records beyond the count the reply announces.
    PseudoTerminal moreThanAnnounced(13, hourlyReaderRecords(first.addDays(3), 20, 12));
    // The expectations treat 18 of the 20 records as announced, with the last two sent as extra
    // bytes of twice RecordLength each; all 18 announced readings are stored.
    SimulatedReader::Faults extra;
    extra.extraRecords = 2;
    moreThanAnnounced.setFaults(extra);

    // Two readers with one number.
    PseudoTerminal twinA(14, hourlyReaderRecords(first, 30, 3));
    PseudoTerminal twinB(14, hourlyReaderRecords(first.addDays(1), 40, 4));

    const QList<PseudoTerminal *> readers = {&clockSetBack, &oddTimes, &moreThanAnnounced, &twinA, &twinB};
    const QList<Expected> expected = {
        {true, 100, 0, 100}, {true, 57, 7, 50}, {true, 18, 0, 18}, {false, 30, 0, 0}, {false, 40, 0, 0},
    };
    // Only the slave path is filled in for each port, as both name and location; the other fields
    // stay empty.
    const QStringList paths = PseudoTerminal::slavePaths(readers);
    SerialPort::setPortLister([paths] {
        QList<SystemPortInfo> ports;
        for (const QString &path : paths)
            ports.append({path, path, QString(), QString()});
        return ports;
    });
    // The signal loop runs both ways: MySave_data carries each reply to the worker, and
    // MY_dataStored carries the store's result back so that SerialPort can emit the outcome.
    SerialPort serial(nullptr, &settings, &db);
    mydeal_thread worker(nullptr, &db, &settings);
    connect(&serial, &SerialPort::MySave_data, &worker, &mydeal_thread::MY_receiveData);
    connect(&worker, &mydeal_thread::MY_dataStored, &serial, &SerialPort::replyStored);
    QSignalSpy outcomes(&serial, &SerialPort::replyOutcome);

    // A separate named connection, so that counting rows does not share a connection with
    // SerialPort or the worker.
    db.addConnection(QStringLiteral("check"));
    QSqlDatabase check = db.getConnection(QStringLiteral("check"));
    // Counts the rows getDoseData returns for one device between the two bounds given.
    auto readingsOf = [&](int slaveId) {
        QList<QVariant> rows;
        db.getDoseData(RealdataTable, rows, slaveId, QStringLiteral("0"), QStringLiteral("99999999999999"), check);
        return rows.size();
    };

    for (int round = 0; round < 2; ++round) {
        outcomes.clear();
        // A -1 device and -1 argument ask every listed port at once.
        serial.dealsyndata(SyncReply, -1, -1);
        // One outcome per reader, within 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), readers.size(), 20000);
        // The next round may only start once SerialPort no longer awaits a reply.
        QTRY_VERIFY(!serial.isAwaitingReply());

        // Outcomes are looked up by port, so the checks do not depend on the order in which the
        // readers answered.
        QHash<QString, SyncOutcome> byPort;
        for (const QList<QVariant> &signal : qAsConst(outcomes)) {
            const SyncOutcome outcome = signal.first().value<SyncOutcome>();
            byPort.insert(outcome.port, outcome);
        }
        for (int i = 0; i < readers.size(); ++i) {
            const SyncOutcome outcome = byPort.value(readers.at(i)->slavePath());
            const Expected &e = expected.at(i);
            const QString what = QStringLiteral("round %1, reader %2: %3")
                                     .arg(round)
                                     .arg(i)
                                     .arg(SyncText::syncStatus(outcome));
            // A failed reply must leave no rows at all, so for those readers only the database
            // count is checked.
            QVERIFY2(outcome.succeeded() == e.stored, qPrintable(what));
            QCOMPARE(readingsOf(readers.at(i)->model().deviceId()), e.inDatabase);
            if (!e.stored)
                continue;
            const StoreResult &store = outcome.store;
            QVERIFY2(store.readings == e.readings, qPrintable(what));
            // Every announced reading must fall into exactly one bucket: added, already present,
            // or skipped.
            QVERIFY2(store.added + store.present + store.skipped() == store.readings, qPrintable(what));
            QVERIFY2(store.skipped() == e.skipped, qPrintable(what));
            // For example, the reader with odd times adds 50 in round 0. In round 1 it adds 0, so
            // its 50 storable readings count as present and the 7 others as skipped.
            QVERIFY2(store.added == (round == 0 ? e.inDatabase : 0), qPrintable(what));
        }
        QCOMPARE(byPort.value(twinA.slavePath()).failure, SyncFailure::Conflict);
        QCOMPARE(byPort.value(moreThanAnnounced.slavePath()).extraBytes, 2 * ReaderProtocol::RecordLength);
        // The totals must match the sums of the readings after each round, not only at the end.
        const QString mismatch = DoseInvariant::check(QStringLiteral("database.db"));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    db.closeConnection(QStringLiteral("check"));
    // The lister is set on the class, so it is cleared here to stop it naming these terminals.
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

// A reader is synchronised and cleared; then the computer's clock goes back
// an hour (summer time ends) and the reader records 02 h again, with the
// same value as the 02 h stored before the Clear. The Clear the reader
// confirmed is recorded, so that reading is new.
void tst_SyncRoad::clockSetBackAfterAClear()
{
    ScopedWorkDir dir;
    DataBase db;
    QVERIFY(db.createTables());
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    PseudoTerminal reader(15, {readerRecord(2026, 10, 25, 0, 105), readerRecord(2026, 10, 25, 1, 98),
                               readerRecord(2026, 10, 25, 2, 222)});
    const QString path = reader.slavePath();
    SerialPort::setPortLister([path] { return QList<SystemPortInfo>{{path, path, QString(), QString()}}; });
    SerialPort serial(nullptr, &settings, &db);
    mydeal_thread worker(nullptr, &db, &settings);
    connect(&serial, &SerialPort::MySave_data, &worker, &mydeal_thread::MY_receiveData);
    connect(&worker, &mydeal_thread::MY_dataStored, &serial, &SerialPort::replyStored);
    QSignalSpy outcomes(&serial, &SerialPort::replyOutcome);
    auto last = [&outcomes] { return outcomes.last().first().value<SyncOutcome>(); };

    // The first synchronisation stores all three readings: 00 h, 01 h and 02 h.
    serial.dealsyndata(SyncReply, -1, -1);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 20000);
    QCOMPARE(last().store.added, 3);
    // The Clear is aimed at device 15 alone.
    serial.dealsyndata(ClearReply, 15, -1);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 20000);
    QVERIFY(last().succeeded());
    // The simulated reader's memory is emptied only once the Clear is confirmed.
    QVERIFY(reader.model().records().isEmpty());
    // The largest Realdata id of the device at Clear time is what ReaderClear must hold as
    // lastReadingId.
    const QString largestId =
        queryColumn(DataBase::fileName(), "select max(id) from Realdata where slaveId = 15").value(0);
    QCOMPARE(queryColumn(DataBase::fileName(), "select slaveId || '|' || lastReadingId from ReaderClear"),
             QStringList{"15|" + largestId});
    QCOMPARE(queryColumn(DataBase::fileName(), "select subject from AuditLog where action = 'reader cleared'"),
             QStringList{"dosimeter 15"});

    // The 02 h reading comes again with the same value 222, followed by a new 03 h reading.
    reader.model().appendRecord(readerRecord(2026, 10, 25, 2, 222));
    reader.model().appendRecord(readerRecord(2026, 10, 25, 3, 110));
    // Round 0 adds both readings, because the 02 h one comes after the recorded Clear. Round 1
    // sees the same memory and finds both present.
    for (int round = 0; round < 2; ++round) {
        serial.dealsyndata(SyncReply, -1, -1);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3 + round, 20000);
        const SyncOutcome outcome = last();
        QVERIFY2(outcome.succeeded(), qPrintable(SyncText::syncStatus(outcome)));
        QCOMPARE(outcome.store.added, round == 0 ? 2 : 0);
        QCOMPARE(outcome.store.present, round == 0 ? 0 : 2);
    }
    const QString mismatch = DoseInvariant::check(QStringLiteral("database.db"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // 3 readings before the Clear plus 2 after it make 5 rows.
    QCOMPARE(queryColumn(DataBase::fileName(), "select count(*) from Realdata"), QStringList{"5"});
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

// Three ways a pending Clear can reach database.db: before the next store, by the retry timer, or
// by an explicit recordPendingClears.
void tst_SyncRoad::clearConfirmedDuringACopy_data()
{
    QTest::addColumn<QString>("recordedBy");
    QTest::newRow("the next store") << QStringLiteral("store");
    QTest::newRow("the retry timer") << QStringLiteral("timer");
    QTest::newRow("the close") << QStringLiteral("close");
}

// A copy of the record (or its check) holds a read lock on database.db for
// many seconds when the officer clears a reader. The Clear cannot be
// written then; it stays pending, the row and log.txt say so, and it is
// written before the reader's next readings are stored, by the retry once
// the copy ends, or at close. Then, the clock set back, a reading of the
// same hour and value as one stored before the Clear is new.
void tst_SyncRoad::clearConfirmedDuringACopy()
{
    QFETCH(QString, recordedBy);
    ScopedWorkDir dir;
    ScopedLogFile log;
    DataBase db;
    QVERIFY(db.createTables());
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    PseudoTerminal reader(15, {readerRecord(2026, 10, 25, 0, 105), readerRecord(2026, 10, 25, 2, 222)});
    const QString path = reader.slavePath();
    SerialPort::setPortLister([path] { return QList<SystemPortInfo>{{path, path, QString(), QString()}}; });
    SerialPort serial(nullptr, &settings, &db);
    // A 100 ms retry only in the timer case. Otherwise an hour, so that the timer cannot record
    // the Clear before the path under test does.
    serial.setClearRetryInterval(recordedBy == QLatin1String("timer") ? 100 : 3600000);
    mydeal_thread worker(nullptr, &db, &settings);
    connect(&serial, &SerialPort::MySave_data, &worker, &mydeal_thread::MY_receiveData);
    connect(&worker, &mydeal_thread::MY_dataStored, &serial, &SerialPort::replyStored);
    // The dialog receives every outcome, so its row text can be checked for the pending notice.
    SynDevdata dialog;
    connect(&serial, &SerialPort::replyOutcome, &dialog, &SynDevdata::showOutcome);
    QSignalSpy outcomes(&serial, &SerialPort::replyOutcome);
    auto last = [&outcomes] { return outcomes.last().first().value<SyncOutcome>(); };

    serial.dealsyndata(SyncReply, -1, -1);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 20000);
    QCOMPARE(last().store.added, 2);
    const QString largestId =
        queryColumn(DataBase::fileName(), "select max(id) from Realdata where slaveId = 15").value(0);

    // The copy: a read transaction that has read a row.
    const QString copyName = QStringLiteral("copy-") + recordedBy;
    // A named connection of its own stands in for the copy. An open transaction that has read a
    // row keeps SQLite from letting another connection write.
    db.addConnection(copyName);
    QSqlDatabase copy = db.getConnection(copyName);
    QSqlQuery reading(copy);
    // Ends the copy on every exit from the test, so a failed check does not leave the transaction
    // holding database.db.
    const auto endCopy = qScopeGuard([&] {
        reading = QSqlQuery();
        copy.rollback();
        copy.close();
    });
    QVERIFY(reading.exec(QStringLiteral("begin")));
    QVERIFY(reading.exec(QStringLiteral("select id from Realdata")) && reading.next());

    // The Clear must be answered within 3 s even though the write cannot happen, so the GUI thread
    // does not block on the lock.
    QElapsedTimer clearing;
    clearing.start();
    serial.dealsyndata(ClearReply, 15, -1);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 20000);
    QVERIFY2(clearing.elapsed() < 3000, "the GUI thread waited for the copy");
    QVERIFY(last().succeeded());
    QVERIFY(reader.model().records().isEmpty());
    QVERIFY(!last().clearPending.isEmpty());
    // Column 2 of the table holds each row's status text.
    QVERIFY2(dialog.findChild<QTableWidget *>()->item(0, 2)->text().contains(QStringLiteral("Clear is pending")),
             qPrintable(dialog.findChild<QTableWidget *>()->item(0, 2)->text()));
    // Exactly one log line, so the pending Clear is not reported again and again.
    QVERIFY(log.messages().filter(QStringLiteral("record of the Clear is pending")).size() == 1);
    QCOMPARE(serial.pendingClears().size(), 1);

    if (recordedBy == QLatin1String("close")) {
        // While the copy still reads, recordPendingClears returns false and writes one ERROR line
        // to log.txt.
        QVERIFY(!serial.recordPendingClears(300)); // still read: not recorded, said in log.txt
        QCOMPARE(log.messages(QStringLiteral("ERROR")).filter(QStringLiteral("was NOT recorded")).size(), 1);
    }
    // The copy ends, a moment after the next store began to wait for it.
    if (recordedBy == QLatin1String("store")) {
        reader.model().appendRecord(readerRecord(2026, 10, 25, 2, 222));
        reader.model().appendRecord(readerRecord(2026, 10, 25, 3, 110));
        // The copy commits 500 ms later, while the store started below already waits for the lock.
        // The Clear must then be written ahead of the new readings.
        QTimer::singleShot(500, this, [&reading, &copy] {
            reading.finish();
            copy.commit();
        });
        serial.dealsyndata(SyncReply, -1, -1);
        // 40 s allows for the store waiting on the lock.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 40000);
    } else {
        // The copy ends at once. In the timer case the 100 ms retry records the Clear. In the
        // close case recordPendingClears must now succeed within its wait of 5000.
        reading.finish();
        QVERIFY(copy.commit());
        if (recordedBy == QLatin1String("close"))
            QVERIFY(serial.recordPendingClears(5000));
    }
    // Each path must end with no Clear pending.
    QTRY_COMPARE_WITH_TIMEOUT(serial.pendingClears().size(), 0, 10000);
    // The id recorded is the one taken before the copy, not one that counts the readings stored
    // afterwards.
    QCOMPARE(queryColumn(DataBase::fileName(), "select slaveId || '|' || lastReadingId from ReaderClear"),
             QStringList{"15|" + largestId});
    QCOMPARE(queryColumn(DataBase::fileName(), "select subject from AuditLog where action = 'reader cleared'"),
             QStringList{"dosimeter 15"});

    // In these two cases the readings after the Clear have not yet been synchronised.
    if (recordedBy != QLatin1String("store")) {
        reader.model().appendRecord(readerRecord(2026, 10, 25, 2, 222));
        reader.model().appendRecord(readerRecord(2026, 10, 25, 3, 110));
        serial.dealsyndata(SyncReply, -1, -1);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 3, 40000);
    }
    QVERIFY2(last().succeeded(), qPrintable(SyncText::syncStatus(last())));
    // Both count as new, the repeated 02 h reading included, because the Clear is recorded before
    // they are stored.
    QCOMPARE(last().store.added, 2);
    // 2 readings before the Clear plus 2 after it make 4 rows.
    QCOMPARE(queryColumn(DataBase::fileName(), "select count(*) from Realdata"), QStringList{"4"});
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

// The synchronisation dialog wired as the main window wires it: each row,
// the label and log.txt say who wore the reader when its readings were
// taken, or that nobody did, and the alerts the synchronisation raised.
void tst_SyncRoad::rowsNameWearersAndAlerts()
{
    ScopedWorkDir dir;
    ScopedLogFile log;
    DataBase db;
    QVERIFY(db.createTables());
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    db.addConnection(QStringLiteral("check"));
    QSqlDatabase check = db.getConnection(QStringLiteral("check"));
    // A staff member whose wear period on device 12 names who wore it. Device 99 gets no period.
    StaffRecord li;
    li.ID_card = QStringLiteral("1101");
    li.name = QStringLiteral("Li Wei");
    QVERIFY(db.insertStaff(li, check));
    WearPeriods periods(check);
    QVERIFY2(periods.openPeriod(12, li.ID_card, 0), qPrintable(periods.lastError()));

    // 120 μSv in an hour reaches the default hourly level of 100 μSv.
    PseudoTerminal worn(12, {readerRecord(2026, 12, 14, 8, 105), readerRecord(2026, 12, 14, 9, 12000)});
    PseudoTerminal unworn(99, {readerRecord(2026, 12, 14, 8, 105)});
    const QStringList paths = PseudoTerminal::slavePaths({&worn, &unworn});
    SerialPort::setPortLister([paths] {
        QList<SystemPortInfo> ports;
        for (const QString &path : paths)
            ports.append({path, path, QString(), QString()});
        return ports;
    });
    SerialPort serial(nullptr, &settings, &db);
    mydeal_thread worker(nullptr, &db, &settings);
    connect(&serial, &SerialPort::MySave_data, &worker, &mydeal_thread::MY_receiveData);
    connect(&worker, &mydeal_thread::MY_dataStored, &serial, &SerialPort::replyStored);
    SynDevdata dialog;
    // The test never calls dealsyndata itself. Showing the dialog must bring about, through
    // Syndevid_signal, the synchronisation that yields the two outcomes awaited below.
    connect(&dialog, &SynDevdata::Syndevid_signal, &serial, &SerialPort::dealsyndata);
    connect(&serial, &SerialPort::replyOutcome, &dialog, &SynDevdata::showOutcome);
    connect(&serial, &SerialPort::awaitingReplyChanged, &dialog, &SynDevdata::setReplyInProgress);
    QSignalSpy outcomes(&serial, &SerialPort::replyOutcome);

    dialog.show();
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 2, 20000);
    const QString wornStatus = QStringLiteral(
        "Sync successful! 2 stored, 0 already present, 0 skipped; worn by Li Wei (ID card 1101); 1 dose alert "
        "raised: Li Wei (ID card 1101), One hourly reading 2026-12-14 09:00: 120 μSv");
    const QString unwornStatus = QStringLiteral(
        "Sync successful! 1 stored, 0 already present, 0 skipped; device 99 was worn by nobody at those times");
    QHash<QString, QString> rows;
    // Rows are keyed by port name, because the order of the rows depends on the order of the
    // answers.
    for (const SynDevInfo &row : dialog.devices())
        rows.insert(row.comName, row.status);
    QCOMPARE(rows.value(worn.slavePath()), wornStatus);
    QCOMPARE(rows.value(unworn.slavePath()), unwornStatus);
    auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, 2)->text();
    // Sorted for the same reason, so the comparison does not depend on row order.
    cells.sort();
    QCOMPARE(cells, (QStringList{unwornStatus, wornStatus}));
    // The label tells the outcome that came last.
    const SyncOutcome last = outcomes.last().first().value<SyncOutcome>();
    // The label is "Serial port ", then the port, then that port's status, with nothing in
    // between.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_info"))->text(),
             QStringLiteral("Serial port ") + last.port + rows.value(last.port));
    // Each outcome is also logged at INFO, with port, device number and the same status text.
    const QStringList logged = log.messages(QStringLiteral("INFO"));
    QVERIFY2(logged.contains(QStringLiteral("Sync port %1, device 12: %2").arg(worn.slavePath(), wornStatus)),
             qPrintable(logged.join(u'\n')));
    QVERIFY2(logged.contains(QStringLiteral("Sync port %1, device 99: %2").arg(unworn.slavePath(), unwornStatus)),
             qPrintable(logged.join(u'\n')));
    dialog.close();
    db.closeConnection(QStringLiteral("check"));
    SerialPort::setPortLister([] { return QList<SystemPortInfo>(); });
}

QTEST_MAIN(tst_SyncRoad)
#include "tst_syncroad.moc"
