#ifndef DOSEALERTS_H
#define DOSEALERTS_H

#include "doselevels.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>

// A declared pregnancy (table Pregnancy): dates are yyyyMMdd as a number,
// both days included; toDate is 0 while it has not ended.
struct Pregnancy
{
    int id = 0;
    QString ID_card;
    int fromDate = 0;
    int toDate = 0;

    bool isOpen() const { return toDate == 0; }
};

// One alert (table DoseAlert): a person's dose of one kind over one period
// reached its level. Times are yyyyMMddhhmmss as a number; ackAt is 0 while
// the alert is open.
struct DoseAlert
{
    // The kinds and the form of their period.
    static const QString Hour;      // "hour": one reading; period yyyyMMddhh
    static const QString Month;     // "month": a calendar month; yyyyMM
    static const QString Year;      // "year": a calendar year; yyyy
    static const QString FiveYears; // "fiveYears": five calendar years; "yyyy-yyyy"
    static const QString PregnancyKind; // "pregnancy": a declaration; its fromDate, yyyyMMdd

    int id = 0;
    QString ID_card;
    QString kind;
    QString period;
    double value = 0; // μSv
    double level = 0; // μSv, the level it was raised against
    qint64 raisedAt = 0;
    qint64 ackAt = 0;
    QString ackBy;
    QString note;

    bool isOpen() const { return ackAt == 0; }
};

// Declared pregnancies and dose alerts, and the evaluation that raises the
// alerts.
//
// The evaluation of a person reads their own dose through their wear periods
// (WearPeriods: readings of the dosimeters they wore while they wore them;
// no background allowance subtracted), at 0.000001 μSv precision:
//  - hour: every hour with a reading >= hourReading; the value is the largest
//    reading of that hour;
//  - month / year: the sum of each calendar month / year, against the month /
//    year level of the person's staff type (Staff.ptype 0 is professional);
//  - fiveYears (professional staff only): for every calendar year Y holding a
//    reading, the sum of the years Y-4..Y, period "Y-4 - Y";
//  - pregnancy: the sum of the days from a declaration's fromDate to its
//    toDate (to the end of the record while open), period the fromDate.
// Rules, guaranteed here:
//  - a dose reaching its level (value >= level) raises one alert for that
//    (person, kind, period), never a second row;
//  - while an alert is open its value follows the dose at every evaluation
//    (also downwards, when readings moved to another wearer, and to none
//    when its declaration was withdrawn; an hour alert is updated when its
//    hour holds a reading at or above the level);
//  - an acknowledged alert keeps its value, and nothing is raised again for
//    its (person, kind, period), however the dose grows; another kind or
//    period still is;
//  - acknowledging needs an officer's name and a note; both are kept with
//    the time, and an alert is never deleted.
// Each declaration, end or withdrawal of a declaration and acknowledgement
// writes its row to the audit trail together with the change.
// Only persons registered in Staff are evaluated (their first row by id
// gives the staff type).
//
// Works on one connection, in the thread that owns it, each statement under
// the database table lock. Operations return false on a refusal or a failure
// and then leave their outputs untouched; lastProblem() tells which,
// lastError() says why in one sentence, lastSqlError() holds the driver's
// account of a failure. Failures are logged; so is every alert raised (WARN)
// and acknowledged (INFO).
class DoseAlerts
{
public:
    enum Problem { NoProblem, Refused, Failed };

    explicit DoseAlerts(QSqlDatabase connection);

    // ---- Pregnancies ----

    // Records a declaration of idCard from fromDate, open (toDate 0) or
    // ended on toDate. Refused when a date is not a real date, toDate is
    // before fromDate, the card is empty, the person registered under it is
    // a man (gender "Man"), or it would overlap another declaration of the
    // person (an open one reaches to the end of time).
    bool declarePregnancy(const QString &idCard, int fromDate, int toDate = 0, int *id = nullptr);
    // Ends the open declaration id on toDate (not before its fromDate).
    bool endPregnancy(int id, int toDate);
    // Withdraws declaration id, made by mistake: its row goes, and the audit
    // row keeps its dates with the reason "withdrawn". Its alert is kept:
    // acknowledged as it was, or, while open, at no dose from the next
    // evaluation on. Refused when there is no such declaration.
    bool withdrawPregnancy(int id);
    // In the order they start.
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

    // ---- Alerts ----

    // Acknowledges the open alert id by officer, keeping note and the time.
    // Refused when officer or note is empty (blank), the alert does not
    // exist or was acknowledged already.
    bool acknowledge(int id, const QString &officer, const QString &note,
                     const QDateTime &now = QDateTime::currentDateTime());

    // Open alerts, oldest raised first.
    bool openAlerts(QList<DoseAlert> *alerts);
    // Every alert, or every alert of idCard: open ones first (oldest raised
    // first), then the acknowledged ones (latest acknowledged first).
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
    // The ID cards that have an open alert, each once, sorted.
    bool cardsWithOpenAlerts(QStringList *cards);

    Problem lastProblem() const { return problem; }
    QString lastError() const { return errorText; }
    QSqlError lastSqlError() const { return sqlError; }

    // yyyyMMddhhmmss of a time as a number.
    static qint64 timeKey(const QDateTime &time);

private:
    struct Person;
    bool evaluate(QList<Person> &persons, const DoseLevels &levels, qint64 now, QList<DoseAlert> *raised);
    bool readAlerts(const QString &sql, const QVariantList &values, QList<DoseAlert> *alerts);
    // Runs change (under the table lock) and then writes its audit row, both
    // in one savepoint: part of the transaction the caller holds, or one of
    // their own. A change that returns false, or a row that cannot be
    // written, leaves nothing.
    bool audited(const QString &what, const std::function<bool(QSqlQuery &)> &change, const QString &action,
                 const QString &subject, const std::function<QString()> &detail);
    // The declaration of that id; false (refused or failed) when it cannot be read.
    bool readPregnancy(int id, Pregnancy *pregnancy);
    bool refuse(const QString &reason);
    bool fail(const QString &what, const QSqlError &error);
    void clearProblem();

    QSqlDatabase connection;
    Problem problem = NoProblem;
    QString errorText;
    QSqlError sqlError;
};

Q_DECLARE_METATYPE(DoseAlert)

#endif // DOSEALERTS_H
