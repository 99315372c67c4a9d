#ifndef DOSELEVELS_H
#define DOSELEVELS_H

#include <QString>
#include <QStringList>
#include <QVector>

class QSettings;

// The dose levels the alerts are raised against, in μSv. A plain value: the
// record keeps them (DoseLevelRecord, table DoseLevel, one row per member
// below named by its key); the "Dose levels" dialog edits a copy, and the
// store, the evaluation, the panel and the report take a copy.
//
// qtdmnl.ini's group [doseLevels], one key per member under the member's own
// name, only seeds a record that holds no levels yet (load).
struct DoseLevels
{
    double hourReading = 100;         // one hourly reading
    double monthProfessional = 2000;  // one calendar month, professional staff (ptype 0)
    double monthOther = 100;          // one calendar month, everybody else
    double yearProfessional = 20000;  // one calendar year, professional staff
    double yearOther = 1000;          // one calendar year, everybody else
    double fiveYears = 100000;        // five consecutive calendar years, professional staff
    double pregnancy = 1000;          // from a declared pregnancy's first day to its end

    // The month and year levels of a person of staff type ptype.
    static bool isProfessional(int ptype) { return ptype == 0; }
    double monthLevel(int ptype) const { return isProfessional(ptype) ? monthProfessional : monthOther; }
    double yearLevel(int ptype) const { return isProfessional(ptype) ? yearProfessional : yearOther; }

    // The range every level must lie in, in μSv, ends included.
    static constexpr double LowestLevel = 1;
    static constexpr double HighestLevel = 1e7;

    // One level as the record, the ini file and the dialog know it.
    struct Field
    {
        const char *key;              // the ini key and the record's name, e.g. "hourReading"
        QString caption;              // e.g. "One hourly reading"
        double DoseLevels::*member;
        double lowest;                // the range a value must lie in, ends included
        double highest;

        bool accepts(double value) const;
        // "from 1 to 10000000"
        QString rangeText() const;
    };
    // All seven, in the order above.
    static const QVector<Field> &fields();

    // Empty when every level lies in its range; otherwise one sentence
    // naming the first level that does not, and its range, for a box.
    QString problem() const;

    // The levels of group doseLevels of settings. A missing key, or a value
    // that is not a number in its level's range, gives that level's default;
    // both are logged (a missing key at INFO, an invalid value at WARN), or,
    // when notes is given, put there instead (for a second reader of the
    // same file). *defaulted (when given): the keys that got their default.
    static DoseLevels load(QSettings &settings, QStringList *notes = nullptr, QStringList *defaulted = nullptr);
    // The keys of group doseLevels of settings that name a level (none
    // when the file has no such group).
    static QStringList keysIn(QSettings &settings);
    // A level as the log and the audit trail write it: "1500.5".
    static QString text(double value);

    bool operator==(const DoseLevels &other) const;
    bool operator!=(const DoseLevels &other) const { return !(*this == other); }
};

#endif // DOSELEVELS_H
