#ifndef CARDHISTORY_H
#define CARDHISTORY_H

#include <QDate>
#include <QSqlDatabase>
#include <QString>

// What the record still holds under an ID card that no person in the staff
// register has: the dose history of a person deleted with their history
// kept (wear periods, declared pregnancies or dose alerts of the card, and
// no Staff row).
struct FormerHolder
{
    bool found = false; // the card has such a history
    // From the last "staff deleted" row of the card in the audit trail;
    // empty and invalid when the trail holds none (a deletion made before
    // the trail was kept).
    QString name;
    QDate deletedOn;
    int wearPeriods = 0;
    int pregnancies = 0;
    int alerts = 0;
};

// Finds the history an ID card was left with, so that a new person given the
// card does not take it over unasked. Works on one connection, in the thread
// that owns it, inside the caller's transaction when there is one; each
// statement under the database table lock (the caller must not hold it).
class CardHistory
{
public:
    explicit CardHistory(QSqlDatabase connection);

    // *holder gets what idCard holds; found is false when a person in the
    // staff register has the card, or it holds nothing. False when the
    // record cannot be read (lastError() says why).
    bool formerHolder(const QString &idCard, FormerHolder *holder);

    QString lastError() const { return error; }

    // The value of field on the "before" side of an audit row's detail (as
    // AuditTrail::detail() writes it); empty when it has none.
    static QString valueBefore(const QString &detail, const QString &field);

private:
    bool count(const char *sql, const QString &idCard, int *found);

    QSqlDatabase connection;
    QString error;
};

#endif // CARDHISTORY_H
