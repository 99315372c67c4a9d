/*
 * A dialog that lists devices in a table and hands each button to a RegistryList, which searches,
 * selects, adds, modifies and deletes. For add and modify, the list gets callbacks that run the
 * AddDevice and ModDevice dialogs. Those dialogs are created once, parented to this one, and
 * reused. Deleting goes through a WearRegister built on the RegistryForm's connection, which
 * removes the device at the current hour key. The RegistryForm then reports and logs the outcome.
 */
#include "deviceinfo.h"
#include "ui_deviceinfo.h"

#include "adddevice.h"
#include "moddevice.h"
#include "registrylist.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "storage/registerlists.h"
#include "wearregister.h"

#include <QPushButton>

DeviceInfo::DeviceInfo(QWidget *parent, SettingsAdpater *settings, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DeviceInfo)
    , settings(settings)
    , database(database)
    , registry(this, database, QStringLiteral("device.db"), tr("Delete Device"))
{
    form->setupUi(this);
    addDialog = new AddDevice(this, database);
    modifyDialog = new ModDevice(this, database);
    // Filling %1 with an empty QString leaves the prompt starting with a space; this one text
    // serves as both of the last two entries.
    const QString selectText = tr("%1 Please select a piece of data").arg(QString());
    // The braced group carries the texts the list shows: the captions first, then the done text
    // and the two prompts.
    list = new RegistryList(this, form->tableView, form->le_dev, registry, RegisterLists::devices,
                            {{tr("Id"), tr("DeviceId"), tr("IdNumber"), tr("Name")},
                             tr("Done"),
                             selectText,
                             selectText});

    connect(form->btnSearch, &QPushButton::clicked, this, &DeviceInfo::Search);
    connect(form->btnAdd, &QPushButton::clicked, this, &DeviceInfo::addDevice);
    connect(form->btnModify, &QPushButton::clicked, this, &DeviceInfo::ModifyDevice);
    connect(form->btnDel, &QPushButton::clicked, this, &DeviceInfo::Dell);
    connect(form->btnQuit, &QPushButton::clicked, this, &DeviceInfo::Quit);
    connect(form->tableView, &QTableView::clicked, this, &DeviceInfo::view);
}

DeviceInfo::~DeviceInfo() = default;

void DeviceInfo::ModifyDevice()
{
    // The list supplies the chosen id; runDialog returns false when no device has it.
    list->modify([this](int id) { return modifyDialog->runDialog(id); });
}

void DeviceInfo::addDevice()
{
    list->add([this] { addDialog->runDialog(); });
}

void DeviceInfo::Search()
{
    list->search();
}

void DeviceInfo::Quit()
{
    close();
}

void DeviceInfo::Dell()
{
    // Declared outside both callbacks so that the lookup fills it and the delete callback,
    // capturing by reference, reads what was found.
    DeviceRecord device;
    list->remove([&](int id, QSqlDatabase db) { return database->getDeviceById(device, id, db); },
                 [&] { return deleteDevice(device); });
}

void DeviceInfo::view(QModelIndex index)
{
    list->select(index);
}

// Its wear period ends now: the number is free for the next wearer.
bool DeviceInfo::deleteDevice(const DeviceRecord &device)
{
    // Built for each deletion on the registry's connection name and connection, so it works inside
    // the same database session the list used.
    WearRegister wearRegister(database, registry.connectionName(), registry.connection());
    const WearRegister::Outcome outcome = wearRegister.remove(device, RegistrySupport::currentHourKey());
    // The result goes back to the list as the answer of the delete callback.
    return registry.ended(outcome, QStringLiteral("delete ") + RegistryLog::describe(device),
                          wearRegister.lastError(), wearRegister.summary());
}
