#ifndef AUDITTRAIL_H
#define AUDITTRAIL_H

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include "records.h"

struct WearPeriod;

// The audit trail: table AuditLog, one row for every change an officer (or
// an inspector years later) must be able to trace: who or what was added,
// modified or deleted, when, and the values before and after.
//
// A row holds
//  - at: the local time of the change, yyyyMMddhhmmss as a number;
//  - utcOffset: that local time's offset from UTC in seconds, so that a
//    time stays unambiguous across a change of time zone or of summer
//    time (NULL in rows written before the column existed);
//  - action: what happened, in lower case words ("staff added",
//    "device modified", "wear period ended", "reader cleared", ...);
//  - subject: what it happened to ("ID card 110101198001010011",
//    "dosimeter 7", "department \"Lab\"", "dose levels");
//  - detail: the values before and after, written by detail() as
//        before: name="Ann", department="Lab"; after: name="Ann", department="Physics"
//    A part is left out where there is nothing on that side (an addition
//    has no "before"); a value is always in double quotes, with a quote or
//    backslash inside it escaped by a backslash; an empty value is "".
//    Fields are listed in one order on both sides. A modification lists
//    the fields that changed only (changes()), and says "nothing changed"
//    when it saved the record as it was. What a change did besides (a wear
//    period it ended, readings it deleted) follows on the "after" side.
//    Times are written as the operator reads them ("2024-01-05 10:00").
//
// The rows are append-only: the program never updates or deletes them, and
// triggers in the file refuse both (schema step 3). record() writes its row
// on the caller's connection, inside the transaction the caller holds, so a
// change that is rolled back leaves no row; a row that cannot be written
// must fail the change (the caller rolls back and reports it failed).
//
// Every statement runs under the database table lock; the caller must not
// hold it when calling in.
class AuditTrail
{
public:
    // Field names and their values, in the order they are written.
    using Values = QList<QPair<QString, QString>>;

    struct Entry
    {
        qint64 id = 0;
        qint64 at = 0;
        // Seconds east of UTC of `at`; unknown in rows written before it
        // was kept.
        int utcOffset = 0;
        bool offsetKnown = false;
        QString action;
        QString subject;
        QString detail;
    };

    // What the list shows: text (case-insensitive for Latin letters) found in
    // the action, subject or detail, or in the name of the person whose ID
    // card is the subject (the name in the staff register, or any name the
    // trail's staff rows give the card, so a deleted or renamed person is
    // found by their name too), and changes made from..to (both days
    // included; an invalid date leaves that end open).
    struct Filter
    {
        QString text;
        QDate from;
        QDate to;
    };

    explicit AuditTrail(QSqlDatabase connection);

    // Writes one row at Clock::now() (the second form at a given time), on
    // connection, within the transaction the caller holds (or on its own
    // where the change it records is not in the database). False when the
    // row could not be written; *error (when given) then holds why.
    static bool record(QSqlDatabase connection, const QString &action, const QString &subject,
                       const QString &detail, QSqlError *error = nullptr);
    static bool record(QSqlDatabase connection, const QDateTime &at, const QString &action,
                       const QString &subject, const QString &detail, QSqlError *error = nullptr);

    // The detail text of a change, in the form above.
    static QString detail(const Values &before, const Values &after);
    // The detail of a modification: the fields whose values differ, and
    // then what the change did besides (alsoAfter), on the "after" side.
    static QString changes(const Values &before, const Values &after, const Values &alsoAfter = {});
    // A record's fields as the trail writes them. A photo is written as its
    // size and the start of its SHA-256, never whole.
    static Values staffValues(const StaffRecord &staff);
    static Values departmentValues(const DepartmentRecord &department);
    // "dosimeter 7 worn by ID card 1101 from 2024-01-05 10:00 until
    // 2024-03-01 08:00", or "... since 2024-01-05 10:00" while still worn.
    static QString periodText(const WearPeriod &period);
    // value in double quotes, escaped as detail() does.
    static QString quoted(const QString &value);
    // The common subjects.
    static QString personSubject(const QString &idCard);
    static QString dosimeterSubject(int slaveId);
    static QString departmentSubject(const QString &department);

    // ---- Reading, for the audit trail dialog ----

    // The number of rows that pass filter.
    bool count(const Filter &filter, int *count);
    // Up to limit rows that pass filter, newest first (by time, then by the
    // order they were written), starting after the row `after` (the last one
    // of the previous page; a default Entry starts at the newest). Reads
    // through the index on `at`, so a page costs the same on a long record.
    bool entries(const Filter &filter, const Entry &after, int limit, QList<Entry> *entries);

    QSqlError lastError() const { return error; }

    // yyyyMMddhhmmss of a time as a number.
    static qint64 timeKey(const QDateTime &time);

    // Every value of field in a detail written by detail(), on both sides,
    // unescaped, in the order written.
    static QStringList fieldValues(const QString &detail, const QString &field);

private:
    // The where clause of filter with its values; false when the names of
    // the trail's staff rows cannot be read.
    bool conditions(const Filter &filter, QString *where, QVariantList *values);

    QSqlDatabase connection;
    QSqlError error;
};

#endif // AUDITTRAIL_H
