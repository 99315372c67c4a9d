#include "startup.h"

#include "core/clock.h"
#include "core/logger.h"
#include "app/mainwindow.h"
#include "core/settingsadpater.h"
#include "storage/database.h"
#include "storage/backups.h"
#include "storage/databasecheck.h"
#include "storage/databasetarget.h"
#include "storage/restoreschedule.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSysInfo>

namespace {

const qint64 kLogRotationSize = 2 * 1024 * 1024;
const int kLogBackupsRequested = 1000;

// Relative to the working directory, like the program's other files.
const char *const kLockFile = "tavrel.lock";

const char *const kShownTime = "yyyy-MM-dd hh:mm:ss";

// Up to this size SQLite's quick check of database.db takes a moment, and
// runs before the window shows; a larger file's contents are checked after.
const qint64 kContentsCheckedBeforeWindow = 16 * 1024 * 1024;

qint64 &contentsCheckLimit()
{
    static qint64 bytes = kContentsCheckedBeforeWindow;
    return bytes;
}

// The start-up texts' context: Startup::tr() is seen by lupdate.
struct Startup
{
    Q_DECLARE_TR_FUNCTIONS(Startup)
};

// Says why the program does not start: one log line, then a box the operator
// closes. The advice goes to the box only.
int refuse(const QString &problem, const QString &advice)
{
    LOG_ERROR() << problem;
    QMessageBox::critical(nullptr, QStringLiteral("Tavrel"), problem + QStringLiteral("\n\n") + advice);
    return StartRefusedExitCode;
}

// Empty when this process now holds the folder's lock, else why not; *advice
// gets what the operator can do about it.
QString lockProblem(QLockFile &lock, const QString &lockPath, QString *advice)
{
    // Only an owner known to be dead makes a lock stale: Qt would also take
    // over a lock left by a copy on another computer sharing the folder once
    // it is half a minute old, while that copy may still be writing.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return QString();

    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    *advice = Startup::tr("This copy closes.");
    qint64 pid = 0;
    QString hostName;
    QString appName;
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        if (!lock.getLockInfo(&pid, &hostName, &appName))
            return Startup::tr("Another copy of Tavrel is already running in the folder %1.").arg(folder);
        if (!hostName.isEmpty() && hostName != QSysInfo::machineHostName()) {
            *advice = Startup::tr("If that copy no longer runs, delete %1 and start Tavrel again. This copy closes.")
                          .arg(QDir::toNativeSeparators(lockPath));
            return Startup::tr("Another copy of Tavrel (process %1 on the computer %2) is already running in "
                             "the folder %3.")
                .arg(pid)
                .arg(hostName, folder);
        }
        return Startup::tr("Another copy of Tavrel (process %1) is already running in the folder %2.")
            .arg(pid)
            .arg(folder);
    case QLockFile::PermissionError:
        return Startup::tr("Tavrel cannot create its lock file %1: the folder cannot be written.")
            .arg(QDir::toNativeSeparators(lockPath));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return Startup::tr("Tavrel cannot create its lock file %1.").arg(QDir::toNativeSeparators(lockPath));
}

// Only a file whose contents are bad is worth replacing; one that is locked
// or cannot be written would fail the same way after a restore.
bool copyCanHelp(const DatabaseCheckResult &database)
{
    return database.problem == DatabaseCheckResult::Damaged || database.problem == DatabaseCheckResult::NotADatabase;
}

// The box of a database.db that fails its check while the backup folder holds
// a good copy: the operator restores the copy or closes. True when the copy
// took the place of database.db; otherwise the refusal has been said.
bool offerCopy(const QString &problem, const DatabaseCheckResult &database, const BackupCopy &copy,
               const BackupCheck &counts, int *exitCode)
{
    LOG_ERROR() << problem;
    const QDateTime now = Clock::now();
    const QString keptName = QStringLiteral("database-failed-%1.db").arg(now.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    const QString offer =
        Startup::tr("A good copy made on %1 is in %2 (%3 readings).\n\n"
                  "Restore the copy: it takes the place of database.db, the failed file is kept beside it as "
                  "%4, and Tavrel starts.\nClose: Tavrel closes and leaves the file as it is.")
            .arg(copy.made.toString(QString::fromLatin1(kShownTime)),
                 QDir::toNativeSeparators(QFileInfo(copy.path).absolutePath()))
            .arg(counts.counts.value(QStringLiteral("Realdata")))
            .arg(keptName);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavrel"), problem + QStringLiteral("\n\n") + offer,
                    QMessageBox::Yes | QMessageBox::Close);
    box.button(QMessageBox::Yes)->setText(Startup::tr("Restore the copy"));
    box.setDefaultButton(QMessageBox::Close);
    box.setEscapeButton(QMessageBox::Close);
    if (box.exec() != QMessageBox::Yes) {
        *exitCode = StartRefusedExitCode;
        return false;
    }

    const RestoreResult restored =
        Backups::restore(copy.path, DataBase::fileName(), now, QStringLiteral("failed"), database.reason);
    if (!restored.ok) {
        *exitCode = refuse(Startup::tr("Tavrel cannot restore the copy %1: %2.")
                               .arg(QDir::toNativeSeparators(copy.path), restored.problem),
                           Startup::tr("Tavrel closes and leaves the file as it is."));
        return false;
    }
    LOG_WARN() << "Restored the copy " << QDir::toNativeSeparators(copy.path) << " (made "
               << copy.made.toString(QString::fromLatin1(kShownTime)) << ") in place of database.db; the failed file "
               << "is kept as " << QDir::toNativeSeparators(restored.keptPath) << "; rows: "
               << Backups::describeCounts(restored.copy.counts);
    return true;
}

// A reading's time key (yyyyMMddhhmmss) as the box shows it.
QString shownReading(const QString &key)
{
    const QDateTime time = QDateTime::fromString(key, QStringLiteral("yyyyMMddhhmmss"));
    return time.isValid() ? time.toString(QString::fromLatin1(kShownTime)) : key;
}

// database.db is gone while the backup folder holds a good copy of it, or
// files an earlier restore kept beside it: that is a lost record, not a first
// start (a copy of an empty file would soon be the newest, and pruning would
// then take the good ones). The officer restores the copy with the latest
// content, starts an empty record, or closes. True when Tavrel goes on;
// otherwise *exitCode is set.
bool offerCopyOfMissing(const BackupCopy &copy, const BackupCheck &counts, int records,
                        const QList<QPair<QString, qint64>> &kept, int *exitCode)
{
    const QString path = QDir::toNativeSeparators(QFileInfo(DataBase::fileName()).absoluteFilePath());
    const QString made = copy.made.toString(QString::fromLatin1(kShownTime));
    QStringList keptLines;
    for (const auto &file : kept)
        keptLines << (file.second < 0 ? Startup::tr("%1 (cannot be read)").arg(QFileInfo(file.first).fileName())
                                      : Startup::tr("%1 (%2 readings)").arg(QFileInfo(file.first).fileName()).arg(file.second));
    QString text = Startup::tr("The database file %1 is missing.").arg(path);
    if (!copy.path.isEmpty()) {
        LOG_WARN() << "The database file " << path << " is missing; the good copy with the latest content was made on "
                   << made << ": " << QDir::toNativeSeparators(copy.path) << " (" << counts.counts.value(QStringLiteral("Realdata"))
                   << " readings, latest reading " << shownReading(counts.latestReading) << ")";
        text += QStringLiteral("\n\n")
                + Startup::tr("A good copy made on %1 is in %2 (%3 readings).")
                      .arg(made, QDir::toNativeSeparators(QFileInfo(copy.path).absolutePath()))
                      .arg(counts.counts.value(QStringLiteral("Realdata")));
        if (!counts.latestReading.isEmpty())
            text += u' ' + Startup::tr("Its latest reading is of %1.").arg(shownReading(counts.latestReading));
        // The file that is gone cannot say which record it held.
        if (records > 1) {
            LOG_WARN() << "The backup folder holds copies of " << records << " different records";
            text += u' '
                + Startup::tr("The backup folder holds copies of %1 different records: make sure this is the "
                              "record you want (Restore from backup lists the others apart).")
                      .arg(records);
        }
    } else {
        LOG_WARN() << "The database file " << path << " is missing; no good copy of it is in the backup folder";
    }
    if (!keptLines.isEmpty()) {
        LOG_WARN() << "Files kept beside the missing database file: " << keptLines.join(QStringLiteral(", "));
        text += QStringLiteral("\n\n") + Startup::tr("Files of the record kept beside it by earlier restores:\n%1")
                                             .arg(keptLines.join(u'\n'));
    }
    text += QStringLiteral("\n\n");
    if (!copy.path.isEmpty())
        text += Startup::tr("Restore the copy: it becomes database.db and Tavrel starts.\n");
    text += Startup::tr("Start empty: Tavrel starts a new, empty record; the copies stay where they are.\n"
                      "Close: Tavrel closes.");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavrel"), text,
                    (copy.path.isEmpty() ? QMessageBox::NoButton : QMessageBox::Yes) | QMessageBox::No
                        | QMessageBox::Close);
    if (!copy.path.isEmpty())
        box.button(QMessageBox::Yes)->setText(Startup::tr("Restore the copy"));
    box.button(QMessageBox::No)->setText(Startup::tr("Start empty"));
    box.setDefaultButton(QMessageBox::Close);
    box.setEscapeButton(QMessageBox::Close);
    const int answer = box.exec();
    if (answer == QMessageBox::No) {
        LOG_WARN() << "The database file " << path << " was missing; the officer started an empty record";
        return true;
    }
    if (answer != QMessageBox::Yes || copy.path.isEmpty()) {
        *exitCode = StartRefusedExitCode;
        return false;
    }
    const RestoreResult restored = Backups::restore(copy.path, DataBase::fileName(), Clock::now(),
                                                    QStringLiteral("failed"),
                                                    QStringLiteral("database.db was missing"));
    if (!restored.ok) {
        *exitCode = refuse(Startup::tr("Tavrel cannot restore the copy %1: %2.")
                               .arg(QDir::toNativeSeparators(copy.path), restored.problem),
                           Startup::tr("Tavrel closes."));
        return false;
    }
    LOG_WARN() << "Restored the copy " << QDir::toNativeSeparators(copy.path) << " (made " << made
               << ") as the missing database.db; rows: " << Backups::describeCounts(restored.copy.counts);
    return true;
}

// The copy the officer chose in "Restore from backup", put in place now that
// nothing has database.db open.
void restoreScheduledCopy()
{
    const ScheduledRestore scheduled = takeScheduledRestore();
    const QString &copyPath = scheduled.copyPath;
    if (copyPath.isEmpty())
        return;
    const QString copy = QDir::toNativeSeparators(copyPath);
    const RestoreResult restored = Backups::restore(copyPath, DataBase::fileName(), Clock::now(),
                                                    scheduled.keptLabel);
    if (!restored.ok) {
        LOG_ERROR() << "Restoring the copy " << copy << " failed: " << restored.problem << "; database.db is as it was";
        QMessageBox::critical(nullptr, QStringLiteral("Tavrel"),
                              Startup::tr("Tavrel cannot restore the copy %1: %2.\n\ndatabase.db is as it was.")
                                  .arg(copy, restored.problem));
        return;
    }
    const QString kept = QDir::toNativeSeparators(restored.keptPath);
    LOG_INFO() << "Restored the copy " << copy << " in place of database.db; the file it replaced is kept as " << kept
               << "; rows: " << Backups::describeCounts(restored.copy.counts);
    QMessageBox::information(nullptr, QStringLiteral("Tavrel"),
                             Startup::tr("database.db is now the copy made on %1 (%2). The file it replaced is kept "
                                       "beside it as %3.\n\nStart Tavrel again to work on the restored record.")
                                 .arg(Backups::timeOfName(QFileInfo(copyPath).fileName())
                                          .toString(QString::fromLatin1(kShownTime)),
                                      copy, QFileInfo(restored.keptPath).fileName()));
}

// The checks of a record on a server, before any connection of the program
// is made: the password file, then the server itself. 0 when Tavrel goes
// on; otherwise the refusal has been said.
int refusedServer(const DatabaseTarget &target)
{
    const QString record = target.describe();
    const QString passwordFile = target.passwordFileProblem();
    if (!passwordFile.isEmpty())
        return refuse(Startup::tr("Tavrel cannot use %1: %2.").arg(record, passwordFile),
                      Startup::tr("Tavrel closes without connecting to the server."));

    const DatabaseCheckResult server = DatabaseCheck::checkServer(target);
    if (server.usable())
        return 0;
    QString advice;
    switch (server.problem) {
    case DatabaseCheckResult::Unreachable:
        advice = Startup::tr("Check that the server runs and that host and port in the [database] group of "
                           "qtdmnl.ini name it. Tavrel closes.");
        break;
    case DatabaseCheckResult::AuthenticationFailed:
        advice = Startup::tr("Check the user in the [database] group of qtdmnl.ini and the password for it in the "
                           "password file %1. Tavrel closes.")
                     .arg(QDir::toNativeSeparators(target.passwordFileInUse()));
        break;
    case DatabaseCheckResult::NoSuchDatabase:
        advice = Startup::tr("Check the name in the [database] group of qtdmnl.ini, or ask the server's "
                           "administrator to create the database. Tavrel closes.");
        break;
    case DatabaseCheckResult::MissingRights:
        advice = Startup::tr("Ask the server's administrator to grant the role these rights. Tavrel closes.");
        break;
    default:
        advice = Startup::tr("Tavrel closes.");
        break;
    }
    return refuse(Startup::tr("Tavrel cannot use %1: %2.").arg(record, server.reason), advice);
}

// The database wrapper and the main window, until the window closes;
// checkContents: the window has database.db's contents checked.
int runWindow(SettingsAdpater &settings, bool checkContents = false)
{
    // Destroyed in the reverse order: the window first, then the database wrapper.
    DataBase db;
    // On a server this makes or upgrades the shared record's tables; a
    // station that cannot would only fail every later store.
    if (!db.createTables() && DatabaseTarget::current().dialect().isServer())
        return refuse(Startup::tr("Tavrel cannot set up the tables of %1: %2.")
                          .arg(DatabaseTarget::current().describe(), db.lastError().simplified()),
                      Startup::tr("Ask the server's administrator to check the role's rights on the database. "
                                "Tavrel closes."));
    MainWindow window(nullptr, &settings, &db, checkContents);
    window.show();
    return QApplication::exec();
}

int runOnDatabase(SettingsAdpater &settings)
{
    // database.db's steps (a missing file, its check, a copy offered) are
    // the file's only.
    const DatabaseTarget target = DatabaseTarget::current();
    if (target.dialect().isServer()) {
        const int refused = refusedServer(target);
        return refused != 0 ? refused : runWindow(settings);
    }

    const QString backupFolder = BackupSettings::load(settings).folderPath(DataBase::fileName());
    // A restore a power cut interrupted, and what killed copies left.
    Backups::finishInterruptedRestore(DataBase::fileName(), backupFolder);

    if (!QFileInfo::exists(DataBase::fileName())) {
        BackupCheck counts;
        const QList<BackupCopy> copies = Backups::list(backupFolder);
        const BackupCopy copy = Backups::newestGood(copies, &counts);
        QSet<QString> records;
        for (const BackupCopy &listed : copies) {
            if (!listed.manifest.identity.isEmpty())
                records.insert(listed.manifest.identity);
        }
        const QList<QPair<QString, qint64>> kept = Backups::keptFiles(DataBase::fileName());
        int exitCode = StartRefusedExitCode;
        if ((!copy.path.isEmpty() || !kept.isEmpty())
            && !offerCopyOfMissing(copy, counts, records.size(), kept, &exitCode))
            return exitCode;
    }

    // What decides in a moment whether Tavrel can start on the file comes
    // first; a large file's quick check waits until the window shows.
    const bool contentsLater = QFileInfo(DataBase::fileName()).size() > contentsCheckLimit();
    DatabaseCheckResult database =
        DatabaseCheck::check(DataBase::fileName(), DatabaseCheck::DefaultLockWaitMs,
                             contentsLater ? DatabaseCheck::SkipContents : DatabaseCheck::CheckContents);
    if (!database.usable()) {
        const QString path =
            QDir::toNativeSeparators(QFileInfo(DataBase::fileName()).absoluteFilePath());
        const QString problem = Startup::tr("Tavrel cannot use the database file %1: %2.").arg(path, database.reason);
        BackupCheck counts;
        BackupCopy copy;
        if (copyCanHelp(database)) {
            // The failed file's own copies first, when it still names its record.
            // Never another record's copy; any copy while the failed file no
            // longer says which record it is.
            copy = Backups::newestGood(Backups::list(backupFolder), &counts, Backups::identityOf(DataBase::fileName()));
        }
        if (copy.path.isEmpty())
            return refuse(problem, Startup::tr("Tavrel closes and leaves the file as it is."));
        int exitCode = StartRefusedExitCode;
        if (!offerCopy(problem, database, copy, counts, &exitCode))
            return exitCode;
        database = DatabaseCheck::check(DataBase::fileName());
        if (!database.usable())
            return refuse(Startup::tr("Tavrel cannot use the database file %1: %2.").arg(path, database.reason),
                          Startup::tr("Tavrel closes and leaves the file as it is."));
    }
    return runWindow(settings, contentsLater);
}

} // namespace

int runTavrel()
{
    // The log comes first, so that what reading the settings finds wrong
    // reaches log.txt.
    Logging::Logger &logger = Logging::Logger::instance();
    logger.setLoggingLevel(Logging::InfoLevel);
    Logging::DestinationPtr fileDestination = Logging::makeFileDestination(
        QStringLiteral("./log.txt"), true, kLogRotationSize, kLogBackupsRequested);
    Logging::DestinationPtr debugDestination = Logging::makeDebugOutputDestination();
    logger.addDestination(debugDestination);
    logger.addDestination(fileDestination);
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);
    Logging::applyDebugSetting(settings);
    takeScheduledRestore();

    int exitCode = StartRefusedExitCode;
    {
        Logging::QtMessageRouting routing;

        // Where the record is, set before anything connects to it.
        QString targetProblem;
        const DatabaseTarget target = DatabaseTarget::load(settings, &targetProblem);
        if (!targetProblem.isEmpty()) {
            exitCode = refuse(Startup::tr("The settings file %1 names no record Tavrel can use: %2.")
                                  .arg(QDir::toNativeSeparators(QFileInfo(settings.fileName()).absoluteFilePath()),
                                       targetProblem),
                              Startup::tr("Correct its [database] group and start Tavrel again. Tavrel closes."));
        } else {
            LOG_INFO() << "The dose record is kept in " << target.describe();
            DatabaseTarget::setCurrent(target);

            const QString lockPath = QDir::current().absoluteFilePath(QString::fromLatin1(kLockFile));
            QLockFile lock(lockPath);
            QString advice;
            const QString lockFailure = lockProblem(lock, lockPath, &advice);
            if (!lockFailure.isEmpty())
                exitCode = refuse(lockFailure, advice);
            else
                exitCode = runOnDatabase(settings);
            restoreScheduledCopy();
        } // the folder's lock is released here
        DatabaseTarget::setCurrent(DatabaseTarget());
    }

    logger.removeAllDestinations();
    fileDestination.reset();
    debugDestination.reset();
    return exitCode;
}

void setContentsCheckedBeforeWindowUpTo(qint64 bytes)
{
    contentsCheckLimit() = bytes < 0 ? kContentsCheckedBeforeWindow : bytes;
}

