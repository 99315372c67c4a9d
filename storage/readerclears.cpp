/*
 * Records a reader's confirmed Clear together with its audit row, and reads the largest Realdata
 * id of a device. record() opens a Transaction, takes the device's lock and calls write(). write()
 * holds the table lock while it checks whether that Clear is already recorded, reads the cut-off
 * id when none was given, and inserts the ReaderClear row. It then releases the table lock before
 * the audit row is written. lastReadingOf() takes only the table lock, with no transaction.
 */
#include "readerclears.h"

#include "audittrail.h"
#include "database.h"
#include "transaction.h"

#include <QMutexLocker>
#include <QSqlQuery>

namespace {

// coalesce turns the null that max() gives over no rows into 0, so a device with no readings gets
// cut-off 0.
const char *const kLastReadingOf = "select coalesce(max(id), 0) from Realdata where slaveId = ?;";
const char *const kInsertClear = "insert into ReaderClear(slaveId, clearedAt, lastReadingId) values(?, ?, ?);";
const char *const kClearRecorded = "select count(*) from ReaderClear where slaveId = ? and clearedAt = ?;";

// Runs on the caller's query, so write() can use the same query for the insert that follows.
bool readLastReading(QSqlQuery &query, int slaveId, qint64 *lastReadingId, QSqlError *failure)
{
    if (!execBound(query, QString::fromLatin1(kLastReadingOf), {slaveId}, failure))
        return false;
    if (!query.next()) {
        *failure = query.lastError();
        return false;
    }
    *lastReadingId = query.value(0).toLongLong();
    // Releases the result so that the same query object can execute the next statement.
    query.finish();
    return true;
}

} // namespace

bool ReaderClears::lastReadingOf(QSqlDatabase connection, int slaveId, qint64 *lastReadingId, QSqlError *error)
{
    QSqlError failure;
    if (!connection.isOpen()) {
        if (error)
            *error = QSqlError(QStringLiteral("the database is not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (readLastReading(query, slaveId, lastReadingId, &failure))
        return true;
    if (error)
        *error = failure;
    return false;
}

bool ReaderClears::write(QSqlDatabase connection, int slaveId, const QDateTime &at, qint64 lastReadingId,
                         const QString &detail, QSqlError *error)
{
    QSqlError failure;
    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        query.setForwardOnly(true);
        // Recorded already, with its audit row: by a store whose commit
        // landed though its answer was lost, now run again. Writing it twice
        // would read the cut-off again, past the readings that store added,
        // and they would be stored a second time.
        const qint64 clearedAt = AuditTrail::timeKey(at);
        // When next() fails after a successful exec, failure is still invalid, so the query's own
        // error is reported instead.
        if (!execBound(query, QString::fromLatin1(kClearRecorded), {slaveId, clearedAt}, &failure)
            || !query.next()) {
            if (error)
                *error = failure.isValid() ? failure : query.lastError();
            return false;
        }
        // The key holds the time to the second, so a second Clear of the same device within that
        // second is taken as already recorded.
        const bool recorded = query.value(0).toLongLong() > 0;
        query.finish();
        if (recorded)
            return true;
        // Any negative lastReadingId means the id is read here, inside the caller's transaction,
        // after the duplicate check.
        if ((lastReadingId < 0 && !readLastReading(query, slaveId, &lastReadingId, &failure))
            || !execBound(query, QString::fromLatin1(kInsertClear), {slaveId, clearedAt, lastReadingId},
                          &failure)) {
            if (error)
                *error = failure;
            return false;
        }
    }
    // The table lock was released when the block above ended, because AuditTrail takes that lock
    // itself.
    if (!AuditTrail::record(connection, at, QStringLiteral("reader cleared"), AuditTrail::dosimeterSubject(slaveId),
                            detail, &failure)) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

bool ReaderClears::record(QSqlDatabase connection, int slaveId, const QDateTime &at, const QString &detail,
                          QSqlError *error)
{
    // -1 makes write() read the cut-off id itself, inside the transaction.
    return record(connection, slaveId, at, -1, detail, error);
}

bool ReaderClears::record(QSqlDatabase connection, int slaveId, const QDateTime &at, qint64 lastReadingId,
                          const QString &detail, QSqlError *error)
{
    if (!connection.isOpen()) {
        if (error)
            *error = QSqlError(QStringLiteral("the database is not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    // SQLite's write lock and the server's device lock are waited for
    // without the table lock: a store in progress needs it to finish.
    Transaction transaction(connection);
    QSqlError failure;
    // Each later step runs only if the ones before it succeeded; a write error is handed to the
    // transaction, and the result of fail() becomes the outcome.
    bool recorded = transaction.isActive() && transaction.lockDevice(slaveId);
    if (recorded && !write(connection, slaveId, at, lastReadingId, detail, &failure))
        recorded = transaction.fail(failure);
    recorded = recorded && transaction.commit();
    // Every failure, including a write error passed through fail(), is reported through the
    // transaction's lastError.
    if (!recorded && error)
        *error = transaction.lastError();
    return recorded;
}
