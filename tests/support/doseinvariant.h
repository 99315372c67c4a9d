#ifndef DOSEINVARIANT_H
#define DOSEINVARIANT_H

#include <QString>

namespace DoseInvariant {

// Checks, with a read-only connection of its own, that every device's day
// totals (Monthdata) and month totals (Yeardata) in the database file equal
// the sums of its readings (Realdata), compared in hundredths of a μSv, one
// total row per device and key, and no total without readings. Returns a
// description of the first mismatch, or an empty string.
QString check(const QString &databasePath);
// The same on DatabaseTarget::current() (database.db or the server).
QString checkRecord();

} // namespace DoseInvariant

#endif // DOSEINVARIANT_H
