#ifndef PERSONDOSE_H
#define PERSONDOSE_H

#include "doselevels.h"
#include "records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class QSettings;

// The figures of the main window's dose panel for one person, read through
// the wear periods: the records of the curve of the chosen day, month or
// year, the dose of the last 365 days after the background allowance
// against the person's yearly quota (the year level of their staff type),
// the measured dose of this calendar year and of the five calendar years to
// it against their levels, and that of a declared pregnancy against its
// level.
// Where a number was worn by one person only, from 0, every figure equals
// the one read by that number alone.
//
// Works on one connection, in the thread that owns it, which must be open.
class PersonDose
{
public:
    // The same values as the plot's view modes.
    enum View { NoView = -1, DayView = 0, MonthView = 1, YearView = 2 };

    // The default yearly quotas in μSv (the default year levels), and the
    // default background allowed for per stored reading, with the range a
    // background set in qtdmnl.ini must lie in (ends included).
    static constexpr double ProfessionalQuota = 20000.0;
    static constexpr double NonProfessionalQuota = 1000.0;
    static constexpr double BackgroundPerReading = 0.23;
    static constexpr double HighestBackground = 100.0;

    // The background per reading of qtdmnl.ini: key backgroundPerReading of
    // group [doseLevels] (a plain setting, not a dose level of the record).
    // Missing: the default. Not a number from 0 to HighestBackground: the
    // default, and a line in log.txt.
    static double backgroundPerReading(QSettings &settings);

    // How a dose stands against its level: below its pace, at or above it,
    // or at or above the level itself. The pace of the calendar year is the
    // month level times the months gone (this one included); that of the
    // five years is the five-year level's share of the months gone.
    enum Standing { BelowPace, AtPace, AtLevel };

    // A person's own dose over whole calendar years (month totals through
    // the wear periods, no background allowance subtracted, as the alerts
    // count it).
    struct YearsDose
    {
        bool shown = false; // false where the level does not apply
        int fromYear = 0;
        int toYear = 0;
        double dose = 0.0;
        double level = 0.0;
        double pace = 0.0;
        Standing standing = BelowPace;
    };

    struct Figures
    {
        // False for a person who never wore a dosimeter: nothing else is read.
        bool worn = false;

        // The curve: the range keys of the view (empty for NoView), its rows
        // in key order (Realdata for a day, totaldata_mon for a month,
        // totaldata_year for a year; two numbers worn in one hour, day or
        // month give two rows with the same key), and the number it is named
        // after: the latest of the person's numbers with rows in the range,
        // or, when there are none, the one worn now or last.
        View view = NoView;
        QString from;
        QString to;
        QList<QVariant> records;
        int slaveId = 0;

        // The last 365 days, to the minute of now: the sum of the person's
        // readings in them and their number.
        double measured = 0.0;
        int readings = 0;
        // What measured is after: background per reading.
        double background = BackgroundPerReading;
        // The readings less the background of each, not below 0.
        double used = 0.0;
        double quota = NonProfessionalQuota;
        // The pie: unused and used shares of the quota; all used at or
        // above the quota.
        double unusedShare = 1.0;
        double usedShare = 0.0;

        // This calendar year against the year level, and (professional staff
        // only) the five calendar years ending with it against the
        // five-year level.
        YearsDose calendarYear;
        YearsDose fiveYears;

        // The declared pregnancy of now (open, or ended today or later), if
        // any: the measured dose from its first day against the pregnancy
        // level, at that level or not (it has no pace).
        struct PregnancyDose
        {
            bool shown = false;
            int fromDate = 0; // yyyyMMdd
            int toDate = 0;   // 0 while open
            double dose = 0.0;
            double level = 0.0;
            Standing standing = BelowPace;
        } pregnancy;

        // "used μSv/what is left of the quota μSv", as the panel shows it.
        QString valueText() const;
    };

    explicit PersonDose(QSqlDatabase connection);

    // The levels read() measures against; the defaults until set.
    void setLevels(const DoseLevels &levels) { doseLevels = levels; }
    // The background subtracted per reading of the last 365 days; the
    // default until set.
    void setBackgroundPerReading(double perReading) { background = perReading; }

    // Reads the figures of the person with idCard and type ptype (0
    // professional) for view of the day, month or year holding period, as
    // of now. False on a failure, with *figures untouched and lastError()
    // saying why (the failure is logged by the wear periods).
    bool read(const QString &idCard, int ptype, View view, const QDate &period, const QDateTime &now,
              Figures *figures);

    QString lastError() const { return errorText; }

    // The range keys of view for the day, month or year holding period:
    // yyyyMMdd000000..yyyyMMdd235900, yyyyMM01..yyyyMMdd of the month's last
    // day, yyyy01..yyyy12. Empty for NoView.
    static void viewRange(View view, const QDate &period, QString *from, QString *to);

    // Where dose stands against level and pace, to a millionth of a μSv.
    static Standing standing(double dose, double level, double pace);

private:
    QSqlDatabase connection;
    DoseLevels doseLevels;
    double background = BackgroundPerReading;
    QString errorText;
};

#endif // PERSONDOSE_H
