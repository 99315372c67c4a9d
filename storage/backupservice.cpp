#include "backupservice.h"

#include "app/logger.h"
#include "devicelink/syncoutcome.h"
#include "storage/databasetarget.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace {

const int kDefaultSettleMs = 10000;
const int kAfterSyncHours = 1;

} // namespace

BackupService::BackupService(QObject *parent, const QString &iniPath, const QString &databasePath)
    : QObject(parent)
    , iniPath(iniPath)
    , databasePath(QFileInfo(databasePath).absoluteFilePath())
    , clock(&QDateTime::currentDateTime)
    , worker(new QObject)
    , serverRecord(DatabaseTarget::current().isServer())
{
    if (serverRecord)
        LOG_INFO() << "Backups: the record is " << DatabaseTarget::current().describe()
                   << "; Tavrel makes no copies of a server database: its backups are the server's own "
                      "(pg_dump or the server administrator's backup)";

    thread.setObjectName(QStringLiteral("backup"));
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    settle.setSingleShot(true);
    settle.setInterval(kDefaultSettleMs);
    connect(&settle, &QTimer::timeout, this, [this] { backupIfOlderThan(kAfterSyncHours); });
}

BackupService::~BackupService()
{
    thread.quit();
    thread.wait();
}

void BackupService::setSettleTime(int ms)
{
    settle.setInterval(ms);
}

void BackupService::setClock(Clock clock)
{
    this->clock = clock ? std::move(clock) : Clock(&QDateTime::currentDateTime);
}

BackupSettings BackupService::currentSettings()
{
    QSettings settings(iniPath, QSettings::IniFormat);
    QStringList problems;
    const BackupSettings backup = BackupSettings::load(settings, &problems);
    if (problems != settingsProblems) {
        for (const QString &problem : qAsConst(problems))
            LOG_WARN() << problem;
        settingsProblems = problems;
    }
    return backup;
}

void BackupService::backupIfOlderThan(int hours)
{
    if (busy || serverRecord)
        return;
    const BackupSettings backup = currentSettings();
    const QDateTime now = clock();
    // Only this record's copies count: those of a record lost before it, or
    // of an earlier version, are no copy of what database.db holds now.
    const BackupCopy newest = Backups::newestBefore(
        Backups::ofRecord(Backups::list(backup.folderPath(databasePath)), Backups::identityOf(databasePath)), now);
    if (!newest.path.isEmpty() && newest.made.secsTo(now) < qint64(hours) * 3600)
        return;
    start(backup);
}

void BackupService::readingsStored(const StoreResult &result)
{
    if (serverRecord)
        return;
    if (settle.isActive() || (result.stored() && result.added > 0))
        settle.start();
}

void BackupService::start(const BackupSettings &backup)
{
    const QString folder = backup.folderPath(databasePath);
    const QString source = databasePath;
    const QDateTime now = clock();
    busy = true;
    QPointer<BackupService> service(this);
    QMetaObject::invokeMethod(
        worker,
        [service, source, folder, now, backup] {
            const BackupResult result = Backups::make(source, folder, now, backup.keepDays, backup.keepMonths);
            // The service waits for this thread before it goes, so it is
            // there; the answer is dropped with it when it is being destroyed.
            if (!service)
                return;
            QMetaObject::invokeMethod(
                service.data(),
                [service, result] {
                    if (service)
                        service->finish(result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void BackupService::finish(const BackupResult &result)
{
    busy = false;
    last = result;
    if (!result.ok) {
        LOG_ERROR() << "Backup of " << databasePath << " failed: " << result.problem
                    << "; no older copy was removed";
        emit backupFinished(false, tr("Backup failed: %1. No older copy was removed.").arg(result.problem));
        return;
    }
    LOG_INFO() << "Backup: " << QDir::toNativeSeparators(result.copyPath) << " made and verified in "
               << result.totalMs << " ms (database.db held for reading " << result.heldMs
               << " ms); rows: " << Backups::describeCounts(result.counts)
               << (result.pruned.isEmpty() ? QString()
                                           : QStringLiteral("; older copies removed: ") + result.pruned.join(", "));
    if (!result.pruneHeld.isEmpty())
        LOG_WARN() << "Backup: older copies kept: " << result.pruneHeld;
    if (!result.pruneFailed.isEmpty())
        LOG_WARN() << "Backup: older copies that could not be removed: " << result.pruneFailed.join(", ");

    QString message = tr("Backup made: %1.").arg(QFileInfo(result.copyPath).fileName());
    const int pruned = result.pruned.size();
    if (pruned > 0)
        message += u' ' + (pruned == 1 ? tr("1 older copy removed.") : tr("%1 older copies removed.").arg(pruned));
    const int kept = result.pruneFailed.size();
    if (kept > 0)
        message += u' ' + (kept == 1 ? tr("1 older copy could not be removed.")
                                     : tr("%1 older copies could not be removed.").arg(kept));
    emit backupFinished(true, message);
}
