#ifndef POSTGRESSERVER_H
#define POSTGRESSERVER_H

#include <QString>

#include <memory>

class QTemporaryDir;

// A private PostgreSQL server for one test or benchmark process: the Debian
// server's initdb and pg_ctl run as the unprivileged "postgres" user (when
// the process runs as root) on a cluster in a temporary folder, listening on
// a free port of 127.0.0.1 and on a socket in that folder.
//
// The superuser is "postgres". Over the socket every role logs in without a
// password; over TCP a role needs its password (SCRAM). For QPSQL, hand
// socketDirectory() to setHostName() (libpq reads a host that starts with '/'
// as a socket folder) and port() to setPort().
//
// Unless setDurable(true) is called before start(), the server skips fsync
// and full-page writes and commits asynchronously: fast, and lost with the
// folder anyway. A durable server is for benchmarks that time commits.
//
// stop() shuts the server down and removes the folder; the destructor calls
// it. Should the process die without stopping it, a small watcher started
// with the server stops it and removes the folder within a second or so.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    void setDurable(bool durable);
    bool isDurable() const { return durable; }

    // Creates the cluster and starts the server; true at once when it runs
    // already. On failure *error says which step failed, with its output.
    bool start(QString *error);
    void stop();
    bool isRunning() const;

    QString socketDirectory() const;
    int port() const;
    // The folder of initdb, pg_ctl, psql and postgres.
    QString binDirectory() const;
    // The cluster's data directory (postmaster.pid, postgresql.conf).
    QString dataDirectory() const;

    // An empty owner leaves the database to "postgres".
    bool createDatabase(const QString &name, const QString &owner, QString *error);
    // Drops the database if it exists, ending the sessions connected to it.
    bool dropDatabase(const QString &name, QString *error);
    // A role that can log in with password (stored as a SCRAM verifier).
    bool createRole(const QString &name, const QString &password, QString *error);
    // Runs sql as "postgres" in database through psql, stopping at the first
    // error; *error then holds psql's message.
    bool runAsSuperuser(const QString &database, const QString &sql, QString *error);

    // For names and values built into the statements above and in tests'
    // own DDL, where a statement cannot take bound values.
    static QString quoteIdentifier(const QString &name);
    // A TCP port of 127.0.0.1 that was free at the time of asking (so
    // nothing listens there); 0 when the system gave none.
    static int freePort();
    static QString quoteLiteral(const QString &value);

private:
    bool initCluster(QString *error);
    bool startServer(QString *error);
    void startWatcher();
    void stopWatcher();

    std::unique_ptr<QTemporaryDir> folder;
    QString bin;
    int serverPort = 0;
    bool durable = false;
    bool running = false;
    qint64 watcherPid = 0;
};

// One server per process, started by the first start() and stopped when the
// process exits (when its QCoreApplication is destroyed, or else at exit()).
PostgresServer &sharedPostgresServer();

#endif // POSTGRESSERVER_H
