#include "alerttables.h"

#include "core/logger.h"
#include "audittrail.h"
#include "database.h"
#include "sqldialect.h"

#include <QMutexLocker>
#include <QSqlQuery>

namespace {

const char *const kSavepoint = "dose_alerts_change";

} // namespace

AlertTables::AlertTables(QSqlDatabase connection)
    : connection(connection)
{
}

void AlertTables::clearProblem()
{
    problem = NoProblem;
    errorText.clear();
    sqlError = QSqlError();
}

bool AlertTables::refuse(const QString &reason)
{
    problem = Refused;
    errorText = reason;
    return false;
}

bool AlertTables::fail(const QString &what, const QSqlError &error)
{
    problem = Failed;
    sqlError = error;
    errorText = QStringLiteral("Could not %1: %2").arg(what, error.text());
    LOG_WARN() << "Dose alerts: " << errorText;
    return false;
}

bool AlertTables::outcomeOf(const AlertTables &part, bool ok)
{
    problem = part.problem;
    errorText = part.errorText;
    sqlError = part.sqlError;
    return ok;
}

bool AlertTables::audited(const QString &what, const std::function<bool(QSqlQuery &)> &change,
                          const QString &action, const QString &subject, const std::function<QString()> &detail)
{
    const SqlDialect dialect = SqlDialect::of(connection);
    const QString savepoint = QString::fromLatin1(kSavepoint);
    bool ownTransaction = false;
    QSqlError savepointError;
    QMutexLocker locker(&databaseTableLock());
    if (!dialect.beginSavepoint(connection, savepoint, &ownTransaction, &savepointError))
        return fail(what, savepointError);
    QSqlQuery query(connection);
    auto undo = [&] {
        query.finish();
        dialect.rollBackToSavepoint(connection, savepoint, ownTransaction);
        return false;
    };
    // Taken inside the transaction (held to its end) and without the table
    // lock: a store on another connection of this program may hold it and
    // need the table lock to finish.
    QSqlError lockError;
    bool locked = true;
    if (dialect.isServer()) { // nothing to wait for in SQLite
        locker.unlock();
        locked = dialect.lockForTransaction(connection, SqlDialect::AlertsKey, &lockError);
        locker.relock();
    }
    if (!locked) {
        fail(what, lockError);
        return undo();
    }
    if (!change(query))
        return undo();
    query.finish();
    locker.unlock(); // the trail takes the lock itself
    QSqlError auditError;
    const bool recorded = AuditTrail::record(connection, action, subject, detail(), &auditError);
    locker.relock();
    if (!recorded) {
        fail(what + QStringLiteral(" (the audit trail could not be written)"), auditError);
        return undo();
    }
    if (!dialect.releaseSavepoint(connection, savepoint, ownTransaction, &savepointError)) {
        fail(what, savepointError);
        return undo();
    }
    return true;
}
