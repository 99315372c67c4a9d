/*
 * Gives each alert kind the fixed text that the kind field holds and that the evaluation compares
 * against, and builds the one-line form of an alert that log.txt shows.
 */
#include "dosealert.h"

const QString DoseAlert::Hour = QStringLiteral("hour");
const QString DoseAlert::Month = QStringLiteral("month");
const QString DoseAlert::Year = QStringLiteral("year");
const QString DoseAlert::FiveYears = QStringLiteral("fiveYears");
const QString DoseAlert::PregnancyKind = QStringLiteral("pregnancy");

QString DoseAlert::logText() const
{
    return QStringLiteral("ID card %1, %2 %3: %4 uSv, level %5 uSv").arg(ID_card, kind, period).arg(value).arg(level);
}
