#ifndef BACKUPS_H
#define BACKUPS_H

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

// Where the copies of database.db go and how many are kept: the group
// [backup] of qtdmnl.ini.
struct BackupSettings
{
    QString folder = QStringLiteral("backups"); // a relative folder is beside database.db
    int keepDays = 7;                           // every copy of this many calendar days, today included
    int keepMonths = 24;                        // the last copy of this many calendar months, this one included

    // The group's values; a missing key gives its default, and so does an
    // invalid value (an empty folder, a negative or non-numeric count),
    // which is logged, or, when notes is given, put there instead.
    static BackupSettings load(QSettings &settings, QStringList *notes = nullptr);
    // The folder as an absolute path.
    QString folderPath(const QString &databasePath) const;
};

// Rows of each table, by table name.
using TableCounts = QMap<QString, qint64>;

// What a copy holds, as its manifest (the file <copy>.json beside it,
// written as the copy gets its name) says: the record it is a copy of, and
// how far that record's content reached.
struct BackupManifest
{
    bool present = false; // false: no manifest could be read (an earlier version's copy, or not ours)
    QString identity;     // RecordIdentity's UUID; empty when the record had none
    int schemaVersion = -1;
    QDateTime made;
    TableCounts counts;
    QString latestReading; // max Realdata.dataTime, yyyyMMddhhmmss; empty without readings
    qint64 latestAuditId = 0;
    QString latestAuditAt; // that row's at, yyyyMMddhhmmss

    qint64 readings() const { return counts.value(QStringLiteral("Realdata")); }
};

// A copy this program made: a file of the backup folder named
// database-yyyyMMdd-hhmmss.db, or database-yyyyMMdd-hhmmss-N.db for a second
// copy within the same second; the time in the name is the local time the
// copy was taken. A copy gets its name only once it has been verified, so a
// file of that name was a good copy when it was made.
struct BackupCopy
{
    QString path; // absolute
    QDateTime made;
    BackupManifest manifest;

    QString fileName() const;
};

// Whose copy it is, seen from one record.
enum class CopyOwner {
    ThisRecord,     // its manifest names the record's identity
    AnotherRecord,  // its manifest names another identity
    EarlierVersion, // no manifest, or one without an identity: never pruned automatically
};

// What checking a copy found: SQLite's integrity check, the rows of each
// table, and the record's own facts read from inside the copy.
struct BackupCheck
{
    bool verified = false;
    QString problem; // why it is not verified, one phrase naming no file
    TableCounts counts;
    int schemaVersion = -1;
    QString identity;
    QString latestReading;
    qint64 latestAuditId = 0;
    QString latestAuditAt;
};

// The outcome of one copy.
struct BackupResult
{
    bool ok = false;
    QString problem;    // why no good copy was made; nothing was pruned then
    QString copyPath;   // the verified copy
    TableCounts counts; // of the source at the moment of the copy, equal to the copy's
    // How long the copy held its read lock on database.db: a write that
    // came meanwhile waited at most this long to commit.
    qint64 heldMs = 0;
    qint64 totalMs = 0;       // copy and verification
    QStringList pruned;       // file names of the older copies deleted
    QStringList pruneFailed;  // file names that should have gone but could not be deleted
    QString pruneHeld;        // why nothing was pruned although the copy is good; empty when pruning ran
};

// The outcome of putting a copy in place of database.db.
struct RestoreResult
{
    bool ok = false;
    QString problem;      // why not; database.db is then as it was
    QString keptPath;     // the file the copy replaced, kept under this name
    BackupCheck copy;     // the restored copy's check
};

// Copies of database.db: made with SQLite's VACUUM INTO on connections of
// their own, verified, listed, pruned and restored. Runs on the calling
// thread, which may be any thread: each call opens its connections there and
// removes them before it returns.
//
// The copy and its checks only read database.db, through SQLite's own file
// locks; they do not take the table lock of DataBase, so a copy of a large
// file never holds up the window's statements. A write on another
// connection waits (its busy timeout) until the copy has released its read
// lock.
namespace Backups {

// The file name of a copy taken at made (local time), before any -N suffix.
QString fileNameFor(const QDateTime &made);
// The time in a copy's file name; invalid for a name this program does not give.
QDateTime timeOfName(const QString &fileName);

// The copies in folder, newest first, each with its manifest when one can be
// read. Files of other names are not listed.
QList<BackupCopy> list(const QString &folder);

// The manifest's file beside copyPath.
QString manifestPath(const QString &copyPath);
// The manifest as JSON, and back; a text that is not one gives present false.
QByteArray manifestText(const BackupManifest &manifest);
BackupManifest parseManifest(const QByteArray &text);

CopyOwner ownerOf(const BackupCopy &copy, const QString &identity);
// The copies of copies whose manifest names identity, in the order given.
QList<BackupCopy> ofRecord(const QList<BackupCopy> &copies, const QString &identity);
// True when a holds later content than b: by its latest reading, then its
// latest audit row, then the time and order of its name. A copy without a
// manifest counts as holding nothing.
bool newerContent(const BackupCopy &a, const BackupCopy &b);
// copies, the latest content first.
QList<BackupCopy> byContent(QList<BackupCopy> copies);
// The newest copy made at or before now; none (an empty path) when there is
// no such copy. A copy dated after now (the clock was set back) is not
// counted as recent.
BackupCopy newestBefore(const QList<BackupCopy> &copies, const QDateTime &now);

// Which of copies to delete at now. Only copies of the record identity are
// ever pruned; those of another record or of an earlier version stay until
// the officer deletes them. Of the record's copies every copy of the last
// keepDays calendar days stays, and so does the last copy of each of the
// last keepMonths calendar months; the newest copy by name and the newest by
// content always stay. The same windows are also counted back from the
// record's latest reading (dated by the readers' clocks, not this
// computer's), so a clock running ahead never makes the copies before it
// look old. When a copy of the record is dated after now, the clock is not
// trusted and nothing goes (pruneHeldBy names that copy). The rest, in the
// order given.
QList<BackupCopy> toPrune(const QList<BackupCopy> &copies, const QDateTime &now, int keepDays, int keepMonths,
                          const QString &identity);
// The newest copy of the record dated after now; none when the clock is not behind.
BackupCopy pruneHeldBy(const QList<BackupCopy> &copies, const QDateTime &now, const QString &identity);

// Test seams: called on the copying thread while the copy holds its read
// lock on database.db (before the copy starts), and with the copy's file
// once it is written, before it is verified.
struct MakeHooks
{
    std::function<void()> sourceHeld;
    std::function<void(const QString &copyPath)> copyWritten;
};

// Copies databasePath into folder (made when missing) under the name of now,
// verifies the copy (integrity check "ok", and every table with the rows the
// source had at that moment), then deletes the copies toPrune() names. A
// copy that fails is deleted, and nothing is pruned.
BackupResult make(const QString &databasePath, const QString &folder, const QDateTime &now, int keepDays,
                  int keepMonths, const MakeHooks &hooks = MakeHooks());

// Checks copyPath as it is now: integrity check, rows of each table, and
// that it holds a record of this program (the seven tables, a schema version
// this program writes or an earlier one, and from version 4 an identity).
BackupCheck check(const QString &copyPath);

// check() of a listed copy, verified only when it also carries the identity
// its manifest names and, when identity is given, that one.
BackupCheck verify(const BackupCopy &copy, const QString &identity);

// The identity of the record in the file at path; empty when it has none or
// cannot be read.
QString identityOf(const QString &path);

// The copy of copies with the latest content that passes verify() now (*found
// gets its check); copies without a manifest are tried after, newest first.
// With identity given, a copy of another record (by its manifest or by the
// identity it holds) is passed over; copies without one still count. An
// empty path when none passes.
BackupCopy newestGood(const QList<BackupCopy> &copies, BackupCheck *found = nullptr,
                      const QString &identity = QString());

// Puts a copy of copyPath in place of databasePath, keeping the file it
// replaces beside it as database-<keptLabel>-yyyyMMdd-hhmmss.db (with its
// journal, if SQLite left one). The copy must pass check(); it is brought to
// the schema this program writes, and one row of the audit trail records the
// restore (reason, when given, in its detail) before the swap, so the
// restored file holds it from its first moment. The backup itself stays as
// it was.
//
// No connection may be open on databasePath, and none may open it until this
// returns: the file is renamed under its name.
RestoreResult restore(const QString &copyPath, const QString &databasePath, const QDateTime &now,
                      const QString &keptLabel = QStringLiteral("replaced"), const QString &reason = QString());

// A restore in progress is named by the marker database.db.restore beside
// database.db, written (and synced) before the first rename and removed once
// both are done. At the next start, before database.db is opened,
// finishInterruptedRestore() finishes a restore a power cut left half done
// when the restoring copy is complete, else puts the replaced file back; and
// removes what killed restores and copies left behind. Each step is logged.
QString restoreMarkerPath(const QString &databasePath);
struct RecoveryResult
{
    QStringList done;     // one line per step taken, for log.txt
    QStringList problems; // steps that could not be taken
};
RecoveryResult finishInterruptedRestore(const QString &databasePath, const QString &backupFolder);

// Deletes a copy and its manifest (the officer's choice in Restore from
// backup); false with *problem when the copy is still there.
bool removeCopy(const BackupCopy &copy, QString *problem);

// The files beside database.db that hold a record the program kept aside
// (database-replaced-*, database-restoring-*, database-failed-*), with their
// readings (-1 when the file cannot be read).
QList<QPair<QString, qint64>> keptFiles(const QString &databasePath);

// The readings the record in the file at path holds now: how many, and the
// latest one's time key (empty without readings). False, with *problem, when
// the file cannot be read.
struct ReadingsState
{
    qint64 count = 0;
    QString latest;
};
bool readingsOf(const QString &path, ReadingsState *state, QString *problem = nullptr);

// True when copy lacks readings the record holds now: it holds fewer or
// more readings (readings were stored, or deleted with a person, since it
// was made), or none as late as the record's latest. A copy without a
// manifest lacks them whenever the record has readings.
bool lacksReadings(const BackupCopy &copy, const ReadingsState &record);

// The files database-replaced-yyyyMMdd-hhmmss.db beside database.db, each
// the record a restore replaced (made: the time in its name, when it was
// replaced), newest first; restoring one undoes that restore.
QList<BackupCopy> replacedFiles(const QString &databasePath);

// "Realdata 1000, Monthdata 42, ..." for the log.
QString describeCounts(const TableCounts &counts);

} // namespace Backups

#endif // BACKUPS_H
