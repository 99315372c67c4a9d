#ifndef DOSEALERTTEXT_H
#define DOSEALERTTEXT_H

#include <QString>

// How the officer reads an alert's kind and period. Pure functions: a kind
// or a period that is not one of the stored forms is returned as it stands.
namespace DoseAlertText {

// "One hourly reading", "Calendar month", "Calendar year", "Five years",
// "Pregnancy".
QString kind(const QString &kind);
// "2024-03-05 14:00", "2024-03", "2024", "2020–2024", "declared 2024-03-01".
QString period(const QString &kind, const QString &period);

} // namespace DoseAlertText

#endif // DOSEALERTTEXT_H
