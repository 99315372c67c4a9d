/*
 * Prepares, for each test row, an empty record either on SQLite or on the process's shared
 * PostgreSQL server, and points DatabaseTarget::current() at it; end() puts the target back on
 * SQLite. serverReady() starts the shared server and creates the test database once per process.
 * serverTarget() builds the connection target from the running server, and beginEmpty() recreates
 * the public schema through one long-lived admin connection. The file-level flag onServer, set by
 * beginEmpty() and cleared by end(), is all that isServer() reports. queryRecord() and
 * dumpRecord() each open a throwaway connection on the current target and remove it before
 * returning, while dumpRows() works on a connection the caller owns.
 */
#include "enginecase.h"

#include "storage/database.h"
#include "support/postgresserver.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUuid>
#include <QVariant>

namespace {

// Column name written by addRows(); EngineTest::init() fetches it with QFETCH_GLOBAL(int, engine),
// so the two must match.
const char *const kEngineColumn = "engine";
const char *const kTestDatabase = "tavrel_test";
const char *const kSuperuser = "postgres";
// The admin connection is added once and reused by every later case; end() spares it by this name.
const char *const kAdminConnection = "EngineCaseAdmin";
// Everything the record holds, gone at once; the schema is made again empty.
const char *const kEmptySchema = "drop schema if exists public cascade; create schema public;";

// Set by beginEmpty() and cleared by end(); isServer() reads nothing else.
bool onServer = false;

bool serverReady(QString *problem)
{
    // Cached per process: after one success the server start and the database creation never run
    // again, while a failure leaves it false so the next call tries again.
    static bool ready = false;
    if (ready)
        return true;
    PostgresServer &server = sharedPostgresServer();
    // An empty owner adds no owner clause, so the database belongs to the superuser that psql
    // connects as.
    if (!server.start(problem) || !server.createDatabase(QString::fromLatin1(kTestDatabase), QString(), problem))
        return false;
    ready = true;
    return true;
}

} // namespace

void EngineCase::addRows()
{
    QTest::addColumn<int>(kEngineColumn);
    QTest::newRow("SQLite") << int(DatabaseTarget::Sqlite);
    QTest::newRow("PostgreSQL") << int(DatabaseTarget::Postgres);
}

bool EngineCase::isServer()
{
    return onServer;
}

DatabaseTarget EngineCase::serverTarget(QString *problem)
{
    // The reason is collected locally so callers may pass a null problem.
    QString why;
    if (!serverReady(&why)) {
        if (problem)
            *problem = why;
        // The default target, the same one end() uses for SQLite's database.db; beginEmpty() tells
        // it apart by its dialect not being a server.
        return DatabaseTarget();
    }
    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    // The host is the socket folder, so connections go over the Unix socket, where the cluster's
    // trust rule admits the superuser without a password.
    target.host = sharedPostgresServer().socketDirectory();
    target.port = sharedPostgresServer().port();
    target.name = QString::fromLatin1(kTestDatabase);
    target.user = QString::fromLatin1(kSuperuser);
    return target;
}

bool EngineCase::beginEmpty(int engine, QString *problem)
{
    onServer = engine == DatabaseTarget::Postgres;
    if (!onServer) {
        DatabaseTarget::setCurrent(DatabaseTarget());
        // With the default target current again, deleting database.db in the current directory
        // leaves DataBase to create it as the program does.
        QFile::remove(DataBase::fileName());
        return true;
    }
    const DatabaseTarget target = serverTarget(problem);
    if (!target.dialect().isServer())
        return false;
    bool ok = false;
    {
        // The connection's options are changed only when it is first added, before its first open;
        // a reused connection keeps them.
        const bool made = QSqlDatabase::contains(QString::fromLatin1(kAdminConnection));
        QSqlDatabase admin = made ? QSqlDatabase::database(QString::fromLatin1(kAdminConnection))
                                  : target.addConnection(QString::fromLatin1(kAdminConnection));
        // Named apart from the program's sessions, which a test may end.
        if (!made)
            admin.setConnectOptions(admin.connectOptions().replace(QStringLiteral("application_name=Tavrel"),
                                                                   QStringLiteral("application_name=TavrelTests")));
        // Opened only when it is not already open, so the persistent connection is reused as it
        // is.
        if (!admin.isOpen() && !admin.open()) {
            *problem = QStringLiteral("cannot connect to the test server: ") + admin.lastError().text();
        } else {
            QSqlQuery query(admin);
            // One statement removes every table of the record along with anything that depends on
            // it.
            ok = query.exec(QString::fromLatin1(kEmptySchema));
            if (!ok)
                *problem = QStringLiteral("cannot empty the test database: ") + query.lastError().text();
        }
    }
    // Only a successfully emptied server becomes current; on any failure the current target stays
    // as it was.
    if (ok)
        DatabaseTarget::setCurrent(target);
    return ok;
}

// `when` is pasted verbatim into the DDL: "before delete on Realdata" gives "create trigger refuse
// before delete on Realdata for each row execute procedure refuse_for_test()" on PostgreSQL. Both
// engines use the fixed trigger name refuse, so a second one with the same name fails to be
// created until dropRefusingTrigger() removes the first.
bool EngineCase::addRefusingTrigger(QSqlDatabase connection, const QString &when, const QString &message,
                                    QString *error)
{
    // The message is the test's own text, quoted for the statement.
    QString quoted = message;
    // Doubling single quotes keeps a message such as it's whole inside the '...' literal: it's
    // becomes it''s.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    QStringList statements;
    if (connection.driverName() == QLatin1String("QPSQL")) {
        statements << QStringLiteral("create or replace function refuse_for_test() returns trigger language plpgsql "
                                     "as $$ begin raise exception '%1'; end $$")
                          .arg(quoted)
                   << QStringLiteral("create trigger refuse %1 for each row execute procedure refuse_for_test()")
                          .arg(when);
    } else {
        statements << QStringLiteral("create trigger refuse %1 begin select raise(abort, '%2'); end").arg(when, quoted);
    }
    QSqlQuery query(connection);
    // Stops at the first failing statement; on PostgreSQL the function may then exist without its
    // trigger.
    for (const QString &statement : qAsConst(statements)) {
        if (!query.exec(statement)) {
            *error = query.lastError().text();
            return false;
        }
    }
    return true;
}

bool EngineCase::dropRefusingTrigger(QSqlDatabase connection, const QString &when, QString *error)
{
    // The table is the last word of `when`: "before delete on Realdata" gives "Realdata".
    // PostgreSQL needs it for "drop trigger ... on", while SQLite trigger names are per database
    // and need none.
    const QString table = when.section(QLatin1Char(' '), -1);
    QSqlQuery query(connection);
    const bool server = connection.driverName() == QLatin1String("QPSQL");
    if (query.exec(server ? QStringLiteral("drop trigger refuse on %1").arg(table) : QStringLiteral("drop trigger refuse")))
        return true;
    *error = query.lastError().text();
    return false;
}

void EngineCase::end()
{
    onServer = false;
    // Named connections outlive a case; the next one may be on the other
    // engine. The admin connection stays (it is the server's own).
    for (const QString &name : QSqlDatabase::connectionNames()) {
        if (name != QLatin1String(kAdminConnection))
            QSqlDatabase::removeDatabase(name);
    }
    DatabaseTarget::setCurrent(DatabaseTarget());
}

QStringList queryRecord(const QString &sql)
{
    // A UUID name cannot collide with the program's connections or with another helper's.
    const QString name = QUuid::createUuid().toString();
    QStringList values;
    {
        QSqlDatabase db = DatabaseTarget::current().addConnection(name);
        // A target that cannot be opened yields an empty list, the same as a query with no rows.
        if (db.open()) {
            QSqlQuery query(sql, db);
            while (query.next())
                values << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

QStringList dumpRows(QSqlDatabase connection, const QString &tableOrSelect)
{
    QStringList rows;
    QSqlQuery query(connection);
    // Only a lowercase "select" prefix is run as given; anything else is taken as a table name:
    // "Staff" becomes "select * from Staff order by id".
    const QString sql = tableOrSelect.startsWith(QLatin1String("select"))
        ? tableOrSelect
        : QStringLiteral("select * from %1 order by id").arg(tableOrSelect);
    if (!query.exec(sql))
        return {QStringLiteral("error: ") + query.lastError().text()};
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
        rows << fields.join(u'|');
    }
    return rows;
}

QStringList dumpRecord(const QString &tableOrSelect)
{
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        QSqlDatabase db = DatabaseTarget::current().addConnection(name);
        // "cannot open" becomes the only row when the connection fails.
        rows = db.open() ? dumpRows(db, tableOrSelect) : QStringList{QStringLiteral("cannot open")};
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}
