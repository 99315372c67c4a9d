#ifndef WEARREGISTER_H
#define WEARREGISTER_H

#include "storage/cardhistory.h"
#include "storage/records.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class DataBase;
class Transaction;
class WearPeriods;
struct WearPeriod;

// The registry changes that reach the wear periods: issuing, renumbering and
// deleting a device, deleting a person and changing a person's ID card. Each
// writes the Device and Staff rows and the periods in one transaction, so
// the register and the dose record never disagree.
//
// A number is taken only by a current device: a Device row whose ID card a
// person in the staff register has. A Device row whose card nobody has any
// more (left by deleting a person before devices went with their person) is
// in nobody's way: issuing its number deletes it and ends its period.
//
// Each change writes its one row to the audit trail in its transaction
// (AuditTrail): a row that cannot be written fails the change.
//
// Reports by result, never to the operator. A change ends as Saved; Refused,
// nothing written, lastError() saying why in words for the operator; or
// Failed, nothing written, lastError() holding the database's reason. After
// Saved, summary() describes what was saved, naming the periods, for
// log.txt. Times are keys (yyyyMMddhhmmss as a number; 0 is the beginning
// of the record).
class WearRegister
{
public:
    enum Outcome { Saved, Refused, Failed };

    WearRegister(DataBase *database, const QString &connName, QSqlDatabase db);

    // Look-ups; false when the register cannot be read (lastError() says why).
    // What "Worn since" offers for slaveId: the beginning of the record for
    // a number never worn, else the later of now and the end of its last
    // period (the period's start while it is still worn).
    bool suggestedStart(int slaveId, qint64 now, qint64 *start);
    // The open period of device's number and ID card; *found false when none.
    bool openPeriodOf(const DeviceRecord &device, WearPeriod *period, bool *found);

    // What idCard holds of a person deleted with their history kept
    // (CardHistory); false when it cannot be read.
    bool formerHolder(const QString &idCard, FormerHolder *holder);

    // Stores a new person; refused when another person has the ID card, or
    // when the card holds the history of a deleted person and the officer
    // has not said this is the same person returning. returning: the
    // history continues under the new entry, an audit row "person returned"
    // saying so.
    Outcome addPerson(const StaffRecord &person, bool returning = false);
    // Stores device (its number and ID card) and opens its period from from.
    Outcome add(const DeviceRecord &device, qint64 from);
    // Gives device the number slaveId: the period of its old number ends at
    // until, the new number's starts at since.
    Outcome renumber(const DeviceRecord &device, int slaveId, qint64 until, qint64 since);
    // Moves the start of device's open period to since; opens one from since
    // when the device has none.
    Outcome moveStart(const DeviceRecord &device, qint64 since);
    // Deletes device; its open period ends at now, or at its start when that
    // is later.
    Outcome remove(const DeviceRecord &device, qint64 now);
    // Deletes person and the Device rows of their ID card, so their numbers
    // are free. keepHistory: their open periods end at now (never before
    // their starts) and readings and periods stay. Otherwise the readings
    // inside their periods are deleted, the day and month totals lowered by
    // as much, and the periods deleted (deletedReadings() says how many
    // readings); other wearers' readings of the same numbers stay.
    Outcome removePerson(const StaffRecord &person, bool keepHistory, qint64 now);
    // Stores after over before (the same id). A changed ID card takes the
    // person's Device rows and periods along; refused when another person
    // has that card, when it has wear periods of its own while the person
    // has some too, and when it holds a deleted person's history unless
    // returning (as for addPerson).
    Outcome modifyPerson(const StaffRecord &before, const StaffRecord &after, bool returning = false);

    QString lastError() const { return error; }
    QString summary() const { return done.join(QStringLiteral("; ")); }
    int deletedReadings() const { return deleted; }

private:
    template <typename Body>
    Outcome write(Body body);
    // Frees slaveId for card from from: refused when a current device other
    // than exceptDeviceId has it; Device rows of it that nobody's card holds
    // are deleted and the number's open period ends at from.
    bool takeNumber(WearPeriods &periods, int slaveId, qint64 from, int exceptDeviceId);
    bool findOpenPeriod(WearPeriods &periods, const DeviceRecord &device, WearPeriod *period, bool *found);
    bool endPeriod(WearPeriods &periods, WearPeriod period, qint64 toTime);
    bool storeFailed();
    bool periodsStopped(const WearPeriods &periods);
    // The transaction could not do what (begin or save a change).
    bool transactionFailed(const QString &what, const Transaction &transaction);
    bool historyFailed(const CardHistory &history);
    bool refused(const QString &reason);
    bool audit(const QString &action, const QString &subject, const QString &detail);
    // Inside a write: refuses person's card when it holds a deleted person's
    // history and returning is false; with returning, writes the audit row
    // of the person's return. *holder gets what the card held.
    bool takeOverHistory(const StaffRecord &person, bool returning, FormerHolder *holder);

    DataBase *database;
    QString connName;
    QSqlDatabase db;
    Outcome outcome = Saved;
    QString error;
    QStringList done;
    // What takeNumber did to others, for the "after" side of the audit row.
    QList<QPair<QString, QString>> sideEffects;
    int deleted = 0;
};

#endif // WEARREGISTER_H
