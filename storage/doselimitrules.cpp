/*
 * Holds the pure dose-limit rules. PersonDoses accumulates a person's doses: month totals feed
 * both their month and their year, and readings keep the largest per hour. evaluate() first
 * collects the (kind, period) pairs the person already has alerts for. It raises a new alert for
 * each period whose rounded dose reaches its level and has no such pair. Then, through doseOf(),
 * it recomputes each open alert's dose and lists those whose value moved. Raising and recomputing
 * round alike, so their values compare consistently.
 */
#include "doselimitrules.h"

#include <QPair>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// For example, 20240315143000 / 10000 gives the hour key 2024031514.
const qint64 kHourDivisor = 10000; // yyyyMMddhhmmss -> yyyyMMddhh

double rounded(double value)
{
    // For example, 999.9999996 rounds to 1000, so it reaches a level of 1000.
    return std::round(value * 1e6) / 1e6;
}

bool sameValue(double a, double b)
{
    // Half a millionth: values rounded to millionths that differ by one step count as different,
    // while equal ones pass despite binary noise.
    return std::fabs(a - b) < 5e-7;
}

double fiveYearSum(const QMap<int, double> &years, int last)
{
    double sum = 0;
    // lowerBound starts at the first year not before last-4; for last 2024 this sums 2020 to 2024,
    // and absent years add nothing.
    for (auto it = years.lowerBound(last - 4); it != years.cend() && it.key() <= last; ++it)
        sum += it.value();
    return sum;
}

} // namespace

void PersonDoses::addMonthTotal(int month, double value)
{
    months[month] += value;
    // Integer division takes the year, for example 202403 / 100 = 2024.
    years[month / 100] += value;
}

void PersonDoses::addReading(qint64 timeKey, double value)
{
    const qint64 hour = timeKey / kHourDivisor;
    const auto it = hours.find(hour);
    // An hour holds its largest reading, never a sum.
    if (it == hours.end())
        hours.insert(hour, value);
    else
        *it = std::max(*it, value);
}

bool DoseLimitRules::doseOf(const PersonDoses &doses, const QString &kind, const QString &period, double *dose)
{
    double value = 0;
    if (kind == DoseAlert::Hour)
        value = doses.hours.value(period.toLongLong());
    else if (kind == DoseAlert::Month)
        value = doses.months.value(period.toInt());
    else if (kind == DoseAlert::Year)
        value = doses.years.value(period.toInt());
    else if (kind == DoseAlert::FiveYears)
        value = fiveYearSum(doses.years, period.section(u'-', 1).toInt());
    else if (kind == DoseAlert::PregnancyKind)
        value = doses.pregnancies.value(period.toInt());
    else
        return false;
    *dose = rounded(value);
    return true;
}

AlertChanges DoseLimitRules::evaluate(const PersonDoses &doses, const DoseLevels &levels,
                                      const QList<DoseAlert> &alerts, qint64 now)
{
    const bool professional = DoseLevels::isProfessional(doses.ptype);
    // Acknowledged alerts count too, so their periods are never raised again.
    QSet<QPair<QString, QString>> recorded;
    for (const DoseAlert &alert : alerts)
        recorded.insert(qMakePair(alert.kind, alert.period));

    AlertChanges changes;
    auto raiseAtLevel = [&](const QString &kind, const QString &period, double dose, double level) {
        const double value = rounded(dose);
        // Compared after rounding; a dose equal to the level raises.
        if (value < level || recorded.contains(qMakePair(kind, period)))
            return;
        DoseAlert alert;
        alert.ID_card = doses.idCard;
        alert.kind = kind;
        alert.period = period;
        alert.value = value;
        alert.level = level;
        alert.raisedAt = now;
        changes.raised.append(alert);
    };
    for (auto it = doses.months.cbegin(); it != doses.months.cend(); ++it)
        raiseAtLevel(DoseAlert::Month, QString::number(it.key()), it.value(), levels.monthLevel(doses.ptype));
    for (auto it = doses.years.cbegin(); it != doses.years.cend(); ++it) {
        raiseAtLevel(DoseAlert::Year, QString::number(it.key()), it.value(), levels.yearLevel(doses.ptype));
        if (professional)
            raiseAtLevel(DoseAlert::FiveYears, QStringLiteral("%1-%2").arg(it.key() - 4).arg(it.key()),
                         fiveYearSum(doses.years, it.key()), levels.fiveYears);
    }
    for (auto it = doses.pregnancies.cbegin(); it != doses.pregnancies.cend(); ++it)
        raiseAtLevel(DoseAlert::PregnancyKind, QString::number(it.key()), it.value(), levels.pregnancy);
    for (auto it = doses.hours.cbegin(); it != doses.hours.cend(); ++it)
        raiseAtLevel(DoseAlert::Hour, QString::number(it.key()), it.value(), levels.hourReading);

    for (const DoseAlert &alert : alerts) {
        // Only open alerts follow their dose; acknowledged ones are left as they are.
        if (!alert.isOpen())
            continue;
        if (alert.kind == DoseAlert::Hour && !doses.hours.contains(alert.period.toLongLong()))
            continue;
        if (alert.kind == DoseAlert::FiveYears && !professional)
            continue;
        double value = 0;
        // An unknown kind makes doseOf() false, and the alert is skipped.
        if (DoseLimitRules::doseOf(doses, alert.kind, alert.period, &value) && !sameValue(value, alert.value))
            changes.changed.append({alert.id, value});
    }
    return changes;
}
