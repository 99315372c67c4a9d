/*
 * Tests the helper that runs a private PostgreSQL server for the test suite. initTestCase starts
 * the shared server twice and checks that the port stays the same. It then makes a role and a
 * database whose names need quoting, checks that a failing superuser statement reports the
 * server's words, and drops a database while a session still holds it. logsIn opens throwaway
 * connections over the socket and over TCP to see who is logged in, which database it is and
 * whether fsync is off, or which refusal comes back. stopLeavesNoServer starts a separate durable
 * server and checks, through /proc, that stop leaves no socket folder and no process behind.
 * logsIn_data reads the socket and port of the shared server, so it relies on initTestCase having
 * started it.
 */
#include "support/postgresserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

namespace {

// Names a test of the storage would not pick, to show they are quoted.
const QString kRole = QStringLiteral("Tavrel Officer");
// The quote and the backslash must survive createRole's escaping; the wrong password in logsIn
// differs from this one only in its slash.
const QString kPassword = QStringLiteral("it's \\ secret");
// The embedded double quotes make the name valid only as a quoted identifier.
const QString kDatabase = QStringLiteral("tavrel \"test\"");

// One login attempt. host is either the socket folder or a TCP address, following libpq's rule
// that a host beginning with '/' names a socket directory.
struct Login
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString database;
};

// The first column of the first row of sql, or the connection's or the
// query's error text (prefixed "error: ").
QString firstValue(const Login &login, const QString &sql)
{
    // The fixed name is removed at the end of each call, so every call can add it again.
    const QString name = QStringLiteral("tst_postgresserver");
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(login.host);
        db.setPort(login.port);
        db.setUserName(login.user);
        db.setPassword(login.password);
        db.setDatabaseName(login.database);
        // A refused login, such as a wrong password or a missing database, arrives here; the test
        // matches words inside this text.
        if (!db.open()) {
            value = QStringLiteral("error: ") + db.lastError().text();
        } else {
            QSqlQuery query(db);
            // A query that returns no row also counts as an error. Its text may then be only
            // "error: ".
            if (!query.exec(sql) || !query.next())
                value = QStringLiteral("error: ") + query.lastError().text();
            else
                value = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Processes whose command line names path, as "pid: command line".
QStringList processesNaming(const QString &path)
{
    QStringList found;
    // /proc cmdline is raw bytes, so the path is encoded the way the file system stores it.
    const QByteArray needle = QFile::encodeName(path);
    // The glob keeps only entries whose names start with a digit, which are the process folders.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process that ended after the listing has no readable cmdline and is skipped.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Arguments in cmdline are NUL-separated; they become spaces only for the message.
        QByteArray line = cmdline.readAll();
        if (line.contains(needle))
            found << pid + QStringLiteral(": ") + QString::fromLocal8Bit(line.replace('\0', ' '));
    }
    return found;
}

} // namespace

// This lets QTest::addColumn<Login> and QFETCH carry a Login inside a QVariant.
Q_DECLARE_METATYPE(Login)

class TestPostgresServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logsIn_data();
    void logsIn();
    void stopLeavesNoServer();
};

void TestPostgresServer::initTestCase()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")), "Qt's QPSQL driver (libqt5sql5-psql)");
    PostgresServer &server = sharedPostgresServer();
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const int port = server.port();
    // A second start on a running server must succeed and keep the same port.
    QVERIFY(server.start(&error));
    QCOMPARE(server.port(), port);
    QVERIFY(QFileInfo(server.binDirectory() + "/initdb").isExecutable());

    QVERIFY2(server.createRole(kRole, kPassword, &error), qPrintable(error));
    QVERIFY2(server.createDatabase(kDatabase, kRole, &error), qPrintable(error));
    // A failing statement is told, with the server's words.
    QVERIFY(!server.runAsSuperuser(kDatabase, "select * from missing_table", &error));
    // The error must carry the server's own words, here the name of the missing table.
    QVERIFY2(error.contains("missing_table"), qPrintable(error));

    // Dropped while a session is open on it, as a test that failed half-way
    // leaves one; logsIn() finds it gone.
    QVERIFY2(server.createDatabase("dropped", QString(), &error), qPrintable(error));
    const QString holder = QStringLiteral("holder");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holder);
        // As postgres over the socket, which needs no password.
        db.setHostName(server.socketDirectory());
        db.setPort(server.port());
        db.setUserName("postgres");
        db.setDatabaseName("dropped");
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // The drop must succeed while holder's session is still open inside this block.
        QVERIFY2(server.dropDatabase("dropped", &error), qPrintable(error));
    }
    QSqlDatabase::removeDatabase(holder);
}

void TestPostgresServer::logsIn_data()
{
    const PostgresServer &server = sharedPostgresServer();
    const QString socket = server.socketDirectory();
    const QString tcp = QStringLiteral("127.0.0.1");
    const int port = server.port();
    QTest::addColumn<Login>("login");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("expected"); // the session's user, or words of the error

    // Together these rows show that the socket admits anyone without a password, while TCP demands
    // the right password of every role, postgres included.
    QTest::newRow("postgres over the socket without password")
        << Login {socket, port, "postgres", QString(), kDatabase} << true << "postgres";
    QTest::newRow("role over the socket without password")
        << Login {socket, port, kRole, QString(), kDatabase} << true << kRole;
    QTest::newRow("role over TCP with its password")
        << Login {tcp, port, kRole, kPassword, kDatabase} << true << kRole;
    QTest::newRow("role over TCP with a wrong password")
        << Login {tcp, port, kRole, "it's / secret", kDatabase} << false << "password authentication failed";
    QTest::newRow("postgres over TCP without password")
        << Login {tcp, port, "postgres", QString(), kDatabase} << false << "no password supplied";
    QTest::newRow("dropped database")
        << Login {socket, port, "postgres", QString(), "dropped"} << false << "\"dropped\" does not exist";
}

void TestPostgresServer::logsIn()
{
    QFETCH(Login, login);
    QFETCH(bool, opens);
    QFETCH(QString, expected);

    // current_user serves both as the login check and as the first result.
    const QString user = firstValue(login, "select current_user");
    if (!opens) {
        // Both the prefix and the words are required, so a successful query that merely returns
        // matching text cannot pass.
        QVERIFY2(user.startsWith("error: ") && user.contains(expected), qPrintable(user));
        return;
    }
    QCOMPARE(user, expected);
    QCOMPARE(firstValue(login, "select current_database()"), kDatabase);
    // The shared server trades durability for speed.
    QCOMPARE(firstValue(login, "show fsync"), QStringLiteral("off"));
}

void TestPostgresServer::stopLeavesNoServer()
{
    // A server of its own, so stopping it cannot touch the shared one.
    PostgresServer server;
    // Durable means fsync on, the opposite of the shared server checked in logsIn.
    server.setDurable(true);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString folder = server.socketDirectory();
    QVERIFY(folder != sharedPostgresServer().socketDirectory());
    QVERIFY(server.port() != sharedPostgresServer().port());
    QCOMPARE(firstValue({folder, server.port(), "postgres", QString(), "postgres"}, "show fsync"),
             QStringLiteral("on"));
    QFile pidFile(server.dataDirectory() + "/postmaster.pid");
    QVERIFY2(pidFile.open(QIODevice::ReadOnly), qPrintable(pidFile.errorString()));
    // The first line of postmaster.pid is the postmaster's process id.
    const QByteArray postmaster = pidFile.readLine().trimmed();
    const QStringList running = processesNaming(folder);
    // A match must begin with "pid: ", so a pid that only appears inside another line does not
    // count.
    QVERIFY2(std::any_of(running.cbegin(), running.cend(),
                         [&](const QString &process) { return process.startsWith(postmaster + ": "); }),
             qPrintable(running.join('\n')));

    server.stop();
    QVERIFY(!server.isRunning());
    QVERIFY(!QFileInfo::exists(folder));
    // Processes that were told to end may take a moment to be gone.
    QTRY_VERIFY2_WITH_TIMEOUT(processesNaming(folder).isEmpty(), qPrintable(processesNaming(folder).join('\n')),
                              5000);
    // Stopping a server that is already stopped must be harmless.
    server.stop();
}

QTEST_GUILESS_MAIN(TestPostgresServer)
#include "tst_postgresserver.moc"
