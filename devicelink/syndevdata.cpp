/*
 * Runs the synchronisation dialog. Showing it or pressing the sync button empties the table and
 * emits Syndevid_signal to start a round. Outcomes arrive through showOutcome, or through
 * getsyninfo, which carries only success or failure. applyOutcome turns each outcome into a row of
 * deviceList and of the table; the two are kept index for index. Clear and set id act on one row
 * and are sent with readerCommand, and their answers come back through applyOutcome too. The sync
 * button stays disabled from a start until an outcome arrives, and while setReplyInProgress says a
 * reply is under way.
 */
#include "syndevdata.h"
#include "ui_syndevdata.h"

#include "devicelink/serialport.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>

namespace {
// These are the table's column positions, used by setCell and by the cell signals.
enum Column { ComColumn = 0, DeviceIdColumn = 1, StatusColumn = 2 };
}

SynDevdata::SynDevdata(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SynDevdata)
{
    ui->setupUi(this);
    // Enter synchronises; nothing but a click reaches Clear.
    ui->btnresyn->setDefault(true);
    ui->btnclear->setAutoDefault(false);
    ui->btnclear->setFocusPolicy(Qt::NoFocus);
    ui->btnQuit->setAutoDefault(false);
    // A long status (skipped readings, extra bytes) takes as many lines as it needs.
    ui->tableWidget->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->btnQuit, &QPushButton::clicked, this, &SynDevdata::close);
    connect(ui->btnclear, &QPushButton::clicked, this, &SynDevdata::My_cleardata);
    connect(ui->btnresyn, &QPushButton::clicked, this, &SynDevdata::My_syndata);
    // A double click on a device cell arms editing. The next cellChanged is then taken as the
    // operator's edit; every other change comes from setCell.
    connect(ui->tableWidget, &QTableWidget::cellDoubleClicked, this, &SynDevdata::My_devidclick);
    connect(ui->tableWidget, &QTableWidget::cellChanged, this, &SynDevdata::My_devidchange);
}

SynDevdata::~SynDevdata()
{
    delete ui;
}

void SynDevdata::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for starts a round and cancels an edit that was armed.
    if (event->spontaneous())
        return; // restored from minimised: the rows shown stay
    editing = false;
    startSync(tr("Synchronizing device, collecting data。。。。"));
}

void SynDevdata::My_syndata()
{
    startSync(tr("Sync data!"));
}

void SynDevdata::startSync(const QString &message)
{
    ui->label_info->setText(message);
    // The table rows and deviceList are emptied together, so row indexes keep matching entries.
    ui->tableWidget->setRowCount(0);
    deviceList.clear();
    // The sync button stays disabled until the first outcome of this round arrives.
    outcomeArrived = false;
    updateSyncButton();
    // SyncReply with -1 for both numbers names no device and no new number.
    emit Syndevid_signal(SyncReply, -1, -1);
}

void SynDevdata::updateSyncButton()
{
    const bool enabled = outcomeArrived && !replyInProgress;
    // Focus is moved before the buttons are disabled, because a disabled button that still has
    // focus would pass it along the focus chain.
    if (!enabled && (ui->btnresyn->hasFocus() || ui->btnclear->hasFocus()))
        ui->tableWidget->setFocus(); // not passed on to Clear
    ui->btnresyn->setEnabled(enabled);
    // Focus returns to the sync button so that Enter synchronises again, but only while the dialog
    // is visible.
    if (enabled && isVisible())
        ui->btnresyn->setFocus();
}

void SynDevdata::setReplyInProgress(bool inProgress)
{
    replyInProgress = inProgress;
    updateSyncButton();
}

void SynDevdata::My_cleardata()
{
    const QList<QTableWidgetItem *> selected = ui->tableWidget->selectedItems();
    // The first selected item's row is used. No selection, or a row beyond deviceList, shows a
    // hint instead.
    const int row = selected.isEmpty() ? -1 : selected.first()->row();
    if (row < 0 || row >= deviceList.size()) {
        QMessageBox::information(this, tr("Clear"), tr("Choose a reader's row first, then Clear."));
        return;
    }
    // A copy is taken because the modal dialogs below run the event loop, and outcomes arriving
    // meanwhile may change deviceList.
    const SynDevInfo entry = deviceList.at(row);
    if (!confirmClear(entry))
        return;
    // Only the request is sent here; the reader's answer returns as a ClearReply outcome.
    emit readerCommand(ClearReply, entry.comName, entry.devId, -1);
    ui->label_info->setText(tr("Clearing data。。。"));
}

// Clearing erases the reader's memory: only once its readings are stored,
// and only when the operator says so knowing what is erased.
bool SynDevdata::confirmClear(const SynDevInfo &entry)
{
    const QString title = tr("Clear");
    // Conflicts are checked first, since a conflict row also has synced false and would otherwise
    // get the less specific warning.
    if (entry.conflict) {
        QMessageBox::warning(this, title,
                             tr("Two readers answer as device %1, so neither reply was stored. "
                                "Give one of them another number and synchronise again before clearing.")
                                 .arg(entry.devId));
        return false;
    }
    if (!entry.synced) {
        QMessageBox::warning(this, title,
                             tr("The readings of device %1 on port %2 were not stored in this "
                                "synchronisation, so its memory is not cleared. Synchronise again first.")
                                 .arg(entry.devId)
                                 .arg(entry.comName));
        return false;
    }
    // No is the default button, so pressing Enter never erases the memory.
    const QMessageBox::StandardButton first = QMessageBox::question(
        this, title,
        tr("Erase the %1 readings in the memory of device %2 on port %3?")
            .arg(entry.readings)
            .arg(entry.devId)
            .arg(entry.comName),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (first != QMessageBox::Yes)
        return false;
    // A reply stored as sent needs one confirmation. Any remark, such as skipped readings or extra
    // bytes, asks a second time and shows the status.
    if (entry.plain)
        return true;
    const QMessageBox::StandardButton second = QMessageBox::warning(
        this, title,
        tr("The reply of device %1 was not stored as sent: %2\n"
           "Readings that were skipped are lost when the memory is cleared. Clear it anyway?")
            .arg(entry.devId)
            .arg(entry.status),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return second == QMessageBox::Yes;
}

void SynDevdata::My_devidclick(int, int column)
{
    // Only a double click on the device column arms editing; a double click elsewhere disarms it.
    editing = column == DeviceIdColumn;
}

void SynDevdata::My_devidchange(int row, int column)
{
    if (!editing)
        return; // the program's own changes
    editing = false;
    if (row < 0 || row >= deviceList.size() || column != DeviceIdColumn)
        return;
    SynDevInfo &entry = deviceList[row];
    const int oldId = entry.devId;
    // A row without a reader number cannot be renumbered.
    if (oldId == -1)
        return;
    bool ok = false;
    const QTableWidgetItem *item = ui->tableWidget->item(row, column);
    // The text is trimmed and read in base 10. A missing item leaves ok false.
    const int newId = item ? item->text().trimmed().toInt(&ok, 10) : 0;
    // Valid numbers run from 0 to 65535. While one change awaits its answer, a second change is
    // refused.
    if (!ok || newId < 0 || newId > 0xFFFF || entry.requestedId != -1) {
        // Not a device number, or a change still unanswered: nothing is
        // sent, the cell shows the reader's id again.
        setCell(row, DeviceIdColumn, QString::number(oldId));
        return;
    }
    // A number already used on another port is refused. The row's own port is skipped, since that
    // is the same reader.
    for (const SynDevInfo &other : qAsConst(deviceList)) {
        if (other.comName != entry.comName && other.devId == newId) {
            setCell(row, DeviceIdColumn, QString::number(oldId));
            QMessageBox::warning(this, tr("Device ID"),
                                 tr("Device %1 is already the number of the reader on port %2. "
                                    "Choose a number no other connected reader has.")
                                     .arg(newId)
                                     .arg(other.comName));
            return;
        }
    }
    // The number asked for is kept, so the answer sets it even if the cell is edited meanwhile.
    entry.requestedId = newId;
    emit readerCommand(SetIdReply, entry.comName, oldId, newId);
    ui->label_info->setText(tr("Modifying device Id。。。"));
}

void SynDevdata::setCell(int row, int column, const QString &text)
{
    // Each call replaces the cell's item. Because editing is false at that point, the cellChanged
    // it triggers is ignored.
    ui->tableWidget->setItem(row, column, new QTableWidgetItem(text));
}

int SynDevdata::findEntry(const QString &comName, int devId) const
{
    for (int i = 0; i < deviceList.size(); ++i) {
        // A negative devId matches by port alone.
        if (deviceList.at(i).comName == comName && (devId < 0 || deviceList.at(i).devId == devId))
            return i;
    }
    return -1;
}

void SynDevdata::getsyninfo(int type, QString comname, int devid, bool result)
{
    SyncOutcome outcome;
    outcome.type = type;
    outcome.port = comname;
    outcome.devId = devid;
    // A bool carries no reason, so every failure becomes NoAnswer. newId reuses devid for the
    // set-id case.
    outcome.failure = result ? SyncFailure::None : SyncFailure::NoAnswer;
    outcome.newId = devid;
    if (type == SyncReply && !result)
        outcome.devId = -1; // without a reason, a failure gets no row
    // For a sync, the row shows the fixed success text while the label shows the result.
    applyOutcome(outcome, result ? tr("Sync successful!") : tr("Sync failed!"), tr("Sync successful"));
}

void SynDevdata::showOutcome(const SyncOutcome &outcome)
{
    const QString status = SyncText::syncStatus(outcome);
    applyOutcome(outcome, status, status);
}

void SynDevdata::applyOutcome(const SyncOutcome &outcome, const QString &status, const QString &rowStatus)
{
    const QString &comname = outcome.port;
    const bool result = outcome.succeeded();
    switch (outcome.type) {
    case SyncReply:
        // An unreadable reply's number is as shifted as the rest of it.
        if (outcome.devId >= 0 && !comname.isEmpty() && outcome.failure != SyncFailure::Unreadable) {
            // The row is found by port alone, so a new synchronisation updates that port's row
            // even if its number changed.
            int row = findEntry(comname, -1);
            if (row < 0) {
                row = ui->tableWidget->rowCount();
                ui->tableWidget->insertRow(row);
                deviceList.append(SynDevInfo());
            }
            SynDevInfo &info = deviceList[row];
            info.devId = outcome.devId;
            info.comName = comname;
            info.synced = result;
            info.conflict = outcome.failure == SyncFailure::Conflict;
            info.plain = outcome.isPlain();
            info.readings = outcome.store.readings;
            info.status = status;
            setCell(row, ComColumn, comname);
            setCell(row, DeviceIdColumn, QString::number(outcome.devId));
            setCell(row, StatusColumn, rowStatus);
            ui->label_info->setText(tr("Serial port %1%2").arg(comname, status));
        } else if (comname.isEmpty()) {
            ui->label_info->setText(tr("No device connected to the computer！"));
        } else {
            ui->label_info->setText(tr("Serial port %1%2").arg(comname, status));
        }
        // Any SyncReply outcome, even one without a row, enables the sync button again.
        outcomeArrived = true;
        updateSyncButton();
        break;
    case ClearReply: {
        // A Clear answer is matched by both port and number; an answer with no matching row is
        // dropped.
        const int row = findEntry(comname, outcome.devId);
        if (row < 0)
            return;
        deviceList[row].cleared = result;
        // One text with the port, the number and what happened, so that a
        // catalogue can put them in its own order and punctuation.
        const QString where = tr("Serial port %1，Device %2%3");
        const QString device = QString::number(outcome.devId);
        if (result) {
            // The reader's memory is empty now, so a later confirmation shows 0 readings.
            deviceList[row].readings = 0;
            const QString pending = SyncText::clearPendingNote(outcome);
            ui->label_info->setText(where.arg(comname, device, tr("Data cleared successfully!") + pending));
            setCell(row, StatusColumn, tr("Cleared successfully") + pending);
        } else {
            ui->label_info->setText(where.arg(comname, device, tr("Data clearing failed!")));
            setCell(row, StatusColumn, tr("Cleared failed"));
        }
        break;
    }
    case SetIdReply: {
        // A set-id answer is matched by the old number, which entry.devId keeps until success.
        const int row = findEntry(comname, outcome.devId);
        if (row < 0)
            return;
        editing = false; // the cells written below are the program's own changes
        SynDevInfo &entry = deviceList[row];
        entry.modified = result;
        const QString where = tr("Serial port %1，Device %2%3");
        // Captured before the update, so the label shows the old number followed by the new one.
        const QString device = QString::number(entry.devId);
        if (result) {
            // The id the reader was asked for, whatever the cell shows meanwhile.
            entry.devId = entry.requestedId != -1 ? entry.requestedId : outcome.newId;
            entry.requestedId = -1;
            setCell(row, DeviceIdColumn, QString::number(entry.devId));
            ui->label_info->setText(where.arg(comname, device, tr("successfully modified to%1!").arg(entry.devId)));
            setCell(row, StatusColumn, tr("Modified successfully"));
        } else {
            entry.requestedId = -1;
            ui->label_info->setText(where.arg(comname, device, tr("Modified failed!")));
            setCell(row, StatusColumn, tr("Modified failed"));
            // After a failure the cell shows the reader's unchanged number again.
            setCell(row, DeviceIdColumn, QString::number(entry.devId));
        }
        break;
    }
    default:
        break;
    }
}
