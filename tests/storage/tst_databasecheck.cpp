/*
 * Runs DatabaseCheck against prepared states of database.db, against a live PostgreSQL server, and
 * against canned driver messages, and compares each verdict's problem and reason text with a table
 * of expected outcomes. For files, DatabaseFileCase builds the row's state inside a ScopedWorkDir
 * and a fingerprint of it is taken. After the check, both the fingerprint and the list of Qt SQL
 * connection names must be unchanged, so the check may neither write the file nor leave a
 * connection registered. The two-part test reuses the file table to show that SkipContents
 * followed by checkContents reaches the same verdict as the whole check. Server rows rebuild a
 * database through ServerStation and vary how the station logs in.
 */
#include "storage/databasecheck.h"
#include "storage/sqldialect.h"
#include "support/databasefilecase.h"
#include "support/enginecase.h"
#include "support/postgresserver.h"
#include "support/serverstation.h"
#include "support/testsupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QtTest>

// These declarations let the two enums be stored in QTest data columns and read back with QFETCH;
// addColumn for these types needs them.
Q_DECLARE_METATYPE(DatabaseFileCase::Kind)
Q_DECLARE_METATYPE(DatabaseCheckResult::Problem)

// The check start-up runs on an existing database.db before DataBase opens
// it: each state of the file gets its verdict, and the file is left exactly
// as it was, whatever the verdict.
class tst_DatabaseCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdictLeavesFileAsItWas_data();
    void verdictLeavesFileAsItWas();
    // Reuses the file table unchanged, so both tests must agree on every row's problem and reason.
    void checkInTwoPartsFindsTheSame_data() { verdictLeavesFileAsItWas_data(); }
    void checkInTwoPartsFindsTheSame();
    void serverVerdict_data();
    void serverVerdict();
    void connectionFailureClassified_data();
    void connectionFailureClassified();
};

void tst_DatabaseCheck::verdictLeavesFileAsItWas_data()
{
    QTest::addColumn<DatabaseFileCase::Kind>("kind");
    QTest::addColumn<DatabaseCheckResult::Problem>("problem");
    // reason is a fragment that the verdict's text must contain; an empty one demands an empty
    // reason in the single-part test.
    QTest::addColumn<QString>("reason");

    using Case = DatabaseFileCase;
    using Result = DatabaseCheckResult;
    // Rows whose problem is None are the usable states: a missing file, an empty file, a healthy
    // one and one locked only briefly.
    QTest::newRow("missing: created later on first start") << Case::Missing << Result::None << QString();
    QTest::newRow("empty file: an empty database to SQLite") << Case::EmptyFile << Result::None << QString();
    QTest::newRow("healthy") << Case::Healthy << Result::None << QString();
    QTest::newRow("locked for a moment: waited for") << Case::LockedBriefly << Result::None << QString();
    // Each failing row pairs a Problem with a word its reason must contain; three different kinds
    // of corruption all map to Damaged.
    QTest::newRow("not a database") << Case::NotADatabase << Result::NotADatabase << "not an SQLite database";
    QTest::newRow("truncated") << Case::Truncated << Result::Damaged << "damaged";
    QTest::newRow("header cut short") << Case::HeaderCutShort << Result::Damaged << "damaged";
    QTest::newRow("page overwritten") << Case::DamagedPage << Result::Damaged << "damaged";
    QTest::newRow("folder") << Case::Folder << Result::CannotOpen << "folder";
    QTest::newRow("locked by another program") << Case::Locked << Result::Locked << "locked";
    QTest::newRow("read-only file") << Case::ReadOnlyFile << Result::ReadOnly << "cannot be written";
    // A read-only folder also counts as ReadOnly, and its reason must mention the journal, which
    // SQLite creates beside the database when writing.
    QTest::newRow("read-only folder") << Case::ReadOnlyFolder << Result::ReadOnly << "journal";
}

void tst_DatabaseCheck::verdictLeavesFileAsItWas()
{
    QFETCH(DatabaseFileCase::Kind, kind);
    QFETCH(DatabaseCheckResult::Problem, problem);
    QFETCH(QString, reason);

    // The check below is given the relative name database.db, so it reaches the file this row
    // prepared in its work directory.
    ScopedWorkDir dir;
    QVERIFY(dir.isValid());
    DatabaseFileCase file(kind);
    // A case that could not be built fails with the builder's own error rather than producing a
    // misleading verdict.
    QVERIFY2(file.isReady(), qPrintable(file.error()));
    // This snapshot is compared at the end to prove the check changed nothing, whatever its
    // verdict.
    const QString before = DatabaseFileCase::fingerprint();
    // Connection names are compared afterwards as well: a check that registered a QSqlDatabase
    // connection and never removed it would change this list.
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    // A short wait for locks keeps the test quick; the brief lock ends well within it.
    const int lockWaitMs = kind == DatabaseFileCase::LockedBriefly ? 10000 : 300;
    // For example, with LockedBriefly the check may wait up to 10000 ms, so the short lock ends
    // and the verdict is None. Every other row waits only 300 ms, after which the lasting lock of
    // Locked is reported.
    const DatabaseCheckResult result = DatabaseCheck::check(QStringLiteral("database.db"), lockWaitMs);

    QCOMPARE(result.problem, problem);
    // usable() must be true exactly when problem is None, so callers can rely on it alone.
    QCOMPARE(result.usable(), problem == DatabaseCheckResult::None);
    if (reason.isEmpty())
        QVERIFY2(result.reason.isEmpty(), qPrintable(result.reason));
    else
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
}

// A large file is checked in two parts: what decides the start before the
// window (no quick check), then its contents after. Together they give the
// whole check's verdict, and leave the file as it was.
void tst_DatabaseCheck::checkInTwoPartsFindsTheSame()
{
    QFETCH(DatabaseFileCase::Kind, kind);
    QFETCH(DatabaseCheckResult::Problem, problem);
    QFETCH(QString, reason);

    ScopedWorkDir dir;
    DatabaseFileCase file(kind);
    QVERIFY2(file.isReady(), qPrintable(file.error()));
    const QString before = DatabaseFileCase::fingerprint();
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    const int lockWaitMs = kind == DatabaseFileCase::LockedBriefly ? 10000 : 300;
    // SkipContents runs only the first part; a file it passes still has its contents checked
    // below.
    DatabaseCheckResult result =
        DatabaseCheck::check(QStringLiteral("database.db"), lockWaitMs, DatabaseCheck::SkipContents);
    // A missing file has nothing further to read, so its first-part verdict stands, as does any
    // failing verdict.
    if (result.usable() && kind != DatabaseFileCase::Missing) {
        // A damaged page may already show in the pages the first part reads.
        QVERIFY2(problem == DatabaseCheckResult::None || problem == DatabaseCheckResult::Damaged,
                 qPrintable(QStringLiteral("the first part let through a file that is %1").arg(reason)));
        // The second part runs with the same lock wait, and its result replaces the first part's.
        result = DatabaseCheck::checkContents(QStringLiteral("database.db"), lockWaitMs);
    }

    QCOMPARE(result.problem, problem);
    // Every string contains the empty string, so rows without an expected reason pass this line
    // for any text; the problem comparison above is what pins those rows down.
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(DatabaseFileCase::fingerprint(), before);
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
}

// The check start-up runs on the record's server before the window is built:
// a real server, reached as a station reaches it.
void tst_DatabaseCheck::serverVerdict_data()
{
    QTest::addColumn<bool>("record");    // the record's tables made first by the superuser
    QTest::addColumn<QString>("grants"); // then run as the superuser in the database
    // How the station logs in: "tcp" with its password in the password
    // file, "tcp wrong password", "tcp no password" (the file names none),
    // "socket" (no password), "nothing listens", "no server on the socket",
    // "missing database".
    QTest::addColumn<QString>("login");
    QTest::addColumn<DatabaseCheckResult::Problem>("problem");
    QTest::addColumn<QString>("reason");

    using Result = DatabaseCheckResult;
    // Full table and sequence rights for the station role; most record rows start from this and
    // then revoke parts of it.
    const QString all = QStringLiteral("grant all on all tables in schema public to %1; "
                                       "grant all on all sequences in schema public to %1;")
                            .arg(ServerStation::role());
    // The grants column is SQL that the superuser runs after the record is made, so each row
    // builds it by concatenating statements.
    QTest::newRow("empty database, the role may create") << false << "grant create on schema public to "
                                                                     + ServerStation::role()
                                                          << "tcp" << Result::None << QString();
    QTest::newRow("record, every right granted") << true << all << "tcp" << Result::None << QString();
    // Revoking update and delete on AuditLog still yields a usable verdict, unlike revoking update
    // on Realdata further down.
    QTest::newRow("audit trail granted select and insert only")
        << true << all + "revoke update, delete on AuditLog from " + ServerStation::role() << "socket" << Result::None
        << QString();
    QTest::newRow("nothing listens") << false << QString() << "nothing listens" << Result::Unreachable
                                     << "nothing listens at that host and port";
    QTest::newRow("no server on the socket") << false << QString() << "no server on the socket"
                                             << Result::Unreachable << "No such file or directory";
    // The expected reason quotes the server's message, including the role name as the server words
    // it.
    QTest::newRow("wrong password") << true << all << "tcp wrong password" << Result::AuthenticationFailed
                                    << "password authentication failed for user \"tavrel_station\"";
    QTest::newRow("no password for this database") << true << all << "tcp no password"
                                                   << Result::AuthenticationFailed << "no password supplied";
    QTest::newRow("database missing") << false << QString() << "missing database" << Result::NoSuchDatabase
                                      << "database \"no_such_record\" does not exist";
    // Taking connect away through public is reported as MissingRights rather than as a login
    // failure.
    QTest::newRow("connect revoked") << true << "revoke connect on database check_case from public"
                                     << "socket" << Result::MissingRights << "may not connect";
    // Since PostgreSQL 15 only the database owner may create in public.
    QTest::newRow("empty database, the role cannot create")
        << false << QString() << "socket" << Result::MissingRights
        << "cannot create the record's tables: it lacks the right CREATE on the schema public";
    // With no grants at all, the reason spells out the missing rights on the first table and its
    // sequence, then only counts the rest: 15 more tables.
    QTest::newRow("record, no rights")
        << true << QString() << "socket" << Result::MissingRights
        << "lacks the rights SELECT, INSERT, UPDATE and DELETE on the table Device and the right USAGE on its id "
           "sequence; rights are missing on 15 more of the record's tables";
    QTest::newRow("record, update revoked on the readings")
        << true << all + "revoke update on Realdata from " + ServerStation::role() << "socket"
        << Result::MissingRights << "lacks the right UPDATE on the table Realdata";
    QTest::newRow("record, no use of the id sequences")
        << true << all + "revoke all on all sequences in schema public from " + ServerStation::role() << "socket"
        << Result::MissingRights << "lacks the right USAGE on the id sequence of the table Device; rights are missing";
    // Makes the record look older by dropping three tables and setting the stored version to 3.
    const QString version3 = QStringLiteral("drop table RecordIdentity; drop table ReaderClear; drop table DoseLevel; "
                                            "update TavrelSchema set version = 3;");
    // An older record is usable only when the role may create the tables that the newer version
    // adds.
    QTest::newRow("record of version 3, the role may create its new tables")
        << true << all + version3 + "grant create on schema public to " + ServerStation::role() << "socket"
        << Result::None << QString();
    QTest::newRow("record of version 3, the role cannot create its new tables")
        << true << all + version3 << "socket" << Result::MissingRights
        << "is of an earlier version, and the role tavrel_station cannot create its new table RecordIdentity";
    // A record that lacks one of its current tables is reported as Damaged, not as a rights
    // problem.
    QTest::newRow("record without its alerts table")
        << true << all + "drop table DoseAlert" << "socket" << Result::Damaged
        << "the record on the server has no table DoseAlert";
}

void tst_DatabaseCheck::serverVerdict()
{
    QFETCH(bool, record);
    QFETCH(QString, grants);
    QFETCH(QString, login);
    QFETCH(DatabaseCheckResult::Problem, problem);
    QFETCH(QString, reason);

    ScopedWorkDir dir;
    const QString database = QStringLiteral("check_case");
    QString error;
    // Rebuilds check_case for each row, with or without the record's tables, then runs the row's
    // grants as superuser.
    QVERIFY2(ServerStation::freshDatabase(database, record, grants, &error), qPrintable(error));

    // Every login that does not start with tcp goes through the socket target.
    DatabaseTarget target = login.startsWith("tcp") ? ServerStation::tcpTarget(database)
                                                    : ServerStation::socketTarget(database);
    // The password file lives in the row's work directory, so no two rows share it.
    target.passwordFile = dir.filePath("pgpass");
    QString password = ServerStation::password();
    if (login == "tcp wrong password")
        password = "not the password";
    // For the tcp no password row, the file's only entry names another database, so nothing in it
    // matches check_case.
    DatabaseTarget named = target;
    if (login == "tcp no password")
        named.name = "another_database";
    // The entry is written from the target as it stands before the changes below, so it still
    // names the real host, port and database.
    QVERIFY(ServerStation::writePasswordFile(target.passwordFile, named, password, 0600));
    if (login == "nothing listens") {
        target.host = "127.0.0.1";
        // A free port on the loopback address, where no server is listening.
        target.port = PostgresServer::freePort();
    } else if (login == "no server on the socket") {
        // Points the socket host at the work directory, which holds no server socket.
        target.host = dir.path();
    } else if (login == "missing database") {
        target.name = "no_such_record";
    }
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();

    const DatabaseCheckResult result = DatabaseCheck::checkServer(target);

    QCOMPARE(result.problem, problem);
    if (reason.isEmpty())
        QVERIFY2(result.reason.isEmpty(), qPrintable(result.reason));
    else
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    QCOMPARE(QSqlDatabase::connectionNames(), connectionsBefore);
    // Only read: an empty database stays empty.
    if (!record) {
        DatabaseTarget superuser = EngineCase::serverTarget();
        superuser.name = database;
        // Seeded with a sentinel so that a tableNames call which filled nothing cannot pass as an
        // empty list.
        QStringList tables{"not read"};
        {
            // Opened inside a block so the QSqlDatabase handle is destroyed before removeDatabase;
            // Qt warns when a connection is removed while still in use.
            QSqlDatabase connection = superuser.addConnection(QStringLiteral("superuser"));
            QSqlError failure;
            QVERIFY2(connection.open() && SqlDialect::of(connection).tableNames(connection, &tables, &failure),
                     qPrintable(connection.lastError().text() + failure.text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("superuser"));
        QCOMPARE(tables, QStringList());
    }
}

// Messages of libpq and the server that a test server does not give: the
// wording of other versions, other hosts, other refusals.
void tst_DatabaseCheck::connectionFailureClassified_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<DatabaseCheckResult::Problem>("problem");
    QTest::addColumn<QString>("reason");

    using Result = DatabaseCheckResult;
    // Each message is raw driver text ending in a newline, and one row also holds tabs and inner
    // newlines; the reason must still come out on a single line.
    QTest::newRow("host unknown")
        << "could not translate host name \"db.ward.invalid\" to address: Name or service not known\n"
        << Result::Unreachable << "the host name is unknown";
    QTest::newRow("time-out") << "connection to server at \"10.0.0.9\", port 5432 failed: timeout expired\n"
                              << Result::Unreachable << "did not answer in time";
    QTest::newRow("refused, libpq 13")
        << "could not connect to server: Connection refused\n\tIs the server running on host \"db\" (10.0.0.9) "
           "and accepting\n\tTCP/IP connections on port 5432?\n"
        << Result::Unreachable << "nothing listens";
    QTest::newRow("station not admitted")
        << "connection to server at \"10.0.0.9\", port 5432 failed: FATAL:  no pg_hba.conf entry for host "
           "\"10.0.0.7\", user \"station1\", database \"dose\", no encryption\n"
        << Result::AuthenticationFailed << "authentication failed";
    // An unknown role counts as an authentication failure whose reason still quotes the server's
    // words.
    QTest::newRow("role unknown") << "FATAL:  role \"station9\" does not exist\n" << Result::AuthenticationFailed
                                  << "role \"station9\" does not exist";
    QTest::newRow("role may not log in") << "FATAL:  role \"readers\" is not permitted to log in\n"
                                         << Result::AuthenticationFailed << "authentication failed";
    // The only ServerRefused row: the server was reached but would take no more clients.
    QTest::newRow("too many connections") << "FATAL:  sorry, too many clients already\n" << Result::ServerRefused
                                          << "too many clients";
}

void tst_DatabaseCheck::connectionFailureClassified()
{
    QFETCH(QString, message);
    QFETCH(DatabaseCheckResult::Problem, problem);
    QFETCH(QString, reason);

    // Builds the error the way the QPSQL driver reports a failed open: a driver text, plus the
    // server's message as the database text.
    const QSqlError error(QStringLiteral("QPSQL: Unable to connect"), message, QSqlError::ConnectionError);
    // No connection is involved, so these rows need no server.
    const DatabaseCheckResult result = DatabaseCheck::classifyConnectionFailure(error);
    QCOMPARE(result.problem, problem);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    // The driver's text on one line, for the box and log.txt.
    QVERIFY2(!result.reason.contains(u'\n') && result.reason.contains(message.simplified()), qPrintable(result.reason));
}

QTEST_GUILESS_MAIN(tst_DatabaseCheck)
#include "tst_databasecheck.moc"
