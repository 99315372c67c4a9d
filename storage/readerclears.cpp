#include "readerclears.h"

#include "audittrail.h"
#include "database.h"
#include "sqldialect.h"

#include <QMutexLocker>
#include <QSqlQuery>

namespace {

const char *const kLastReadingOf = "select coalesce(max(id), 0) from Realdata where slaveId = ?;";
const char *const kInsertClear = "insert into ReaderClear(slaveId, clearedAt, lastReadingId) values(?, ?, ?);";
const char *const kCommit = "COMMIT";
const char *const kRollback = "ROLLBACK";

} // namespace

bool ReaderClears::record(QSqlDatabase connection, int slaveId, const QDateTime &at, const QString &detail,
                          QSqlError *error)
{
    QSqlError failure;
    auto fail = [&](const QSqlError &why) {
        QSqlQuery undo(connection);
        undo.exec(QString::fromLatin1(kRollback));
        if (error)
            *error = why;
        return false;
    };
    if (!connection.isOpen()) {
        if (error)
            *error = QSqlError(QStringLiteral("the database is not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    // SQLite's write lock and the server's device lock are waited for
    // without the table lock: a store in progress needs it to finish.
    const SqlDialect dialect = SqlDialect::of(connection);
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.exec(dialect.beginWrite())) {
        if (error)
            *error = query.lastError();
        return false;
    }
    if (!dialect.lockForTransaction(connection, slaveId, &failure))
        return fail(failure);
    {
        QMutexLocker locker(&databaseTableLock());
        if (!execBound(query, QString::fromLatin1(kLastReadingOf), {slaveId}, &failure))
            return fail(failure);
        if (!query.next())
            return fail(query.lastError());
        const qint64 lastReadingId = query.value(0).toLongLong();
        query.finish();
        if (!execBound(query, QString::fromLatin1(kInsertClear), {slaveId, AuditTrail::timeKey(at), lastReadingId},
                       &failure))
            return fail(failure);
    }
    if (!AuditTrail::record(connection, at, QStringLiteral("reader cleared"), AuditTrail::dosimeterSubject(slaveId),
                            detail, &failure))
        return fail(failure);
    if (!query.exec(QString::fromLatin1(kCommit)))
        return fail(query.lastError());
    return true;
}
