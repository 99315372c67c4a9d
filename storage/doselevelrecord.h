#ifndef DOSELEVELRECORD_H
#define DOSELEVELRECORD_H

#include "doselevels.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class QSettings;
class Transaction;

// What seeding a record's levels takes from qtdmnl.ini's [doseLevels], read
// once on the thread that owns the settings, so that a store's worker thread
// can seed the record without touching the settings object.
struct DoseLevelSeed
{
    DoseLevels levels;
    QString source;      // where they come from, for the audit row and log.txt
    QStringList notes;   // DoseLevels::load()'s findings
    int lackingNote = -1; // the note saying which keys the file lacks (-1: none)
    bool groupGiven = false;
};

// The dose levels the record is judged by: table DoseLevel, one row per
// level (name: the level's key, value: μSv). Every station of a shared
// record reads the same rows, so every station judges a person alike, and
// a change saved by one is what the others use for their next evaluation.
//
//  - read() gives the record's levels. A level the record does not hold, or
//    holds outside its range (a hand edit), is not used: its default applies
//    and log.txt says so (once for as long as the finding stays the same).
//  - seed() fills a record that holds no level at all from qtdmnl.ini's
//    [doseLevels] (a key missing or out of range there gives its default,
//    logged), in one transaction with an audit row saying where they came
//    from. On a server the stations' registers lock is held from the check
//    to the commit, so two stations starting together seed once.
//  - save() writes the levels the operator chose in one transaction with
//    its audit row (the levels that changed, before and after); levels out
//    of range are refused.
//  - noteIgnoredSettings(): once the record has levels, [doseLevels] is
//    ignored; at start-up one log line says so when the group is there and
//    differs from the record.
//
// Runs on the caller's connection, which must hold no transaction, in the
// caller's thread; read() may also run inside the caller's transaction.
// Each statement runs under the database table lock, which the caller must
// not hold. A failure returns false, is logged, and lastError() says why.
class DoseLevelRecord
{
public:
    explicit DoseLevelRecord(QSqlDatabase connection);

    // The record's levels, defaults where it holds none or one out of range.
    // *held (when given): how many of the seven the record holds at all.
    bool read(DoseLevels *levels, int *held = nullptr);

    // Seeds the levels from settings when the record holds none; a record
    // that holds any is left as it is. *seeded (when given) tells which.
    bool seed(QSettings &settings, bool *seeded = nullptr);
    // The same from a value read earlier (seedFrom). The record is read
    // first; the write transaction is begun only when it holds no level.
    bool seed(const DoseLevelSeed &from, bool *seeded = nullptr);
    static DoseLevelSeed seedFrom(QSettings &settings);

    // What the program does at start-up: seed(), then read(), then
    // noteIgnoredSettings().
    bool start(QSettings &settings, DoseLevels *levels);

    // Writes levels (every one within its range, or nothing is written).
    // *changed (when given): whether any level differed from the record's;
    // saving the record's own levels writes no row.
    bool save(const DoseLevels &levels, bool *changed = nullptr);

    // One log line when settings has the group [doseLevels] and one of its
    // keys differs from the record's levels.
    static void noteIgnoredSettings(QSettings &settings, const DoseLevels &record);

    QString lastError() const { return problem; }
    QSqlError lastSqlError() const { return sqlError; }

private:
    struct Stored;
    bool readRows(Stored *stored);
    // Locks the registers in transaction; false (failed as what) when it
    // could not begin or lock.
    bool begin(Transaction &transaction, const QString &what);
    bool fail(const QString &what, const QSqlError &error);
    bool commit(Transaction &transaction, const QString &what);

    QSqlDatabase connection;
    QString problem;
    QSqlError sqlError;
};

#endif // DOSELEVELRECORD_H
