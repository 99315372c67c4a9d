#ifndef WEARJOIN_H
#define WEARJOIN_H

#include <QtGlobal>

#include <limits>

// Whose reading is whose, in one place for every statement that asks it
// (the panel's and the report's reads of a person's dose, the search, the
// alerts): a reading of number n at time t belongs to the person whose wear
// period of n holds t, fromTime <= t < toTime, where a period still worn
// (toTime NULL) ends at the largest key. The periods of one number never
// overlap, so a reading belongs to one person or to nobody.
//
// The fragments are string literals, to be joined with the statements'
// own text where they are written: WEAR_PERIOD_END("p") is
// "coalesce(p.toTime, 9223372036854775807)".
#define WEAR_STILL_WORN_TEXT "9223372036854775807"
#define WEAR_PERIOD_END(period) "coalesce(" period ".toTime, " WEAR_STILL_WORN_TEXT ")"
// The period holds the reading's time (the numbers compared apart).
#define WEAR_PERIOD_HOLDS(period, reading) \
    period ".fromTime <= " reading ".dataTime and " reading ".dataTime < " WEAR_PERIOD_END(period)

namespace WearJoin {

// The end of a period still worn, as the statements above write it.
constexpr qint64 StillWorn = std::numeric_limits<qint64>::max();

constexpr qint64 parsedKey(const char *text, qint64 value = 0)
{
    return *text ? parsedKey(text + 1, value * 10 + (*text - '0')) : value;
}
static_assert(parsedKey(WEAR_STILL_WORN_TEXT) == StillWorn, "the statements' open end is the largest key");

} // namespace WearJoin

#endif // WEARJOIN_H
