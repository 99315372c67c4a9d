#ifndef PERSONDOSE_H
#define PERSONDOSE_H

#include "records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The figures of the main window's dose panel for one person, read through
// the wear periods: the records of the curve of the chosen day, month or
// year, and the dose of the last year against the person's yearly quota.
// Where a number was worn by one person only, from 0, every figure equals
// the one read by that number alone.
//
// Works on one connection, in the thread that owns it, which must be open.
class PersonDose
{
public:
    // The same values as the plot's view modes.
    enum View { NoView = -1, DayView = 0, MonthView = 1, YearView = 2 };

    // Yearly quotas in μSv, and the background allowed for per stored reading.
    static constexpr double ProfessionalQuota = 20000.0;
    static constexpr double NonProfessionalQuota = 1000.0;
    static constexpr double BackgroundPerReading = 0.23;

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

        // The last year: the person's month totals from this month a year
        // ago to this month, and their readings in the year up to now.
        double monthTotals = 0.0;
        int readings = 0;
        // The month totals less the background of those readings, not below 0.
        double used = 0.0;
        double quota = NonProfessionalQuota;
        // The pie: unused and used shares of the quota.
        double unusedShare = 1.0;
        double usedShare = 0.0;

        // "used μSv/what is left of the quota μSv", as the panel shows it.
        QString valueText() const;
    };

    explicit PersonDose(QSqlDatabase connection);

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

private:
    QSqlDatabase connection;
    QString errorText;
};

#endif // PERSONDOSE_H
