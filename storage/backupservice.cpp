/*
 * Decides when the database file is due for a copy and makes it on a thread of its own, handing
 * the outcome back to the service's thread. backupIfOlderThan compares the newest copy's age with
 * a number of hours. readingsStored restarts the settle timer, so backupIfReadingsNewer runs once
 * replies stop. backUpNow copies whatever exists. All three lead to start, which posts the copy to
 * the worker; finish then runs back on the service's thread to clear busy, serve a queued Back up
 * now and emit the outcome. backUpBeforeClose instead waits out a copy under way and copies on the
 * calling thread; the worker lambda touches none of the busy, nowRequested or nowRunning flags.
 */
#include "backupservice.h"

#include "core/clock.h"
#include "core/logger.h"
#include "storage/databasetarget.h"
#include "storeresult.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

namespace {

// Defaults for the settle and spacing timers; setSettleTime and setSpacing replace them.
const int kDefaultSettleMs = 10000;
const int kDefaultSpacingMs = 10 * 60 * 1000;

} // namespace

// The path is made absolute once, so later changes of the working directory do not move the file
// copied; serverRecord is fixed here and a later change of DatabaseTarget::current() is not seen.
BackupService::BackupService(QObject *parent, const QString &iniPath, const QString &databasePath)
    : QObject(parent)
    , iniPath(iniPath)
    , databasePath(QFileInfo(databasePath).absoluteFilePath())
    , worker(new QObject)
    , serverRecord(DatabaseTarget::current().dialect().isServer())
{
    if (serverRecord)
        LOG_INFO() << "Backups: the record is " << DatabaseTarget::current().describe()
                   << "; Tavrel makes no copies of a server database: its backups are the server's own "
                      "(pg_dump or the server administrator's backup)";

    thread.setObjectName(QStringLiteral("backup"));
    // The worker is created without a parent, which moveToThread requires; deleteLater on finished
    // destroys it on its own thread once the thread stops.
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    settle.setSingleShot(true);
    settle.setInterval(kDefaultSettleMs);
    // Both timers are single-shot and call the same slot: settle after replies have stopped,
    // spacing after the rest of the least time between copies.
    connect(&settle, &QTimer::timeout, this, &BackupService::backupIfReadingsNewer);
    spacing.setSingleShot(true);
    spacing.setInterval(kDefaultSpacingMs);
    connect(&spacing, &QTimer::timeout, this, &BackupService::backupIfReadingsNewer);
}

BackupService::~BackupService()
{
    // wait blocks until the thread has ended, so a copy under way runs to its end before the
    // service's members go.
    thread.quit();
    thread.wait();
}

void BackupService::setSettleTime(int ms)
{
    settle.setInterval(ms);
}

void BackupService::setSpacing(int ms)
{
    // spacing.interval() is also the threshold backupIfReadingsNewer measures the newest copy's
    // age against.
    spacing.setInterval(ms);
}

BackupSettings BackupService::currentSettings()
{
    QSettings settings(iniPath, QSettings::IniFormat);
    QStringList problems;
    const BackupSettings backup = BackupSettings::load(settings, &problems);
    // Problems are logged only when the list differs from the last one logged; an empty list
    // replaces it, so a problem that returns later is logged again.
    if (problems != settingsProblems) {
        for (const QString &problem : qAsConst(problems))
            LOG_WARN() << problem;
        settingsProblems = problems;
    }
    return backup;
}

BackupCopy BackupService::newestCopy(const BackupSettings &backup, const QDateTime &now)
{
    // Only this record's copies count: those of a record lost before it, or
    // of an earlier version, are no copy of what database.db holds now.
    return Backups::newestBefore(
        Backups::ofRecord(Backups::list(backup.folderPath(databasePath)), Backups::identityOf(databasePath)), now);
}

void BackupService::backupIfOlderThan(int hours)
{
    // Unlike backUpNow and backupIfReadingsNewer, a request met by a copy under way is dropped,
    // not queued.
    if (busy || serverRecord)
        return;
    const BackupSettings backup = currentSettings();
    const QDateTime now = Clock::now();
    const BackupCopy newest = newestCopy(backup, now);
    // With hours 24 and a newest copy made 23 hours ago, secsTo gives 82800, under 86400, so no
    // copy; qint64 keeps hours * 3600 from overflowing int. An empty path means no copy exists and
    // one is made.
    if (!newest.path.isEmpty() && newest.made.secsTo(now) < qint64(hours) * 3600)
        return;
    start(backup);
}

void BackupService::readingsStored(const StoreResult &result)
{
    if (serverRecord)
        return;
    // An active timer is restarted by any reply, even one that added nothing, so the settle time
    // counts from the last reply; with the default, replies at 0 s adding 5 and at 4 s adding none
    // fire the slot at 14 s. A reply adding nothing never starts it.
    if (settle.isActive() || (result.stored() && result.added > 0))
        settle.start();
}

void BackupService::backupIfReadingsNewer()
{
    if (serverRecord)
        return;
    if (busy) {
        // Asked again once the copy under way has ended.
        settle.start();
        return;
    }
    const BackupSettings backup = currentSettings();
    const QDateTime now = Clock::now();
    const BackupCopy newest = newestCopy(backup, now);
    if (!newest.path.isEmpty()) {
        const qint64 sinceMs = newest.made.msecsTo(now);
        // With spacing 600000 ms and a copy made 240000 ms ago, the spacing timer starts for the
        // remaining 360000 ms; a request while it runs does not restart it, and when it fires
        // sinceMs is at least the interval, so the copy proceeds.
        if (sinceMs < spacing.interval()) {
            if (!spacing.isActive())
                spacing.start(int(spacing.interval() - sinceMs));
            return;
        }
    }
    spacing.stop();
    // onlyIfLacking makes the worker skip the copy when the newest already holds every reading.
    start(backup, true, newest);
}

void BackupService::backUpNow()
{
    if (serverRecord)
        return;
    if (busy) {
        // Any number of requests during a copy collapse into one, started by finish.
        nowRequested = true;
        return;
    }
    // Marks the copy as Back up now's, so finish also emits backUpNowFinished.
    nowRunning = true;
    start(currentSettings());
}

bool BackupService::backUpBeforeClose()
{
    if (serverRecord)
        return true;
    // No timed copy may start once the closing copy is under way.
    settle.stop();
    spacing.stop();
    // The copy made now serves a Back up now still waiting too.
    nowRequested = false;
    if (busy) {
        // The local loop delivers the worker's queued answer to finish, whose copyEnded ends it;
        // user input is held back meanwhile.
        QEventLoop loop;
        connect(this, &BackupService::copyEnded, &loop, &QEventLoop::quit);
        if (busy)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const BackupSettings backup = currentSettings();
    const QDateTime now = Clock::now();
    const BackupCopy newest = newestCopy(backup, now);
    Backups::ReadingsState record;
    QString problem;
    if (!Backups::readingsOf(databasePath, &record, &problem)) {
        LOG_ERROR() << "Backup at close: the readings of " << databasePath << " cannot be read: " << problem
                    << "; no copy made";
        // last is reset and given the problem, but no signal is emitted.
        last = BackupResult();
        last.problem = tr("the readings of database.db cannot be read: %1").arg(problem);
        return false;
    }
    // Nothing to do: returns true without backupFinished.
    if (!newest.path.isEmpty() && !Backups::lacksReadings(newest, record))
        return true;
    LOG_INFO() << "Backup at close: " << record.count << " readings, the latest " << record.latest
               << (newest.path.isEmpty() ? QStringLiteral(", and no copy yet")
                                         : QStringLiteral("; the newest copy %1 holds %2, the latest %3")
                                               .arg(newest.fileName())
                                               .arg(newest.manifest.readings())
                                               .arg(newest.manifest.latestReading));
    // Set so finish, which clears it, leaves the state as after any copy; make runs on this thread
    // and blocks until the copy is verified.
    busy = true;
    const BackupResult result = Backups::make(databasePath, backup.folderPath(databasePath), now, backup.keepDays,
                                              backup.keepMonths);
    finish(result);
    return result.ok;
}

void BackupService::start(const BackupSettings &backup, bool onlyIfLacking, const BackupCopy &newest)
{
    const QString folder = backup.folderPath(databasePath);
    const QString source = databasePath;
    // now is taken on this thread, so the copy is dated at the request, not when the worker
    // reaches it.
    const QDateTime now = Clock::now();
    busy = true;
    QPointer<BackupService> service(this);
    QMetaObject::invokeMethod(
        worker,
        [service, source, folder, now, backup, onlyIfLacking, newest] {
            BackupResult result;
            bool needed = true;
            if (onlyIfLacking && !newest.path.isEmpty()) {
                // Read on this thread: counting a large file's readings
                // takes a moment.
                Backups::ReadingsState record;
                QString problem;
                // Readings that cannot be read count as lacking, so make is still tried and
                // reports its own failure.
                needed = !Backups::readingsOf(source, &record, &problem) || Backups::lacksReadings(newest, record);
            }
            if (needed)
                result = Backups::make(source, folder, now, backup.keepDays, backup.keepMonths);
            // The service waits for this thread before it goes, so it is
            // there; the answer is dropped with it when it is being destroyed.
            if (!service)
                return;
            // Queued to the service's thread; the pointer is checked again there, as the service
            // may go between posting and delivery.
            QMetaObject::invokeMethod(
                service.data(),
                [service, result, needed] {
                    if (service)
                        service->finish(result, needed);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void BackupService::finish(const BackupResult &result, bool made)
{
    busy = false;
    // copyEnded comes before any other signal, and even when no copy was made, so
    // backUpBeforeClose's wait always ends.
    emit copyEnded(QPrivateSignal());
    // Read before backUpNow may mark the next copy as Back up now's.
    const bool forNow = nowRunning;
    nowRunning = false;
    if (nowRequested) {
        nowRequested = false;
        // The queued copy starts before this outcome is emitted, so isBusy is already true while
        // backupFinished reports this one.
        backUpNow();
    }
    // A copy found unnecessary leaves last unchanged and emits nothing more.
    if (!made)
        return;
    last = result;
    if (!result.ok) {
        LOG_ERROR() << "Backup of " << databasePath << " failed: " << result.problem
                    << "; no older copy was removed";
        const QString message = tr("Backup failed: %1. No older copy was removed.").arg(result.problem);
        emit backupFinished(false, message);
        if (forNow)
            emit backUpNowFinished(false, message);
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

    // Two copies pruned and one failing give "Backup made: name. 2 older copies removed. 1 older
    // copy could not be removed."; copies kept by pruneHeld appear only in the log.
    QString message = tr("Backup made: %1.").arg(QFileInfo(result.copyPath).fileName());
    const int pruned = result.pruned.size();
    if (pruned > 0)
        message += u' ' + (pruned == 1 ? tr("1 older copy removed.") : tr("%1 older copies removed.").arg(pruned));
    const int kept = result.pruneFailed.size();
    if (kept > 0)
        message += u' ' + (kept == 1 ? tr("1 older copy could not be removed.")
                                     : tr("%1 older copies could not be removed.").arg(kept));
    emit backupFinished(true, message);
    if (forNow)
        emit backUpNowFinished(true, message);
}
