#ifndef DATABASECHECK_H
#define DATABASECHECK_H

#include <QString>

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
struct DatabaseCheckResult
{
    enum Problem {
        None,           // usable, or missing
        CannotOpen,     // a folder, unreadable, or SQLite cannot open it
        NotADatabase,   // not an SQLite file
        Damaged,        // the quick check fails
        Locked,         // another program keeps it locked for the whole wait
        ReadOnly,       // the file or its folder cannot be written
    };

    Problem problem = None;
    QString reason; // one sentence for the operator, naming no file; empty when usable

    bool usable() const { return problem == None; }
};

namespace DatabaseCheck {

constexpr int DefaultLockWaitMs = 5000;

DatabaseCheckResult check(const QString &filePath, int lockWaitMs = DefaultLockWaitMs);

} // namespace DatabaseCheck

#endif // DATABASECHECK_H
