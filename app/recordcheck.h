#ifndef RECORDCHECK_H
#define RECORDCHECK_H

#include "storage/backups.h"
#include "storage/databasecheck.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

// The check of database.db's contents that start-up leaves until the window
// shows (DatabaseCheck::checkContents, SQLite's quick check, which grows
// with the record): on a thread of its own with a connection of its own.
// When the file is damaged, the newest good copy of the backup folder is
// looked for on that thread too, since checking copies also reads them
// whole. finished() reports in the owner's thread; destroying the check
// waits for one in progress.
class RecordCheck : public QObject
{
    Q_OBJECT

public:
    RecordCheck(QObject *parent, const QString &databasePath, const QString &backupFolder);
    ~RecordCheck() override;

    void start();
    bool isRunning() const { return running; }

    // Valid once finished() was emitted.
    DatabaseCheckResult result() const { return outcome; }
    // The copy offered for a file found damaged; an empty path when none.
    BackupCopy goodCopy() const { return copy; }
    BackupCheck goodCopyCheck() const { return copyCheck; }

    // Called on the check's thread just before it starts (a test holds the
    // check there); empty: none. Process-wide.
    static void setBeforeCheck(std::function<void()> hook);

signals:
    void finished();

private:
    void done(const DatabaseCheckResult &result, const BackupCopy &found, const BackupCheck &foundCheck);

    QString databasePath;
    QString backupFolder;
    QThread thread;
    QObject *worker; // lives in thread
    bool running = false;
    DatabaseCheckResult outcome;
    BackupCopy copy;
    BackupCheck copyCheck;
};

#endif // RECORDCHECK_H
