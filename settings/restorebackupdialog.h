#ifndef RESTOREBACKUPDIALOG_H
#define RESTOREBACKUPDIALOG_H

#include "storage/backups.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QPushButton;
class QThread;

namespace Ui {
class RestoreBackupDialog;
}

// "Restore from backup": lists the copies of the backup folder (group
// [backup] of the settings file), newest first, with the time each was made,
// the rows of each of its tables and whether it passes SQLite's integrity
// check now; the checks run on a thread of their own and fill the list as
// they end.
//
// The record's own copies come first, the latest content first; copies of
// another record and copies made by an earlier version (no manifest) follow,
// apart, and the officer may delete those (after confirming; logged).
//
// After them come the files a restore replaced (database-replaced-*.db beside
// database.db, Backups::replacedFiles): restoring one undoes that restore.
// No row is selected as the list opens.
//
// Restore, for a verified copy and after the officer confirms it, schedules
// the copy to take the place of database.db when Tavrel closes
// (scheduleRestoreAtExit) and emits restoreScheduled: the owner then closes
// the window. The dialog itself never opens database.db.
class RestoreBackupDialog : public QDialog
{
    Q_OBJECT

public:
    // iniPath: the settings file (qtdmnl.ini); databasePath: the file a copy
    // would replace.
    RestoreBackupDialog(QWidget *parent, const QString &iniPath, const QString &databasePath);
    ~RestoreBackupDialog() override;

    // Lists the copies as they are now, starts their checks and runs the
    // dialog modally.
    void runDialog();

    // The copies listed, newest first, and their checks so far.
    const QList<BackupCopy> &copies() const { return listed; }
    bool isChecking() const;

signals:
    void restoreScheduled(const QString &copyPath);

private slots:
    void restoreSelected();
    void deleteSelected();
    void updateRestoreButton();

private:
    void listCopies();
    void startChecks();
    void stopChecks();
    void showCheck(int row, const BackupCheck &check);
    int tableColumn(const QString &table);
    void done(int result) override;

    std::unique_ptr<Ui::RestoreBackupDialog> form;
    QPushButton *restoreButton;
    QPushButton *deleteButton;
    QString identity;         // of database.db's record, read as the list opens
    QList<CopyOwner> owners;  // by row
    QList<bool> replacedRows; // by row: a file a restore replaced
    QString iniPath;
    QString databasePath;
    QString folder;
    QList<BackupCopy> listed;
    QList<BackupCheck> checks; // by row; verified false until checked
    QList<bool> checked;       // by row
    QStringList tableColumns;  // the table of each column from the first table column on
    QThread *checker = nullptr;
    std::shared_ptr<std::atomic<bool>> stopRequested;
};

#endif // RESTOREBACKUPDIALOG_H
