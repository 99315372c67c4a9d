/*
 * Gives tests a password-protected, non-superuser login on the process's shared PostgreSQL server.
 * ready() creates the role once per process, and freshDatabase() depends on it before it drops and
 * recreates a database as the superuser. With record, freshDatabase() briefly makes a superuser
 * target current so DataBase builds the tables, then optionally runs grant SQL. The target
 * builders and writePasswordFile() then let a test connect as the role over TCP or the socket
 * folder.
 */
#include "serverstation.h"

#include "storage/database.h"
#include "support/enginecase.h"
#include "support/postgresserver.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kRole = "tavrel_station";
const char *const kPassword = "station secret: 7";

} // namespace

QString ServerStation::role()
{
    return QString::fromLatin1(kRole);
}

QString ServerStation::password()
{
    return QString::fromLatin1(kPassword);
}

bool ServerStation::ready(QString *problem)
{
    // Only success is cached, so a failed role creation is tried again on the next call.
    static bool made = false;
    if (made)
        return true;
    if (!EngineCase::serverTarget(problem).dialect().isServer())
        return false;
    made = sharedPostgresServer().createRole(role(), password(), problem);
    return made;
}

bool ServerStation::freshDatabase(const QString &name, bool record, const QString &grants, QString *problem)
{
    PostgresServer &server = sharedPostgresServer();
    // Short-circuit order: role first, then drop, then create, stopping at the first failure with
    // *problem filled by that step.
    if (!ready(problem) || !server.dropDatabase(name, problem) || !server.createDatabase(name, QString(), problem))
        return false;
    if (record) {
        DatabaseTarget superuser = EngineCase::serverTarget(problem);
        superuser.name = name;
        // The current target is swapped for a superuser one on the new database, because DataBase
        // connects through DatabaseTarget::current().
        const DatabaseTarget before = DatabaseTarget::current();
        DatabaseTarget::setCurrent(superuser);
        bool made = false;
        {
            DataBase db;
            made = db.createTables();
            if (!made)
                *problem = QStringLiteral("the record could not be made: ") + db.lastError();
        }
        DatabaseTarget::setCurrent(before);
        if (!made)
            return false;
    }
    // Empty grants skip the superuser run and count as success.
    return grants.isEmpty() || server.runAsSuperuser(name, grants, problem);
}

DatabaseTarget ServerStation::tcpTarget(const QString &name)
{
    DatabaseTarget target;
    target.engine = DatabaseTarget::Postgres;
    target.host = QStringLiteral("127.0.0.1");
    target.port = sharedPostgresServer().port();
    target.name = name;
    target.user = role();
    return target;
}

DatabaseTarget ServerStation::socketTarget(const QString &name)
{
    DatabaseTarget target = tcpTarget(name);
    // libpq treats a host naming a directory as the folder holding the server's Unix socket.
    target.host = sharedPostgresServer().socketDirectory();
    return target;
}

bool ServerStation::writePasswordFile(const QString &path, const DatabaseTarget &target, const QString &password,
                                      int mode)
{
    // libpq's format: host:port:database:user:password, ':' and '\' escaped.
    const auto field = [](QString value) {
        // Backslashes are doubled before ':' is escaped, so the escape backslashes are not doubled
        // again: a:b\c becomes a\:b\\c.
        return value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(':'), QStringLiteral("\\:"));
    };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString line = QStringList{field(target.host), QString::number(target.port), field(target.name),
                                     field(target.user), field(password)}
                             .join(QLatin1Char(':'))
        + QLatin1Char('\n');
    // Any positive byte count counts as written; the line is never empty because it holds four
    // colons and a newline.
    const bool written = file.write(line.toUtf8()) > 0;
    file.close();
    // Permissions are set only after the file is closed; a failed write or chmod returns false but
    // leaves the file in place.
    return written && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
