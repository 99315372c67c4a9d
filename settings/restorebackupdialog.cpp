/*
 * Lists the backup copies in the folder the ini file names, grouped by owner, followed by the
 * database files that earlier restores replaced. Five lists, listed, owners, replacedRows, checks
 * and checked, are indexed by table row. A worker thread checks each row on copies of these lists
 * and posts each result back to showCheck. showCheck fills the verdict and adds one count column
 * per database table, ordered by tableColumn. Restore schedules the chosen file to replace the
 * database at exit and closes. Delete removes a copy that is not this record's and relists. The
 * thread is stopped before relisting, on close and on destruction.
 */
#include "restorebackupdialog.h"
#include "ui_restorebackup.h"

#include "core/logger.h"
#include "storage/restoreschedule.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidgetItem>
#include <QThread>

namespace {

// FirstTableColumn is both the number of fixed columns and the first column of the per-table
// counts.
enum Column { MadeColumn, FileColumn, CheckColumn, FirstTableColumn };

const char *const kShownTime = "yyyy-MM-dd hh:mm:ss";

// The program's tables in the order an officer reads them; others follow by name.
const char *const kTableOrder[] = {"Realdata", "Monthdata", "Yeardata", "Staff",    "Department",  "Device",
                                   "Assignment", "Pregnancy", "DoseAlert", "AuditLog", "SeqYeardata"};

// Gives a known table its index in kTableOrder and any other table the array's length. Staff gives
// 3, and an unknown table gives 11, after every known one.
int tableRank(const QString &table)
{
    int rank = 0;
    for (const char *known : kTableOrder) {
        if (table == QLatin1String(known))
            return rank;
        ++rank;
    }
    return rank;
}

bool columnBefore(const QString &a, const QString &b)
{
    const int rankA = tableRank(a);
    const int rankB = tableRank(b);
    // Unknown tables share one rank and fall back to name order: Device (5) goes before Assignment
    // (6), and Alpha before Beta.
    return rankA != rankB ? rankA < rankB : a < b;
}

} // namespace

RestoreBackupDialog::RestoreBackupDialog(QWidget *parent, const QString &iniPath, const QString &databasePath)
    : QDialog(parent)
    , form(new Ui::RestoreBackupDialog)
    , iniPath(iniPath)
    , databasePath(databasePath)
{
    form->setupUi(this);
    restoreButton = form->buttonBox->addButton(tr("Restore..."), QDialogButtonBox::ActionRole);
    restoreButton->setObjectName(QStringLiteral("restoreButton"));
    restoreButton->setToolTip(tr("Put the selected copy in place of database.db; Tavrel closes to do it"));
    form->copiesTable->setColumnCount(FirstTableColumn);
    form->copiesTable->setHorizontalHeaderLabels({tr("Made"), tr("File"), tr("Check")});
    form->copiesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    deleteButton = form->buttonBox->addButton(tr("Delete..."), QDialogButtonBox::ActionRole);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setToolTip(tr("Delete the selected copy of another record or of an earlier version"));
    connect(restoreButton, &QPushButton::clicked, this, &RestoreBackupDialog::restoreSelected);
    connect(deleteButton, &QPushButton::clicked, this, &RestoreBackupDialog::deleteSelected);
    connect(form->buttonBox, &QDialogButtonBox::rejected, this, &RestoreBackupDialog::reject);
    // Each selection change re-decides both buttons and the state text.
    connect(form->copiesTable, &QTableWidget::itemSelectionChanged, this, &RestoreBackupDialog::updateRestoreButton);
}

RestoreBackupDialog::~RestoreBackupDialog()
{
    // The thread must be joined before the dialog's members go.
    stopChecks();
}

void RestoreBackupDialog::runDialog()
{
    listCopies();
    startChecks();
    exec();
}

bool RestoreBackupDialog::isChecking() const
{
    return checker && checker->isRunning();
}

void RestoreBackupDialog::listCopies()
{
    // The running thread belongs to the old list, so it is stopped before the lists are rebuilt.
    stopChecks();
    QSettings settings(iniPath, QSettings::IniFormat);
    folder = BackupSettings::load(settings).folderPath(databasePath);
    identity = Backups::identityOf(databasePath);
    const QList<BackupCopy> all = Backups::byContent(Backups::list(folder));
    listed.clear();
    owners.clear();
    replacedRows.clear();
    // Copies of this record come first, then those of another record, then those of an earlier
    // version; within a group they keep the order byContent gave.
    for (CopyOwner owner : {CopyOwner::ThisRecord, CopyOwner::AnotherRecord, CopyOwner::EarlierVersion}) {
        for (const BackupCopy &copy : all) {
            if (Backups::ownerOf(copy, identity) == owner) {
                listed.append(copy);
                owners.append(owner);
                replacedRows.append(false);
            }
        }
    }
    // Restoring the file a restore replaced undoes that restore.
    const QList<BackupCopy> replaced = Backups::replacedFiles(databasePath);
    for (const BackupCopy &file : replaced) {
        listed.append(file);
        // A replaced file counts as this record's, so it can be restored but never deleted.
        owners.append(CopyOwner::ThisRecord);
        replacedRows.append(true);
    }
    // One check slot per row; checked stays false until the thread reports that row.
    checks.clear();
    checked.clear();
    for (int row = 0; row < listed.size(); ++row) {
        checks.append(BackupCheck());
        checked.append(false);
    }

    QTableWidget *table = form->copiesTable;
    // Count columns from an earlier listing are dropped, and tableColumns is emptied to match.
    table->clearContents();
    table->setRowCount(listed.size());
    table->setColumnCount(FirstTableColumn);
    tableColumns.clear();
    for (int row = 0; row < listed.size(); ++row) {
        const BackupCopy &copy = listed.at(row);
        table->setItem(row, MadeColumn, new QTableWidgetItem(copy.made.toString(QString::fromLatin1(kShownTime))));
        table->setItem(row, FileColumn, new QTableWidgetItem(copy.fileName()));
        table->setItem(row, CheckColumn, new QTableWidgetItem(tr("Checking...")));
    }

    const QString shownFolder = QDir::toNativeSeparators(folder);
    QString about = tr("Copies of the dose record in %1, newest first. Each copy is checked as the list "
                       "opens; only a verified copy can be restored.")
                        .arg(shownFolder);
    if (!replaced.isEmpty())
        about += u' ' + tr("The files a restore replaced follow them: restoring one undoes that restore.");
    form->folderLabel->setText(about);
    form->stateLabel->setText(listed.isEmpty() ? tr("There are no copies in %1.").arg(shownFolder) : QString());
    // Nothing chosen for the officer: Restore acts only on the row they pick.
    table->clearSelection();
    // currentRow becomes -1, so no row is acted on until one is picked.
    table->setCurrentCell(-1, -1);
    updateRestoreButton();
}

void RestoreBackupDialog::startChecks()
{
    if (listed.isEmpty())
        return;
    // Each run gets its own stop flag, shared with its thread and held alive by both.
    stopRequested = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> stop = stopRequested;
    // The thread works on copies of the lists and never touches the dialog's members; it reaches
    // the dialog only through the guarded pointer.
    const QList<BackupCopy> copies = listed;
    const QList<CopyOwner> owned = owners;
    const QList<bool> replaced = replacedRows;
    const QString record = identity;
    QPointer<RestoreBackupDialog> dialog(this);
    checker = QThread::create([stop, copies, owned, replaced, record, dialog] {
        for (int row = 0; row < copies.size() && !*stop; ++row) {
            BackupCheck check;
            if (replaced.at(row)) {
                // No manifest: the record's identity inside must be this one's.
                check = Backups::check(copies.at(row).path);
                if (check.verified && !record.isEmpty() && check.identity != record) {
                    check.verified = false;
                    check.problem = QStringLiteral("it holds another record");
                }
            } else {
                // Only a copy of this record is verified against its identity; other copies get an
                // empty one.
                check = Backups::verify(copies.at(row), owned.at(row) == CopyOwner::ThisRecord ? record : QString());
            }
            // A check can take long, so a stop that arrived during it discards its result.
            if (*stop || !dialog)
                return;
            // The dialog stops this thread before it goes, so it is there.
            QMetaObject::invokeMethod(
                dialog.data(),
                [dialog, row, check] {
                    if (dialog)
                        dialog->showCheck(row, check);
                },
                Qt::QueuedConnection);
        }
    });
    checker->setObjectName(QStringLiteral("backup check"));
    checker->start();
}

void RestoreBackupDialog::stopChecks()
{
    if (!checker)
        return;
    *stopRequested = true;
    // The wait lets the thread finish at most the check in progress; only then is it deleted.
    checker->wait();
    delete checker;
    checker = nullptr;
}

// Returns the column of a table, adding one at its ordered place the first time the table appears.
// With Realdata and Staff shown, Monthdata (rank 1) goes between them at column 4, and the Staff
// column shifts right.
int RestoreBackupDialog::tableColumn(const QString &table)
{
    const int index = tableColumns.indexOf(table);
    if (index >= 0)
        return FirstTableColumn + index;
    int position = 0;
    while (position < tableColumns.size() && columnBefore(tableColumns.at(position), table))
        ++position;
    tableColumns.insert(position, table);
    const int column = FirstTableColumn + position;
    form->copiesTable->insertColumn(column);
    form->copiesTable->setHorizontalHeaderItem(column, new QTableWidgetItem(table));
    return column;
}

void RestoreBackupDialog::showCheck(int row, const BackupCheck &check)
{
    // Rows outside the current list are ignored.
    if (row < 0 || row >= listed.size())
        return;
    checks[row] = check;
    checked[row] = true;
    QTableWidget *table = form->copiesTable;
    QString verdict = check.verified ? tr("Verified") : tr("Not verified");
    // A verified row's verdict names its kind; a failed check shows in red with the problem as
    // tooltip, whatever the owner.
    if (check.verified && replacedRows.at(row))
        verdict = tr("Replaced by a restore");
    if (check.verified && owners.at(row) == CopyOwner::AnotherRecord)
        verdict = tr("Another record");
    else if (check.verified && owners.at(row) == CopyOwner::EarlierVersion)
        verdict = tr("Made by an earlier version");
    auto *state = new QTableWidgetItem(verdict);
    if (!check.verified) {
        state->setForeground(Qt::red);
        state->setToolTip(check.problem);
    }
    table->setItem(row, CheckColumn, state);
    // Each table named in the counts gets a right-aligned number in its own column.
    for (auto it = check.counts.cbegin(); it != check.counts.cend(); ++it) {
        auto *count = new QTableWidgetItem(QLocale().toString(it.value()));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, tableColumn(it.key()), count);
    }
    if (!check.verified)
        LOG_WARN() << "Restore from backup: " << QDir::toNativeSeparators(listed.at(row).path)
                   << " is not a good copy: " << check.problem;
    updateRestoreButton();
}

void RestoreBackupDialog::updateRestoreButton()
{
    const int row = form->copiesTable->currentRow();
    // A row counts as selected only with a selected item and a current row inside the list.
    const bool selected = !form->copiesTable->selectedItems().isEmpty() && row >= 0 && row < listed.size();
    // A copy of another record is no copy of this one: it is never put in its place.
    restoreButton->setEnabled(selected && checks.at(row).verified && owners.at(row) != CopyOwner::AnotherRecord);
    // Delete is allowed only for copies of another record or an earlier version.
    deleteButton->setEnabled(selected && owners.at(row) != CopyOwner::ThisRecord);
    // An empty list keeps the no-copies text that listCopies set.
    if (listed.isEmpty())
        return;
    QString state;
    // A failure is reported only once that row's check has arrived; with no message matching, the
    // text is cleared.
    if (selected && checked.at(row) && !checks.at(row).verified)
        state = tr("The copy made on %1 cannot be restored: %2.")
                    .arg(listed.at(row).made.toString(QString::fromLatin1(kShownTime)), checks.at(row).problem);
    else if (selected && owners.at(row) == CopyOwner::AnotherRecord)
        state = tr("The copy made on %1 is a copy of another record, not of this one. It is kept until you delete it.")
                    .arg(listed.at(row).made.toString(QString::fromLatin1(kShownTime)));
    else if (selected && owners.at(row) == CopyOwner::EarlierVersion)
        state = tr("The copy made on %1 was made by an earlier version of Tavrel, or not by Tavrel. It is kept "
                   "until you delete it.")
                    .arg(listed.at(row).made.toString(QString::fromLatin1(kShownTime)));
    form->stateLabel->setText(state);
}

void RestoreBackupDialog::restoreSelected()
{
    const int row = form->copiesTable->currentRow();
    if (row < 0 || row >= listed.size() || !checks.at(row).verified)
        return;
    const BackupCopy copy = listed.at(row);
    const QString made = copy.made.toString(QString::fromLatin1(kShownTime));
    // Gives 0 when the check counted no Realdata table.
    const QString readings = QLocale().toString(checks.at(row).counts.value(QStringLiteral("Realdata")));
    const QString question = replacedRows.at(row)
        ? tr("Undo the restore made on %1: put back the database.db it replaced, %2 (%3 readings)?\n\n"
             "Tavrel closes, puts that file in place of database.db and keeps the present database.db beside "
             "it under the name database-replaced-<date>-<time>.db.\n\nStart Tavrel again afterwards.")
              .arg(made, copy.fileName(), readings)
        : tr("Restore the copy made on %1 (%2 readings)?\n\n"
             "Tavrel closes, puts this copy in place of database.db and keeps the present database.db beside it "
             "under the name database-replaced-<date>-<time>.db. What was stored after %1 then stays only in "
             "that file.\n\nStart Tavrel again afterwards.")
              .arg(made, readings);
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Restore from backup"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The file is only scheduled here; it takes the database's place when the program closes.
    scheduleRestoreAtExit(copy.path);
    LOG_INFO() << "Restore from backup: the copy " << QDir::toNativeSeparators(copy.path) << " (made " << made
               << ") takes the place of database.db when Tavrel closes";
    emit restoreScheduled(copy.path);
    accept();
}

void RestoreBackupDialog::deleteSelected()
{
    const int row = form->copiesTable->currentRow();
    // Copies of this record, and replaced files, are never deleted.
    if (row < 0 || row >= listed.size() || owners.at(row) == CopyOwner::ThisRecord)
        return;
    const BackupCopy copy = listed.at(row);
    const QString made = copy.made.toString(QString::fromLatin1(kShownTime));
    const QString whose = owners.at(row) == CopyOwner::AnotherRecord ? QStringLiteral("another record")
                                                                     : QStringLiteral("an earlier version");
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Delete copy"),
                              tr("Delete the copy %1 made on %2? It cannot be brought back.").arg(copy.fileName(), made),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString problem;
    // On failure the list stays as it was.
    if (!Backups::removeCopy(copy, &problem)) {
        LOG_ERROR() << "Restore from backup: the copy " << QDir::toNativeSeparators(copy.path) << " (" << whose
                    << ") could not be deleted: " << problem;
        QMessageBox::critical(this, tr("Delete copy"), tr("The copy cannot be deleted: %1.").arg(problem));
        return;
    }
    LOG_INFO() << "Restore from backup: the officer deleted the copy " << QDir::toNativeSeparators(copy.path)
               << " (made " << made << ", a copy of " << whose << ")";
    // After a delete the whole list is rebuilt, and every row is checked again.
    listCopies();
    startChecks();
}

void RestoreBackupDialog::done(int result)
{
    // Stopping here on every close means no result arrives after closing; the destructor then
    // finds no thread.
    stopChecks();
    QDialog::done(result);
}
