#ifndef DOSELEVELS_H
#define DOSELEVELS_H

#include <QString>
#include <QStringList>
#include <QVector>

class QSettings;

// The dose levels the alerts are raised against, in μSv. A plain value: the
// window reads it at start-up (load), the "Dose levels" dialog edits a copy
// and writes it back (save), and the store and the evaluation take a copy.
//
// In qtdmnl.ini they are the group [doseLevels], one key per member below
// under the member's own name; nothing else in the file is read or written.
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

    // One level as the ini file and the dialog know it.
    struct Field
    {
        const char *key;              // the ini key, e.g. "hourReading"
        QString caption;              // e.g. "One hourly reading"
        double DoseLevels::*member;
    };
    // All seven, in the order above.
    static const QVector<Field> &fields();

    // A level is a positive finite number of μSv.
    static bool isValidLevel(double value);
    // Empty when every level is valid; otherwise one sentence naming the
    // first invalid level, for a box.
    QString problem() const;

    // The levels of group doseLevels of settings. A missing key, or a value
    // that is not a valid level, gives that level's default; both are logged
    // (a missing key at INFO, an invalid value at WARN), or, when notes is
    // given, put there instead (for a second reader of the same file).
    static DoseLevels load(QSettings &settings, QStringList *notes = nullptr);
    // Writes the seven keys of group doseLevels and syncs the file. Refused
    // (false, nothing written) when a level is invalid; false as well when
    // the file cannot be written, which is logged.
    static bool save(QSettings &settings, const DoseLevels &levels);

    bool operator==(const DoseLevels &other) const;
    bool operator!=(const DoseLevels &other) const { return !(*this == other); }
};

#endif // DOSELEVELS_H
