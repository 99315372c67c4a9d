/*
 * Runs a throwaway PostgreSQL cluster for tests. start() finds the newest installed server,
 * initCluster() runs initdb into a new temporary folder and appends test settings, and
 * startServer() launches pg_ctl on a free loopback port, with up to three tries. When the process
 * is root, every server program runs as the postgres user through runuser. A detached shell
 * watcher stops the server and deletes the folder if this process dies without stop(); stop()
 * shuts the server down, ends the watcher and removes the folder. Databases and roles are made by
 * running psql as the superuser over the Unix socket in that folder.
 */
#include "postgresserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtDebug>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSuperuser = QStringLiteral("postgres");
// Applies to every program run through runServerCommand(), initdb included; a program still
// running after it is killed.
const int kCommandTimeout = 120 * 1000;
const int kStartAttempts = 3;

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// The bin folder of the newest server under /usr/lib/postgresql/<version>.
QString findBinDirectory()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QVersionNumber best;
    QString bin;
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Entries that do not parse as a version are skipped. Versions compare numerically, so 16
        // beats 9.6 even though it sorts before it as text.
        const QVersionNumber version = QVersionNumber::fromString(entry);
        const QString candidate = root.filePath(entry + QStringLiteral("/bin"));
        if (version.isNull() || !QFile::exists(candidate + QStringLiteral("/initdb")))
            continue;
        if (bin.isEmpty() || version > best) {
            best = version;
            bin = candidate;
        }
    }
    return bin;
}

QString runuserPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("runuser"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

QString clusterLocale()
{
    // Probes whether the C.UTF-8 locale exists here; when it does not, initdb gets plain C.
    locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(nullptr));
    if (!utf8)
        return QStringLiteral("C");
    ::freelocale(utf8);
    return QStringLiteral("C.UTF-8");
}

// The temporary folder's parent: the system's, unless "postgres" could not
// enter it or the socket's path in it would be longer than a socket address
// holds (107 bytes).
QString parentFolder()
{
    const QString temp = QDir::tempPath();
    const QString fallback = QStringLiteral("/tmp");
    // The 64-byte limit leaves room, under the 107 bytes a socket address holds, for the temporary
    // folder's name and the socket file inside it.
    if (!QFileInfo(temp).isDir() || QFile::encodeName(temp).size() > 64)
        return fallback;
    if (runsAsRoot()) {
        // As root the server runs as postgres, which needs search permission for others on every
        // ancestor of the folder; one missing bit sends the folder to /tmp.
        for (QDir dir(temp); !dir.isRoot(); dir.cdUp()) {
            if (!QFileInfo(dir.absolutePath()).permission(QFile::ExeOther))
                return fallback;
        }
    }
    return temp;
}

QString tail(const QString &text, int characters = 4000)
{
    const QString trimmed = text.trimmed();
    // Keeps the end of long output behind "...": 5000 characters become "..." plus the last 4000.
    return trimmed.size() <= characters ? trimmed : QStringLiteral("...") + trimmed.right(characters);
}

struct CommandResult
{
    bool ok = false;
    QString output; // stdout and stderr together, or why the program did not run
};

// Runs bin's program (as "postgres" when this process is root) in folder, with
// no PG* variables of ours steering it to another server.
CommandResult runServerCommand(const QString &program, const QStringList &arguments,
                               const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Dropping every PG* variable (PGHOST, PGPORT, PGDATA and the like) keeps initdb, pg_ctl and
    // psql on the arguments given here.
    for (const QString &key : environment.keys()) {
        if (key.startsWith(QStringLiteral("PG")))
            environment.remove(key);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The programs look up their current directory, which a test may have
    // made a folder that "postgres" cannot enter.
    process.setWorkingDirectory(folder);
    if (runsAsRoot()) {
        process.setProgram(runuserPath());
        // The "--" stops runuser from parsing the program's own options as its own.
        process.setArguments(QStringList {QStringLiteral("-u"), kSuperuser, QStringLiteral("--"), program}
                             + arguments);
    } else {
        process.setProgram(program);
        process.setArguments(arguments);
    }
    // Input comes from the null device, so a program that asks for input reads end of file instead
    // of waiting.
    process.setStandardInputFile(QProcess::nullDevice());

    CommandResult result;
    const QString name = QFileInfo(program).fileName();
    process.start();
    if (!process.waitForStarted()) {
        result.output = QStringLiteral("%1 did not start: %2").arg(process.program(), process.errorString());
        return result;
    }
    // The process is killed, then reaped, before whatever output it left is read.
    if (!process.waitForFinished(kCommandTimeout)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("%1 did not finish within %2 s: %3")
                            .arg(name)
                            .arg(kCommandTimeout / 1000)
                            .arg(tail(QString::fromLocal8Bit(process.readAll())));
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    // Success needs a normal exit with code 0; a crash counts as a failure whatever its code
    // reads.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.output = QStringLiteral("%1 failed (exit code %2): %3")
                            .arg(name)
                            .arg(process.exitCode())
                            .arg(tail(result.output));
    return result;
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Set by sharedPostgresServer(); only that instance is stopped at exit.
PostgresServer *sharedInstance = nullptr;

void stopSharedServer()
{
    if (sharedInstance)
        sharedInstance->stop();
}

// The post routine stops the server while Qt is whole; the exit handler, for
// programs without a QCoreApplication, is registered after the first start so
// that it runs before the statics that start brought up are destroyed.
void stopSharedServerAtExit()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The post routine is added only when a QCoreApplication exists, while atexit is always
    // registered. A second stop() finds running false and a zero watcher pid, so it does no more
    // than reset already empty state.
    if (QCoreApplication::instance())
        qAddPostRoutine(stopSharedServer);
    std::atexit(stopSharedServer);
}

} // namespace

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer()
{
    // A local server is stopped with its object.
    stop();
}

void PostgresServer::setDurable(bool durable)
{
    // Read by initCluster() and createDatabase(), so it must be set before start() to change the
    // server's settings.
    this->durable = durable;
}

bool PostgresServer::isRunning() const
{
    return running;
}

QString PostgresServer::socketDirectory() const
{
    return folder ? folder->path() : QString();
}

int PostgresServer::port() const
{
    // Reports 0 whenever the server is not running, even while startServer() is trying a port.
    return running ? serverPort : 0;
}

QString PostgresServer::binDirectory() const
{
    // Before start(), the folders are searched again on each call.
    return bin.isEmpty() ? findBinDirectory() : bin;
}

QString PostgresServer::dataDirectory() const
{
    return folder ? folder->filePath(QStringLiteral("data")) : QString();
}

bool PostgresServer::start(QString *error)
{
    if (running)
        return true;
    bin = findBinDirectory();
    if (bin.isEmpty())
        return fail(error, QStringLiteral("No PostgreSQL server under /usr/lib/postgresql/<version>/bin "
                                          "(Debian package postgresql)"));
    if (runsAsRoot() && runuserPath().isEmpty())
        return fail(error, QStringLiteral("runuser not found: needed to run the server as \"postgres\""));

    if (!initCluster(error) || !startServer(error)) {
        // Resetting the folder deletes a partly made cluster, so a later start() begins from
        // nothing.
        folder.reset();
        return false;
    }
    startWatcher();
    // Exit-time stopping is set up only for the shared instance, and only after a successful
    // start.
    if (this == sharedInstance)
        stopSharedServerAtExit();
    return true;
}

bool PostgresServer::initCluster(QString *error)
{
    const QString parent = parentFolder();
    folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/tavrel-pg-XXXXXX"));
    if (!folder->isValid())
        return fail(error, QStringLiteral("Cannot make a temporary folder in %1: %2")
                               .arg(parent, folder->errorString()));
    if (runsAsRoot()) {
        const passwd *user = ::getpwnam(kSuperuser.toLatin1().constData());
        if (!user)
            return fail(error, QStringLiteral("No system user \"postgres\" (Debian package postgresql)"));
        // Root creates the folder; handing it to postgres lets initdb, which runs as postgres,
        // create the data folder and the socket in it.
        if (::chown(QFile::encodeName(folder->path()).constData(), user->pw_uid, user->pw_gid) != 0)
            return fail(error, QStringLiteral("Cannot hand %1 to \"postgres\": %2")
                                   .arg(folder->path(), QString::fromLocal8Bit(std::strerror(errno))));
    }

    // Local socket connections are trusted, so the superuser needs no password, while TCP
    // connections need SCRAM passwords such as createRole() sets; --no-sync skips flushing the new
    // cluster to disk.
    const CommandResult initdb = runServerCommand(
        bin + QStringLiteral("/initdb"),
        {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-U"), kSuperuser,
         QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
         QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=") + clusterLocale(),
         QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
        folder->path());
    if (!initdb.ok)
        return fail(error, initdb.output);

    // Settings go in the file rather than on pg_ctl's command line, which a
    // shell reads: the folder's path then needs no shell quoting.
    QStringList settings {
        QStringLiteral("listen_addresses = '127.0.0.1'"),
        QStringLiteral("unix_socket_directories = %1").arg(quoteLiteral(folder->path())),
        QStringLiteral("password_encryption = 'scram-sha-256'"),
    };
    // With these off, a machine crash can lose or corrupt the cluster's data, which lives only in
    // the temporary folder anyway.
    if (!durable) {
        settings << QStringLiteral("fsync = off") << QStringLiteral("synchronous_commit = off")
                 << QStringLiteral("full_page_writes = off");
    }
    QFile conf(dataDirectory() + QStringLiteral("/postgresql.conf"));
    // Appended after initdb's defaults; in postgresql.conf the last setting of a name takes
    // effect, so these win.
    if (!conf.open(QIODevice::Append | QIODevice::Text)
        || conf.write(QStringLiteral("\n# Tavrel test server\n%1\n").arg(settings.join('\n')).toUtf8()) < 0
        || !conf.flush())
        return fail(error, QStringLiteral("Cannot add the test settings to %1: %2")
                               .arg(conf.fileName(), conf.errorString()));
    return true;
}

bool PostgresServer::startServer(QString *error)
{
    const QString pgCtl = bin + QStringLiteral("/pg_ctl");
    const QString log = folder->filePath(QStringLiteral("server.log"));
    QStringList failures;
    // The port was free when asked for, but another process may take it
    // before the server binds it: then try another.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        // Each attempt asks for a new port.
        serverPort = freePort();
        if (serverPort == 0)
            return fail(error, QStringLiteral("No free TCP port on 127.0.0.1: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
        // -w waits up to 60 seconds (-t) for the server to accept connections; -o hands -p and the
        // port to the server itself.
        const CommandResult started = runServerCommand(
            pgCtl,
            {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-l"), log, QStringLiteral("-o"),
             QStringLiteral("-p %1").arg(serverPort), QStringLiteral("-w"), QStringLiteral("-t"),
             QStringLiteral("60"), QStringLiteral("start")},
            folder->path());
        if (started.ok) {
            running = true;
            return true;
        }
        QFile logFile(log);
        const QString logText = logFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(logFile.readAll()) : QString();
        failures << QStringLiteral("port %1: %2\nserver log:\n%3")
                        .arg(serverPort)
                        .arg(started.output, tail(logText, 2000));
        // pg_ctl gives up waiting after its timeout with the server possibly
        // still coming up; make sure nothing is left before the next try.
        runServerCommand(pgCtl, {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"),
                                 QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                         folder->path());
    }
    // serverPort is cleared after the last failed try, so port() and the watcher see no leftover
    // value.
    serverPort = 0;
    return fail(error, QStringLiteral("The PostgreSQL server did not start in %1:\n%2")
                           .arg(folder->path(), failures.join(QStringLiteral("\n"))));
}

// Should this process die without stop(), a detached shell waits for it to
// go, then stops the server and removes the folder.
void PostgresServer::startWatcher()
{
    // $1 is this process's pid, $2 the bin folder, $3 the temporary folder, and $4 the runuser
    // path or empty when not root; the argument after the script fills $0. kill -0 only tests
    // whether the pid still exists.
    static const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done\n"
        "if [ -n \"$4\" ]; then\n"
        "  \"$4\" -u postgres -- \"$2/pg_ctl\" -D \"$3/data\" -m immediate -w stop\n"
        "else\n"
        "  \"$2/pg_ctl\" -D \"$3/data\" -m immediate -w stop\n"
        "fi\n"
        "rm -rf \"$3\"\n");
    QProcess watcher;
    watcher.setProgram(QStringLiteral("/bin/sh"));
    watcher.setArguments({QStringLiteral("-c"), script, QStringLiteral("tavrel-pg-watcher"),
                          QString::number(::getpid()), bin, folder->path(),
                          runsAsRoot() ? runuserPath() : QString()});
    // Started in /, so the watcher keeps no test folder as its working directory.
    watcher.setWorkingDirectory(QStringLiteral("/"));
    // Holding no pipe of ours, so a test runner waiting for our output's end
    // does not wait for the watcher too.
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // The detached watcher outlives this process, and its pid is kept so stop() can end it. When
    // it cannot start, the server runs on unwatched.
    if (!watcher.startDetached(&watcherPid)) {
        watcherPid = 0;
        qWarning("PostgresServer: no watcher for the server in %s: %s", qPrintable(folder->path()),
                 qPrintable(watcher.errorString()));
    }
}

void PostgresServer::stopWatcher()
{
    // SIGTERM ends the shell before it can act on a server that stop() already handled; a zero pid
    // is skipped, since kill(0) would signal the whole process group.
    if (watcherPid > 0)
        ::kill(pid_t(watcherPid), SIGTERM);
    watcherPid = 0;
}

void PostgresServer::stop()
{
    if (running) {
        const QString pgCtl = bin + QStringLiteral("/pg_ctl");
        // Fast mode disconnects clients and shuts down cleanly; immediate mode, used only when
        // that fails, aborts the server without a checkpoint.
        CommandResult stopped = runServerCommand(
            pgCtl,
            {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"), QStringLiteral("fast"),
             QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("stop")},
            folder->path());
        if (!stopped.ok) {
            qWarning("PostgresServer: fast stop failed, stopping at once: %s", qPrintable(stopped.output));
            stopped = runServerCommand(pgCtl, {QStringLiteral("-D"), dataDirectory(), QStringLiteral("-m"),
                                               QStringLiteral("immediate"), QStringLiteral("-w"),
                                               QStringLiteral("stop")},
                                       folder->path());
            if (!stopped.ok)
                qWarning("PostgresServer: the server in %s did not stop: %s", qPrintable(folder->path()),
                         qPrintable(stopped.output));
        }
        // running and the port are cleared even if both stops failed, and the folder is removed
        // either way.
        running = false;
        serverPort = 0;
    }
    stopWatcher();
    folder.reset();
}

bool PostgresServer::runAsSuperuser(const QString &database, const QString &sql, QString *error)
{
    if (!running)
        return fail(error, QStringLiteral("The PostgreSQL test server is not running"));
    // -X skips any psqlrc, ON_ERROR_STOP=1 turns an SQL error into a non-zero exit, and -q quiets
    // the output; the connection goes over the socket folder with trust authentication.
    const CommandResult result = runServerCommand(
        bin + QStringLiteral("/psql"),
        {QStringLiteral("-h"), socketDirectory(), QStringLiteral("-p"), QString::number(serverPort),
         QStringLiteral("-U"), kSuperuser, QStringLiteral("-d"), database, QStringLiteral("-v"),
         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-c"),
         sql},
        socketDirectory());
    if (!result.ok)
        return fail(error, QStringLiteral("In database %1, %2").arg(database, result.output));
    return true;
}

bool PostgresServer::createDatabase(const QString &name, const QString &owner, QString *error)
{
    // template0, which no session holds open, so two databases can be made
    // while a test is connected to template1.
    QString sql = QStringLiteral("create database %1 template template0").arg(quoteIdentifier(name));
    // Copying the files takes half the time of writing them through the WAL
    // (the default since 15) when nothing is synced anyway.
    if (!durable && QVersionNumber::fromString(QFileInfo(QFileInfo(bin).path()).fileName()).majorVersion() >= 15)
        sql += QStringLiteral(" strategy file_copy");
    if (!owner.isEmpty())
        sql += QStringLiteral(" owner %1").arg(quoteIdentifier(owner));
    // Example: name test and owner x give create database "test" template template0 owner "x",
    // with strategy file_copy before the owner clause when it applies.
    return runAsSuperuser(QStringLiteral("postgres"), sql, error);
}

bool PostgresServer::dropDatabase(const QString &name, QString *error)
{
    // "with (force)" ends the sessions still connected to the database before dropping it.
    return runAsSuperuser(QStringLiteral("postgres"),
                          QStringLiteral("drop database if exists %1 with (force)").arg(quoteIdentifier(name)),
                          error);
}

bool PostgresServer::createRole(const QString &name, const QString &password, QString *error)
{
    return runAsSuperuser(QStringLiteral("postgres"),
                          QStringLiteral("create role %1 login password %2")
                              .arg(quoteIdentifier(name), quoteLiteral(password)),
                          error);
}

QString PostgresServer::quoteIdentifier(const QString &name)
{
    QString quoted = name;
    // Embedded double quotes are doubled: my"db becomes "my""db".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The server runs with standard_conforming_strings on (its default), so a
// backslash is an ordinary character and only quotes are doubled.
QString PostgresServer::quoteLiteral(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

PostgresServer &sharedPostgresServer()
{
    static PostgresServer server;
    // Reassigned on every call, always to the same function-local static.
    sharedInstance = &server;
    return server;
}

int PostgresServer::freePort()
{
    // Binding port 0 on loopback lets the kernel pick a free port. The socket is closed right
    // away, so the port can be taken again before the server binds it, which is why startServer()
    // retries; 0 means no port was found.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}
