#ifndef DOSESEARCH_H
#define DOSESEARCH_H

#include <QString>
#include <QVariantList>

// A SELECT text with "?" placeholders and the values bound to them, in order.
struct BoundQuery
{
    QString text;
    QVariantList values;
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
// - A period whose person is no longer registered keeps its rows, with an
//   empty department and name.
// - A search with neither a name nor an ID card filter also lists the
//   readings no period holds (and their sums by day or month), with an empty
//   department and name, so that nothing stored is hidden.
//
// Where each number was worn by one person from the beginning of the record,
// a person's rows equal the stored rows of their number.
namespace DoseSearch {

BoundQuery rows(const DoseSearchFilter &filter);
// The number of rows of query.
BoundQuery count(const BoundQuery &query);
// offset rows skipped, at most limit rows of query (all the rest when
// limit is negative).
BoundQuery page(const BoundQuery &query, int offset, int limit);
// One row: the largest id of Realdata and of the totals table of table
// (NULL when empty), for lastReadingId and lastTotalId.
BoundQuery lastIds(DoseSearchFilter::Table table);

} // namespace DoseSearch

#endif // DOSESEARCH_H
