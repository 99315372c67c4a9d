#ifndef TRANSACTION_H
#define TRANSACTION_H

#include "sqldialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>

// The one way the program changes the record, or reads it as of one moment.
//
//   Transaction transaction(connection);          // begun here
//   if (!transaction.lockRegisters() || !change(connection) || !transaction.commit())
//       return fail(transaction.lastError());      // rolled back already
//                                                  // (or by the destructor)
//
// Begun for writing, it takes what each engine needs before the first
// statement: SQLite's write lock at once (a reader turned writer never fails
// half-way; the wait for another connection's write is bounded by the
// connection's busy timeout), the server's transaction at once. Begun for
// reading, it reads every table as of one moment and writes nothing
// (SqlDialect::beginRead).
//
// Nesting: a Transaction begun on a connection that another Transaction of
// the same thread holds open is a savepoint inside it. Its commit() releases
// the savepoint, its rollback() undoes only what was done since it began
// (also after a statement that failed and, on the server, aborted the
// transaction), and nothing is saved until the outermost one commits.
// Nested ones end before the one they are nested in (scopes guarantee it).
//
// Locks: the server's advisory locks (SqlDialect::lockForTransaction), held
// until the outermost transaction ends, taken in the order registers,
// devices, alerts. Nothing is taken on SQLite, whose write lock is the
// file's.
//
// What a Transaction never does: it takes no table lock of the program
// (databaseTableLock()). One for writing is begun, and its locks are waited
// for, without it, because a write of another connection may need that lock
// to finish. One for reading waits for nothing at its begin (SQLite takes
// its read lock at the first read), so it may be begun under the lock.
//
// A Transaction lives in the thread of its connection, and ends there.
class Transaction
{
public:
    enum Kind { Write, Read };

    explicit Transaction(QSqlDatabase connection, Kind kind = Write);
    // Rolls back whatever was not committed.
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Begun, and neither committed nor rolled back since.
    bool isActive() const { return active; }
    // A savepoint inside another Transaction of the connection.
    bool isNested() const { return !savepoint.isEmpty(); }
    QSqlDatabase connection() const { return db; }
    const SqlDialect &dialect() const { return engine; }

    // Advisory locks of the server (nothing on SQLite); false, with
    // lastError(), when the wait failed.
    bool lockRegisters();
    bool lockDevice(int slaveId);
    bool lockAlerts();

    // Saves what was done (a nested one: into the one around it). False
    // when it could not: everything is rolled back then, and lastError()
    // says why.
    bool commit();
    // Undoes what was done since it began. False when the engine could not
    // (lastError() says why, unless a failure was recorded before); nothing
    // happens, and true, when it is not active.
    bool rollback();

    // The failure that stopped it: beginning, a lock, the commit, or one a
    // caller's step reported with fail().
    QSqlError lastError() const { return error; }
    // Records a failure of the caller's own statement (for run() to judge
    // whether another attempt may succeed), rolls back, and returns false.
    bool fail(const QSqlError &failure);

    // How run() tries again.
    struct Retry
    {
        // Attempts in all, the first included.
        int attempts = 5;
        // The wait before the second attempt, doubled before each next one.
        int firstWaitMs = 50;
        // Makes the connection again after the server ended its session
        // (the default closes and opens it). One not made again fails the
        // next attempt, which tries again while attempts are left.
        std::function<void(QSqlDatabase &connection)> reconnect;
        // Told before each new attempt (attempt: the one that failed).
        std::function<void(int attempt, int waitMs, bool sessionLost, const QSqlError &failure)> retrying;
    };

    // Runs work in a Transaction of kind on connection, and commits when work
    // returns true (work rolls back by returning false, ideally through
    // fail() with the statement's failure; it never commits itself). When the engine says that the
    // failure may not happen again (a serialisation failure, a deadlock, a
    // lock wait that timed out on the server: SqlDialect::mayRetry) or the
    // server ended the session (made again first), all of work runs again
    // from its start, up to retry.attempts times. True when committed;
    // otherwise *failure (when given) holds the last failure.
    static bool run(QSqlDatabase &connection, Kind kind, const std::function<bool(Transaction &)> &work,
                    QSqlError *failure, const Retry &retry);
    static bool run(QSqlDatabase &connection, Kind kind, const std::function<bool(Transaction &)> &work,
                    QSqlError *failure = nullptr);

    // Whether work that failed with failure on connection may succeed when
    // run again from its start: the engine says the failure may not recur
    // (SqlDialect::mayRetry), or the server ended the session, and then
    // *sessionLost is set: the connection must be made again first. Judged
    // after the transaction was rolled back.
    static bool mayRunAgain(const QSqlDatabase &connection, const QSqlError &failure, bool *sessionLost);

    // Whether a Transaction of this thread holds connection open.
    static bool isOpenOn(const QSqlDatabase &connection);

private:
    bool begin(Kind kind);
    bool lock(int key);
    void end();

    QSqlDatabase db;
    SqlDialect engine;
    QString savepoint; // empty for the outermost
    QSqlError error;
    bool active = false;
};

#endif // TRANSACTION_H
