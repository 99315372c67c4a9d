/*
 * Tests DatabaseTarget, which reads the [database] group of qtdmnl.ini as either the local SQLite
 * file or a PostgreSQL target, and builds the Qt SQL connection for it. Loading is checked for the
 * resulting description, the problem reported, and an ini left exactly as written. The password
 * file check runs on files with various permission bits, and the options handed to QPSQL are read
 * back from the connection. The last two tests log in to a shared PostgreSQL server, once through
 * a password file and once to see the session settings the program imposes over the database's
 * defaults.
 */
#include "storage/databasetarget.h"
#include "support/postgresserver.h"
#include "support/testsupport.h"

#include <QFile>
#include <QSettings>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>

class tst_DatabaseTarget : public QObject
{
    Q_OBJECT

private slots:
    void readFromTheDatabaseGroup_data();
    void readFromTheDatabaseGroup();
    void passwordFile_data();
    void passwordFile();
    void connectionOptions();
    void logsInWithThePasswordFile_data();
    void logsInWithThePasswordFile();
    void sessionSettingsHoldWhateverTheServerDefaults();
};

void tst_DatabaseTarget::readFromTheDatabaseGroup_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("described");
    QTest::addColumn<QString>("problem"); // a part of it; empty: none

    // Without a [database] group, and for QSQLITE, the target is the file database.db and no
    // problem is reported.
    QTest::newRow("no group: the file") << "" << false << "database.db" << "";
    // For QSQLITE, keys other than driver have no effect; host changes nothing here.
    QTest::newRow("QSQLITE") << "driver=QSQLITE\nhost=ignored" << false << "database.db" << "";
    QTest::newRow("server") << "driver=QPSQL\nhost=db.example.org\nport=5433\nname=dose\nuser=station1\nsslmode=require"
                            << true << "the database dose on db.example.org:5433 as station1" << "";
    // The driver name is matched regardless of case. With no host, the description names the local
    // server, and the port falls back to 5432.
    QTest::newRow("server on the default port, libpq's user")
        << "driver=qpsql\nname=dose" << true << "the database dose on the local server:5432" << "";
    // A password key is ignored: the description is the same as without it, and no problem is
    // reported.
    QTest::newRow("a password in the ini is not used")
        << "driver=QPSQL\nname=dose\npassword=secret" << true << "the database dose on the local server:5432" << "";
    // Each bad row falls back to the file database.db and names the offending value in its
    // problem.
    QTest::newRow("unknown driver") << "driver=QMYSQL\nname=dose" << false << "database.db" << "QMYSQL";
    QTest::newRow("port not a number") << "driver=QPSQL\nname=dose\nport=54x" << false << "database.db" << "54x";
    QTest::newRow("port out of range") << "driver=QPSQL\nname=dose\nport=70000" << false << "database.db" << "70000";
    QTest::newRow("no database name") << "driver=QPSQL\nhost=db" << false << "database.db" << "names no database";
    QTest::newRow("unknown sslmode") << "driver=QPSQL\nname=dose\nsslmode=always" << false << "database.db" << "always";
    // A ';' in the path is refused, because the options reach the driver as a ';'-separated list
    // in which it would begin another option.
    QTest::newRow("password file path with ';'")
        << "driver=QPSQL\nname=dose\npasswordFile=\"/tmp/a;host=evil\"" << false << "database.db" << "';'";
}

void tst_DatabaseTarget::readFromTheDatabaseGroup()
{
    QFETCH(QString, group);
    QFETCH(bool, server);
    QFETCH(QString, described);
    QFETCH(QString, problem);
    ScopedWorkDir dir;
    const QString ini = dir.filePath("qtdmnl.ini");
    // The group-less case still writes some other group, so the ini file exists and is not empty.
    QVERIFY(writeTextFile(ini, group.isEmpty() ? QString("[myCom]\nsize=0\n") : "[database]\n" + group + "\n"));
    QSettings settings(ini, QSettings::IniFormat);
    // found starts non-empty, so a load that never set it cannot pass the empty check.
    QString found = QStringLiteral("not set");
    const DatabaseTarget target = DatabaseTarget::load(settings, &found);
    QCOMPARE(target.dialect().isServer(), server);
    QCOMPARE(target.describe(), described);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
    // Reading never writes: the password stays where the operator put it
    // and nothing is added.
    QCOMPARE(readTextFile(ini), group.isEmpty() ? QString("[myCom]\nsize=0\n") : "[database]\n" + group + "\n");
}

void tst_DatabaseTarget::passwordFile_data()
{
    QTest::addColumn<bool>("named");      // in qtdmnl.ini, or else PGPASSFILE
    QTest::addColumn<int>("mode");        // -1: no file
    QTest::addColumn<QString>("problem"); // a part of it; empty: none

    // Modes 0600 and 0400 pass; the rows with a group or other bit set each report a problem.
    QTest::newRow("named, owner only") << true << 0600 << "";
    QTest::newRow("named, owner read only") << true << 0400 << "";
    QTest::newRow("named, group may read") << true << 0640 << "other users";
    // Problem texts show the mode in ls form, such as rw-r--r-- for 0644, and the remedy chmod
    // 600.
    QTest::newRow("named, anyone may read") << true << 0644 << "rw-r--r--";
    QTest::newRow("named, group may write") << true << 0620 << "chmod 600";
    QTest::newRow("named, missing") << true << -1 << "does not exist";
    QTest::newRow("PGPASSFILE, anyone may read") << false << 0644 << "other users";
    // A missing PGPASSFILE is not reported, whereas a file named in the ini must exist.
    QTest::newRow("PGPASSFILE, missing: libpq's business") << false << -1 << "";
}

void tst_DatabaseTarget::passwordFile()
{
    QFETCH(bool, named);
    QFETCH(int, mode);
    QFETCH(QString, problem);
    ScopedWorkDir dir;
    const QString path = dir.filePath("station.pgpass");
    if (mode >= 0) {
        QVERIFY(writeTextFile(path, "*:*:dose:station1:not-the-real-one\n"));
        // Sets the exact mode, whatever umask applied when writeTextFile created the file.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    target.name = QStringLiteral("dose");
    // PGPASSFILE is process-wide, so its previous value is saved here and restored right after the
    // two calls that read it.
    const QByteArray previous = qgetenv("PGPASSFILE");
    if (named)
        target.passwordFile = path;
    else
        qputenv("PGPASSFILE", QFile::encodeName(path));
    const QString found = target.passwordFileProblem();
    // passwordFileInUse gives the ini's file when one is named, and otherwise the one PGPASSFILE
    // points to.
    QCOMPARE(target.passwordFileInUse(), path);
    if (previous.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", previous);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
    // The file's contents never show in what is said.
    QVERIFY(!found.contains(QLatin1String("not-the-real-one")));
}

// The settings reach libpq as the connection's options; the password file
// is handed on by name only, quoted, whatever its path holds.
void tst_DatabaseTarget::connectionOptions()
{
    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    target.host = QStringLiteral("db.example.org");
    target.port = 5433;
    target.name = QStringLiteral("dose");
    target.user = QStringLiteral("station1");
    target.sslmode = QStringLiteral("verify-full");
    // The path holds a quote, a space and a backslash, to exercise the quoting.
    target.passwordFile = QStringLiteral("/home/o'brien/my dose\\pass");
    {
        QSqlDatabase db = target.addConnection(QStringLiteral("options"));
        QCOMPARE(db.driverName(), QStringLiteral("QPSQL"));
        QCOMPARE(db.hostName(), target.host);
        QCOMPARE(db.port(), 5433);
        QCOMPARE(db.databaseName(), QStringLiteral("dose"));
        QCOMPARE(db.userName(), QStringLiteral("station1"));
        // The password itself never reaches the connection; only the file's name does.
        QVERIFY(db.password().isEmpty());
        const QStringList options = db.connectOptions().split(u';');
        QVERIFY(options.contains(QStringLiteral("sslmode=verify-full")));
        QVERIFY(options.contains(QStringLiteral("passfile='/home/o\\'brien/my dose\\\\pass'")));
        // A 10-second connect timeout is added among the options.
        QVERIFY(options.contains(QStringLiteral("connect_timeout=10")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("options"));

    {
        // A default-constructed target is the SQLite file database.db.
        QSqlDatabase file = DatabaseTarget().addConnection(QStringLiteral("file"));
        QCOMPARE(file.driverName(), QStringLiteral("QSQLITE"));
        QCOMPARE(file.databaseName(), QStringLiteral("database.db"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("file"));
}

void tst_DatabaseTarget::logsInWithThePasswordFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("plain path") << "station.pgpass" << "s3cret" << true;
    // Here the directory name holds a space and a quote, so real libpq must parse the quoted
    // passfile option.
    QTest::newRow("path with a space and a quote") << "o'brien files/station.pgpass" << "s3cret" << true;
    QTest::newRow("wrong password") << "station.pgpass" << "guess" << false;
}

// Over TCP the server asks for the role's password, which only the file holds.
void tst_DatabaseTarget::logsInWithThePasswordFile()
{
    QFETCH(QString, fileName);
    QFETCH(QString, password);
    QFETCH(bool, loggedIn);
    PostgresServer &server = sharedPostgresServer();
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // The shared server outlives each data row, so the role and the database are created only once
    // across rows.
    static bool made = false;
    if (!made) {
        QVERIFY2(server.createRole("station1", "s3cret", &error), qPrintable(error));
        QVERIFY2(server.createDatabase("dose", "station1", &error), qPrintable(error));
        made = true;
    }
    ScopedWorkDir dir;
    const QString path = dir.filePath(fileName);
    // Creates the subdirectory for the row whose file name contains one.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The entry is in libpq's host:port:database:user:password form; the wrong-password row stores
    // a password the role does not have.
    QVERIFY(writeTextFile(path, QStringLiteral("127.0.0.1:%1:dose:station1:%2\n").arg(server.port()).arg(password)));
    // libpq ignores a password file that group or others can read, so the mode is set to 0600.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);

    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    target.host = QStringLiteral("127.0.0.1");
    target.port = server.port();
    target.name = QStringLiteral("dose");
    target.user = QStringLiteral("station1");
    target.passwordFile = path;
    QVERIFY(target.passwordFileProblem().isEmpty());
    {
        QSqlDatabase db = target.addConnection(QStringLiteral("login"));
        // open() must succeed exactly for the rows whose file holds the role's real password.
        QCOMPARE(db.open(), loggedIn);
        if (loggedIn) {
            QSqlQuery query(QStringLiteral("select current_user"), db);
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("station1"));
        } else {
            QVERIFY2(db.lastError().text().contains(QLatin1String("password authentication failed")),
                     qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("login"));
}

// The stores' locks serialise them only under read committed; an
// administrator's default of repeatable read must not reach the program's
// sessions, nor an endless wait for another station's lock.
void tst_DatabaseTarget::sessionSettingsHoldWhateverTheServerDefaults()
{
    PostgresServer &server = sharedPostgresServer();
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.createDatabase("defaults", QString(), &error), qPrintable(error));
    // Sets the database's own defaults against what the program wants: repeatable read, and no
    // lock timeout.
    QVERIFY2(server.runAsSuperuser("defaults",
                                   "alter database defaults set default_transaction_isolation = 'repeatable read'; "
                                   "alter database defaults set lock_timeout = 0",
                                   &error),
             qPrintable(error));
    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    // A host that is a directory makes libpq connect through the Unix socket in that directory.
    target.host = server.socketDirectory();
    target.port = server.port();
    target.name = QStringLiteral("defaults");
    target.user = QStringLiteral("postgres");
    {
        QSqlDatabase db = target.addConnection(QStringLiteral("defaults"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        // An explicit transaction, so that transaction_isolation reports the level actually in
        // force for it.
        QVERIFY(query.exec("begin"));
        QVERIFY(query.exec("select current_setting('transaction_isolation'), current_setting('lock_timeout')"));
        QVERIFY(query.next());
        // The program's session overrides both defaults: read committed, and a 30s lock wait.
        QCOMPARE(query.value(0).toString(), QStringLiteral("read committed"));
        QCOMPARE(query.value(1).toString(), QStringLiteral("30s"));
        QVERIFY(query.exec("rollback"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("defaults"));
}

QTEST_GUILESS_MAIN(tst_DatabaseTarget)
#include "tst_databasetarget.moc"
