#include "syndevdata.h"
#include "ui_syndevdata.h"

#include "devicelink/serialport.h"

#include <QShowEvent>

namespace {
enum Column { ComColumn = 0, DeviceIdColumn = 1, StatusColumn = 2 };
}

SynDevdata::SynDevdata(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SynDevdata)
{
    ui->setupUi(this);
    connect(ui->btnQuit, &QPushButton::clicked, this, &SynDevdata::close);
    connect(ui->btnclear, &QPushButton::clicked, this, &SynDevdata::My_cleardata);
    connect(ui->btnresyn, &QPushButton::clicked, this, &SynDevdata::My_syndata);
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
    ui->tableWidget->setRowCount(0);
    deviceList.clear();
    outcomeArrived = false;
    updateSyncButton();
    emit Syndevid_signal(SyncReply, -1, -1);
}

void SynDevdata::updateSyncButton()
{
    ui->btnresyn->setEnabled(outcomeArrived && !replyInProgress);
}

void SynDevdata::setReplyInProgress(bool inProgress)
{
    replyInProgress = inProgress;
    updateSyncButton();
}

void SynDevdata::My_cleardata()
{
    const QList<QTableWidgetItem *> selected = ui->tableWidget->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    if (row < 0 || row >= deviceList.size())
        return;
    emit Syndevid_signal(ClearReply, deviceList.at(row).devId, -1);
    ui->label_info->setText(tr("Clearing data。。。"));
}

void SynDevdata::My_devidclick(int, int column)
{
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
    if (oldId == -1)
        return;
    bool ok = false;
    const QTableWidgetItem *item = ui->tableWidget->item(row, column);
    const int newId = item ? item->text().trimmed().toInt(&ok, 10) : 0;
    if (!ok || newId < 0 || newId > 0xFFFF || entry.requestedId != -1) {
        // Not a device number, or a change still unanswered: nothing is
        // sent, the cell shows the reader's id again.
        setCell(row, DeviceIdColumn, QString::number(oldId));
        return;
    }
    entry.requestedId = newId;
    emit Syndevid_signal(SetIdReply, oldId, newId);
    ui->label_info->setText(tr("Modifying device Id。。。"));
}

void SynDevdata::setCell(int row, int column, const QString &text)
{
    ui->tableWidget->setItem(row, column, new QTableWidgetItem(text));
}

int SynDevdata::findEntry(int devId) const
{
    for (int i = 0; i < deviceList.size(); ++i) {
        if (deviceList.at(i).devId == devId)
            return i;
    }
    return -1;
}

void SynDevdata::getsyninfo(int type, QString comname, int devid, bool result)
{
    switch (type) {
    case SyncReply:
        if (result) {
            SynDevInfo info;
            info.devId = devid;
            info.comName = comname;
            info.synced = true;
            deviceList.append(info);
            const int row = ui->tableWidget->rowCount();
            ui->tableWidget->insertRow(row);
            setCell(row, ComColumn, comname);
            setCell(row, DeviceIdColumn, QString::number(devid));
            setCell(row, StatusColumn, tr("Sync successful"));
            ui->label_info->setText(tr("Serial port ") + comname + tr("Sync successful!"));
        } else if (comname.isEmpty()) {
            ui->label_info->setText(tr("No device connected to the computer！"));
        } else {
            ui->label_info->setText(tr("Serial port ") + comname + tr("Sync failed!"));
        }
        outcomeArrived = true;
        updateSyncButton();
        break;
    case ClearReply: {
        const int row = findEntry(devid);
        if (row < 0)
            return;
        deviceList[row].cleared = result;
        const QString where = tr("Serial port ") + comname + tr("，Device ") + QString::number(devid);
        if (result) {
            ui->label_info->setText(where + tr("Data cleared successfully!"));
            setCell(row, StatusColumn, tr("Cleared successfully"));
        } else {
            ui->label_info->setText(where + tr("Data clearing failed!"));
            setCell(row, StatusColumn, tr("Cleared failed"));
        }
        break;
    }
    case SetIdReply: {
        const int row = findEntry(devid);
        if (row < 0)
            return;
        editing = false; // the cells written below are the program's own changes
        SynDevInfo &entry = deviceList[row];
        entry.modified = result;
        const QString where = tr("Serial port ") + comname + tr("，Device ") + QString::number(devid);
        if (result) {
            // The id the reader was asked for, whatever the cell shows meanwhile.
            const QTableWidgetItem *item = ui->tableWidget->item(row, DeviceIdColumn);
            entry.devId = entry.requestedId != -1 ? entry.requestedId : (item ? item->text().toInt() : 0);
            entry.requestedId = -1;
            setCell(row, DeviceIdColumn, QString::number(entry.devId));
            ui->label_info->setText(where + tr("successfully modified to") + QString::number(entry.devId) + tr("!"));
            setCell(row, StatusColumn, tr("Modified successfully"));
        } else {
            entry.requestedId = -1;
            ui->label_info->setText(where + tr("Modified failed!"));
            setCell(row, StatusColumn, tr("Modified failed"));
            setCell(row, DeviceIdColumn, QString::number(entry.devId));
        }
        break;
    }
    default:
        break;
    }
}
