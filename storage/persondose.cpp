#include "persondose.h"

#include "core/logger.h"
#include "dosealerts.h"
#include "wearperiods.h"

#include <QSet>
#include <QSettings>

#include <cmath>

namespace {

// Days of each month as two digits; a year divisible by 4 is a leap year.
const char *const kCommonYear[12] = {"31", "28", "31", "30", "31", "30", "31", "31", "30", "31", "30", "31"};
const char *const kLeapYear[12] = {"31", "29", "31", "30", "31", "30", "31", "31", "30", "31", "30", "31"};

// The span of the panel's last-year figure, and the allowance's setting.
const int kLastYearDays = 365;
const char *const kBackgroundKey = "doseLevels/backgroundPerReading";
// The last day key there is: an open declaration reaches it.
const qint64 kLastDay = 99991231;

QString monthLength(int year, int month)
{
    return QString::fromLatin1(year % 4 == 0 ? kLeapYear[month - 1] : kCommonYear[month - 1]);
}

template <typename Record>
QList<QVariant> asVariants(const QList<Record> &rows, QSet<int> *numbers)
{
    QList<QVariant> out;
    out.reserve(rows.size());
    for (const Record &row : rows) {
        out.append(QVariant::fromValue(row));
        numbers->insert(row.slaveId);
    }
    return out;
}

// The time keys first..last that the range keys of view cover.
void timeSpan(PersonDose::View view, const QString &from, const QString &to, qint64 *first, qint64 *last)
{
    const qint64 unit = view == PersonDose::DayView ? 1
                      : view == PersonDose::MonthView ? WearPeriods::DayDivisor
                                                      : WearPeriods::MonthDivisor;
    *first = from.toLongLong() * unit;
    *last = to.toLongLong() * unit + unit - 1;
}

} // namespace

QString PersonDose::Figures::valueText() const
{
    return QString::number(used, 'g', 6) + QStringLiteral("μSv/") + QString::number(quota - used, 'g', 6)
           + QStringLiteral("μSv");
}

PersonDose::PersonDose(QSqlDatabase connection)
    : connection(connection)
{
}

void PersonDose::viewRange(View view, const QDate &period, QString *from, QString *to)
{
    from->clear();
    to->clear();
    switch (view) {
    case DayView: {
        const QString day = period.toString(QStringLiteral("yyyyMMdd"));
        *from = day + QStringLiteral("000000");
        *to = day + QStringLiteral("235900");
        break;
    }
    case MonthView: {
        const QString month = period.toString(QStringLiteral("yyyyMM"));
        *from = month + QStringLiteral("01");
        *to = month + monthLength(period.year(), period.month());
        break;
    }
    case YearView: {
        const QString year = period.toString(QStringLiteral("yyyy"));
        *from = year + QStringLiteral("01");
        *to = year + QStringLiteral("12");
        break;
    }
    case NoView:
        break;
    }
}

bool PersonDose::read(const QString &idCard, int ptype, View view, const QDate &period, const QDateTime &now,
                      Figures *figures)
{
    errorText.clear();
    WearPeriods periods(connection);
    auto failed = [&] {
        errorText = periods.lastError();
        return false;
    };

    Figures read;
    read.quota = doseLevels.yearLevel(ptype);
    QList<WearPeriod> worn;
    if (!periods.periodsOfPerson(idCard, &worn))
        return failed();
    read.worn = !worn.isEmpty();
    if (!read.worn) {
        *figures = read;
        return true;
    }

    read.view = period.isValid() ? view : NoView;
    viewRange(read.view, period, &read.from, &read.to);
    QSet<int> numbers;
    switch (read.view) {
    case DayView: {
        QList<Realdata> readings;
        if (!periods.readingsOfPerson(idCard, read.from.toLongLong(), read.to.toLongLong(), &readings))
            return failed();
        read.records = asVariants(readings, &numbers);
        break;
    }
    case MonthView: {
        QList<totaldata_mon> days;
        if (!periods.dayTotalsOfPerson(idCard, read.from.toLongLong(), read.to.toLongLong(), &days))
            return failed();
        read.records = asVariants(days, &numbers);
        break;
    }
    case YearView: {
        QList<totaldata_year> months;
        if (!periods.monthTotalsOfPerson(idCard, read.from.toLongLong(), read.to.toLongLong(), &months))
            return failed();
        read.records = asVariants(months, &numbers);
        break;
    }
    case NoView:
        break;
    }

    // Periods start in order and one person's do not overlap, so the last
    // one inside the range with rows is the latest number worn in it.
    read.slaveId = worn.last().slaveId;
    for (const WearPeriod &wear : qAsConst(worn)) {
        if (wear.isOpen())
            read.slaveId = wear.slaveId;
    }
    if (!numbers.isEmpty()) {
        qint64 first = 0;
        qint64 last = 0;
        timeSpan(read.view, read.from, read.to, &first, &last);
        for (int i = worn.size() - 1; i >= 0; --i) {
            const WearPeriod &wear = worn.at(i);
            if (numbers.contains(wear.slaveId) && wear.fromTime <= last && first < wear.toTime) {
                read.slaveId = wear.slaveId;
                break;
            }
        }
    }

    // The last 365 days, to the minute of now: readings after the minute 365
    // days back, up to and with the minute of now, the span whose readings
    // the background is subtracted for.
    const auto minuteKey = [](const QDateTime &time) {
        return time.toString(QStringLiteral("yyyyMMddhhmm")).toLongLong() * 100;
    };
    const qint64 timeNow = minuteKey(now);
    if (!periods.sumReadingsOfPerson(idCard, minuteKey(now.addDays(-kLastYearDays)) + 1, timeNow, &read.readings,
                                     &read.measured))
        return failed();
    read.background = background;
    const double used = read.measured - read.readings * background;
    if (!(used < 0)) {
        read.used = used;
        // Beyond the quota the pie is all used, never a negative share.
        read.usedShare = qMin(1.0, used / read.quota);
        read.unusedShare = 1 - read.usedShare;
    }

    // This calendar year and the four before it.
    const int year = now.date().year();
    const int monthsGone = now.date().month();
    QList<totaldata_year> years;
    if (!periods.monthTotalsOfPerson(idCard, (year - 4) * 100LL + 1, year * 100LL + 12, &years))
        return failed();
    double thisYear = 0.0;
    double fiveYears = 0.0;
    for (const totaldata_year &month : qAsConst(years)) {
        fiveYears += month.probeValue;
        if (month.dataTime.toLongLong() / 100 == year)
            thisYear += month.probeValue;
    }
    const double monthLevel = doseLevels.monthLevel(ptype);
    read.calendarYear = {true, year, year, thisYear, doseLevels.yearLevel(ptype), monthLevel * monthsGone, BelowPace};
    read.calendarYear.standing = standing(thisYear, read.calendarYear.level, read.calendarYear.pace);
    if (DoseLevels::isProfessional(ptype)) {
        // The month level's pace would pass the five-year level before the
        // five years are out; the five-year level's own monthly pace is used.
        read.fiveYears = {true, year - 4, year, fiveYears, doseLevels.fiveYears,
                          doseLevels.fiveYears * (48 + monthsGone) / 60.0, BelowPace};
        read.fiveYears.standing = standing(fiveYears, read.fiveYears.level, read.fiveYears.pace);
    }

    // The declaration of now, measured as its alert is: the day totals from
    // its first day to its last (to the end of the record while open).
    DoseAlerts declarations(connection);
    QList<Pregnancy> pregnancies;
    if (!declarations.pregnanciesOfPerson(idCard, &pregnancies)) {
        errorText = declarations.lastError();
        return false;
    }
    const int today = now.toString(QStringLiteral("yyyyMMdd")).toInt();
    for (const Pregnancy &pregnancy : qAsConst(pregnancies)) {
        if (pregnancy.isOpen() || pregnancy.toDate >= today)
            read.pregnancy = {true, pregnancy.fromDate, pregnancy.toDate, 0.0, doseLevels.pregnancy, BelowPace};
    }
    if (read.pregnancy.shown) {
        QList<totaldata_mon> days;
        if (!periods.dayTotalsOfPerson(idCard, read.pregnancy.fromDate,
                                       read.pregnancy.toDate ? read.pregnancy.toDate : kLastDay, &days))
            return failed();
        for (const totaldata_mon &day : qAsConst(days))
            read.pregnancy.dose += day.probeValue;
        read.pregnancy.standing = standing(read.pregnancy.dose, read.pregnancy.level, read.pregnancy.level);
    }
    *figures = read;
    return true;
}

double PersonDose::backgroundPerReading(QSettings &settings)
{
    const QString key = QString::fromLatin1(kBackgroundKey);
    if (!settings.contains(key))
        return BackgroundPerReading;
    const QString text = settings.value(key).toString().trimmed();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok && std::isfinite(value) && value >= 0 && value <= HighestBackground)
        return value;
    LOG_WARN() << "Dose panel: backgroundPerReading=\"" << text << "\" in [doseLevels] of " << settings.fileName()
               << " is not a number from 0 to " << HighestBackground << " uSv; the default "
               << BackgroundPerReading << " uSv per reading is used";
    return BackgroundPerReading;
}

PersonDose::Standing PersonDose::standing(double dose, double level, double pace)
{
    const auto micro = [](double value) { return qRound64(value * 1e6); };
    if (micro(dose) >= micro(level))
        return AtLevel;
    return micro(dose) >= micro(pace) ? AtPace : BelowPace;
}
