#ifndef DOSESTORE_H
#define DOSESTORE_H

#include "doselevelrecord.h"
#include "storeresult.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class DataBase;
class DoseWriter;
class QSettings;
class Transaction;

// A reader's data reply as the store takes it: its text record read.
struct ReplyReadings
{
    struct Reading
    {
        QString dataTime;       // yyyyMMddhhmmss
        double probeValue = 0;
        bool timeValid = false; // the time names a real date and hour
    };

    int deviceId = -1;      // -1 when the record's header could not be read
    bool wellFormed = true; // false: the text was no whole record
    QVector<Reading> readings; // what could be read of it, in reply order
};

// Stores the readings of one data reply: every reading not stored yet goes
// into Realdata, and the device's day totals (Monthdata) and month totals
// (Yeardata) are raised by them. A reply is stored whole, with its totals,
// in one transaction, or not at all.
//
// Readings that share an hour stamp are different readings (a reader whose
// clock was set back, the hour repeated when daylight saving ended): the
// k-th reading of a device with stamp T and value V in a reply is new when
// fewer than k readings of that device with stamp T and value V are stored
// since its last Clear. So a reply stored again adds nothing, and one that
// grew since adds only what is new.
//
// Readings are compared by hour and value, and only with the readings of the
// device stored since its reader's last Clear (ReaderClear): after a Clear,
// a reading whose hour matches one stored before it is new. Clears the
// reader confirmed while the record could not be written come with the
// reply and are written first, in the same transaction; a reply that stores
// nothing records them in a transaction of their own.
//
// Not stored, and counted as skipped: a reading whose hour is not a real
// date and hour, and one more than a day after now. A reply that is no
// whole record, or in which more than half the readings have no real hour
// (its bytes were shifted), is unreadable and nothing of it is stored.
//
// Wearers: in the same transaction, the persons whose wear periods of the
// device hold the readings stored now are read with their names, and the
// readings no period holds are counted (StoreResult::wearers, wornByNobody).
//
// Dose alerts: in the same transaction, after the readings and totals, the
// persons who wore the device when the new readings were taken (their wear
// periods of its number holding those times) are evaluated against the
// record's dose levels, read in that transaction (DoseLevelRecord; a record
// without levels is seeded from the settings before the first store)
// (DoseAlerts::evaluatePersons, the hour kind over the range of
// the readings stored). A failed evaluation fails the store: the transaction
// is rolled back and the reply is reported failed like any failed store, so
// readings are never kept without their alerts. The alerts raised are in
// StoreResult::alerts and logged once committed. A reply that adds no reading
// evaluates nobody, so a repeated reply raises nothing.
//
// On a shared PostgreSQL server, the transaction first takes an advisory
// lock on the device number, so that the stores of one device by several
// stations run one after another and never lose or double a reading. A
// store that meets a serialisation failure or a deadlock, or whose session
// the server ended (a restart, a dropped network), is run again a few times,
// on a new connection after a lost session, before it is reported failed.
//
// Its connection ("deal_db"; a second store of the process gets
// "deal_db-2", and so on) is made and opened by the first store, in the
// thread that stores, and kept open until releaseConnection() (or the
// destructor) in that same thread. On SQLite the stores of every DoseStore
// of the process run one at a time, each waiting for a write of another
// connection to end (up to setLockWait()); on a server, stores of different
// devices run at once.
class DoseStore
{
public:
    // settings (may be null): the dose levels a record without any is
    // seeded with, read here, on the thread that owns them.
    DoseStore(DataBase *db, QSettings *settings);
    ~DoseStore();
    DoseStore(const DoseStore &) = delete;
    DoseStore &operator=(const DoseStore &) = delete;

    // Stores reply against now, with the Clears of its device still to be
    // recorded (StoreResult::clearsRecorded says whether they were).
    StoreResult store(const ReplyReadings &reply, const QDateTime &now,
                      const QList<ReaderClearToRecord> &clears = {});

    // On by default; off, replies are stored without evaluating alerts (to
    // measure what the evaluation costs). Any thread may call it.
    void setEvaluatesAlerts(bool on) { evaluates = on; }

    // How long a store waits for database.db's write lock held by another
    // connection (30 s unless set): applies from the next connection made.
    void setLockWait(int ms) { lockWaitMs = ms; }

    // Closes and forgets the connection; the next store makes it again.
    void releaseConnection();

private:
    bool openConnection();
    StoreResult storeReadings(const ReplyReadings &reply, const QDateTime &now,
                              const QList<ReaderClearToRecord> &clears);
    StoreResult failed(StoreResult result, const QSqlError &error, Transaction *transaction = nullptr);
    bool writeClears(const QList<ReaderClearToRecord> &clears, QSqlError *error);
    StoreResult withClearsAlone(StoreResult result, const QList<ReaderClearToRecord> &clears);
    bool findWearers(int devId, const QVector<qint64> &sortedTimes, StoreResult *result, QSqlError *error);
    bool evaluateAlerts(int devId, const QVector<qint64> &sortedTimes, const QDateTime &now, StoreResult *result,
                        QSqlError *error);

    DataBase *db;
    QSqlDatabase conn;
    std::unique_ptr<DoseWriter> writer;
    QString connName;
    DoseLevelSeed levelSeed; // from the settings, read when made
    bool seedsLevels = false;
    std::atomic<bool> evaluates{true};
    int lockWaitMs;
    bool retryable = false; // the last failed store may succeed when run again
    bool sessionLost = false; // ... because the server's session was lost
};

#endif // DOSESTORE_H
