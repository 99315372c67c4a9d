#ifndef WEARPERIODS_H
#define WEARPERIODS_H

#include "records.h"
#include "wearjoin.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>


class QDateTime;

// One stretch of time in which one person wore the dosimeter with one
// number. Times are keys like Realdata.dataTime (yyyyMMddhhmmss as a number;
// 0 is the beginning of the record). The period holds the readings with
// fromTime <= dataTime < toTime; toTime is StillWorn while it is worn.
struct WearPeriod
{
    static constexpr qint64 StillWorn = WearJoin::StillWorn;

    int id = 0;
    int slaveId = 0;
    QString ID_card;
    qint64 fromTime = 0;
    qint64 toTime = StillWorn;

    bool isOpen() const { return toTime == StillWorn; }
    bool holds(qint64 dataTime) const { return fromTime <= dataTime && dataTime < toTime; }
};

// Who wore which dosimeter number when (the Assignment table), and the dose
// record of a person read through it: a reading belongs to the person whose
// period of its number holds its time, and to nobody when no period does.
//
// Rules kept here: the periods of one number never overlap, and neither do
// the periods of one person (one dosimeter at a time). A number is free when
// all its periods are closed. (A file from before wear periods in which two
// numbers were registered to one card holds two open periods of that person
// from 0; they are read as they are.)
//
// Where a number was worn by one person only, from 0, every figure read here
// equals the plain table's: readings by number, day totals of Monthdata and
// month totals of Yeardata.
//
// Works on one connection, in the thread that owns it, each operation under
// the database table lock. A change of several operations, with the Device
// and Staff rows that go with the periods, is saved whole by running it in
// one Transaction on the connection, with the registers locked, begun
// without the table lock. Operations return false on a refusal or a failure
// and then leave their outputs untouched; lastProblem() tells which, and
// lastError() says why in one sentence. Storage failures are logged.
class WearPeriods
{
public:
    enum Problem { NoProblem, Refused, Failed };

    // Day keys are yyyyMMdd, month keys yyyyMM.
    static constexpr qint64 DayDivisor = 1000000;
    static constexpr qint64 MonthDivisor = 100000000;

    explicit WearPeriods(QSqlDatabase connection);

    // Opens a period of slaveId for idCard from fromTime, still worn, or
    // already ended at toTime (a period registered after the fact). Refused
    // when it would start before the end of a period of the number, overlap
    // any period of the number or of the person, end before it starts, or
    // name no person. *periodId (when given) receives the new period's id.
    bool openPeriod(int slaveId, const QString &idCard, qint64 fromTime,
                    qint64 toTime = WearPeriod::StillWorn, int *periodId = nullptr);
    // Ends the open period periodId at toTime (not before its start).
    bool closePeriod(int periodId, qint64 toTime);
    // Ends every open period of idCard at toTime; true when there was none.
    bool closePeriodsOfPerson(const QString &idCard, qint64 toTime);
    // Moves the start of period periodId to fromTime: earlier, so that it
    // takes readings nobody had, or later. Refused when the period would then
    // overlap another period of its number or of its person, or end at or
    // before its start, and when there is no such period.
    bool moveStart(int periodId, qint64 fromTime);
    // Gives every period of oldCard to newCard (a person's ID card changed).
    // Refused when newCard is empty or has periods of its own: one card's
    // record is never merged into another's. *moved (when given) receives
    // the number of periods given.
    bool changeCard(const QString &oldCard, const QString &newCard, int *moved = nullptr);

    // Periods in the order they start.
    bool periodsOfPerson(const QString &idCard, QList<WearPeriod> *periods);
    bool periodsOfNumber(int slaveId, QList<WearPeriod> *periods);
    // The period of slaveId holding time; *found false when nobody wore it then.
    bool periodAt(int slaveId, qint64 time, WearPeriod *period, bool *found);
    // True in *free when every period of slaveId is closed (or it has none).
    bool isFree(int slaveId, bool *free);

    // The person's readings with from <= dataTime <= to, in time order (then
    // by number), skipping offset rows and returning at most limit (-1: all).
    bool readingsOfPerson(const QString &idCard, qint64 from, qint64 to, QList<Realdata> *readings,
                          int offset = 0, int limit = -1);
    bool countReadingsOfPerson(const QString &idCard, qint64 from, qint64 to, int *count);
    // Their number and their sum in μSv.
    bool sumReadingsOfPerson(const QString &idCard, qint64 from, qint64 to, int *count, double *sum);

    // The person's day totals for the day keys fromDay..toDay, and month
    // totals for the month keys fromMonth..toMonth: one row per number and
    // key that holds readings of the person, in key order (then by number).
    // A day or month inside one period is the total row as stored (its id
    // kept); one where a period starts or ends is the sum of the person's
    // readings in it (id 0), a month's whole days taken from their day totals.
    bool dayTotalsOfPerson(const QString &idCard, qint64 fromDay, qint64 toDay,
                           QList<totaldata_mon> *totals);
    bool monthTotalsOfPerson(const QString &idCard, qint64 fromMonth, qint64 toMonth,
                             QList<totaldata_year> *totals);

    // Readings with from <= dataTime <= to that no period holds, in time
    // order (then by number); offset and limit as for readingsOfPerson.
    bool readingsOfNobody(qint64 from, qint64 to, QList<Realdata> *readings, int offset = 0,
                          int limit = -1);

    // All at once: deletes the readings inside the person's periods, lowers
    // the day and month totals of their numbers by what was deleted (a total
    // left without readings and at zero goes too), and deletes the periods.
    // On any failure all of it is rolled back. Readings of the same numbers
    // outside these periods, and their share of the totals, stay.
    // *deletedReadings (when given) receives the number deleted, and
    // *perPeriod (when given) each period deleted with the readings it held,
    // in the order they start. Inside a Transaction the caller holds on the
    // connection it is part of that write and rolls back only its own part
    // on a failure; otherwise it is a transaction of its own.
    bool deleteReadingsOfPerson(const QString &idCard, int *deletedReadings = nullptr,
                                QList<QPair<WearPeriod, int>> *perPeriod = nullptr);

    Problem lastProblem() const { return problem; }
    QString lastError() const { return errorText; }

    // A key as the operator reads it: "2016-04-14 23:00", or "the beginning
    // of the record" for 0.
    static QString describeKey(qint64 key);

private:
    template <typename Total>
    bool totalsOfPerson(qint64 divisor, const QString &table, const QString &idCard, qint64 fromKey,
                        qint64 toKey, QList<Total> *totals);
    bool readPeriods(const QString &sql, const QVariant &key, QList<WearPeriod> *periods);
    // Refuses (saying why) when [fromTime, toTime) of slaveId and idCard
    // would overlap a period other than ignoredId. The caller holds the lock.
    bool checkOverlap(int slaveId, const QString &idCard, qint64 fromTime, qint64 toTime, int ignoredId);
    // The period periodId; refused when there is none.
    bool readPeriod(int periodId, WearPeriod *period);
    bool refuse(const QString &reason);
    bool fail(const QString &what, const QString &reason);
    void clearProblem();
    // Clears the last problem; false (failed as what) when the connection
    // is not open.
    bool ready(const QString &what);

    QSqlDatabase connection;
    Problem problem = NoProblem;
    QString errorText;
};

#endif // WEARPERIODS_H
