#ifndef DOSEALERTTEXT_H
#define DOSEALERTTEXT_H

#include <QString>

struct DoseAlert;

// How the officer reads an alert: the same words in the alerts dialog, the
// window's warning box and the reports. Pure functions; a kind, period or
// time that is not in a stored form is returned as it stands.
namespace DoseAlertText {

// "One hourly reading", "Calendar month", "Calendar year", "Five years",
// "Pregnancy".
QString kind(const QString &kind);
// "2024-03-05 14:00", "2024-03", "2024", "2020–2024", "declared 2024-03-01".
QString period(const QString &kind, const QString &period);
// A time key yyyyMMddhhmmss as "yyyy-MM-dd hh:mm"; empty for 0.
QString time(qint64 key);
// A dose in μSv to a thousandth, without trailing zeros ("2385.25", "100").
QString dose(double value);
// An alert's value, and the dose of its period now where the two read
// otherwise: "60 when acknowledged, 38.75 now" ("at the last evaluation"
// for an open alert). unit (" μSv", say) follows each figure.
QString doseThenAndNow(const DoseAlert &alert, double now, const QString &unit = QString());

} // namespace DoseAlertText

#endif // DOSEALERTTEXT_H
