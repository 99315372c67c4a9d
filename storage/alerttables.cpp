#include "alerttables.h"

#include "core/logger.h"
#include "audittrail.h"
#include "database.h"
#include "transaction.h"

#include <QMutexLocker>
#include <QSqlQuery>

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
    // Begun, and the alerts' lock waited for, without the table lock: a
    // store on another connection of this program may hold the file's write
    // lock or the server's lock and need the table lock to finish.
    Transaction transaction(connection);
    if (!transaction.isActive() || !transaction.lockAlerts())
        return fail(what, transaction.lastError());
    {
        QMutexLocker locker(&databaseTableLock());
        QSqlQuery query(connection);
        if (!change(query))
            return false; // rolled back as the transaction ends
    }
    // The trail takes the table lock itself.
    QSqlError auditError;
    if (!AuditTrail::record(connection, action, subject, detail(), &auditError))
        return fail(what + QStringLiteral(" (the audit trail could not be written)"), auditError);
    // Without the table lock, as the store commits: the commit waits for the
    // reads of other connections to end, and they may need it to do so.
    if (!transaction.commit())
        return fail(what, transaction.lastError());
    return true;
}
