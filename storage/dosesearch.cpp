#include "dosesearch.h"

#include "sqldialect.h"
#include "wearjoin.h"

#include <QStringList>

namespace {

// The end of a period still worn is the largest key.
#define PERIOD_END WEAR_PERIOD_END("c")
// The person a card names: the registered one, or else the one deleted with
// their history kept (aliases b and f).
#define PERSON_OF(card) \
    "left join Staff b on b.ID_card = " card " left join FormerStaff f on f.ID_card = " card " and b.id is null"
#define DEPARTMENT_AND_NAME "coalesce(b.department, f.department), coalesce(b.name, f.name)"
#define PERSON_NAME "coalesce(b.name, f.name)"

// A person's readings: each period joined with its number's readings.
const char *const kReadingsOfPeriods =
    "select a.dataTime, " DEPARTMENT_AND_NAME ", c.slaveId, a.probeValue from Assignment c "
    "join Realdata a on a.slaveId = c.slaveId and a.dataTime >= c.fromTime and a.dataTime < " PERIOD_END " "
    PERSON_OF("c.ID_card");
// Readings no period holds.
const char *const kNoPeriodHolds =
    "not exists (select 1 from Assignment c where c.slaveId = r.slaveId and c.fromTime <= r.dataTime "
    "and r.dataTime < " PERIOD_END ")";
// Every reading, each under the period that holds it (periods of a number
// never overlap) or under nobody: one scan in time order, so that the
// (dataTime, slaveId) index gives a page's rows without sorting the record.
const char *const kEveryReading =
    "select r.dataTime, " DEPARTMENT_AND_NAME ", r.slaveId, r.probeValue from Realdata r "
    "left join Assignment c on c.slaveId = r.slaveId and c.fromTime <= r.dataTime and r.dataTime < " PERIOD_END " "
    PERSON_OF("c.ID_card");
// Whether the rows of kEveryReading are more than the readings: a card
// registered twice lists its readings twice, overlapping periods (which the
// program never makes) list a reading under each.
const char *const kMoreRowsThanReadings =
    "exists (select 1 from Staff where ID_card is not null group by ID_card having count(*) > 1) "
    "or exists (select 1 from Assignment c join Assignment d on d.slaveId = c.slaveId and d.id <> c.id "
    "and d.fromTime < " PERIOD_END " and c.fromTime < " WEAR_PERIOD_END("d") ")";
const char *const kCountEither = "select case when %1 then (%2) else (%3) end";
const char *const kCountReadings = "select count(*) from Realdata r";

// The periods of a person's search, and the first rows of one of them in
// the search's order (the person's department and name are the same on each
// row; the card comes as text, so that both engines compare it as such).
const char *const kPeriodsOfPerson =
    "select distinct c.id, c.slaveId, c.ID_card, c.fromTime, c.toTime from Assignment c "
    PERSON_OF("c.ID_card");
const char *const kPeriodsOrder = " order by c.id";
const char *const kFirstOfPeriod =
    "select * from (select a.dataTime, a.slaveId, a.probeValue, cast(? as varchar) as card from Realdata a "
    "where a.slaveId = ? and a.dataTime >= ? and a.dataTime < ?%1 order by a.dataTime, a.probeValue limit ?) p%2";
const char *const kRowsOfPeriods =
    "select p.dataTime, " DEPARTMENT_AND_NAME ", p.slaveId, p.probeValue from (%1) p "
    PERSON_OF("p.card");

// Totals (%1: the table, %2: the key divisor) of the days or months a
// period holds whole.
const char *const kWholeTotalsOfPeriods =
    "select a.dataTime, " DEPARTMENT_AND_NAME ", c.slaveId, a.probeValue from Assignment c "
    "join %1 a on a.slaveId = c.slaveId and a.dataTime >= (c.fromTime + %2 - 1) / %2 "
    "and a.dataTime < " PERIOD_END " / %2 "
    PERSON_OF("c.ID_card");
// The readings of a period in the day or month it starts in, when it starts
// inside one, and in the one it ends in (%1: the key divisor).
const char *const kReadingsOfStartKey =
    "select c.ID_card as card, c.slaveId as slaveId, r.dataTime / %1 as k, r.probeValue as v "
    "from Assignment c join Realdata r on r.slaveId = c.slaveId and r.dataTime >= c.fromTime "
    "and r.dataTime < {least}(" PERIOD_END ", (c.fromTime + %1 - 1) / %1 * %1)";
const char *const kReadingsOfEndKey =
    "select c.ID_card as card, c.slaveId as slaveId, r.dataTime / %1 as k, r.probeValue as v "
    "from Assignment c join Realdata r on r.slaveId = c.slaveId "
    "and r.dataTime >= {greatest}(c.fromTime, (c.fromTime + %1 - 1) / %1 * %1, c.toTime / %1 * %1) "
    "and r.dataTime < c.toTime";
const char *const kSumsOfPartKeys =
    "select p.k, " DEPARTMENT_AND_NAME ", p.slaveId, p.v from "
    "(select card, slaveId, k, coalesce(sum(v), 0) as v from (%1 union all %2) parts group by card, slaveId, k) p "
    PERSON_OF("p.card");
const char *const kSumsOfNobody = "select r.dataTime / %1, null, null, r.slaveId, coalesce(sum(r.probeValue), 0) from Realdata r";
const char *const kGroupNobody = " group by r.slaveId, r.dataTime / %1";

const char *const kOrder = " order by 1, 4, 3{nullsfirst}, 2{nullsfirst}, 5";
// PostgreSQL wants every subquery in FROM named.
const char *const kCount = "select count(*) from (%1) listed";
const char *const kPage = " limit ? offset ?";
const char *const kLastIds = "select (select max(id) from Realdata), (select max(id) from %1)";

#undef PERIOD_END
#undef PERSON_OF
#undef DEPARTMENT_AND_NAME

const qint64 kDayDivisor = 1000000;     // yyyyMMddhhmmss -> yyyyMMdd
const qint64 kMonthDivisor = 100000000; // yyyyMMddhhmmss -> yyyyMM

// Text and values grown together, so that each value follows its "?".
class Statement
{
public:
    explicit Statement(const QString &start, const QVariantList &values = {})
        : query{start, values}
    {
    }

    // Adds condition with its values, after "where" the first time.
    void where(const QString &condition, const QVariantList &values = {})
    {
        query.text += (conditions++ == 0 ? QLatin1String(" where ") : QLatin1String(" and ")) + condition;
        query.values += values;
    }
    void append(const QString &text) { query.text += text; }
    BoundQuery result() const { return query; }

private:
    BoundQuery query;
    int conditions = 0;
};

// The filters on the rows of a person's periods (aliases c and b).
void filterPerson(Statement &statement, const DoseSearchFilter &filter)
{
    if (!filter.nameContains.isEmpty())
        statement.where(QStringLiteral(PERSON_NAME " {ilike} '%' || ? || '%'"), {filter.nameContains});
    if (filter.byIdCard)
        statement.where(QStringLiteral("c.ID_card = ?"), {filter.idCard});
}

// Readings r in the time filter given in keys of divisor (1: readings).
void filterReadingTime(Statement &statement, const DoseSearchFilter &filter, qint64 divisor)
{
    if (filter.timed) {
        statement.where(QStringLiteral("r.dataTime >= ? and r.dataTime < ?"),
                        {filter.fromKey * divisor, (filter.toKey + 1) * divisor});
    }
    if (filter.lastReadingId >= 0)
        statement.where(QStringLiteral("r.id <= ?"), {filter.lastReadingId});
}

bool listsNobody(const DoseSearchFilter &filter)
{
    return filter.nameContains.isEmpty() && !filter.byIdCard;
}

QList<BoundQuery> readingParts(const DoseSearchFilter &filter)
{
    if (listsNobody(filter)) {
        Statement every(QString::fromLatin1(kEveryReading));
        filterReadingTime(every, filter, 1);
        return {every.result()};
    }
    Statement person(QString::fromLatin1(kReadingsOfPeriods));
    if (filter.timed)
        person.where(QStringLiteral("a.dataTime >= ? and a.dataTime <= ?"), {filter.fromKey, filter.toKey});
    if (filter.lastReadingId >= 0)
        person.where(QStringLiteral("a.id <= ?"), {filter.lastReadingId});
    filterPerson(person, filter);
    return {person.result()};
}

bool readsPeriodsApart(const DoseSearchFilter &filter)
{
    return DoseSearch::readsPeriods(filter) && filter.periodsRead
        && filter.periods.size() <= DoseSearch::MaxPeriodsApart;
}

// The rows offset to offset + limit of a person's readings, from the first
// offset + limit rows of each of the periods read: each such part comes in
// order from the (slaveId, dataTime) index, and only those are sorted.
BoundQuery pageOfPeriods(const DoseSearchFilter &filter, int offset, int limit)
{
    const QVariant partLimit = SqlDialect::rowLimit(limit < 0 ? -1 : offset + limit);
    QString parts;
    QVariantList values;
    int partNumber = 0;
    for (const DoseSearchPeriod &period : filter.periods) {
        qint64 from = period.fromTime;
        // The end is exclusive: a period still worn reads to the largest key.
        qint64 until = period.open ? WearJoin::StillWorn : period.toTime;
        if (filter.timed) {
            from = qMax(from, filter.fromKey);
            if (filter.toKey < until - 1)
                until = filter.toKey + 1;
        }
        if (from >= until)
            continue;
        QString condition;
        QVariantList partValues{period.idCard, period.slaveId, from, until};
        if (filter.lastReadingId >= 0) {
            condition = QStringLiteral(" and a.id <= ?");
            partValues << filter.lastReadingId;
        }
        partValues << partLimit;
        if (!parts.isEmpty())
            parts += QLatin1String(" union all ");
        parts += QString::fromLatin1(kFirstOfPeriod).arg(condition).arg(++partNumber);
        values += partValues;
    }
    if (parts.isEmpty()) // no period in the time filter: the rows are none
        return DoseSearch::page(DoseSearch::rows(filter), offset, limit);

    Statement rows(QString::fromLatin1(kRowsOfPeriods).arg(parts), values);
    if (!filter.nameContains.isEmpty())
        rows.where(QStringLiteral(PERSON_NAME " {ilike} '%' || ? || '%'"), {filter.nameContains});
    rows.append(QLatin1String(kOrder));
    return DoseSearch::page(rows.result(), offset, limit);
}

QList<BoundQuery> totalParts(const DoseSearchFilter &filter, const QString &table, qint64 divisor)
{
    const QString divisorText = QString::number(divisor);

    Statement whole(QString::fromLatin1(kWholeTotalsOfPeriods).arg(table, divisorText));
    if (filter.timed)
        whole.where(QStringLiteral("a.dataTime >= ? and a.dataTime <= ?"), {filter.fromKey, filter.toKey});
    if (filter.lastTotalId >= 0)
        whole.where(QStringLiteral("a.id <= ?"), {filter.lastTotalId});
    filterPerson(whole, filter);

    // The ID card filter narrows the periods read; the name is known only
    // once the sums are joined with the staff.
    DoseSearchFilter byCard = filter;
    byCard.nameContains.clear();
    Statement start(QString::fromLatin1(kReadingsOfStartKey).arg(divisorText));
    filterReadingTime(start, filter, divisor);
    filterPerson(start, byCard);
    Statement end(QString::fromLatin1(kReadingsOfEndKey).arg(divisorText));
    end.where(QStringLiteral("c.toTime is not null"));
    filterReadingTime(end, filter, divisor);
    filterPerson(end, byCard);
    const BoundQuery startPart = start.result();
    const BoundQuery endPart = end.result();
    Statement partial(QString::fromLatin1(kSumsOfPartKeys).arg(startPart.text, endPart.text),
                      startPart.values + endPart.values);
    if (!filter.nameContains.isEmpty())
        partial.where(QStringLiteral(PERSON_NAME " {ilike} '%' || ? || '%'"), {filter.nameContains});

    QList<BoundQuery> parts{whole.result(), partial.result()};
    if (listsNobody(filter)) {
        Statement nobody(QString::fromLatin1(kSumsOfNobody).arg(divisorText));
        filterReadingTime(nobody, filter, divisor);
        nobody.where(QString::fromLatin1(kNoPeriodHolds));
        nobody.append(QString::fromLatin1(kGroupNobody).arg(divisorText));
        parts.append(nobody.result());
    }
    return parts;
}

QString totalsTable(DoseSearchFilter::Table table)
{
    return table == DoseSearchFilter::MonthTotals ? QStringLiteral("Yeardata") : QStringLiteral("Monthdata");
}

} // namespace

namespace DoseSearch {

BoundQuery rows(const DoseSearchFilter &filter)
{
    QList<BoundQuery> parts;
    switch (filter.table) {
    case DoseSearchFilter::Readings:
        parts = readingParts(filter);
        break;
    case DoseSearchFilter::DayTotals:
        parts = totalParts(filter, totalsTable(filter.table), kDayDivisor);
        break;
    case DoseSearchFilter::MonthTotals:
        parts = totalParts(filter, totalsTable(filter.table), kMonthDivisor);
        break;
    }
    BoundQuery query;
    for (const BoundQuery &part : qAsConst(parts)) {
        if (!query.text.isEmpty())
            query.text += QLatin1String(" union all ");
        query.text += part.text;
        query.values += part.values;
    }
    query.text += QLatin1String(kOrder);
    return query;
}

BoundQuery count(const BoundQuery &query)
{
    // Counting needs no order; the server would sort every row for it.
    QString rows = query.text;
    if (rows.endsWith(QLatin1String(kOrder)))
        rows.chop(int(qstrlen(kOrder)));
    return {QString::fromLatin1(kCount).arg(rows), query.values};
}

BoundQuery count(const DoseSearchFilter &filter)
{
    const BoundQuery all = count(rows(filter));
    if (filter.table != DoseSearchFilter::Readings || !listsNobody(filter))
        return all;
    Statement readings(QString::fromLatin1(kCountReadings));
    filterReadingTime(readings, filter, 1);
    const BoundQuery cheap = readings.result();
    return {QString::fromLatin1(kCountEither).arg(QLatin1String(kMoreRowsThanReadings), all.text, cheap.text),
            all.values + cheap.values};
}

BoundQuery page(const BoundQuery &query, int offset, int limit)
{
    return {query.text + QLatin1String(kPage), query.values + QVariantList{SqlDialect::rowLimit(limit), offset}};
}

BoundQuery page(const DoseSearchFilter &filter, int offset, int limit)
{
    if (readsPeriodsApart(filter))
        return pageOfPeriods(filter, offset, limit);
    return page(rows(filter), offset, limit);
}

bool readsPeriods(const DoseSearchFilter &filter)
{
    return filter.table == DoseSearchFilter::Readings && !listsNobody(filter);
}

BoundQuery periods(const DoseSearchFilter &filter)
{
    Statement periods(QString::fromLatin1(kPeriodsOfPerson));
    filterPerson(periods, filter);
    periods.append(QLatin1String(kPeriodsOrder));
    return periods.result();
}

bool periodOf(const QVariantList &row, DoseSearchPeriod *period)
{
    if (row.size() < 5 || row.at(1).isNull() || row.at(2).isNull() || row.at(3).isNull())
        return false;
    period->slaveId = row.at(1).toInt();
    period->idCard = row.at(2).toString();
    period->fromTime = row.at(3).toLongLong();
    period->open = row.at(4).isNull();
    period->toTime = period->open ? 0 : row.at(4).toLongLong();
    return true;
}

BoundQuery lastIds(DoseSearchFilter::Table table)
{
    const QString totals = table == DoseSearchFilter::Readings ? QStringLiteral("Realdata") : totalsTable(table);
    return {QString::fromLatin1(kLastIds).arg(totals), {}};
}

} // namespace DoseSearch
