#include "recordcheck.h"

#include <QFileInfo>
#include <QPointer>

namespace {

std::function<void()> &beforeCheck()
{
    static std::function<void()> hook;
    return hook;
}

// Worth looking for a copy only when the contents are bad.
bool copyCanHelp(const DatabaseCheckResult &result)
{
    return result.problem == DatabaseCheckResult::Damaged || result.problem == DatabaseCheckResult::NotADatabase;
}

} // namespace

RecordCheck::RecordCheck(QObject *parent, const QString &databasePath, const QString &backupFolder)
    : QObject(parent)
    , databasePath(QFileInfo(databasePath).absoluteFilePath())
    , backupFolder(backupFolder)
    , worker(new QObject)
{
    thread.setObjectName(QStringLiteral("record check"));
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
}

RecordCheck::~RecordCheck()
{
    thread.quit();
    thread.wait();
}

void RecordCheck::setBeforeCheck(std::function<void()> hook)
{
    beforeCheck() = std::move(hook);
}

void RecordCheck::start()
{
    if (running)
        return;
    running = true;
    const QString path = databasePath;
    const QString folder = backupFolder;
    const std::function<void()> hook = beforeCheck();
    QPointer<RecordCheck> check(this);
    QMetaObject::invokeMethod(
        worker,
        [check, path, folder, hook] {
            if (hook)
                hook();
            const DatabaseCheckResult result = DatabaseCheck::checkContents(path);
            BackupCheck foundCheck;
            // A file that still names its record is offered none of another
            // record's copies, however much later their content.
            const BackupCopy found = copyCanHelp(result)
                ? Backups::newestGood(Backups::list(folder), &foundCheck, Backups::identityOf(path))
                : BackupCopy();
            // The check waits for this thread before it goes, so it is there;
            // the answer is dropped with it when it is being destroyed.
            if (!check)
                return;
            QMetaObject::invokeMethod(
                check.data(),
                [check, result, found, foundCheck] {
                    if (check)
                        check->done(result, found, foundCheck);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void RecordCheck::done(const DatabaseCheckResult &result, const BackupCopy &found, const BackupCheck &foundCheck)
{
    running = false;
    outcome = result;
    copy = found;
    copyCheck = foundCheck;
    emit finished();
}
