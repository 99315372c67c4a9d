#ifndef BACKUPSERVICE_H
#define BACKUPSERVICE_H

#include "storage/backups.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

struct StoreResult;

// Makes the copies of database.db while the program runs (after a
// synchronisation that stored readings, at start-up once a day, when the
// officer asks, and as the program closes): one at a time, on
// a thread of its own (Backups::make, with its own connections), the outcome
// coming back to the owner's thread as backupFinished. Copies are dated by
// the program's clock (core/clock.h). The settings are read
// from group [backup] of the settings file at each copy, so a change there
// applies to the next one.
//
// Every copy made, and every one that failed, is logged (a failure at
// ERROR); the message of backupFinished is one sentence for the status bar.
// Destroying the service waits for a copy in progress to end.
//
// When the record is on a server (DatabaseTarget::current() as the service
// is made), no copy is ever made: a server database is backed up by the
// server's own tools. The service says so once in log.txt.
class BackupService : public QObject
{
    Q_OBJECT

public:
    // iniPath: the settings file (qtdmnl.ini); databasePath: the file copied.
    BackupService(QObject *parent, const QString &iniPath, const QString &databasePath);
    ~BackupService() override;

    // True from the start of a copy until its backupFinished.
    bool isBusy() const { return busy; }
    // The outcome of the last copy that finished, with its timings.
    BackupResult lastResult() const { return last; }

    // How long to wait after the last stored reply before a synchronisation
    // counts as over (readingsStored); 10 seconds unless a test sets another.
    void setSettleTime(int ms);
    // The least time between two copies made after synchronisations: 10
    // minutes unless a test sets another.
    void setSpacing(int ms);

    // Before the program exits: waits for a copy under way, then, when the
    // record holds readings its newest copy lacks (Backups::lacksReadings),
    // makes one on the calling thread and returns once it is verified,
    // logged and backupFinished emitted (a large file takes seconds). True
    // when nothing was needed or the copy was made.
    bool backUpBeforeClose();

public slots:
    // Starts a copy when the newest copy is older than hours (or there is
    // none). Nothing happens, and nothing is emitted, when a recent copy
    // exists or a copy is under way.
    void backupIfOlderThan(int hours);
    // The store's answer to one reply: once replies have stopped arriving for
    // the settle time and one of them added readings, a copy is made when
    // the newest copy lacks readings the record holds (it is older than the
    // readings stored), at most one every spacing: a copy asked for sooner
    // is made once the spacing has passed.
    void readingsStored(const StoreResult &result);
    // A copy now, whatever the newest is ("Back up now"); its outcome comes
    // as backupFinished and backUpNowFinished (after a copy under way, when
    // there is one).
    void backUpNow();

signals:
    void backupFinished(bool ok, const QString &message);
    // The outcome of the copy backUpNow() asked for.
    void backUpNowFinished(bool ok, const QString &message);
    // A copy under way has ended, made or not (backUpBeforeClose waits for it).
    void copyEnded(QPrivateSignal);

private:
    // The settings as they are now; a problem in them is logged once, not at
    // every request.
    BackupSettings currentSettings();
    // The newest copy of the record made at or before now.
    BackupCopy newestCopy(const BackupSettings &backup, const QDateTime &now);
    // After a synchronisation: a copy when the newest lacks the readings.
    void backupIfReadingsNewer();
    // onlyIfLacking: the copying thread first compares the record's readings
    // with newest's and makes no copy when it holds them all.
    void start(const BackupSettings &backup, bool onlyIfLacking = false, const BackupCopy &newest = BackupCopy());
    // A copy's outcome; made false when none was needed.
    void finish(const BackupResult &result, bool made = true);

    QString iniPath;
    QString databasePath;
    QThread thread;
    QObject *worker; // lives in thread
    QTimer settle;
    QTimer spacing; // the rest of the spacing since the newest copy, when one was asked for within it
    bool busy = false;
    bool nowRequested = false; // backUpNow() waits for the copy under way
    bool nowRunning = false;   // the copy under way is backUpNow()'s
    BackupResult last;
    QStringList settingsProblems; // as last logged
    bool serverRecord;
};

#endif // BACKUPSERVICE_H
