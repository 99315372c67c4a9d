#ifndef DOSELIMITRULES_H
#define DOSELIMITRULES_H

#include "dosealert.h"
#include "doselevels.h"

#include <QList>
#include <QMap>
#include <QString>

// A person's dose of each period the rules look at, in μSv, as read through
// their wear periods (readings of the dosimeters they wore while they wore
// them; no background allowance subtracted).
struct PersonDoses
{
    QString idCard;
    int ptype = 1; // Staff.ptype: 0 is professional (DoseLevels::isProfessional)

    // Hour key yyyyMMddhh -> the largest reading of that hour, for the hours
    // looked at only: the evaluation reads those with a reading at or above
    // the hour level, over the range just stored (or the whole record).
    QMap<qint64, double> hours;
    QMap<int, double> months; // yyyyMM -> the month's sum
    QMap<int, double> years;  // yyyy -> the year's sum
    // A declaration's fromDate (yyyyMMdd) -> the sum of its days, from its
    // fromDate to its toDate (to the end of the record while open).
    QMap<int, double> pregnancies;

    // A month total (yyyyMM) counts in its month and in its year.
    void addMonthTotal(int month, double value);
    // A reading (time key yyyyMMddhhmmss): its hour keeps the largest.
    void addReading(qint64 timeKey, double value);
};

// What the rules decide for one person: the alerts to raise and the open
// alerts whose value is to change.
struct AlertChanges
{
    struct ValueChange
    {
        int id = 0;       // of an alert given to the rules
        double value = 0; // μSv, its new value
    };

    QList<DoseAlert> raised; // new alerts, id 0, open
    QList<ValueChange> changed;

    bool isEmpty() const { return raised.isEmpty() && changed.isEmpty(); }
};

// The dose-limit rules: which doses over which periods reach which levels,
// and what that means for the alerts a person has already. Pure functions
// of values; DoseAlerts reads the doses and the alerts and writes what
// evaluate() returns.
//
// The doses compared, each rounded to a millionth of a μSv (sums of many
// readings carry the noise of binary fractions):
//  - hour: each hour of doses.hours, against levels.hourReading;
//  - month / year: each calendar month / year, against the month / year
//    level of the person's staff type;
//  - fiveYears, professional staff only: for every year Y of doses.years,
//    the sum of the years Y-4..Y, period "Y-4-Y", against levels.fiveYears;
//  - pregnancy: each declaration's sum, period its fromDate, against
//    levels.pregnancy.
//
// evaluate() guarantees, given the person's alerts (open and acknowledged):
//  - an alert is raised for a (kind, period) only when its dose reaches the
//    level (dose >= level) and the person has no alert of that kind and
//    period, open or acknowledged; it carries the person's ID card, the
//    dose, the level it reached and raisedAt = now. At most one per (kind,
//    period); in the order month, year (each followed by its five years),
//    pregnancy, hour, each by period;
//  - an acknowledged alert is never changed, and nothing is raised again
//    for its kind and period however the dose grows;
//  - an open alert follows the dose of its period now, upwards and
//    downwards, to 0 where its period holds none (its readings went to
//    another wearer, its declaration was withdrawn); it is listed only when
//    the value differs by a millionth of a μSv or more. Left as they are:
//    an hour alert whose hour is not in doses.hours (not looked at), a
//    five-year alert of a person who is not professional staff now, and an
//    alert of a kind not known here;
//  - nothing else: an alert given is never listed twice, never withdrawn.
namespace DoseLimitRules {

AlertChanges evaluate(const PersonDoses &doses, const DoseLevels &levels, const QList<DoseAlert> &alerts,
                      qint64 now);

// The dose of the period of an alert of kind, rounded as evaluate() rounds
// it: the largest reading of an hour, the sum of a month, a year, five years
// or a declaration, 0 where doses hold none. False for a kind not known here.
bool doseOf(const PersonDoses &doses, const QString &kind, const QString &period, double *dose);

} // namespace DoseLimitRules

#endif // DOSELIMITRULES_H
