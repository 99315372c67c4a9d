#include "deviceinfo.h"
#include "ui_deviceinfo.h"

#include "adddevice.h"
#include "moddevice.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "storage/registerlists.h"
#include "wearregister.h"

#include <QMessageBox>
#include <QPushButton>

DeviceInfo::DeviceInfo(QWidget *parent, SettingsAdpater *settings, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DeviceInfo)
    , settings(settings)
    , database(database)
{
    form->setupUi(this);
    addDialog = new AddDevice(this, database);
    modifyDialog = new ModDevice(this, database);

    connect(form->btnSearch, &QPushButton::clicked, this, &DeviceInfo::Search);
    connect(form->btnAdd, &QPushButton::clicked, this, &DeviceInfo::addDevice);
    connect(form->btnModify, &QPushButton::clicked, this, &DeviceInfo::ModifyDevice);
    connect(form->btnDel, &QPushButton::clicked, this, &DeviceInfo::Dell);
    connect(form->btnQuit, &QPushButton::clicked, this, &DeviceInfo::Quit);
    connect(form->tableView, &QTableView::clicked, this, &DeviceInfo::view);

    connName = QStringLiteral("device.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
    list = new RegistryList(form->tableView, database, connName, db, this);
    list->listEveryRowOnOpen(form->le_dev, [this] { Search(); });
}

DeviceInfo::~DeviceInfo() = default;

void DeviceInfo::ModifyDevice()
{
    const int id = list->selectedRowId();
    if (id == 0 || !modifyDialog->runDialog(id))
        askForSelection();
    Search();
}

void DeviceInfo::addDevice()
{
    addDialog->runDialog();
    Search();
}

void DeviceInfo::Search()
{
    list->search(RegisterLists::devices(form->le_dev->text()), {tr("Id"), tr("DeviceId"), tr("IdNumber"), tr("Name")});
}

void DeviceInfo::Quit()
{
    close();
}

void DeviceInfo::Dell()
{
    const int id = list->selectedRowId();
    DeviceRecord device;
    database->openConnection(connName);
    const bool exists = id != 0 && database->getDeviceById(device, id, db);
    database->closeConnection(connName);
    if (!exists) {
        list->clearSelection();
        askForSelection();
        Search();
        return;
    }

    // Its wear period ends now: the number is free for the next wearer.
    WearRegister wearRegister(database, connName, db);
    switch (wearRegister.remove(device, RegistrySupport::currentHourKey())) {
    case WearRegister::Saved:
        list->clearSelection();
        RegistryLog::changeSaved(wearRegister.summary());
        break;
    case WearRegister::Refused:
        QMessageBox::critical(this, tr("Delete Device"), wearRegister.lastError(), QMessageBox::Ok);
        break;
    case WearRegister::Failed:
        // The row stays selected for another try.
        RegistrySupport::reportWriteFailure(this, tr("Delete Device"),
                                            QStringLiteral("delete ") + RegistryLog::describe(device),
                                            wearRegister.lastError());
        break;
    }
    Search();
}

void DeviceInfo::view(QModelIndex index)
{
    list->select(index);
}

void DeviceInfo::askForSelection()
{
    QMessageBox::information(this, tr("Done"), tr("%1 Please select a piece of data").arg(QString()),
                             QMessageBox::Ok);
}
