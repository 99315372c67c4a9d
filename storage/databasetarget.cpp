#include "databasetarget.h"

#include "core/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

const char *const kFileName = "database.db";

const char *const kGroup = "database";
const char *const kSslModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

// An unreachable server is said within this many seconds instead of hanging
// on the operating system's own time-out.
const int kConnectTimeoutSeconds = 10;

QMutex targetLock;

DatabaseTarget &currentTarget()
{
    static DatabaseTarget target;
    return target;
}

// A value in libpq's connection string: quoted, with \ and ' escaped.
QString conninfoValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// The session's settings on the server, whatever its administrator set as
// defaults:
//  - read committed: the store's device lock and the alerts' lock serialise
//    the stores only when each statement after the wait sees what the other
//    station committed meanwhile (under repeatable read a reading or total
//    would be stored twice);
//  - a wait for another station's lock ends after 30 s (a station frozen in
//    the middle of a store would otherwise hold every other one), and a
//    dead station's session is noticed by the server within two minutes;
//  - notices ("... does not exist, skipping") stay off stderr; warnings
//    and errors still come.
// Within the quoted option string a backslash keeps the space in the value.
QString sessionOptions()
{
    return QStringLiteral("options='-c default_transaction_isolation=read\\\\ committed -c lock_timeout=30s "
                          "-c tcp_keepalives_idle=60 -c tcp_keepalives_interval=10 -c tcp_keepalives_count=6 "
                          "-c client_min_messages=warning'");
}

QString permissionText(mode_t mode)
{
    const char *const letters = "rwxrwxrwx";
    QString text;
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

} // namespace

DatabaseTarget DatabaseTarget::load(QSettings &settings, QString *problem)
{
    DatabaseTarget target;
    auto refuse = [&](const QString &why) {
        if (problem)
            *problem = why;
        return DatabaseTarget();
    };
    if (problem)
        problem->clear();

    settings.beginGroup(QString::fromLatin1(kGroup));
    const QString driver = settings.value(QStringLiteral("driver"), SqlDialect::driverName(SqlDialect::Sqlite)).toString().trimmed();
    const QVariant port = settings.value(QStringLiteral("port"));
    target.host = settings.value(QStringLiteral("host")).toString().trimmed();
    target.name = settings.value(QStringLiteral("name")).toString().trimmed();
    target.user = settings.value(QStringLiteral("user")).toString().trimmed();
    target.sslmode = settings.value(QStringLiteral("sslmode")).toString().trimmed();
    target.passwordFile = settings.value(QStringLiteral("passwordFile")).toString().trimmed();
    const bool passwordGiven = settings.contains(QStringLiteral("password"));
    settings.endGroup();

    if (driver.compare(SqlDialect::driverName(SqlDialect::Sqlite), Qt::CaseInsensitive) == 0)
        return DatabaseTarget();
    if (driver.compare(SqlDialect::driverName(SqlDialect::Postgres), Qt::CaseInsensitive) != 0)
        return refuse(QStringLiteral("the [database] driver \"%1\" is not one Tavrel knows (QSQLITE or QPSQL)").arg(driver));

    target.engine = Postgres;
    if (passwordGiven)
        LOG_WARN() << "qtdmnl.ini: the [database] password key is ignored; the password belongs in a password file";
    if (port.isValid()) {
        bool number = false;
        target.port = port.toString().trimmed().toInt(&number);
        if (!number || target.port < 1 || target.port > 65535)
            return refuse(QStringLiteral("the [database] port \"%1\" is not a port number").arg(port.toString()));
    }
    if (target.name.isEmpty())
        return refuse(QStringLiteral("the [database] group names no database (the name key)"));
    bool knownMode = target.sslmode.isEmpty();
    for (const char *mode : kSslModes)
        knownMode = knownMode || target.sslmode == QLatin1String(mode);
    if (!knownMode)
        return refuse(QStringLiteral("the [database] sslmode \"%1\" is not one libpq knows").arg(target.sslmode));
    // The connection options are separated by ';', which no value can hold.
    if (target.passwordFile.contains(QLatin1Char(';')))
        return refuse(QStringLiteral("the [database] passwordFile path contains ';', which Tavrel cannot hand on"));
    return target;
}

QString DatabaseTarget::describe() const
{
    if (!dialect().isServer())
        return QString::fromLatin1(kFileName);
    const QString server = host.isEmpty() ? QStringLiteral("the local server") : host;
    QString text = QStringLiteral("the database %1 on %2:%3").arg(name, server).arg(port);
    if (!user.isEmpty())
        text += QStringLiteral(" as %1").arg(user);
    return text;
}

QString DatabaseTarget::passwordFileInUse() const
{
    if (!passwordFile.isEmpty())
        return passwordFile;
    const QString fromEnvironment = qEnvironmentVariable("PGPASSFILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir::home().filePath(QStringLiteral(".pgpass"));
}

QString DatabaseTarget::passwordFileProblem() const
{
    if (!dialect().isServer())
        return QString();
    const QString path = passwordFileInUse();
    const QString shown = QDir::toNativeSeparators(path);
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // libpq's own files may be missing (a server that trusts the
        // station, or a certificate); the one named in qtdmnl.ini may not.
        if (passwordFile.isEmpty())
            return QString();
        return QStringLiteral("the password file %1 named in qtdmnl.ini does not exist").arg(shown);
    }
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("the password file %1 is not a file").arg(shown);
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("the password file %1 may be read or changed by other users than its owner "
                              "(permissions %2); make it readable by its owner only, for example with chmod 600")
            .arg(shown, permissionText(status.st_mode));
    if (!QFileInfo(path).isReadable())
        return QStringLiteral("the password file %1 cannot be read by this user").arg(shown);
    return QString();
}

QSqlDatabase DatabaseTarget::addConnection(const QString &connectionName, int lockWaitMs) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect().driverName(), connectionName);
    if (!dialect().isServer()) {
        db.setDatabaseName(QString::fromLatin1(kFileName));
        if (lockWaitMs >= 0)
            db.setConnectOptions(SqlDialect::sqliteOptions(false, lockWaitMs));
        return db;
    }
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(name);
    db.setUserName(user);
    QStringList options{QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds),
                        QStringLiteral("application_name=Tavrel"),
                        sessionOptions()};
    if (!sslmode.isEmpty())
        options << QStringLiteral("sslmode=") + sslmode;
    if (!passwordFile.isEmpty())
        options << QStringLiteral("passfile=") + conninfoValue(passwordFile);
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return db;
}

bool DatabaseTarget::fileLockedByAnotherProcess() const
{
    if (dialect().isServer())
        return false;
    // SQLite's locks on the file are POSIX record locks. They are read from
    // the kernel's list rather than asked for on a descriptor of our own:
    // closing any descriptor of the file would drop every lock this process
    // holds on it, SQLite's included.
    struct stat status;
    if (::stat(kFileName, &status) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString file = QStringLiteral("%1:%2:%3")
                             .arg(major(status.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(minor(status.st_dev), 2, 16, QLatin1Char('0'))
                             .arg(quint64(status.st_ino));
    const qint64 self = QCoreApplication::applicationPid();
    // "1: POSIX  ADVISORY  WRITE 4711 08:01:1234 1073741824 1073741824";
    // a line with "->" is a process waiting for a lock, not holding one.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields.at(1) == "->" || QString::fromLatin1(fields.at(5)) != file)
            continue;
        if (fields.at(4).toLongLong() != self)
            return true;
    }
    return false;
}

DatabaseTarget DatabaseTarget::current()
{
    QMutexLocker locker(&targetLock);
    return currentTarget();
}

void DatabaseTarget::setCurrent(const DatabaseTarget &target)
{
    QMutexLocker locker(&targetLock);
    currentTarget() = target;
}
