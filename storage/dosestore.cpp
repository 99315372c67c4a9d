#include "dosestore.h"

#include "core/logger.h"
#include "database.h"
#include "databasetarget.h"
#include "dosealerts.h"
#include "readerclears.h"
#include "sqldialect.h"
#include "transaction.h"
#include "wearperiods.h"

#include <QAtomicInt>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>

#include <algorithm>

namespace {

// One reply is stored completely before the next one is taken, across
// every DoseStore of the process, while the record is database.db: the
// file has one writer at a time. On a server the device's advisory lock
// orders the stores of one device, and stores of other devices go on
// beside them.
QMutex storeLock;

// Each DoseStore's connection has a name of its own: "deal_db", then
// "deal_db-2", ...
QAtomicInt storesMade;

// On database.db the store waits this long for the file's write lock: the
// longest write of the program itself (deleting a person's readings, another
// store's full reader memory, a restore) ends well within it.
const int kFileLockWaitMs = 30000;

// On a shared server: a store that meets a serialisation failure or a
// deadlock, or loses its session, is run again from its start as every
// write of the program is (Transaction::Retry: five attempts, after waits of
// 50, 100, 200 and 400 ms). The store runs its own loop, since an attempt
// begins before the connection (made again after a lost session) and its
// prepared statements exist.
const Transaction::Retry kRetry;

SyncFailure failureOf(const QSqlError &error, const SqlDialect &dialect, bool anotherProcessLocks)
{
    switch (dialect.failureOf(error)) {
    case SqlDialect::Busy:
        // In a file, a lock of this program's own is told apart.
        return dialect.isServer() || anotherProcessLocks ? SyncFailure::DatabaseBusy
                                                         : SyncFailure::DatabaseBusyOwnWrite;
    case SqlDialect::ReadOnly:
        return SyncFailure::DatabaseReadOnly;
    case SqlDialect::Full:
        return SyncFailure::DatabaseFull;
    case SqlDialect::NotADatabase:
    case SqlDialect::Damaged:
    case SqlDialect::CannotOpen:
    case SqlDialect::InputOutput:
    case SqlDialect::NotPermitted:
    case SqlDialect::OtherFailure:
        break;
    }
    return SyncFailure::DatabaseError;
}

// Sums of readings per total key (the first `length` digits of the time),
// added in arrival order. Consecutive readings mostly share a key, so the
// running key is compared in place and a new one made only when it changes.
class TotalSums
{
public:
    explicit TotalSums(int length) : length(length) {}

    void add(const QString &dataTime, double value)
    {
        if (key.isEmpty() || !dataTime.startsWith(key)) {
            flush();
            key = dataTime.left(length);
        }
        running += value;
    }

    QMap<QString, double> sums()
    {
        flush();
        return map;
    }

private:
    void flush()
    {
        if (!key.isEmpty())
            map[key] += running;
        running = 0;
    }

    int length;
    QString key;
    double running = 0;
    QMap<QString, double> map;
};

} // namespace

DoseStore::DoseStore(DataBase *db, QSettings *settings)
    : db(db)
    , lockWaitMs(kFileLockWaitMs)
{
    const int made = storesMade.fetchAndAddRelaxed(1);
    connName = made == 0 ? QStringLiteral("deal_db") : QStringLiteral("deal_db-%1").arg(made + 1);
    // Read here, on the thread that owns the settings: the stores may run
    // on another thread, and one settings object is not to be shared
    // between threads.
    if (settings) {
        levelSeed = DoseLevelRecord::seedFrom(*settings);
        seedsLevels = true;
    }
}

DoseStore::~DoseStore()
{
    releaseConnection();
}

bool DoseStore::openConnection()
{
    if (!conn.isValid()) {
        db->addConnection(connName, lockWaitMs);
        conn = db->getConnection(connName);
        writer.reset();
    }
    if (!conn.isOpen() && !conn.open())
        return false;
    if (!writer) {
        writer.reset(new DoseWriter(db, conn));
        // A record without levels gets this station's before its first
        // store (the window has seeded it already at start-up); a failure is
        // logged, and the store then judges by the defaults.
        if (seedsLevels)
            DoseLevelRecord(conn).seed(levelSeed);
    }
    return true;
}

void DoseStore::releaseConnection()
{
    if (!conn.isValid())
        return;
    writer.reset();
    conn.close();
    conn = QSqlDatabase();
    QSqlDatabase::removeDatabase(connName);
}

StoreResult DoseStore::store(const ReplyReadings &reply, const QDateTime &now,
                             const QList<ReaderClearToRecord> &clears)
{
    QMutexLocker locker(DatabaseTarget::current().dialect().isServer() ? nullptr : &storeLock);
    for (int attempt = 1;; ++attempt) {
        retryable = false;
        sessionLost = false;
        StoreResult result = storeReadings(reply, now, clears);
        // A server that restarted or dropped the session leaves the
        // connection unusable and the writer's prepared statements gone:
        // both are made again by the next attempt. A store run again after a
        // commit whose answer was lost adds nothing twice (what is stored is
        // checked first).
        if (sessionLost)
            releaseConnection();
        // The server's account of a failure spans lines; each entry of
        // log.txt is one line.
        if (!retryable || attempt == kRetry.attempts) {
            if (retryable)
                LOG_ERROR() << "Store of device " << result.deviceId << " failed " << attempt
                            << " times on the server and was given up: " << result.detail.simplified();
            return result;
        }
        const int waitMs = kRetry.firstWaitMs << (attempt - 1);
        if (sessionLost)
            LOG_WARN() << "Store of device " << result.deviceId << " lost its connection to the server ("
                       << result.detail.simplified() << "); connecting again and storing again in " << waitMs
                       << " ms";
        else
            LOG_WARN() << "Store of device " << result.deviceId << " met a conflict with another station ("
                       << result.detail.simplified() << "); stored again in " << waitMs << " ms";
        QThread::msleep(waitMs);
    }
}

StoreResult DoseStore::failed(StoreResult result, const QSqlError &error, Transaction *transaction)
{
    // Looked at while the lock that stopped the store may still be held.
    const bool anotherProcessLocks = DatabaseTarget::current().fileLockedByAnotherProcess();
    if (transaction)
        transaction->rollback();
    const SqlDialect dialect = SqlDialect::of(conn);
    retryable = Transaction::mayRunAgain(conn, error, &sessionLost);
    result.failure = failureOf(error, dialect, anotherProcessLocks);
    result.detail = error.text();
    result.added = 0;
    result.alerts.clear();
    result.wearers.clear();
    result.wornByNobody = 0;
    // The driver's text may repeat the values bound; the outcome carries it to log.txt.
    qCDebug(lcTavrel) << "DoseStore: device" << result.deviceId << "not stored";
    return result;
}

StoreResult DoseStore::storeReadings(const ReplyReadings &reply, const QDateTime &now,
                                     const QList<ReaderClearToRecord> &clears)
{
    StoreResult result;
    result.deviceId = reply.deviceId;
    result.readings = reply.readings.size();
    if (!reply.wellFormed) {
        result.failure = SyncFailure::Unreadable;
        return withClearsAlone(result, clears);
    }

    // The readings to store, in reply order, and the range of their keys.
    const QString latest = now.addDays(1).toString(QStringLiteral("yyyyMMddhhmmss"));
    QVector<const ReplyReadings::Reading *> candidates;
    candidates.reserve(reply.readings.size());
    QString first;
    QString last;
    for (const ReplyReadings::Reading &reading : reply.readings) {
        if (!reading.timeValid) {
            ++result.invalidTime;
        } else if (reading.dataTime > latest) {
            ++result.futureTime;
            if (reading.dataTime > result.latestTime)
                result.latestTime = reading.dataTime;
        } else {
            candidates.append(&reading);
            if (first.isEmpty() || reading.dataTime < first)
                first = reading.dataTime;
            if (last.isEmpty() || reading.dataTime > last)
                last = reading.dataTime;
        }
    }
    if (2 * result.invalidTime > result.readings) {
        qCDebug(lcTavrel) << "DoseStore: device" << result.deviceId << ":" << result.invalidTime << "of"
                          << result.readings << "readings without a real hour, reply unreadable";
        result.failure = SyncFailure::Unreadable;
        return withClearsAlone(result, clears);
    }
    if (candidates.isEmpty())
        return withClearsAlone(result, clears);

    if (!openConnection())
        return failed(result, conn.lastError());
    // database.db's write lock is taken first, waiting for a write of
    // another connection to end (one of this program's finishes within the
    // wait) without the table lock, which that write needs. Then the table
    // lock is held until the commit, so that no other connection of the
    // program waits for the file's lock while holding it.
    Transaction transaction(conn);
    if (!transaction.isActive())
        return failed(result, transaction.lastError());
    QMutexLocker tableLocker(DatabaseTarget::current().dialect().isServer() ? nullptr : &databaseTableLock());

    const int devId = reply.deviceId;
    // On a shared server, every other station's store of this device waits
    // here until this one ends, so that the check of what is stored below
    // sees all they stored.
    if (!transaction.lockDevice(devId))
        return failed(result, transaction.lastError());
    // A Clear of the device confirmed while its record could not be written
    // goes in first: what is stored is counted from it.
    if (!clears.isEmpty()) {
        tableLocker.unlock(); // taken by each of their statements
        QSqlError clearError;
        if (!writeClears(clears, &clearError))
            return failed(result, clearError, &transaction);
        tableLocker.relock();
    }
    // The reader's memory holds only what it took since its last Clear: the
    // reply is compared with the readings stored since.
    qint64 clearedAfter = 0;
    if (!writer->lastClear(devId, &clearedAfter))
        return failed(result, writer->lastError(), &transaction);
    // Per time and value: readings stored since the Clear, before this reply.
    QHash<DoseWriter::ReadingKey, int> stored;
    if (!writer->countReadings(devId, first, last, clearedAfter, &stored))
        return failed(result, writer->lastError(), &transaction);
    QHash<DoseWriter::ReadingKey, int> seen; // readings of this reply so far
    seen.reserve(candidates.size());
    QVector<qint64> addedTimes;
    addedTimes.reserve(candidates.size());
    QVector<QPair<QString, double>> added;
    added.reserve(candidates.size());
    TotalSums days(8);
    TotalSums months(6);
    for (const ReplyReadings::Reading *reading : qAsConst(candidates)) {
        const qint64 time = reading->dataTime.toLongLong();
        const DoseWriter::ReadingKey key = DoseWriter::readingKey(time, reading->probeValue);
        if (++seen[key] <= stored.value(key)) {
            ++result.present;
            continue;
        }
        added.append(qMakePair(reading->dataTime, reading->probeValue));
        addedTimes.append(time);
        days.add(reading->dataTime, reading->probeValue);
        months.add(reading->dataTime, reading->probeValue);
    }
    // The readings, then the totals, many rows to a statement; sums are
    // taken per key first, so each total row is read and written once per
    // reply.
    if (!writer->insertReadings(devId, added, clearedAfter))
        return failed(result, writer->lastError(), &transaction);
    result.added = added.size();
    if (!writer->addToTotals(YeardataTable, devId, months.sums())
        || !writer->addToTotals(MonthdataTable, devId, days.sums()))
        return failed(result, writer->lastError(), &transaction);
    std::sort(addedTimes.begin(), addedTimes.end());
    QSqlError wearError;
    if (!findWearers(devId, addedTimes, &result, &wearError))
        return failed(result, wearError, &transaction);
    QSqlError alertError;
    if (!evaluateAlerts(devId, addedTimes, now, &result, &alertError))
        return failed(result, alertError, &transaction);
    // The commit waits for the reads of other connections to end; they may
    // need the table lock to do so.
    tableLocker.unlock();
    if (!transaction.commit())
        return failed(result, transaction.lastError());
    result.clearsRecorded = !clears.isEmpty();
    DoseAlerts::logRaised(result.alerts);
    return result;
}

bool DoseStore::writeClears(const QList<ReaderClearToRecord> &clears, QSqlError *error)
{
    for (const ReaderClearToRecord &clear : clears) {
        if (!ReaderClears::write(conn, clear.devId, clear.at, clear.lastReadingId, clear.detail, error))
            return false;
    }
    return true;
}

// A reply that stores nothing still records the Clears it carries, in a
// transaction of their own; its outcome stays the reply's.
StoreResult DoseStore::withClearsAlone(StoreResult result, const QList<ReaderClearToRecord> &clears)
{
    if (clears.isEmpty())
        return result;
    QSqlError error;
    if (!openConnection()) {
        error = conn.lastError();
    } else {
        Transaction transaction(conn);
        bool locked = transaction.isActive();
        for (const ReaderClearToRecord &clear : clears)
            locked = locked && transaction.lockDevice(clear.devId);
        if (!locked) {
            error = transaction.lastError();
        } else if (writeClears(clears, &error)) {
            result.clearsRecorded = transaction.commit();
            if (!result.clearsRecorded)
                error = transaction.lastError();
        }
    } // rolled back unless committed
    if (!result.clearsRecorded)
        LOG_ERROR() << "Clear of device " << clears.first().devId
                    << " not recorded with a reply that stored nothing: " << error.text().simplified();
    return result;
}

// Who wore devId at the times just stored (sortedTimes, in order), with
// their registered names, inside the store's transaction.
bool DoseStore::findWearers(int devId, const QVector<qint64> &sortedTimes, StoreResult *result, QSqlError *error)
{
    if (sortedTimes.isEmpty())
        return true;
    WearPeriods periods(conn);
    QList<WearPeriod> ofNumber;
    if (!periods.periodsOfNumber(devId, &ofNumber)) {
        *error = QSqlError(QStringLiteral("wearers not read: ") + periods.lastError(), QString(),
                           QSqlError::StatementError);
        return false;
    }
    int held = 0;
    for (const WearPeriod &period : qAsConst(ofNumber)) {
        const auto first = std::lower_bound(sortedTimes.cbegin(), sortedTimes.cend(), period.fromTime);
        const auto end = std::lower_bound(first, sortedTimes.cend(), period.toTime);
        const int readings = int(end - first);
        if (readings == 0)
            continue;
        held += readings;
        auto same = std::find_if(result->wearers.begin(), result->wearers.end(),
                                 [&period](const StoreWearer &wearer) { return wearer.card == period.ID_card; });
        if (same != result->wearers.end()) {
            same->readings += readings;
            continue;
        }
        StoreWearer wearer;
        wearer.card = period.ID_card;
        wearer.readings = readings;
        StaffRecord staff;
        if (!db->getStaffByIdCard(staff, period.ID_card, conn)) {
            *error = QSqlError(QStringLiteral("wearers not read: ") + db->lastError(), QString(),
                               QSqlError::StatementError);
            return false;
        }
        wearer.name = staff.name;
        result->wearers.append(wearer);
    }
    result->wornByNobody = sortedTimes.size() - held;
    return true;
}

// Evaluates the wearers of devId at the times just stored, inside the store's
// transaction.
bool DoseStore::evaluateAlerts(int devId, const QVector<qint64> &sortedTimes, const QDateTime &now, StoreResult *result,
                              QSqlError *error)
{
    if (!evaluates)
        return true;
    QStringList wearers;
    for (const StoreWearer &wearer : qAsConst(result->wearers))
        wearers << wearer.card;
    if (wearers.isEmpty())
        return true;
    // The record's levels as they stand in this transaction: another
    // station may have changed them since the last store.
    DoseLevels current;
    DoseLevelRecord levelsOfRecord(conn);
    if (!levelsOfRecord.read(&current)) {
        *error = QSqlError(QStringLiteral("dose alerts not evaluated: ") + levelsOfRecord.lastError(), QString(),
                           QSqlError::StatementError);
        return false;
    }
    DoseAlerts alerts(conn);
    // Whole hours, so that an hour alert takes the largest reading of its hour.
    const qint64 hour = 10000;
    const qint64 from = sortedTimes.first() / hour * hour;
    const qint64 to = sortedTimes.last() / hour * hour + hour - 1;
    if (!alerts.evaluatePersons(wearers, current, now, &result->alerts, from, to)) {
        const QSqlError cause = alerts.lastSqlError();
        *error = QSqlError(cause.driverText(), QStringLiteral("dose alerts not evaluated: ") + cause.databaseText(),
                           cause.type(), cause.nativeErrorCode());
        LOG_ERROR() << "Store of device " << devId << " rolled back: " << alerts.lastError();
        return false;
    }
    return true;
}
