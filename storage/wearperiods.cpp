/*
 * Keeps the Assignment table's wear periods, which say which ID card wore which dosimeter number
 * from fromTime up to an exclusive toTime, a NULL end meaning still worn. It also answers from
 * them whose readings and totals are whose. Each public method takes databaseTableLock()
 * (deleteReadingsOfPerson only after its Transaction has begun) and calls ready(), then reports a
 * refusal through refuse() or a failure through fail(); both return false. A refusal is a rule
 * broken, with a reason for the user, and a failure is a statement or connection that failed,
 * which is logged. Before a period is written, checkOverlap() keeps periods of one number, and of
 * one card, from sharing time. Period rows pass through periodFromRow(), which turns a NULL end
 * into WearPeriod::StillWorn, and endValue() turns it back when writing.
 */
#include "wearperiods.h"

#include "core/logger.h"
#include "database.h"
#include "sqldialect.h"
#include "transaction.h"
#include "wearjoin.h"

#include <QDateTime>
#include <QMap>
#include <QMutexLocker>
#include <QPair>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

// A still-worn period ends at the largest key (see wearjoin.h).
#define STILL_WORN WEAR_STILL_WORN_TEXT

// periodFromRow reads these five columns by position; each where fragment below is appended to
// this text.
const char *const kPeriodColumns = "select id, slaveId, ID_card, fromTime, toTime from Assignment ";
const char *const kPeriodsOfPerson = "where ID_card = ? order by fromTime, id;";
const char *const kPeriodsOfNumber = "where slaveId = ? order by fromTime, id;";
const char *const kPeriodById = "where id = ?;";
// Binds the number and then the time twice; ordering by start descending with limit 1 takes the
// latest-starting period that holds the time.
const char *const kPeriodAt =
    "where slaveId = ? and fromTime <= ? and ? < coalesce(toTime, " STILL_WORN ") order by fromTime desc limit 1;";
// Non-empty periods of a number, or of a person, that share time with [?, ?).
const char *const kOverlapOfNumber =
    "where slaveId = ? and fromTime < coalesce(toTime, " STILL_WORN ") "
    "and fromTime < ? and coalesce(toTime, " STILL_WORN ") > ? order by fromTime;";
// Bound as (card, new end, new start): a period shares time with [start, end) when it starts
// before end and ends after start, and the first condition leaves out empty periods.
const char *const kOverlapOfPerson =
    "where ID_card = ? and fromTime < coalesce(toTime, " STILL_WORN ") "
    "and fromTime < ? and coalesce(toTime, " STILL_WORN ") > ? order by fromTime;";
const char *const kOpenOfPerson = "where ID_card = ? and toTime is null order by fromTime;";
// Counts only periods still worn; closed ones do not keep a number taken.
const char *const kCountOpenOfNumber = "select count(*) from Assignment where slaveId = ? and toTime is null;";

const char *const kInsertPeriod = "insert into Assignment(slaveId, ID_card, fromTime, toTime) values(?, ?, ?, ?);";
// The toTime is null condition makes closing an already closed period change no row.
const char *const kClosePeriod = "update Assignment set toTime = ? where id = ? and toTime is null;";
const char *const kClosePeriodsOfPerson = "update Assignment set toTime = ? where ID_card = ? and toTime is null;";
const char *const kDeletePeriodsOfPerson = "delete from Assignment where ID_card = ?;";
const char *const kMoveStart = "update Assignment set fromTime = ? where id = ?;";
// Moves every period of the old card in one statement, whichever number it was on.
const char *const kChangeCard = "update Assignment set ID_card = ? where ID_card = ?;";

// A person's readings: each period of the person joined with its number's
// readings, clipped to [from, to + 1).
const char *const kReadingsOfPerson =
    "select r.id, r.slaveId, r.dataTime, r.probeValue from Assignment p join Realdata r "
    "on r.slaveId = p.slaveId and r.dataTime >= {greatest}(p.fromTime, ?) "
    "and r.dataTime < {least}(" WEAR_PERIOD_END("p") ", ?) "
    "where p.ID_card = ? order by r.dataTime, r.slaveId, r.id limit ? offset ?;";
// Bound (from, exclusive to, card), like the paged statement above but without limit and offset.
const char *const kCountReadingsOfPerson =
    "select count(*) from Assignment p join Realdata r "
    "on r.slaveId = p.slaveId and r.dataTime >= {greatest}(p.fromTime, ?) "
    "and r.dataTime < {least}(" WEAR_PERIOD_END("p") ", ?) "
    "where p.ID_card = ?;";
const char *const kSumReadingsOfPerson =
    "select count(*), coalesce(sum(r.probeValue), 0) from Assignment p join Realdata r "
    "on r.slaveId = p.slaveId and r.dataTime >= {greatest}(p.fromTime, ?) "
    "and r.dataTime < {least}(" WEAR_PERIOD_END("p") ", ?) "
    "where p.ID_card = ?;";
// Here to is bound as given and compared inclusively; not exists keeps only readings that no
// period of their own number holds.
const char *const kReadingsOfNobody =
    "select r.id, r.slaveId, r.dataTime, r.probeValue from Realdata r "
    "where r.dataTime >= ? and r.dataTime <= ? and not exists (select 1 from Assignment p "
    "where p.slaveId = r.slaveId and " WEAR_PERIOD_HOLDS("p", "r") ") "
    "order by r.dataTime, r.slaveId, r.id limit ? offset ?;";

// Readings of one number in [?, ?); a page of them in the index's order.
const char *const kPageInRange =
    "select id, slaveId, dataTime, probeValue from Realdata where slaveId = ? and dataTime >= ? and dataTime < ? "
    "order by dataTime, id limit ? offset ?;";
// Unordered: used only to add up the values being deleted per day and per month.
const char *const kReadingsInRange = "select dataTime, probeValue from Realdata where slaveId = ? and dataTime >= ? and dataTime < ?;";
const char *const kSumReadingsInRange =
    "select count(*), coalesce(sum(probeValue), 0) from Realdata where slaveId = ? and dataTime >= ? and dataTime < ?;";
// Bounds are day keys and inclusive, unlike the half-open ranges of time keys used for readings.
const char *const kSumDayTotals =
    "select count(*), coalesce(sum(probeValue), 0) from Monthdata where slaveId = ? and dataTime >= ? and dataTime <= ?;";
const char *const kDeleteReadingsInRange = "delete from Realdata where slaveId = ? and dataTime >= ? and dataTime < ?;";

// Totals (%1: Monthdata for days, Yeardata for months).
const char *const kTotalsInRange =
    "select id, slaveId, dataTime, probeValue from %1 where slaveId = ? and dataTime >= ? and dataTime <= ? order by dataTime;";
// %1 is the totals table; the deleted value is taken off the unit's total row in place.
const char *const kLowerTotal = "update %1 set probeValue = probeValue - ? where slaveId = ? and dataTime = ?;";
// A total is dropped only when no reading is left under it and it is spent
// (below half a hundredth, the readers' resolution); anything else stays.
const char *const kDeleteSpentTotal = "delete from %1 where slaveId = ? and dataTime = ? and abs(probeValue) < 0.005;";

// Day totals are kept in Monthdata and month totals in Yeardata.
const char *const kDayTable = "Monthdata";
const char *const kMonthTable = "Yeardata";

#undef STILL_WORN

// A still-worn end is written as a null of type LongLong, so toTime is stored NULL and the
// statements' coalesce turns it back into the largest key.
QVariant endValue(qint64 toTime)
{
    return toTime == WearPeriod::StillWorn ? QVariant(QVariant::LongLong) : QVariant(toTime);
}

// The exclusive end of an inclusive range ending at to.
qint64 after(qint64 to)
{
    // Clamped so that to + 1 cannot overflow: to 20 gives 21, while StillWorn - 1 and StillWorn
    // both give StillWorn.
    return to >= WearPeriod::StillWorn - 1 ? WearPeriod::StillWorn : to + 1;
}

WearPeriod periodFromRow(const QSqlQuery &query)
{
    WearPeriod period;
    period.id = query.value(0).toInt();
    period.slaveId = query.value(1).toInt();
    period.ID_card = query.value(2).toString();
    period.fromTime = query.value(3).toLongLong();
    // A NULL toTime is read as StillWorn, so isOpen() and comparisons with toTime work on one
    // number.
    period.toTime = query.value(4).isNull() ? WearPeriod::StillWorn : query.value(4).toLongLong();
    return period;
}

Realdata readingFromRow(const QSqlQuery &query)
{
    Realdata reading;
    reading.id = query.value(0).toInt();
    reading.slaveId = query.value(1).toInt();
    // The time key is kept as text in Realdata.
    reading.dataTime = query.value(2).toString();
    reading.probeValue = query.value(3).toDouble();
    return reading;
}

QString periodText(const WearPeriod &period)
{
    if (period.isOpen())
        return QStringLiteral("since %1").arg(WearPeriods::describeKey(period.fromTime));
    return QStringLiteral("from %1 until %2")
        .arg(WearPeriods::describeKey(period.fromTime), WearPeriods::describeKey(period.toTime));
}

} // namespace

WearPeriods::WearPeriods(QSqlDatabase connection)
    : connection(connection)
{
}

QString WearPeriods::describeKey(qint64 key)
{
    // Key 0 is the earliest possible start, the one openPeriod and moveStart accept.
    if (key == 0)
        return QStringLiteral("the beginning of the record");
    // Keys are read as yyyyMMddhhmmss; a key that is not a real date is shown as the plain number.
    const QDateTime time = QDateTime::fromString(QString::number(key), QStringLiteral("yyyyMMddhhmmss"));
    if (!time.isValid())
        return QString::number(key);
    // Seconds are shown only when they are not zero.
    return time.toString(time.time().second() == 0 ? QStringLiteral("yyyy-MM-dd hh:mm")
                                                   : QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void WearPeriods::clearProblem()
{
    problem = NoProblem;
    errorText.clear();
}

bool WearPeriods::ready(const QString &what)
{
    clearProblem();
    // Clearing first means a successful call leaves NoProblem and only the latest call's problem
    // is reported.
    return connection.isOpen() || fail(what, QStringLiteral("the database is not open"));
}

bool WearPeriods::refuse(const QString &reason)
{
    // Not logged: a refusal is a rule the user broke, not a fault of the database.
    problem = Refused;
    errorText = reason;
    return false;
}

bool WearPeriods::fail(const QString &what, const QString &reason)
{
    problem = Failed;
    // Gives "Could not <what>: <reason>" and logs it as a warning.
    errorText = QStringLiteral("Could not %1: %2").arg(what, reason);
    LOG_WARN() << "Wear periods: " << errorText;
    return false;
}

bool WearPeriods::readPeriod(int periodId, WearPeriod *period)
{
    QList<WearPeriod> found;
    if (!readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodById), periodId, &found))
        return false;
    // An unknown period id is a refusal, not a failure.
    if (found.isEmpty())
        return refuse(QStringLiteral("There is no wear period %1.").arg(periodId));
    *period = found.first();
    return true;
}

bool WearPeriods::readPeriods(const QString &sql, const QVariant &key, QList<WearPeriod> *periods)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, sql, {key}))
        return fail(QStringLiteral("read wear periods"), query.lastError().text());
    QList<WearPeriod> found;
    while (query.next())
        found.append(periodFromRow(query));
    *periods = found;
    return true;
}

// Refuses a period [fromTime, toTime) of slaveId for idCard that would share time with another of
// that number or of that card; ignoredId is the period being moved, which moveStart passes, while
// openPeriod passes 0.
bool WearPeriods::checkOverlap(int slaveId, const QString &idCard, qint64 fromTime, qint64 toTime, int ignoredId)
{
    const QString columns = QString::fromLatin1(kPeriodColumns);
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    // Bound (number, new end, new start) to match the overlap condition.
    if (!execBound(query, columns + QString::fromLatin1(kOverlapOfNumber), {slaveId, toTime, fromTime}))
        return fail(QStringLiteral("check the periods of dosimeter %1").arg(slaveId), query.lastError().text());
    // Rows come in order of start, so the earliest overlapping period other than the ignored one
    // decides the message.
    while (query.next()) {
        const WearPeriod other = periodFromRow(query);
        if (other.id == ignoredId)
            continue;
        // It started at or before the new start and is still worn: the number is taken.
        if (other.fromTime <= fromTime && other.isOpen())
            return refuse(QStringLiteral("Dosimeter %1 is still worn by ID card %2 (%3); that period must end "
                                         "before the dosimeter is worn again.")
                              .arg(slaveId).arg(other.ID_card, periodText(other)));
        // It started at or before the new start and ended after it.
        if (other.fromTime <= fromTime)
            return refuse(QStringLiteral("Dosimeter %1 was worn by ID card %2 until %3; a new period cannot "
                                         "start before the end of that one.")
                              .arg(slaveId).arg(other.ID_card, describeKey(other.toTime)));
        // It starts after the new start but before the new end.
        return refuse(QStringLiteral("Dosimeter %1 has a period of ID card %2 (%3); a new period starting %4 "
                                     "would overlap it.")
                          .arg(slaveId).arg(other.ID_card, periodText(other), describeKey(fromTime)));
    }
    // finish() releases the first result before the query is reused.
    query.finish();
    // Any overlapping period of the same card refuses, on whatever number, since a person wears
    // one dosimeter at a time.
    if (!execBound(query, columns + QString::fromLatin1(kOverlapOfPerson), {idCard, toTime, fromTime}))
        return fail(QStringLiteral("check the periods of ID card %1").arg(idCard), query.lastError().text());
    while (query.next()) {
        const WearPeriod other = periodFromRow(query);
        if (other.id == ignoredId)
            continue;
        return refuse(QStringLiteral("ID card %1 wears dosimeter %2 %3; one person wears one dosimeter at a "
                                     "time.")
                          .arg(idCard).arg(other.slaveId).arg(periodText(other)));
    }
    return true;
}

bool WearPeriods::openPeriod(int slaveId, const QString &idCard, qint64 fromTime, qint64 toTime, int *periodId)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("open a wear period")))
        return false;
    if (idCard.isEmpty())
        return refuse(QStringLiteral("A dosimeter can only be worn by a person with an ID card."));
    if (fromTime < 0)
        return refuse(QStringLiteral("A wear period cannot start before the beginning of the record."));
    // toTime may be StillWorn for a period still worn; an equal start and end, giving an empty
    // period, is refused here.
    if (toTime <= fromTime)
        return refuse(QStringLiteral("A wear period must end after it starts (%1 to %2).")
                          .arg(describeKey(fromTime), describeKey(toTime)));

    if (!checkOverlap(slaveId, idCard, fromTime, toTime, 0))
        return false;

    QSqlQuery insert(connection);
    // The end goes through endValue so a still-worn period is stored with a NULL toTime.
    if (!execBound(insert, QString::fromLatin1(kInsertPeriod), {slaveId, idCard, fromTime, endValue(toTime)}))
        return fail(QStringLiteral("open a period of dosimeter %1").arg(slaveId), insert.lastError().text());
    if (periodId)
        *periodId = insert.lastInsertId().toInt();
    return true;
}

bool WearPeriods::closePeriod(int periodId, qint64 toTime)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("close a wear period")))
        return false;
    WearPeriod period;
    if (!readPeriod(periodId, &period))
        return false;
    // Only a period still worn can be closed.
    if (!period.isOpen())
        return refuse(QStringLiteral("Dosimeter %1 was already returned by ID card %2 at %3.")
                          .arg(period.slaveId).arg(period.ID_card, describeKey(period.toTime)));
    // An end equal to the start is accepted and leaves an empty period, which the overlap check
    // and the readers skip; StillWorn is refused because it is no end.
    if (toTime < period.fromTime || toTime == WearPeriod::StillWorn)
        return refuse(QStringLiteral("Dosimeter %1 has been worn by ID card %2 since %3; it cannot be returned "
                                     "before that (%4).")
                          .arg(period.slaveId).arg(period.ID_card, describeKey(period.fromTime),
                                                   describeKey(toTime)));
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kClosePeriod), {toTime, periodId}))
        return fail(QStringLiteral("close the period of dosimeter %1").arg(period.slaveId), query.lastError().text());
    return true;
}

bool WearPeriods::closePeriodsOfPerson(const QString &idCard, qint64 toTime)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("close wear periods")))
        return false;
    QList<WearPeriod> open;
    if (!readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kOpenOfPerson), idCard, &open))
        return false;
    // Every open period is checked before any is closed, so a refusal leaves all of them open.
    for (const WearPeriod &period : qAsConst(open)) {
        if (toTime < period.fromTime || toTime == WearPeriod::StillWorn)
            return refuse(QStringLiteral("ID card %1 has worn dosimeter %2 since %3; it cannot be returned "
                                         "before that (%4).")
                              .arg(idCard).arg(period.slaveId).arg(describeKey(period.fromTime), describeKey(toTime)));
    }
    // Nothing open is a success, with no statement run.
    if (open.isEmpty())
        return true;
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kClosePeriodsOfPerson), {toTime, idCard}))
        return fail(QStringLiteral("close the periods of ID card %1").arg(idCard), query.lastError().text());
    return true;
}

bool WearPeriods::moveStart(int periodId, qint64 fromTime)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("move the start of a wear period")))
        return false;
    WearPeriod period;
    if (!readPeriod(periodId, &period))
        return false;
    if (fromTime < 0)
        return refuse(QStringLiteral("A wear period cannot start before the beginning of the record."));
    // An open period's toTime is StillWorn, so any start is accepted by this check.
    if (period.toTime <= fromTime)
        return refuse(QStringLiteral("A wear period must end after it starts (%1 to %2).")
                          .arg(describeKey(fromTime), describeKey(period.toTime)));
    // The period itself is ignored, so moving its start only has to clear the other periods.
    if (!checkOverlap(period.slaveId, period.ID_card, fromTime, period.toTime, periodId))
        return false;
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kMoveStart), {fromTime, periodId}))
        return fail(QStringLiteral("move the start of the period of dosimeter %1").arg(period.slaveId),
                    query.lastError().text());
    return true;
}

bool WearPeriods::changeCard(const QString &oldCard, const QString &newCard, int *moved)
{
    QMutexLocker locker(&databaseTableLock());
    const QString what = QStringLiteral("give the wear periods of ID card %1 to ID card %2").arg(oldCard, newCard);
    if (!ready(what))
        return false;
    if (newCard.isEmpty())
        return refuse(QStringLiteral("A dosimeter can only be worn by a person with an ID card."));
    // The same card moves nothing and succeeds.
    if (newCard == oldCard) {
        if (moved)
            *moved = 0;
        return true;
    }
    QList<WearPeriod> theirs;
    if (!readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodsOfPerson), newCard, &theirs))
        return false;
    // Any period at all of the new card refuses, so joining one card's record to another's never
    // lets one card's periods share time.
    if (!theirs.isEmpty())
        return refuse(QStringLiteral("ID card %1 already has a dose record of its own (dosimeter %2 %3); the "
                                     "record of ID card %4 cannot be joined to it.")
                          .arg(newCard).arg(theirs.first().slaveId).arg(periodText(theirs.first()), oldCard));
    QSqlQuery query(connection);
    if (!execBound(query, QString::fromLatin1(kChangeCard), {newCard, oldCard}))
        return fail(what, query.lastError().text());
    if (moved)
        *moved = query.numRowsAffected();
    return true;
}

bool WearPeriods::periodsOfPerson(const QString &idCard, QList<WearPeriod> *periods)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("read wear periods")))
        return false;
    return readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodsOfPerson), idCard, periods);
}

bool WearPeriods::periodsOfNumber(int slaveId, QList<WearPeriod> *periods)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("read wear periods")))
        return false;
    return readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodsOfNumber), slaveId, periods);
}

bool WearPeriods::periodAt(int slaveId, qint64 time, WearPeriod *period, bool *found)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("find who wore a dosimeter")))
        return false;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodAt), {slaveId, time, time}))
        return fail(QStringLiteral("find who wore dosimeter %1").arg(slaveId), query.lastError().text());
    *found = query.next();
    if (*found)
        *period = periodFromRow(query);
    return true;
}

bool WearPeriods::isFree(int slaveId, bool *free)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("check a dosimeter")))
        return false;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kCountOpenOfNumber), {slaveId}) || !query.next())
        return fail(QStringLiteral("check whether dosimeter %1 is worn").arg(slaveId), query.lastError().text());
    *free = query.value(0).toInt() == 0;
    return true;
}

bool WearPeriods::readingsOfPerson(const QString &idCard, qint64 from, qint64 to, QList<Realdata> *readings,
                                   int offset, int limit)
{
    QMutexLocker locker(&databaseTableLock());
    const QString what = QStringLiteral("read the readings of ID card %1").arg(idCard);
    if (!ready(what))
        return false;
    QList<WearPeriod> periods;
    if (!readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodsOfPerson), idCard, &periods))
        return false;
    // Apart when, in order of start, each period ends at or before the next one begins; a
    // still-worn period followed by another is never apart, as its end is StillWorn.
    bool apart = true;
    for (int i = 1; i < periods.size(); ++i)
        apart = apart && periods.at(i - 1).toTime <= periods.at(i).fromTime;

    QSqlQuery query(connection);
    query.setForwardOnly(true);
    QList<Realdata> found;
    if (!apart) {
        // Periods that overlap (two numbers registered to one card before
        // wear periods existed): one statement sorts their readings together.
        if (!execBound(query, QString::fromLatin1(kReadingsOfPerson), {from, after(to), idCard, SqlDialect::rowLimit(limit), offset}))
            return fail(what, query.lastError().text());
        while (query.next())
            found.append(readingFromRow(query));
        *readings = found;
        return true;
    }

    // Periods one after the other: their readings in turn, each period's
    // straight from the index, whole periods before the page only counted.
    int skip = qMax(0, offset);
    for (const WearPeriod &period : qAsConst(periods)) {
        // A full page stops the loop before any further period is read.
        if (limit >= 0 && found.size() >= limit)
            break;
        const qint64 begin = std::max(period.fromTime, from);
        const qint64 end = std::min(period.toTime, after(to));
        // Each period is clipped to [from, to + 1); one wholly outside the range is passed over.
        if (begin >= end)
            continue;
        if (skip > 0) {
            if (!execBound(query, QString::fromLatin1(kSumReadingsInRange), {period.slaveId, begin, end}) || !query.next())
                return fail(what, query.lastError().text());
            const int count = query.value(0).toInt();
            query.finish();
            // A whole period before the page's start is skipped without reading its rows.
            if (count <= skip) {
                skip -= count;
                continue;
            }
        }
        // The rows still missing from the page, or -1 for all of them.
        const int wanted = limit < 0 ? -1 : limit - int(found.size());
        if (!execBound(query, QString::fromLatin1(kPageInRange), {period.slaveId, begin, end, SqlDialect::rowLimit(wanted), skip}))
            return fail(what, query.lastError().text());
        while (query.next())
            found.append(readingFromRow(query));
        query.finish();
        // Only the first period read contributes an offset; later ones are read from their start.
        skip = 0;
    }
    *readings = found;
    return true;
}

bool WearPeriods::countReadingsOfPerson(const QString &idCard, qint64 from, qint64 to, int *count)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("count readings")))
        return false;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kCountReadingsOfPerson), {from, after(to), idCard}) || !query.next())
        return fail(QStringLiteral("count the readings of ID card %1").arg(idCard), query.lastError().text());
    *count = query.value(0).toInt();
    return true;
}

bool WearPeriods::sumReadingsOfPerson(const QString &idCard, qint64 from, qint64 to, int *count, double *sum)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("add up readings")))
        return false;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    // The coalesce gives a sum of 0 when no reading matches.
    if (!execBound(query, QString::fromLatin1(kSumReadingsOfPerson), {from, after(to), idCard}) || !query.next())
        return fail(QStringLiteral("add up the readings of ID card %1").arg(idCard), query.lastError().text());
    *count = query.value(0).toInt();
    *sum = query.value(1).toDouble();
    return true;
}

bool WearPeriods::readingsOfNobody(qint64 from, qint64 to, QList<Realdata> *readings, int offset, int limit)
{
    QMutexLocker locker(&databaseTableLock());
    if (!ready(QStringLiteral("read readings")))
        return false;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!execBound(query, QString::fromLatin1(kReadingsOfNobody), {from, to, SqlDialect::rowLimit(limit), offset}))
        return fail(QStringLiteral("read the readings outside every wear period"), query.lastError().text());
    QList<Realdata> found;
    while (query.next())
        found.append(readingFromRow(query));
    *readings = found;
    return true;
}

bool WearPeriods::dayTotalsOfPerson(const QString &idCard, qint64 fromDay, qint64 toDay,
                                    QList<totaldata_mon> *totals)
{
    return totalsOfPerson(DayDivisor, QString::fromLatin1(kDayTable), idCard, fromDay, toDay, totals);
}

bool WearPeriods::monthTotalsOfPerson(const QString &idCard, qint64 fromMonth, qint64 toMonth,
                                      QList<totaldata_year> *totals)
{
    return totalsOfPerson(MonthDivisor, QString::fromLatin1(kMonthTable), idCard, fromMonth, toMonth, totals);
}

// A day (divisor 10^6) or month (10^8) key u covers the time keys
// u * divisor .. u * divisor + divisor - 1. A unit lying whole inside a period
// is read from its total row; a unit where the period starts or ends is the
// sum of the readings the period holds in it.
template <typename Total>
bool WearPeriods::totalsOfPerson(qint64 divisor, const QString &table, const QString &idCard, qint64 fromKey,
                                 qint64 toKey, QList<Total> *totals)
{
    QMutexLocker locker(&databaseTableLock());
    const QString what = QStringLiteral("read the %1 totals of ID card %2")
                             .arg(divisor == DayDivisor ? QStringLiteral("day") : QStringLiteral("month"), idCard);
    if (!ready(what))
        return false;
    QList<WearPeriod> periods;
    if (!readPeriods(QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodsOfPerson), idCard, &periods))
        return false;

    // Keyed by (unit key, number), so one unit of one number collects every contribution into one
    // Total.
    QMap<QPair<qint64, int>, Total> byKey; // (unit key, number)
    auto add = [&byKey](qint64 unit, int slaveId, double value, int rowId) {
        const QPair<qint64, int> key(unit, slaveId);
        Total &total = byKey[key];
        // Only a unit filled from exactly one total row keeps that row's id; a merged or computed
        // unit gets 0.
        total.id = total.dataTime.isEmpty() ? rowId : 0;
        total.slaveId = slaveId;
        total.dataTime = QString::number(unit);
        total.probeValue += value;
    };

    QSqlQuery query(connection);
    query.setForwardOnly(true);
    for (const WearPeriod &period : qAsConst(periods)) {
        if (period.fromTime >= period.toTime)
            continue;
        // Example with divisor 1000000: fromTime 2500000 gives firstWhole 3, toTime 5000000 gives
        // lastWhole 4, and only unit 2 is partial. A period still worn has whole units without an
        // upper end.
        const qint64 firstWhole = period.fromTime / divisor + (period.fromTime % divisor == 0 ? 0 : 1);
        const qint64 lastWhole = period.isOpen() ? WearPeriod::StillWorn : period.toTime / divisor - 1;
        const qint64 low = std::max(firstWhole, fromKey);
        // Whole units are also clipped to the asked [fromKey, toKey], both inclusive.
        const qint64 high = std::min(lastWhole, toKey);
        if (low <= high) {
            if (!execBound(query, QString::fromLatin1(kTotalsInRange).arg(table), {period.slaveId, low, high}))
                return fail(what, query.lastError().text());
            while (query.next())
                add(query.value(2).toLongLong(), period.slaveId, query.value(3).toDouble(), query.value(0).toInt());
            query.finish();
        }

        QList<qint64> partial;
        // A start in the middle of a unit makes that unit partial.
        if (period.fromTime % divisor != 0)
            partial << period.fromTime / divisor;
        // So does an end in the middle of one; the contains check keeps a unit where the period
        // both starts and ends from being summed twice.
        if (!period.isOpen() && period.toTime % divisor != 0 && !partial.contains(period.toTime / divisor))
            partial << period.toTime / divisor;
        for (const qint64 unit : qAsConst(partial)) {
            if (unit < fromKey || unit > toKey)
                continue;
            const qint64 begin = std::max(period.fromTime, unit * divisor);
            // For a period still worn, toTime is StillWorn and the unit's own end is taken.
            const qint64 end = std::min(period.toTime, (unit + 1) * divisor);
            // Within a month, the days the period holds whole come from their
            // day totals and only the days it starts or ends in from readings.
            QList<QPair<const char *, QVariantList>> parts;
            const qint64 firstDay = begin / DayDivisor + (begin % DayDivisor == 0 ? 0 : 1);
            // The days lying whole inside the partial part of a month, so they can be read from
            // day totals.
            const qint64 lastDay = end / DayDivisor - 1;
            if (divisor == MonthDivisor && firstDay <= lastDay) {
                // Three sums: the whole days' day totals, the readings before the first whole day,
                // and the readings after the last.
                parts << qMakePair(kSumDayTotals, QVariantList{period.slaveId, firstDay, lastDay})
                      << qMakePair(kSumReadingsInRange, QVariantList{period.slaveId, begin, firstDay * DayDivisor})
                      << qMakePair(kSumReadingsInRange,
                                   QVariantList{period.slaveId, (lastDay + 1) * DayDivisor, end});
            } else {
                parts << qMakePair(kSumReadingsInRange, QVariantList{period.slaveId, begin, end});
            }
            int rows = 0;
            double sum = 0;
            for (const auto &part : qAsConst(parts)) {
                if (!execBound(query, QString::fromLatin1(part.first), part.second) || !query.next())
                    return fail(what, query.lastError().text());
                rows += query.value(0).toInt();
                sum += query.value(1).toDouble();
                query.finish();
            }
            // A partial unit where no row was found gets no entry.
            if (rows > 0)
                add(unit, period.slaveId, sum, 0);
        }
    }
    *totals = byKey.values(); // QMap keeps them in (key, number) order
    return true;
}

bool WearPeriods::deleteReadingsOfPerson(const QString &idCard, int *deletedReadings,
                                         QList<QPair<WearPeriod, int>> *perPeriod)
{
    const QString what = QStringLiteral("delete the readings of ID card %1").arg(idCard);
    if (!ready(what))
        return false;
    // SQLite's write lock is taken before the table lock: a store in progress
    // on another connection keeps its write lock between its statements and
    // needs the table lock to finish, so the wait for it must not hold the
    // table lock. Inside the caller's write the lock is held already, and
    // this is a savepoint in it.
    Transaction transaction(connection);
    // Begun without the table lock, as the comment above requires.
    if (!transaction.isActive())
        return fail(what, transaction.lastError().text());
    QMutexLocker locker(&databaseTableLock());
    QSqlQuery query(connection);
    query.setForwardOnly(true);

    // Every failure below rolls back the whole deletion, logs it as an error and then records it
    // through fail().
    auto rollBack = [&](const QString &reason) {
        transaction.rollback();
        LOG_ERROR() << "Wear periods: deleting the readings of ID card " << idCard
                    << " failed and was rolled back; nothing was deleted: " << reason;
        return fail(what, reason);
    };

    QList<WearPeriod> periods;
    if (!execBound(query, QString::fromLatin1(kPeriodColumns) + QString::fromLatin1(kPeriodsOfPerson), {idCard}))
        return rollBack(query.lastError().text());
    while (query.next())
        periods.append(periodFromRow(query));
    // The periods are read inside the transaction, so those deleted at the end are the ones whose
    // readings are deleted here.
    query.finish();
    // The totals of these numbers change: on a shared server no station may
    // store their readings meanwhile. The wait for a store in progress must
    // not hold the table lock (as with SQLite's write lock above); numbers
    // are locked in ascending order, as another deletion locks them.
    if (transaction.dialect().isServer()) {
        QList<int> numbers;
        for (const WearPeriod &period : qAsConst(periods)) {
            if (!numbers.contains(period.slaveId))
                numbers << period.slaveId;
        }
        // Each number once, in ascending order.
        std::sort(numbers.begin(), numbers.end());
        // Released while waiting for the server's locks and taken again afterwards, on failure
        // too, so rollBack and the rest always run under it.
        locker.unlock();
        for (const int number : qAsConst(numbers)) {
            if (!transaction.lockDevice(number)) {
                locker.relock();
                return rollBack(transaction.lastError().text());
            }
        }
        locker.relock();
    }

    // (number, unit key) -> value deleted
    using Removed = QMap<QPair<int, qint64>, double>;
    Removed days;
    Removed months;
    int deleted = 0;
    QList<QPair<WearPeriod, int>> counts;
    for (const WearPeriod &period : qAsConst(periods)) {
        // An empty period holds no readings: it is listed with 0 and nothing is read for it.
        if (period.fromTime >= period.toTime) {
            counts << qMakePair(period, 0);
            continue;
        }
        // The half-open range [fromTime, toTime); a still-worn period's end is StillWorn, so it
        // reaches every later reading.
        const QVariantList range = {period.slaveId, period.fromTime, period.toTime};
        if (!execBound(query, QString::fromLatin1(kReadingsInRange), range))
            return rollBack(query.lastError().text());
        while (query.next()) {
            const qint64 time = query.value(0).toLongLong();
            const double value = query.value(1).toDouble();
            days[qMakePair(period.slaveId, time / DayDivisor)] += value;
            // The deleted values are added up per (number, day) and per (number, month) to lower
            // those totals afterwards.
            months[qMakePair(period.slaveId, time / MonthDivisor)] += value;
        }
        query.finish();
        // The same range is deleted, so the sums above are exactly what leaves each total.
        if (!execBound(query, QString::fromLatin1(kDeleteReadingsInRange), range))
            return rollBack(query.lastError().text());
        deleted += query.numRowsAffected();
        counts << qMakePair(period, query.numRowsAffected());
    }

    const QList<QPair<const Removed *, QPair<const char *, qint64>>> levels = {
        {&days, {kDayTable, DayDivisor}},
        {&months, {kMonthTable, MonthDivisor}},
    };
    for (const auto &level : levels) {
        const QString table = QString::fromLatin1(level.second.first);
        const qint64 divisor = level.second.second;
        for (auto it = level.first->cbegin(); it != level.first->cend(); ++it) {
            const int slaveId = it.key().first;
            const qint64 unit = it.key().second;
            if (!execBound(query, QString::fromLatin1(kLowerTotal).arg(table), {it.value(), slaveId, unit}))
                return rollBack(query.lastError().text());
            // Counts whatever readings are left anywhere in the unit's full range, also those of
            // other people on the same number.
            if (!execBound(query, QString::fromLatin1(kSumReadingsInRange), {slaveId, unit * divisor, (unit + 1) * divisor})
                || !query.next())
                return rollBack(query.lastError().text());
            const bool readingsLeft = query.value(0).toInt() > 0;
            query.finish();
            // The total row is deleted only when no reading is left under it; otherwise the
            // lowered row stays.
            if (!readingsLeft && !execBound(query, QString::fromLatin1(kDeleteSpentTotal).arg(table), {slaveId, unit}))
                return rollBack(query.lastError().text());
        }
    }

    // The periods go last, after their readings and totals.
    if (!execBound(query, QString::fromLatin1(kDeletePeriodsOfPerson), {idCard}))
        return rollBack(query.lastError().text());
    if (!transaction.commit())
        return rollBack(transaction.lastError().text());
    LOG_INFO() << "Wear periods: deleted " << deleted << " readings and " << periods.size()
               << " wear periods of ID card " << idCard;
    // The outputs are written only after the commit succeeded.
    if (deletedReadings)
        *deletedReadings = deleted;
    if (perPeriod)
        *perPeriod = counts;
    return true;
}
