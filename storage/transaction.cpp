/*
 * Wraps each unit of work on a connection in a transaction begun the engine's way, or in a
 * numbered savepoint when a Transaction of this thread already holds that connection open. A
 * thread-local count per connection name decides which: begin() reads it to choose between BEGIN
 * and SAVEPOINT and raises it on success, and end(), reached from commit() and rollback(), lowers
 * it and drops the entry at zero. fail() and the destructor both end in rollback(). run() gives
 * work a fresh Transaction for each attempt, waiting twice as long before each next one while the
 * dialect judges the failure passing or the session lost.
 */
#include "transaction.h"

#include <QHash>
#include <QSqlQuery>
#include <QThread>

namespace {

const char *const kCommit = "COMMIT";
const char *const kRollback = "ROLLBACK";
// The names are the program's own, numbered by depth; never input.
const char *const kSavepoint = "SAVEPOINT tavrel_%1";
const char *const kReleaseSavepoint = "RELEASE tavrel_%1";
const char *const kRollbackToSavepoint = "ROLLBACK TO tavrel_%1";

// How many Transactions of this thread are open on each connection (by
// connection name). A connection is used by one thread only, so the count
// needs no lock.
QHash<QString, int> &openDepth()
{
    // Entries are erased at zero by end(), so value() gives 0 for a connection with nothing open.
    thread_local QHash<QString, int> depth;
    return depth;
}

// On failure copies the query's error into *error, which must not be null; the query is reused for
// the next statement.
bool run(QSqlQuery &query, const QString &statement, QSqlError *error)
{
    if (query.exec(statement))
        return true;
    *error = query.lastError();
    return false;
}

// Prefers the connection's own last error, which says why the open failed, and makes up a
// connection error only when none was recorded.
QSqlError notOpen(const QSqlDatabase &connection)
{
    const QSqlError cause = connection.lastError();
    return cause.isValid() ? cause
                           : QSqlError(QStringLiteral("the database is not open"), QString(),
                                       QSqlError::ConnectionError);
}

} // namespace

Transaction::Transaction(QSqlDatabase connection, Kind kind)
    : db(connection)
    , engine(SqlDialect::of(connection))
{
    begin(kind);
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::isOpenOn(const QSqlDatabase &connection)
{
    return openDepth().value(connection.connectionName()) > 0;
}

bool Transaction::begin(Kind kind)
{
    if (!db.isOpen()) {
        error = notOpen(db);
        return false;
    }
    // Depth 0 begins the outermost transaction; depth n opens savepoint tavrel_n, so each level of
    // one chain has its own name.
    const int depth = openDepth().value(db.connectionName());
    QSqlQuery query(db);
    if (depth > 0) {
        const QString name = QString::number(depth);
        if (!::run(query, QString::fromLatin1(kSavepoint).arg(name), &error))
            return false;
        savepoint = name;
    } else if (!::run(query, kind == Write ? engine.beginWrite() : engine.beginRead(), &error)) {
        return false;
    }
    // Raised only after the statement succeeded: a failed begin leaves the count and active
    // untouched, and the destructor's rollback then does nothing.
    openDepth()[db.connectionName()] = depth + 1;
    active = true;
    return true;
}

void Transaction::end()
{
    active = false;
    QHash<QString, int> &depth = openDepth();
    const auto it = depth.find(db.connectionName());
    if (it == depth.end())
        return;
    // Reached only from an active Transaction, which clears active first, so each one lowers the
    // count once.
    if (--*it <= 0)
        depth.erase(it);
}

bool Transaction::lock(int key)
{
    // An earlier failure, such as a failed begin, stays as lastError() rather than being replaced
    // by this one.
    if (!active) {
        if (!error.isValid())
            error = QSqlError(QStringLiteral("no transaction is open"), QString(), QSqlError::TransactionError);
        return false;
    }
    QSqlError failure;
    if (engine.lockForTransaction(db, key, &failure))
        return true;
    return fail(failure);
}

bool Transaction::lockRegisters()
{
    return lock(SqlDialect::RegistersKey);
}

bool Transaction::lockDevice(int slaveId)
{
    return lock(slaveId);
}

bool Transaction::lockAlerts()
{
    return lock(SqlDialect::AlertsKey);
}

bool Transaction::commit()
{
    if (!active) {
        if (!error.isValid())
            error = QSqlError(QStringLiteral("no transaction is open"), QString(), QSqlError::TransactionError);
        return false;
    }
    QSqlQuery query(db);
    const QString statement =
        isNested() ? QString::fromLatin1(kReleaseSavepoint).arg(savepoint) : QString::fromLatin1(kCommit);
    if (!::run(query, statement, &error)) {
        // SQLite keeps a transaction whose commit failed (a reader still
        // busy, a full disk) open; the server has ended it already.
        rollback();
        return false;
    }
    end();
    return true;
}

bool Transaction::rollback()
{
    if (!active)
        return true;
    QSqlQuery query(db);
    QSqlError failure;
    bool undone;
    // ROLLBACK TO undoes the work but leaves the savepoint in place; the RELEASE removes it so the
    // outer transaction continues without it. A failed release is reported only when the undo
    // itself succeeded, so the first failure is the one kept.
    if (isNested()) {
        undone = ::run(query, QString::fromLatin1(kRollbackToSavepoint).arg(savepoint), &failure);
        QSqlError released;
        if (!::run(query, QString::fromLatin1(kReleaseSavepoint).arg(savepoint), &released) && undone) {
            undone = false;
            failure = released;
        }
    } else {
        undone = ::run(query, QString::fromLatin1(kRollback), &failure);
    }
    // A failure recorded before, by fail() or a commit, stays ahead of the rollback's own.
    if (!undone && !error.isValid())
        error = failure;
    // Runs even when the engine refused, so the depth count still falls and the Transaction is
    // inactive afterwards.
    end();
    return undone;
}

bool Transaction::fail(const QSqlError &failure)
{
    error = failure;
    rollback();
    return false;
}

bool Transaction::mayRunAgain(const QSqlDatabase &connection, const QSqlError &failure, bool *sessionLost)
{
    const SqlDialect dialect = SqlDialect::of(connection);
    *sessionLost = dialect.sessionLost(connection, failure);
    return *sessionLost || dialect.mayRetry(failure);
}

bool Transaction::run(QSqlDatabase &connection, Kind kind, const std::function<bool(Transaction &)> &work,
                      QSqlError *failure)
{
    // The default Retry: 5 attempts, waiting 50 ms before the first retry.
    return run(connection, kind, work, failure, Retry());
}

bool Transaction::run(QSqlDatabase &connection, Kind kind, const std::function<bool(Transaction &)> &work,
                      QSqlError *failure, const Retry &retry)
{
    // Inside another transaction a failure ends (on the server, aborts)
    // the one around it too: only its owner may run it again.
    const int attempts = isOpenOn(connection) ? 1 : qMax(1, retry.attempts);
    QSqlError last;
    for (int attempt = 1;; ++attempt) {
        {
            Transaction transaction(connection, kind);
            // A transaction that work ended itself while still returning true counts as done,
            // without a commit.
            if (transaction.isActive() && work(transaction)) {
                if (!transaction.isActive() || transaction.commit())
                    return true;
            }
            // The begin, lock, commit or fail() failure; it stays empty when work returned false
            // without recording one.
            last = transaction.lastError();
        } // rolled back here
        bool sessionLost = false;
        // The attempt limit is checked first, so mayRunAgain is not asked after the last attempt;
        // a nested run has only one.
        if (attempt >= attempts || !mayRunAgain(connection, last, &sessionLost))
            break;
        // With the defaults the waits are 50, 100, 200 and 400 ms before attempts 2 to 5.
        const int waitMs = retry.firstWaitMs << (attempt - 1);
        if (retry.retrying)
            retry.retrying(attempt, waitMs, sessionLost, last);
        QThread::msleep(waitMs);
        // One that cannot be made again yet fails the next attempt as a lost
        // session too, which waits longer before it tries once more.
        if (sessionLost) {
            if (retry.reconnect) {
                retry.reconnect(connection);
            } else {
                connection.close();
                connection.open();
            }
        }
    }
    if (failure)
        *failure = last;
    return false;
}
