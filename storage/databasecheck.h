#ifndef DATABASECHECK_H
#define DATABASECHECK_H

#include <QString>

class QSqlError;
struct DatabaseTarget;

// Decides, before DataBase opens it, whether an existing SQLite file can be
// trusted with the dose record: it opens as a database, passes SQLite's quick
// check, and can be written (its write lock can be taken within the wait, and
// a trial write inside a transaction that is rolled back succeeds).
//
// The check uses a connection of its own, on the calling thread, removed
// again before it returns. It never creates the file, a table or an index,
// and leaves the file's bytes as they were, with no journal behind (save
// SQLite's own recovery: a journal left by a crash is rolled back when the
// file is opened). A missing file is usable: DataBase creates it on first start.
//
// The record on a PostgreSQL server gets checkServer() instead: see below.
struct DatabaseCheckResult
{
    enum Problem {
        None,           // usable, or missing
        CannotOpen,     // a folder, unreadable, or SQLite cannot open it
        NotADatabase,   // not an SQLite file
        Damaged,        // the quick check fails; on a server, a table of the record is missing
        Locked,         // another program keeps it locked for the whole wait
        ReadOnly,       // the file or its folder cannot be written
        // The record on a server:
        Unreachable,          // nothing listens at the host and port, the host is unknown, or no answer in time
        AuthenticationFailed, // the login is refused: wrong or missing password, unknown role, station not admitted
        NoSuchDatabase,       // the server has no database of that name
        MissingRights,        // the role lacks a right the program needs (see checkServer)
        ServerRefused,        // any other failure the server or libpq reports
    };

    Problem problem = None;
    // One sentence for the operator, naming no file; on a server it ends
    // with the driver's own text in brackets. Empty when usable.
    QString reason;

    bool usable() const { return problem == None; }
};

namespace DatabaseCheck {

constexpr int DefaultLockWaitMs = 5000;

// Whether check() runs SQLite's quick check, which reads the whole file.
enum Contents {
    CheckContents,
    // Only what decides in a moment whether the program can start on the
    // file: it opens, is a database whose schema reads, is not locked and
    // can be written. checkContents() then checks the rest.
    SkipContents,
};

DatabaseCheckResult check(const QString &filePath, int lockWaitMs = DefaultLockWaitMs,
                          Contents contents = CheckContents);

// SQLite's quick check of an existing file alone, in a read transaction: a
// store on another connection can go on meanwhile, and only its commit
// waits for the end of the check (lockWaitMs is how long this check waits
// for a commit in progress). For a file the program already runs on, from a
// thread of its own: the check's connection is made and removed on the
// calling thread. Damaged or NotADatabase when the contents are bad;
// CannotOpen for a file that is gone, Locked when a commit outlasts the wait.
DatabaseCheckResult checkContents(const QString &filePath, int lockWaitMs = DefaultLockWaitMs);

// Decides, before DataBase connects, whether the program can keep the record
// on target's server: it connects (with libpq's time-out), logs in, finds
// the database, and checks the rights of the role on the record:
//  - a database holding no record yet (no table TavrelSchema in the role's
//    current schema): the right to create tables in that schema, for
//    SchemaUpgrade creates the record there;
//  - otherwise every table of SqlDialect::serverTables() must exist, the
//    role must hold SELECT, INSERT, UPDATE and DELETE on each (AuditLog,
//    which only grows: SELECT and INSERT; TavrelSchema: SELECT), and USAGE
//    on each table's id sequence (the id of a new row is read back with
//    lastval()).
// It uses a connection of its own, on the calling thread, removed again
// before it returns, and only reads: nothing is created or changed.
DatabaseCheckResult checkServer(const DatabaseTarget &target);

// The problem of a connection to a server that failed to open, from libpq's
// message (its English wording: a connection failure carries no SQLSTATE);
// ServerRefused, with the text, for any other message.
DatabaseCheckResult classifyConnectionFailure(const QSqlError &error);

} // namespace DatabaseCheck

#endif // DATABASECHECK_H
