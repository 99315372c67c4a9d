#ifndef CARDHISTORY_H
#define CARDHISTORY_H

#include "records.h"

#include <QDate>
#include <QList>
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

// A person deleted from the staff register with their dose history kept, as
// the register last held them (a row of FormerStaff). The history stays
// findable under their name: the query, the dose report and the window's
// "Former staff" read them from here.
struct FormerPerson
{
    QString idCard;
    // Empty when the deletion is older than the audit trail, and nothing
    // tells who held the card.
    QString name;
    QString gender;
    // 0 professional, anything else not; -1 when not known.
    int ptype = -1;
    // The department they were last in, by name.
    QString department;
    // When they were deleted, yyyyMMddhhmmss; 0 when not known.
    qint64 deletedAt = 0;

    // person, deleted at deletedAt (yyyyMMddhhmmss).
    static FormerPerson of(const StaffRecord &person, qint64 deletedAt);
    // The details a staff record of theirs would hold.
    StaffRecord asStaff() const;
    QDate deletedOn() const;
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

    // Keeps person as the former holder of their card (replacing what the
    // card held before), in the caller's write transaction: the deletion
    // that keeps their history.
    bool keepFormerPerson(const FormerPerson &person);
    // The card's former holder is nobody's any more: the history continues
    // under a registered person, or it is deleted.
    bool forgetFormerPerson(const QString &idCard);
    // Everybody kept as a former holder of a card that nobody in the staff
    // register holds now, by name.
    bool formerPersons(QList<FormerPerson> *persons);
    // The former holder of idCard; *found is false when there is none (or a
    // registered person holds the card).
    bool formerPerson(const QString &idCard, FormerPerson *person, bool *found);
    // Every card with a history and no registered person that has no former
    // holder kept, given one from the last "staff deleted" row of its audit
    // trail (the name and details empty when there is none): for a record
    // made before former holders were kept. *added gets how many.
    bool keepFormerPersonsOfTrail(int *added);

    QString lastError() const { return error; }

    // The value of field on the "before" side of an audit row's detail (as
    // AuditTrail::detail() writes it); empty when it has none.
    static QString valueBefore(const QString &detail, const QString &field);

private:
    bool lastDeletion(const QString &idCard, QDateTime *at, QString *detail);
    // Of one card, or of every card when idCard is null.
    bool readFormerPersons(const QString *idCard, QList<FormerPerson> *persons);
    bool count(const char *sql, const QString &idCard, int *found);

    QSqlDatabase connection;
    QString error;
};

#endif // CARDHISTORY_H
