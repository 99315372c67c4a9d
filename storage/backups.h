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

// A copy this program made: a file of the backup folder named
// database-yyyyMMdd-hhmmss.db, or database-yyyyMMdd-hhmmss-N.db for a second
// copy within the same second; the time in the name is the local time the
// copy was taken. A copy gets its name only once it has been verified, so a
// file of that name was a good copy when it was made.
struct BackupCopy
{
    QString path; // absolute
    QDateTime made;

    QString fileName() const;
};

// What checking a copy found: SQLite's integrity check and the rows of each
// table.
struct BackupCheck
{
    bool verified = false;
    QString problem; // why it is not verified, one phrase naming no file
    TableCounts counts;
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

// The copies in folder, newest first. Files of other names are not listed.
QList<BackupCopy> list(const QString &folder);
// The newest copy made at or before now; none (an empty path) when there is
// no such copy. A copy dated after now (the clock was set back) is not
// counted as recent.
BackupCopy newestBefore(const QList<BackupCopy> &copies, const QDateTime &now);

// Which of copies to delete at now: every copy of the last keepDays calendar
// days stays, and so does the last copy of each of the last keepMonths
// calendar months; the newest copy and any copy dated after now always stay.
// The rest, in the order given.
QList<BackupCopy> toPrune(const QList<BackupCopy> &copies, const QDateTime &now, int keepDays, int keepMonths);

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

// Checks copyPath as it is now: integrity check and rows of each table.
BackupCheck check(const QString &copyPath);

// The newest copy of copies that passes check() now (*found gets its check);
// an empty path when none does.
BackupCopy newestGood(const QList<BackupCopy> &copies, BackupCheck *found = nullptr);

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

// "Realdata 1000, Monthdata 42, ..." for the log.
QString describeCounts(const TableCounts &counts);

} // namespace Backups

#endif // BACKUPS_H
