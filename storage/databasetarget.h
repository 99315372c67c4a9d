#ifndef DATABASETARGET_H
#define DATABASETARGET_H

#include "sqldialect.h"

#include <QSqlDatabase>
#include <QString>

class QSettings;

// Where the dose record lives: the SQLite file "database.db" in the start
// folder (the default, one station), or a database on a PostgreSQL server
// that several stations share. qtdmnl.ini's group [database] says which:
//
//   driver        QSQLITE (default) or QPSQL
//   host          the server's name or address, or a folder holding its socket
//   port          5432 when missing
//   name          the database
//   user          the role the station logs in as
//   sslmode       libpq's: disable, allow, prefer, require, verify-ca, verify-full
//                 (libpq's default, prefer, when missing)
//   passwordFile  a password file in libpq's format (host:port:database:user:password
//                 lines) that only its owner may read or write; when missing,
//                 libpq reads PGPASSFILE or ~/.pgpass as it always does
//
// The password itself is never read from or written to qtdmnl.ini: a
// "password" key there is ignored (and logged), and the password never
// passes through this program; libpq reads it from the file.
//
// Every connection of the program is made by addConnection() on the target
// set with setCurrent() at start-up (SQLite's database.db until then).
struct DatabaseTarget
{
    using Engine = SqlDialect::Engine;
    static constexpr Engine Sqlite = SqlDialect::Sqlite;
    static constexpr Engine Postgres = SqlDialect::Postgres;

    Engine engine = Sqlite;
    QString host;
    int port = 5432;
    QString name;
    QString user;
    QString sslmode;
    QString passwordFile;

    // The [database] group of settings. On a value that cannot be used,
    // *problem (when given) gets one sentence naming it; the target is then
    // the default one and must not be used.
    static DatabaseTarget load(QSettings &settings, QString *problem = nullptr);

    // What differs on the target's engine; dialect().isServer() says which
    // engine it is.
    SqlDialect dialect() const { return SqlDialect(engine); }
    // For the operator and log.txt: "database.db" or "the database dose on
    // db.example.org:5432 as station1".
    QString describe() const;

    // The password file libpq will read (passwordFile, else PGPASSFILE, else
    // ~/.pgpass) and, when it exists but others than its owner may read or
    // write it, or it cannot be read, one sentence saying so. libpq itself
    // ignores such a file silently; the program refuses it instead.
    QString passwordFileInUse() const;
    QString passwordFileProblem() const;

    // A new connection named connectionName on this target, not yet opened;
    // replaces an existing connection of that name. On database.db a
    // statement that meets the file locked by another connection waits up
    // to lockWaitMs for it (the driver's 5 s when negative); on a server
    // every session waits 30 s for another's lock.
    QSqlDatabase addConnection(const QString &connectionName, int lockWaitMs = -1) const;

    // Whether a process other than this one holds a lock on database.db
    // now (another program reading or writing it). False on a server, and
    // when only connections of this process hold it.
    bool fileLockedByAnotherProcess() const;

    // The target of the program's connections; set once at start-up, before
    // any connection is made (tests set it per case).
    static DatabaseTarget current();
    static void setCurrent(const DatabaseTarget &target);
};

#endif // DATABASETARGET_H
