#ifndef DOSEALERTS_H
#define DOSEALERTS_H

#include "alerttables.h"
#include "core/clock.h"
#include "dosealert.h"
#include "dosealertstore.h"
#include "doselevels.h"
#include "pregnancyregister.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

class WearPeriods;
struct PersonDoses;

// Declared pregnancies and dose alerts, and the evaluation that raises the
// alerts: the one door the program's windows, reports and store use. The
// declarations are kept by PregnancyRegister and the alerts by
// DoseAlertStore; the evaluation reads each person's doses and alerts, asks
// DoseLimitRules what to raise and what to update, and writes that.
//
// The evaluation of a person reads their own dose through their wear periods
// (WearPeriods: readings of the dosimeters they wore while they wore them;
// no background allowance subtracted): the hours with a reading at or above
// hourReading, the month totals (and from them the years and five-year
// sums), and the days of each declaration. Which doses reach which levels,
// and how alerts already recorded (acknowledged ones included) are kept or
// follow the dose, is DoseLimitRules' (doselimitrules.h), guaranteed there.
// Acknowledging needs an officer's name and a note; both are kept with the
// time, and an alert is never deleted.
// Each declaration, end or withdrawal of a declaration and acknowledgement
// writes its row to the audit trail together with the change.
// Only persons registered in Staff are evaluated (their first row by id
// gives the staff type).
//
// Works on one connection, in the thread that owns it, each statement under
// the database table lock. Results and problems as AlertTables says
// (lastProblem(), lastError(), lastSqlError()). Failures are logged; so is
// every alert raised (WARN) and acknowledged (INFO).
class DoseAlerts : public AlertTables
{
public:
    explicit DoseAlerts(QSqlDatabase connection);

    // ---- Pregnancies: as PregnancyRegister's declare, end, withdraw and ofPerson ----

    bool declarePregnancy(const QString &idCard, int fromDate, int toDate = 0, int *id = nullptr);
    bool endPregnancy(int id, int toDate);
    // A withdrawn declaration's alert is kept: acknowledged as it was, or,
    // while open, at no dose from the next evaluation on.
    bool withdrawPregnancy(int id);
    bool pregnanciesOfPerson(const QString &idCard, QList<Pregnancy> *pregnancies);

    // ---- A person's new ID card ----

    // Gives the declared pregnancies and the alerts (open and acknowledged)
    // of oldCard to newCard, inside the write the caller holds on this
    // connection; *pregnancies and *alerts (when given) get how many moved.
    bool changeCard(const QString &oldCard, const QString &newCard, int *pregnancies = nullptr,
                    int *alerts = nullptr);

    // ---- Evaluation ----

    // Evaluates the persons idCards (unregistered cards are skipped) inside
    // the transaction the caller holds on this connection: on false the
    // caller rolls it back. The hour kind looks only at the readings from
    // hourFrom to hourTo (time keys, both included): the store passes the
    // range it has just stored. *raised (when given) receives the alerts
    // raised, which are not logged yet: once its transaction is committed
    // the caller logs them with logRaised().
    bool evaluatePersons(const QStringList &idCards, const DoseLevels &levels, const QDateTime &now,
                         QList<DoseAlert> *raised = nullptr, qint64 hourFrom = 0,
                         qint64 hourTo = std::numeric_limits<qint64>::max());
    // Evaluates every registered person over their whole record in a
    // transaction of its own (the connection must hold none), logging what
    // it raised once committed. A write in progress on another connection is
    // waited for (SQLite's busy timeout) first.
    bool evaluateEverybody(const DoseLevels &levels, const QDateTime &now, QList<DoseAlert> *raised = nullptr);
    // The same evaluation, each person in a short transaction of their own
    // (evaluatePersons over their whole record), so that a store or a
    // register change on another connection waits for one person at most,
    // not for the whole record; each person's raised alerts are logged as
    // their transaction commits. carryOn (when given) is asked before each
    // person: false stops there, with true returned and what was evaluated
    // kept. A failure rolls back that person's transaction and stops.
    bool evaluateEachPerson(const DoseLevels &levels, const QDateTime &now, QList<DoseAlert> *raised = nullptr,
                            const std::function<bool()> &carryOn = nullptr);

    static void logRaised(const QList<DoseAlert> &raised);

    // ---- Alerts: as DoseAlertStore's acknowledge, openAlerts, listedAlerts,
    // listedAlertsOfPerson and countOpen ----

    // Acknowledged at now.
    bool acknowledge(int id, const QString &officer, const QString &note,
                     const QDateTime &now = Clock::now());
    bool openAlerts(QList<DoseAlert> *alerts);
    bool allAlerts(QList<DoseAlert> *alerts);
    bool alertsOfPerson(const QString &idCard, QList<DoseAlert> *alerts);
    bool countOpen(int *count);

    // The dose now of the period of each of alerts (of any persons), read
    // through the wear periods as the evaluation reads it: the largest
    // reading of the person in an hour, the sum of a month, a year, five
    // years, or a declared pregnancy (0 where the declaration was
    // withdrawn), at a millionth of a μSv. An acknowledged alert keeps the
    // value it had, so after a hand-over or a moved wear period the two may
    // differ. *doses receives alert id -> dose; an alert of a kind not known
    // here gets none.
    bool dosesNow(const QList<DoseAlert> &alerts, QHash<int, double> *doses);
    // As DoseAlertStore's.
    bool cardsWithOpenAlerts(QStringList *cards);

    // yyyyMMddhhmmss of a time as a number.
    static qint64 timeKey(const QDateTime &time);

private:
    struct Person;
    bool registeredPersons(QList<Person> *persons);
    bool readDoses(WearPeriods &periods, const QList<Pregnancy> &pregnancies, PersonDoses *doses);
    bool doseNotRead(const WearPeriods &periods, const QString &idCard);
    bool evaluate(QList<Person> &persons, const DoseLevels &levels, qint64 now, QList<DoseAlert> *raised);

    PregnancyRegister pregnancyRegister;
    DoseAlertStore alertStore;
};

#endif // DOSEALERTS_H
