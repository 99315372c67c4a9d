#ifndef DOSESEARCH_H
#define DOSESEARCH_H

#include "boundquery.h"

#include <QString>
#include <QVariantList>
#include <QVector>

// A wear period as a person's search reads it: the readings of slaveId from
// fromTime up to (not including) toTime, or on without an end when open.
struct DoseSearchPeriod
{
    int slaveId = 0;
    QString idCard;
    qint64 fromTime = 0;
    qint64 toTime = 0;
    bool open = true;
};

// What a search of the dose record asks for.
struct DoseSearchFilter
{
    enum Table { Readings, DayTotals, MonthTotals };

    Table table = Readings;
    // Inclusive key range in the table's own format (yyyyMMddhhmmss,
    // yyyyMMdd or yyyyMM); no time filter when timed is false.
    bool timed = false;
    qint64 fromKey = 0;
    qint64 toKey = 0;
    // Part of a name; empty for no name filter.
    QString nameContains;
    bool byIdCard = false;
    QString idCard;
    // Only rows stored up to these ids (readings, and the totals of the
    // table searched) when not negative: an export reads a fixed record
    // while readings keep arriving.
    qint64 lastReadingId = -1;
    qint64 lastTotalId = -1;
    // The periods a search of one person's readings reads (see
    // DoseSearch::periods), when periodsRead; they let a page read only the
    // first rows of each period instead of sorting all the person's rows.
    bool periodsRead = false;
    QVector<DoseSearchPeriod> periods;
};

// The statements of the query dialog, with their rows read through the wear
// periods: a reading is listed under the person whose period of its number
// holds its time. Each row is (time key, department, name, device number,
// dose), in the order of time, then number, name, department and dose, so
// that pages of one search never overlap.
//
// - Day and month totals inside one period are the stored total rows; a day
//   or month where a period starts or ends is the sum of the person's
//   readings in it.
// - A period whose person was deleted with their history kept keeps its rows
//   under the name and last department they had (FormerStaff); a period of
//   a card that neither names keeps its rows with an empty department and
//   name. The name filter finds both.
// - A search with neither a name nor an ID card filter also lists the
//   readings no period holds (and their sums by day or month), with an empty
//   department and name, so that nothing stored is hidden.
//
// Where each number was worn by one person from the beginning of the record,
// a person's rows equal the stored rows of their number.
namespace DoseSearch {

// More periods than this are read by the one statement of rows() (a
// statement takes a few hundred parts at most).
constexpr int MaxPeriodsApart = 64;

BoundQuery rows(const DoseSearchFilter &filter);
// The number of rows of query.
BoundQuery count(const BoundQuery &query);
// The number of rows of filter's search: for a search of every reading,
// the readings themselves are counted where that is the same number.
BoundQuery count(const DoseSearchFilter &filter);
// offset rows skipped, at most limit rows of query (all the rest when
// limit is negative).
BoundQuery page(const BoundQuery &query, int offset, int limit);
// The same of filter's search, through its periods when they were read.
BoundQuery page(const DoseSearchFilter &filter, int offset, int limit);
// Whether filter searches one person's readings, whose pages are read
// period by period once filter holds the periods.
bool readsPeriods(const DoseSearchFilter &filter);
// The periods of such a search, a row (id, slaveId, ID_card, fromTime,
// toTime) each; see periodOf().
BoundQuery periods(const DoseSearchFilter &filter);
// A row of periods(): fromTime, slaveId or ID_card NULL holds no reading
// (false).
bool periodOf(const QVariantList &row, DoseSearchPeriod *period);
// One row: the largest id of Realdata and of the totals table of table
// (NULL when empty), for lastReadingId and lastTotalId.
BoundQuery lastIds(DoseSearchFilter::Table table);

} // namespace DoseSearch

#endif // DOSESEARCH_H
