#ifndef ALERTTABLES_H
#define ALERTTABLES_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>

class QSqlQuery;

// What the pregnancy register (PregnancyRegister), the alerts' storage
// (DoseAlertStore) and the evaluation (DoseAlerts) share: one connection,
// used in the thread that owns it with each statement under the database
// table lock, the account of the last operation, and the write of a change
// together with its audit-trail row.
//
// Operations return false on a refusal or a failure and then leave their
// outputs untouched; lastProblem() tells which, lastError() says why in one
// sentence, lastSqlError() holds the driver's account of a failure.
// Failures are logged.
class AlertTables
{
public:
    enum Problem { NoProblem, Refused, Failed };

    Problem lastProblem() const { return problem; }
    QString lastError() const { return errorText; }
    QSqlError lastSqlError() const { return sqlError; }

protected:
    explicit AlertTables(QSqlDatabase connection);
    ~AlertTables() = default;

    // Runs change (under the table lock) and then writes its audit row, both
    // in one Transaction with the alerts' lock taken: nested in the one the
    // caller holds on this connection, or one of their own. A change that
    // returns false, or a row that cannot be written, leaves nothing.
    bool audited(const QString &what, const std::function<bool(QSqlQuery &)> &change, const QString &action,
                 const QString &subject, const std::function<QString()> &detail);

    bool refuse(const QString &reason);
    bool fail(const QString &what, const QSqlError &error);
    void clearProblem();
    // Takes part's account of its last operation, whose result was ok, as
    // this one's; returns ok.
    bool outcomeOf(const AlertTables &part, bool ok);

    QSqlDatabase connection;

private:
    Problem problem = NoProblem;
    QString errorText;
    QSqlError sqlError;
};

#endif // ALERTTABLES_H
