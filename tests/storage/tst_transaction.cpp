// The one way the record is changed: what a Transaction keeps and undoes,
// alone and nested, and what Transaction::run tries again, on both engines.
#include "storage/databasetarget.h"
#include "storage/transaction.h"
#include "support/enginecase.h"
#include "support/enginetest.h"

#include <QSqlQuery>
#include <QtTest>

namespace {

// Checks Transaction against table T, which initRecord creates empty for each test on the
// connection named kConn and cleanupRecord closes again. Each test opens Transaction objects on db
// in nested scopes and writes rows with insert. Once the scopes have closed, it compares what
// values() reads back and what Transaction::isOpenOn says. The endings and nested tests cover
// commit, rollback, scope exit and fail, both alone and as savepoints. The run tests make the
// server refuse work through a trigger, or end the session from a second connection, and count how
// often run calls the work.
const QString kConn = QStringLiteral("transaction-test");
// Names a second connection that exists only to end db's server session from outside.
const QString kOther = QStringLiteral("transaction-other");

} // namespace

class tst_Transaction : public EngineTest
{
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void nested_data();
    void nested();
    void refusedRollbackIsSaid();
    void readRefusesWrites();
    void runTriesAgainWhatMaySucceed_data();
    void runTriesAgainWhatMaySucceed();
    void runMakesALostSessionAgain();

private:
    void initRecord() override;
    void cleanupRecord() override;
    bool insert(int value);
    QStringList values() { return queryRecord(QStringLiteral("select v from T order by v")); }

    QSqlDatabase db;
};

// T's column is not null, so inserting null is how the tests make a statement fail on demand; a
// failed open or create stops the test with the driver's text.
void tst_Transaction::initRecord()
{
    db = DatabaseTarget::current().addConnection(kConn);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery query(db);
    QVERIFY2(query.exec(QStringLiteral("create table T (v integer not null)")), qPrintable(query.lastError().text()));
}

void tst_Transaction::cleanupRecord()
{
    db.close();
    // Dropping this copy of the handle leaves the test holding no live reference to the named
    // connection.
    db = QSqlDatabase();
}

// Returns only whether the insert ran; callers wrap it in QVERIFY or test the result.
bool tst_Transaction::insert(int value)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into T(v) values(?)"));
    query.addBindValue(value);
    return query.exec();
}

// A transaction's end: what is kept of two rows written in it.
void tst_Transaction::endings_data()
{
    // "none" ends the transaction in no explicit way, so the destructor decides; kept is empty, so
    // leaving a transaction at scope exit must undo it.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("committed") << "commit" << QStringList{"1", "2"};
    QTest::newRow("rolled back") << "rollback" << QStringList();
    QTest::newRow("left at scope exit") << "none" << QStringList();
    QTest::newRow("a statement failed") << "fail" << QStringList();
}

void tst_Transaction::endings()
{
    QFETCH(QString, ending);
    QFETCH(QStringList, kept);
    {
        Transaction transaction(db);
        QVERIFY2(transaction.isActive(), qPrintable(transaction.lastError().text()));
        QVERIFY(Transaction::isOpenOn(db));
        // All three locks must be taken inside the open transaction before the rows are written.
        QVERIFY(transaction.lockRegisters() && transaction.lockDevice(7) && transaction.lockAlerts());
        QVERIFY(insert(1) && insert(2));
        if (ending == QLatin1String("commit")) {
            QVERIFY2(transaction.commit(), qPrintable(transaction.lastError().text()));
        } else if (ending == QLatin1String("rollback")) {
            QVERIFY2(transaction.rollback(), qPrintable(transaction.lastError().text()));
        } else if (ending == QLatin1String("fail")) {
            QSqlQuery bad(db);
            QVERIFY(!bad.exec(QStringLiteral("insert into T(v) values(null)")));
            // fail returns false so work can end with return transaction.fail(...), and it keeps
            // the error it is given as lastError.
            QVERIFY(!transaction.fail(bad.lastError()));
            QCOMPARE(transaction.lastError().text(), bad.lastError().text());
        }
        // Commit, rollback and fail each end the transaction at once; only the "none" row leaves
        // it active until the scope closes.
        QCOMPARE(transaction.isActive(), ending == QLatin1String("none"));
    }
    QVERIFY(!Transaction::isOpenOn(db));
    QCOMPARE(values(), kept);
    // The connection is free for the next one.
    Transaction next(db);
    QVERIFY2(next.isActive(), qPrintable(next.lastError().text()));
    // The fresh transaction is top-level, so the earlier one left no nesting behind.
    QVERIFY(!next.isNested());
}

// A transaction inside another: a savepoint, undone alone or with the one
// around it; a failed statement inside (which aborts a server's
// transaction) undone without losing what came before it.
void tst_Transaction::nested_data()
{
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("innerFails");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<QStringList>("kept");
    // For "inner rolled back": outer writes 1, the inner savepoint writes 2 and is left
    // uncommitted so its scope undoes it, then outer writes 3 and commits, leaving 1 and 3.
    QTest::newRow("both commit") << true << false << true << QStringList{"1", "2", "3"};
    QTest::newRow("inner rolled back") << false << false << true << QStringList{"1", "3"};
    QTest::newRow("inner failed") << false << true << true << QStringList{"1", "3"};
    QTest::newRow("outer rolled back") << true << false << false << QStringList();
}

void tst_Transaction::nested()
{
    QFETCH(bool, innerCommits);
    QFETCH(bool, innerFails);
    QFETCH(bool, outerCommits);
    QFETCH(QStringList, kept);
    {
        Transaction outer(db);
        QVERIFY(outer.isActive() && !outer.isNested());
        QVERIFY(insert(1));
        {
            Transaction inner(db);
            QVERIFY2(inner.isActive(), qPrintable(inner.lastError().text()));
            QVERIFY(inner.isNested());
            QVERIFY(insert(2));
            if (innerFails) {
                QSqlQuery bad(db);
                QVERIFY(!bad.exec(QStringLiteral("insert into T(v) values(null)")));
                // The result of fail is not checked here; the insert of 3 afterwards shows the
                // outer transaction still accepts statements.
                inner.fail(bad.lastError());
            } else if (innerCommits) {
                QVERIFY2(inner.commit(), qPrintable(inner.lastError().text()));
            }
        }
        QVERIFY(Transaction::isOpenOn(db));
        QVERIFY2(insert(3), "the outer transaction goes on after the inner one ended");
        if (outerCommits)
            QVERIFY2(outer.commit(), qPrintable(outer.lastError().text()));
    }
    // In "outer rolled back" the inner commit only released its savepoint, so the outer scope exit
    // undoes 2 as well.
    QVERIFY(!Transaction::isOpenOn(db));
    QCOMPARE(values(), kept);
}

// The engine ended the transaction by itself (as SQLite does after some
// failures): a rollback of a savepoint that is no longer there says so, and the
// transaction ends all the same.
void tst_Transaction::refusedRollbackIsSaid()
{
    {
        Transaction outer(db);
        QVERIFY(insert(1));
        Transaction inner(db);
        QVERIFY(inner.isNested());
        QSqlQuery byTheEngine(db);
        // A raw ROLLBACK on the same connection ends the whole transaction, so inner's savepoint
        // and outer's insert of 1 are both gone.
        QVERIFY2(byTheEngine.exec(QStringLiteral("ROLLBACK")), qPrintable(byTheEngine.lastError().text()));
        QVERIFY(!inner.rollback());
        QVERIFY(inner.lastError().isValid());
        QVERIFY(!inner.isActive());
        QVERIFY2(inner.rollback(), "nothing is left to undo");
    }
    // outer's scope exit must still leave nothing open, even though the engine had already ended
    // its transaction.
    QVERIFY(!Transaction::isOpenOn(db));
    QCOMPARE(values(), QStringList());
}

void tst_Transaction::readRefusesWrites()
{
    QVERIFY(insert(1));
    Transaction reading(db, Transaction::Read);
    QVERIFY2(reading.isActive(), qPrintable(reading.lastError().text()));
    QCOMPARE(queryRecord(QStringLiteral("select count(*) from T")), QStringList{"1"});
    // Only the server's refusal is asserted; on SQLite the insert's outcome is left unchecked.
    if (isServer())
        QVERIFY2(!insert(2), "a read transaction on the server writes nothing");
    QVERIFY(reading.commit());
}

// Work that fails the first `failures` times: with a serialisation failure
// (which the server says may not happen again) or with a statement the
// record refuses (which will fail again).
void tst_Transaction::runTriesAgainWhatMaySucceed_data()
{
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<int>("attempts");
    // The trigger fails the first insert only, so run calls the work twice, and the kept row holds
    // 2, the value of ran on the run that committed.
    QTest::newRow("conflict once") << "40001" << 1 << true << 2;
    // 99 failures outlast the 3 attempts allowed: three runs, nothing kept, and failure carries
    // the deadlock state.
    QTest::newRow("deadlock every time") << "40P01" << 99 << false << 3;
    // A state that run does not retry: one run only, and failure reports that same state.
    QTest::newRow("refused") << "23502" << 1 << false << 1;
}

void tst_Transaction::runTriesAgainWhatMaySucceed()
{
    QFETCH(QString, sqlState);
    QFETCH(int, failures);
    QFETCH(bool, committed);
    QFETCH(int, attempts);
    if (!isServer())
        QSKIP("SQLite waits for its write lock instead of failing a transaction to try again");
    QSqlQuery setUp(db);
    // The failure counted outside the transactions it fails: a sequence.
    QVERIFY(setUp.exec(QStringLiteral("create sequence tries")));
    // The trigger raises sqlState while nextval('tries') is at most failures; with failures 1 the
    // first call gives 1 and fails, and the second gives 2 and passes.
    QVERIFY(setUp.exec(QStringLiteral("create function fail_first() returns trigger language plpgsql as $$ "
                                      "begin if nextval('tries') <= %1 then "
                                      "raise exception 'made to fail' using errcode = '%2'; end if; "
                                      "return new; end $$")
                           .arg(failures)
                           .arg(sqlState)));
    QVERIFY(setUp.exec(
        QStringLiteral("create trigger fail_first before insert on T for each row execute procedure fail_first()")));

    int ran = 0;
    QList<int> told;
    // retrying is called before each run after the first, so told ends with attempts - 1 entries;
    // a firstWaitMs of 1 keeps the waits short.
    Transaction::Retry retry;
    retry.attempts = 3;
    retry.firstWaitMs = 1;
    retry.retrying = [&told](int attempt, int, bool sessionLost, const QSqlError &) {
        QVERIFY(!sessionLost);
        told << attempt;
    };
    QSqlError failure;
    const bool ok = Transaction::run(db, Transaction::Write,
                                     [&](Transaction &transaction) {
                                         ++ran;
                                         QSqlQuery query(db);
                                         // Returning fail's false hands run the query's error,
                                         // whose native code decides whether run tries again.
                                         if (!query.exec(QStringLiteral("insert into T(v) values(%1)").arg(ran)))
                                             return transaction.fail(query.lastError());
                                         return true;
                                     },
                                     &failure, retry);
    QCOMPARE(ok, committed);
    QCOMPARE(ran, attempts);
    QCOMPARE(told.size(), attempts - 1);
    QCOMPARE(values(), committed ? QStringList{QString::number(attempts)} : QStringList());
    if (!committed)
        QCOMPARE(failure.nativeErrorCode(), sqlState);
}

// The server ends the session (a restart, an administrator): the work is
// run again on the connection made again.
void tst_Transaction::runMakesALostSessionAgain()
{
    if (!isServer())
        QSKIP("a database.db has no session to lose");
    QSqlQuery pid(db);
    // pg_backend_pid gives the server process behind db, which the second connection then
    // terminates.
    QVERIFY(pid.exec(QStringLiteral("select pg_backend_pid()")) && pid.next());
    const qint64 backend = pid.value(0).toLongLong();
    {
        QSqlDatabase other = DatabaseTarget::current().addConnection(kOther);
        QVERIFY(other.open());
        QSqlQuery end(other);
        QVERIFY(end.prepare(QStringLiteral("select pg_terminate_backend(?)")));
        end.addBindValue(backend);
        QVERIFY2(end.exec(), qPrintable(end.lastError().text()));
        other.close();
    }
    int ran = 0;
    bool lostTold = false;
    Transaction::Retry retry;
    retry.firstWaitMs = 1;
    // lostTold keeps sessionLost from the last retrying call, which must report the lost session.
    retry.retrying = [&lostTold](int, int, bool sessionLost, const QSqlError &) { lostTold = sessionLost; };
    QSqlError failure;
    const bool ok = Transaction::run(db, Transaction::Write,
                                     [&](Transaction &) {
                                         ++ran;
                                         // A lost session makes run open db again and call the
                                         // work again; values() then holds just the row of the run
                                         // that committed, numbered by ran.
                                         return insert(ran);
                                     },
                                     &failure, retry);
    QVERIFY2(ok, qPrintable(failure.text()));
    QVERIFY(lostTold);
    QCOMPARE(values(), QStringList{QString::number(ran)});
}

QTEST_GUILESS_MAIN(tst_Transaction)
#include "tst_transaction.moc"
