#include "startup.h"

#include "app/logger.h"
#include "app/mainwindow.h"
#include "settings/settingsadpater.h"
#include "storage/database.h"
#include "storage/databasecheck.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QSysInfo>

namespace {

const qint64 kLogRotationSize = 2 * 1024 * 1024;
const int kLogBackupsRequested = 1000;

// Relative to the working directory, like the program's other files.
const char *const kLockFile = "tavrel.lock";

QString translate(const char *text)
{
    return QCoreApplication::translate("Startup", text);
}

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
    *advice = translate("This copy closes.");
    qint64 pid = 0;
    QString hostName;
    QString appName;
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        if (!lock.getLockInfo(&pid, &hostName, &appName))
            return translate("Another copy of Tavrel is already running in the folder %1.").arg(folder);
        if (!hostName.isEmpty() && hostName != QSysInfo::machineHostName()) {
            *advice = translate("If that copy no longer runs, delete %1 and start Tavrel again. This copy closes.")
                          .arg(QDir::toNativeSeparators(lockPath));
            return translate("Another copy of Tavrel (process %1 on the computer %2) is already running in "
                             "the folder %3.")
                .arg(pid)
                .arg(hostName, folder);
        }
        return translate("Another copy of Tavrel (process %1) is already running in the folder %2.")
            .arg(pid)
            .arg(folder);
    case QLockFile::PermissionError:
        return translate("Tavrel cannot create its lock file %1: the folder cannot be written.")
            .arg(QDir::toNativeSeparators(lockPath));
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    return translate("Tavrel cannot create its lock file %1.").arg(QDir::toNativeSeparators(lockPath));
}

int runOnDatabase(SettingsAdpater &settings)
{
    const DatabaseCheckResult database = DatabaseCheck::check(DataBase::fileName());
    if (!database.usable()) {
        const QString path =
            QDir::toNativeSeparators(QFileInfo(DataBase::fileName()).absoluteFilePath());
        return refuse(translate("Tavrel cannot use the database file %1: %2.").arg(path, database.reason),
                      translate("Tavrel closes and leaves the file as it is."));
    }

    // Destroyed in the reverse order: the window first, then the database wrapper.
    DataBase db;
    db.createTables();
    MainWindow window(nullptr, &settings, &db);
    window.show();
    return QApplication::exec();
}

} // namespace

int runTavrel()
{
    // The log comes first, so that what reading the settings finds wrong
    // reaches log.txt.
    Logging::Logger &logger = Logging::Logger::instance();
    logger.setLoggingLevel(Logging::TraceLevel);
    Logging::DestinationPtr fileDestination = Logging::makeFileDestination(
        QStringLiteral("./log.txt"), true, kLogRotationSize, kLogBackupsRequested);
    Logging::DestinationPtr debugDestination = Logging::makeDebugOutputDestination();
    logger.addDestination(debugDestination);
    logger.addDestination(fileDestination);
    SettingsAdpater settings(QStringLiteral("qtdmnl.ini"), QSettings::IniFormat);

    int exitCode = StartRefusedExitCode;
    {
        Logging::QtMessageRouting routing;

        const QString lockPath = QDir::current().absoluteFilePath(QString::fromLatin1(kLockFile));
        QLockFile lock(lockPath);
        QString advice;
        const QString lockFailure = lockProblem(lock, lockPath, &advice);
        if (!lockFailure.isEmpty())
            exitCode = refuse(lockFailure, advice);
        else
            exitCode = runOnDatabase(settings);
    } // the folder's lock is released here

    logger.removeAllDestinations();
    fileDestination.reset();
    debugDestination.reset();
    return exitCode;
}
