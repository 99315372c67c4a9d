// tavrel-migrate: moves a station's dose record from its SQLite file onto an
// empty database on a PostgreSQL server, so that several stations can share
// one record. The copying and its verification are RecordCopy's
// (storage/recordcopy.h); this program finds the two ends, prepares them and
// says what happened.

#include "core/logger.h"
#include "storage/backups.h"
#include "storage/databasecheck.h"
#include "storage/databasetarget.h"
#include "storage/recordcopy.h"
#include "storage/schemaupgrade.h"
#include "storage/sqldialect.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <QRegularExpression>

#include <cerrno>
#include <limits>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {

// Moved (0) is also what main returns for --help and --version, NotMoved (1) is what every refused
// step returns through refuse(), and WrongUsage (2) is returned only when the command line does
// not parse.
enum ExitCode { Moved = 0, NotMoved = 1, WrongUsage = 2 };

// Printed to standard output for --help, and to the error stream after the parser's complaint when
// the command line is wrong.
const char *const kUsage =
    "Usage: tavrel-migrate [--from <file>] [--ini <file>]\n"
    "\n"
    "Moves a station's dose record from its SQLite file onto an empty PostgreSQL\n"
    "database, so that several stations can share one record.\n"
    "\n"
    "Run it in the station's folder while Tavrel is closed there. The server is\n"
    "the one the [database] group of the folder's qtdmnl.ini names, as Tavrel\n"
    "reads it: driver=QPSQL, host, port, name, user, sslmode and passwordFile.\n"
    "The password is never given on the command line: libpq reads it from the\n"
    "password file (passwordFile, else PGPASSFILE, else ~/.pgpass), which only\n"
    "its owner may read or write.\n"
    "\n"
    "The file is never changed: it is checked, copied aside, and the copy brought\n"
    "to this version's tables (a file of an older version gets its wear periods as\n"
    "Tavrel would give them). The server's tables are created when missing; a\n"
    "server database holding any row of the record is refused, and nothing is\n"
    "written to it. Every table is copied with its ids in one transaction, which\n"
    "is committed only when each table's rows and largest id, and the readings\n"
    "and totals of each dosimeter number, are found equal on the server; the\n"
    "server's audit trail then records the move. Steps and failures also go to\n"
    "the folder's log.txt.\n"
    "\n"
    "Options:\n"
    "  --from <file>  the SQLite file to move (default: database.db in this folder)\n"
    "  --ini <file>   the settings naming the server (default: qtdmnl.ini in this folder)\n"
    "  -h, --help     show this text\n"
    "  -v, --version  show the version\n"
    "\n"
    "Exit status: 0 moved; 1 not moved (the reason is printed, the file is as it\n"
    "was, and no row of it is on the server); 2 wrong usage.\n";

// As Tavrel's own log.txt.
const qint64 kLogRotationSize = 2 * 1024 * 1024;
// Passed with kLogRotationSize to Logging::makeFileDestination for ./log.txt in main.
const int kLogBackups = 1000;
// Made relative to the current folder in main, so the lock is that of the station's folder the
// program runs in.
const char *const kLockFile = "tavrel.lock";

// The folder in the system's temporary folder that holds the copy of the
// file while it is moved: tavrel-migrate-<process id>-XXXXXX, so that a later
// run knows one whose process is gone as left over.
const char *const kAsidePrefix = "tavrel-migrate-";
// Group 1 captures the process id, and \w+ matches the random letters QTemporaryDir puts in place
// of XXXXXX; for example tavrel-migrate-4711-aB3xYz gives process 4711.
const char *const kAsidePattern = "^tavrel-migrate-(\\d+)-\\w+$";

// Both connection names are registered with QSqlDatabase by prepareSource and prepareTarget, and
// run() removes them only after its handles to them are gone.
const char *const kSourceConnection = "tavrel-migrate-source";
const char *const kTargetConnection = "tavrel-migrate-target";

// Manipulator that switches a stream to UTF-8 and returns it, so it can be used in a static
// initialiser.
QTextStream &utf8(QTextStream &stream)
{
    stream.setCodec("UTF-8");
    return stream;
}

// The second function-local static makes utf8() run once, on the first call, and every later call
// returns the same configured stream.
QTextStream &out()
{
    static QTextStream stream(stdout);
    static QTextStream &ready = utf8(stream);
    return ready;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    static QTextStream &ready = utf8(stream);
    return ready;
}

// Says why the record was not moved, on the error stream and in log.txt.
int refuse(const QString &problem, const QStringList &details = {})
{
    LOG_ERROR() << "tavrel-migrate: " << problem << (details.isEmpty() ? QString() : QStringLiteral(": "))
                << details.join(QStringLiteral("; "));
    err() << "tavrel-migrate: " << problem << (details.isEmpty() ? "" : ":") << '\n';
    for (const QString &detail : details)
        err() << "  " << detail << '\n';
    err().flush();
    return NotMoved;
}

// Absolute and with native separators, so a message names the same file whatever relative path was
// given.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// One decimal of a second, for example 1234 ms gives "1.2 s".
QString seconds(qint64 milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// For example 1 gives "1 row", while 0 and 2 give "0 rows" and "2 rows".
QString rows(qint64 count)
{
    return count == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(count);
}

// Empty when this process now holds the folder's lock, as Tavrel takes it,
// else why not.
QString lockProblem(QLockFile &lock)
{
    // tryLock(0) makes one attempt and does not wait for a holder to let go.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return QString();
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    qint64 pid = 0;
    QString hostName;
    QString appName;
    switch (lock.error()) {
    // The lock is held by someone else; getLockInfo reads the holder's process id, host and
    // application name from the lock file, and the message falls back to "Tavrel" when no name is
    // recorded.
    case QLockFile::LockFailedError:
        if (lock.getLockInfo(&pid, &hostName, &appName))
            return QStringLiteral("%1 (process %2 on %3) is running in the folder %4; close it first")
                .arg(appName.isEmpty() ? QStringLiteral("Tavrel") : appName)
                .arg(pid)
                .arg(hostName, folder);
        return QStringLiteral("Tavrel is running in the folder %1; close it first").arg(folder);
    case QLockFile::PermissionError:
        return QStringLiteral("the lock file cannot be created in the folder %1, which cannot be written").arg(folder);
    default:
        return QStringLiteral("the lock file cannot be created in the folder %1").arg(folder);
    }
}

// Removes the copies of earlier runs that ended without removing theirs
// (killed, or the machine stopped): their process no longer runs.
void removeStaleCopies()
{
    static const QRegularExpression pattern(QString::fromLatin1(kAsidePattern));
    const QDir temp(QDir::tempPath());
    const QFileInfoList folders = temp.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        const QRegularExpressionMatch match = pattern.match(folder.fileName());
        // A symbolic link is skipped even when its name matches, so the removal never follows a
        // link into another folder.
        if (!match.hasMatch() || folder.isSymLink())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        // Kept are this run's own folder and ids that are zero, negative or beyond pid_t
        // (toLongLong gives 0 on overflow). kill with signal 0 sends nothing and only probes: a
        // return of 0, or an errno other than ESRCH such as EPERM for another user's process,
        // means the process may still run. Only ESRCH marks the folder as left over, and errno is
        // read only when kill failed.
        if (pid == qint64(::getpid()) || pid <= 0 || pid > std::numeric_limits<pid_t>::max()
            || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        // A failed removal is only logged as a warning; the run goes on.
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            LOG_INFO() << "tavrel-migrate: removed " << shown(folder.absoluteFilePath())
                       << ", the copy of a run that did not finish";
        else
            LOG_WARN() << "tavrel-migrate: " << shown(folder.absoluteFilePath())
                       << ", the copy of a run that did not finish, cannot be removed";
    }
}

// Drives one move through run(): loadTarget, prepareSource, prepareTarget, copyRecord, each
// returning Moved to go on or refuse()'s code to stop. target is filled first and is used by the
// later steps; aside holds the temporary folder with the copy of the file for the object's
// lifetime; timer measures the whole run for the final report.
class Migration
{
public:
    Migration(const QString &sourcePath, const QString &iniPath)
        : sourcePath(sourcePath)
        , iniPath(iniPath)
    {
    }

    int run();

private:
    int loadTarget();
    int prepareSource(QSqlDatabase *copy);
    int prepareTarget(QSqlDatabase *server);
    int copyRecord(QSqlDatabase copy, QSqlDatabase server);

    QString sourcePath;
    QString iniPath;
    DatabaseTarget target;
    // Owned here rather than inside prepareSource, so the copied file outlives that step and is
    // still there while copyRecord reads it through the copy connection.
    std::unique_ptr<QTemporaryDir> aside;
    QElapsedTimer timer;
};

int Migration::run()
{
    timer.start();
    if (const int code = loadTarget())
        return code;
    out() << "Moving " << shown(sourcePath) << " onto " << target.describe() << '\n';
    out().flush();
    LOG_INFO() << "tavrel-migrate: moving " << shown(sourcePath) << " onto " << target.describe();

    // The handles live in this inner block so that they are destroyed before removeDatabase below;
    // a connection removed while a QSqlDatabase still refers to it is reported by Qt as still in
    // use.
    int code = Moved;
    {
        QSqlDatabase copy;
        QSqlDatabase server;
        code = prepareSource(&copy);
        // A step runs only when every step before it returned Moved; close() is called on both
        // handles either way, including on one that was never opened.
        if (code == Moved)
            code = prepareTarget(&server);
        if (code == Moved)
            code = copyRecord(copy, server);
        copy.close();
        server.close();
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(kSourceConnection));
    QSqlDatabase::removeDatabase(QString::fromLatin1(kTargetConnection));
    return code;
}

int Migration::loadTarget()
{
    // Checked before QSettings, which reports no error for a missing file and would simply read no
    // keys.
    if (!QFileInfo(iniPath).isFile())
        return refuse(QStringLiteral("there is no settings file %1 naming the server (run in the station's folder, "
                                     "or give one with --ini)")
                          .arg(shown(iniPath)));
    QSettings settings(iniPath, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return refuse(QStringLiteral("the settings file %1 cannot be read").arg(shown(iniPath)));
    QString problem;
    target = DatabaseTarget::load(settings, &problem);
    if (!problem.isEmpty())
        return refuse(QStringLiteral("%1: %2").arg(shown(iniPath), problem));
    // Only a server dialect is accepted, so an ini that still names the SQLite file stops here,
    // before anything is touched.
    if (!target.dialect().isServer())
        return refuse(QStringLiteral("%1 names no server: its [database] group must say driver=QPSQL, with the "
                                     "host, port, name and user of the server's database")
                          .arg(shown(iniPath)));
    problem = target.passwordFileProblem();
    if (!problem.isEmpty())
        return refuse(problem);
    // Made current only after every check above has passed.
    DatabaseTarget::setCurrent(target);
    return Moved;
}

int Migration::prepareSource(QSqlDatabase *copy)
{
    if (!QFileInfo::exists(sourcePath))
        return refuse(QStringLiteral("there is no file %1 to move").arg(shown(sourcePath)));
    const DatabaseCheckResult check = DatabaseCheck::check(sourcePath);
    // Only read here: a file that cannot be written is moved all the same.
    if (!check.usable() && check.problem != DatabaseCheckResult::ReadOnly)
        return refuse(QStringLiteral("%1 cannot be moved: %2").arg(shown(sourcePath), check.reason));
    // Leftovers are cleared before this run makes its own folder, so a full temporary folder from
    // killed runs does not pile up.
    removeStaleCopies();
    // The template is, for example, /tmp/tavrel-migrate-4711-XXXXXX, which kAsidePattern later
    // matches by the process id.
    aside = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath())
            .absoluteFilePath(QStringLiteral("%1%2-XXXXXX").arg(QLatin1String(kAsidePrefix)).arg(::getpid())));
    if (!aside->isValid())
        return refuse(QStringLiteral("no temporary folder for the copy of the file: %1").arg(aside->errorString()));

    // From here on only made.copyPath is opened; sourcePath itself has only been checked and
    // copied.
    const BackupResult made = Backups::make(sourcePath, aside->path(), QDateTime::currentDateTime(), 1, 1);
    if (!made.ok)
        return refuse(QStringLiteral("%1 cannot be copied aside: %2").arg(shown(sourcePath), made.problem));

    *copy = QSqlDatabase::addDatabase(SqlDialect::driverName(SqlDialect::Sqlite), QString::fromLatin1(kSourceConnection));
    copy->setDatabaseName(made.copyPath);
    if (!copy->open())
        return refuse(QStringLiteral("the copy of the file cannot be opened: %1").arg(copy->lastError().text()));
    QStringList tables;
    QSqlError error;
    if (!SqlDialect::of(*copy).tableNames(*copy, &tables, &error))
        return refuse(QStringLiteral("the tables of %1 cannot be listed: %2").arg(shown(sourcePath), error.text()));
    // All seven of these tables must be present, compared without regard to case, or the file is
    // refused as not being a dose record.
    for (const char *table : {"Department", "Staff", "Device", "Realdata", "Monthdata", "Yeardata", "SeqYeardata"}) {
        if (!tables.contains(QLatin1String(table), Qt::CaseInsensitive))
            return refuse(QStringLiteral("%1 does not hold Tavrel's dose record (it has no table %2)")
                              .arg(shown(sourcePath), QLatin1String(table)));
    }
    // Tables that RecordCopy does not copy are only reported and do not stop the move.
    const QStringList record = RecordCopy::tables();
    for (const QString &table : qAsConst(tables)) {
        if (!record.contains(table, Qt::CaseInsensitive)) {
            out() << "Note: the table " << table << " of the file is not part of the record and is not moved\n";
            LOG_WARN() << "tavrel-migrate: the table " << table << " of " << shown(sourcePath)
                       << " is not part of the record and is not moved";
        }
    }

    // The schema upgrade runs on the copy, so a file of an older version is brought up to date
    // without writing the original.
    SchemaUpgrade upgrade(*copy);
    if (!upgrade.run())
        return refuse(QStringLiteral("the copy of %1 cannot be brought to this version's tables: %2")
                          .arg(shown(sourcePath), upgrade.lastError().text()));
    // A version above CurrentVersion means the file is newer than this program, and it is refused
    // rather than copied with tables this version does not know.
    if (upgrade.versionAfter() > SchemaUpgrade::CurrentVersion)
        return refuse(QStringLiteral("%1 was written by a later version of Tavrel (schema version %2); move it with "
                                     "that version's tavrel-migrate")
                          .arg(shown(sourcePath))
                          .arg(upgrade.versionAfter()));
    QString upgraded;
    // The suffix appears only when the upgrade changed the version. For example, a copy at version
    // 3 brought to 5 with 12 periods opened prints "schema version 3, brought to 5 (12 wear
    // periods opened)".
    if (upgrade.versionBefore() != upgrade.versionAfter()) {
        upgraded = QStringLiteral(", brought to %1").arg(upgrade.versionAfter());
        if (upgrade.periodsOpened() > 0)
            upgraded += QStringLiteral(" (%1 wear periods opened)").arg(upgrade.periodsOpened());
    }
    out() << "The file: checked and copied aside; schema version " << upgrade.versionBefore() << upgraded << '\n';
    out().flush();
    LOG_INFO() << "tavrel-migrate: " << shown(sourcePath) << " checked and copied aside; schema version "
               << upgrade.versionBefore() << upgraded;
    return Moved;
}

int Migration::prepareTarget(QSqlDatabase *server)
{
    // Tavrel's own verdict at start-up: reachable, logged in, the database
    // there, and the rights to make the record's tables or to use them.
    const DatabaseCheckResult check = DatabaseCheck::checkServer(target);
    if (!check.usable())
        return refuse(QStringLiteral("%1 cannot take the record: %2").arg(target.describe(), check.reason));
    *server = target.addConnection(QString::fromLatin1(kTargetConnection));
    if (!server->open())
        return refuse(QStringLiteral("%1 cannot take the record: %2")
                          .arg(target.describe(), DatabaseCheck::classifyConnectionFailure(server->lastError()).reason));
    // Creates any missing tables of the record on the server; whether the server already holds
    // rows is left to RecordCopy::copy, which answers TargetNotEmpty.
    SchemaUpgrade upgrade(*server);
    if (!upgrade.run())
        return refuse(QStringLiteral("the tables of the record cannot be made on %1: %2")
                          .arg(target.describe(), upgrade.lastError().text()));
    if (upgrade.versionAfter() > SchemaUpgrade::CurrentVersion)
        return refuse(QStringLiteral("the record on %1 was made by a later version of Tavrel (schema version %2)")
                          .arg(target.describe())
                          .arg(upgrade.versionAfter()));
    out() << "The server: connected; the tables of the record are at schema version " << upgrade.versionAfter() << '\n';
    out().flush();
    LOG_INFO() << "tavrel-migrate: connected to " << target.describe() << "; schema version " << upgrade.versionAfter();
    return Moved;
}

int Migration::copyRecord(QSqlDatabase copy, QSqlDatabase server)
{
    RecordCopy record(copy, server);
    // On a terminal, the count of rows of a long table as it grows.
    const bool terminal = ::isatty(STDERR_FILENO);
    record.setProgress([terminal](const QString &table, qint64 copied, qint64 total) {
        // Tables under 100000 rows are never shown. Each update starts with a carriage return to
        // overwrite the line, and the line is ended once copied reaches total.
        if (!terminal || total < 100000)
            return;
        err() << "\r  " << table << ": " << copied << " of " << total << " rows" << (copied == total ? "\n" : "");
        err().flush();
    });
    out() << "Copying every table in one transaction..." << '\n';
    out().flush();

    // The move's entry for the server's audit trail: the file and station before, the server
    // database after.
    RecordCopy::AuditNote note;
    note.action = QStringLiteral("record moved to the server");
    note.subject = QStringLiteral("the dose record");
    note.before = {{QStringLiteral("file"), shown(sourcePath)},
                   {QStringLiteral("station"), QSysInfo::machineHostName()}};
    note.after = {{QStringLiteral("database"), target.describe()}};

    // Each result other than Copied returns NotMoved through refuse(), with RecordCopy's problems
    // as details.
    switch (record.copy(note)) {
    case RecordCopy::Copied:
        break;
    case RecordCopy::TargetNotEmpty:
        return refuse(QStringLiteral("%1 already holds records, so nothing was written to it").arg(target.describe()),
                      record.problems());
    case RecordCopy::ValueRefused:
        return refuse(QStringLiteral("the server refuses a value of the file; the copy was rolled back and nothing "
                                     "was written"),
                      record.problems());
    case RecordCopy::Mismatch:
        return refuse(QStringLiteral("the copy on the server differs from the file; it was rolled back and nothing "
                                     "was written"),
                      record.problems());
    case RecordCopy::Failed:
        return refuse(QStringLiteral("the copy failed and was rolled back; nothing was written"), record.problems());
    }

    qint64 total = 0;
    QStringList logged;
    out() << "Copied with their ids:\n";
    for (const RecordCopy::TableFigures &table : record.tableFigures()) {
        // A negative field width pads on the right, so names and ids are left-aligned, while the
        // row counts are right-aligned in 14 columns.
        out() << QStringLiteral("  %1 %2  largest id %3  %4\n")
                     .arg(table.table, -12)
                     .arg(rows(table.rows), 14)
                     .arg(table.largestId, -10)
                     .arg(seconds(table.milliseconds));
        total += table.rows;
        logged << QStringLiteral("%1 %2").arg(table.table).arg(table.rows);
    }
    out() << QStringLiteral("Verified before the commit: each table's rows and largest id; per dosimeter number, the "
                            "rows and\ntheir sum of doses (to a millionth of a μSv):\n");
    // Each dose table's line adds up the per-number figures belonging to it: numbers counts the
    // dosimeter numbers found, and the sum is printed to six decimals.
    for (const QString &table : RecordCopy::doseTables()) {
        qint64 tableRows = 0;
        int numbers = 0;
        double sum = 0.0;
        for (const RecordCopy::DeviceFigures &device : record.deviceFigures()) {
            if (device.table != table)
                continue;
            ++numbers;
            tableRows += device.rows;
            sum += device.sum;
        }
        out() << QStringLiteral("  %1 %2 of %3 numbers, %4 μSv in all\n")
                     .arg(table, -12)
                     .arg(rows(tableRows), 14)
                     .arg(numbers)
                     .arg(QString::number(sum, 'f', 6));
    }
    // The elapsed time runs from the start of run(), so it includes the checks and the copying
    // aside as well as the copy itself.
    out() << "Committed: " << rows(total) << " of " << record.tableFigures().size() << " tables in "
          << seconds(timer.elapsed()) << ". The server's audit trail records the move; the file is as it was.\n";
    out().flush();
    LOG_INFO() << "tavrel-migrate: moved " << shown(sourcePath) << " onto " << target.describe() << " in "
               << seconds(timer.elapsed()) << ", verified: " << logged.join(QStringLiteral(", "));
    return Moved;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel-migrate"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION));

    QCommandLineParser parser;
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("file"));
    const QCommandLineOption ini(QStringLiteral("ini"), QString(), QStringLiteral("file"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({from, ini, help, version});
    // An empty errorText after a failed check means parsing succeeded and a positional argument is
    // present, so first() has an element to return.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        err() << "tavrel-migrate: "
              << (parser.errorText().isEmpty() ? QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first())
                                               : parser.errorText())
              << "\n\n"
              << kUsage;
        return WrongUsage;
    }
    // --help is tested before --version, so with both given only the usage is printed.
    if (parser.isSet(help)) {
        out() << kUsage;
        return Moved;
    }
    if (parser.isSet(version)) {
        out() << "tavrel-migrate " << TAVREL_VERSION << '\n';
        return Moved;
    }

    // The library's debug lines stay out of the printed account.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    Logging::Logger &logger = Logging::Logger::instance();
    logger.setLoggingLevel(Logging::InfoLevel);
    // The log goes to log.txt in the current folder, the station's folder the program is run in.
    Logging::DestinationPtr logFile =
        Logging::makeFileDestination(QStringLiteral("./log.txt"), true, kLogRotationSize, kLogBackups);
    logger.addDestination(logFile);

    // The routing object and the folder lock live only in this block; the QLockFile's destructor
    // releases the lock before the log destinations are removed below.
    int code = NotMoved;
    {
        Logging::QtMessageRouting routing;
        QLockFile lock(QDir::current().absoluteFilePath(QString::fromLatin1(kLockFile)));
        const QString locked = lockProblem(lock);
        if (!locked.isEmpty()) {
            code = refuse(locked);
        } else {
            // Relative defaults are taken against the current folder, that is the station's
            // folder.
            Migration migration(parser.isSet(from) ? parser.value(from) : QStringLiteral("database.db"),
                                parser.isSet(ini) ? parser.value(ini) : QStringLiteral("qtdmnl.ini"));
            code = migration.run();
        }
    }
    logger.removeAllDestinations();
    return code;
}
