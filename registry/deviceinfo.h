#ifndef DEVICEINFO_H
#define DEVICEINFO_H

#include "registryform.h"
#include "storage/records.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>

class AddDevice;
class DataBase;
class ModDevice;
class RegistryList;
class SettingsAdpater;

namespace Ui {
class DeviceInfo;
}

// The device list: the devices bound to existing persons, every one when
// opened, searched by exact device number; adds, re-numbers and deletes
// devices.
class DeviceInfo : public QDialog
{
    Q_OBJECT

public:
    DeviceInfo(QWidget *parent, SettingsAdpater *settings, DataBase *database);
    ~DeviceInfo() override;

private slots:
    void ModifyDevice();
    void addDevice();
    void Search();
    void Quit();
    void Dell();
    void view(QModelIndex index);

private:
    // Deletes device, its wear period ending now; true when it did.
    bool deleteDevice(const DeviceRecord &device);

    std::unique_ptr<Ui::DeviceInfo> form;
    SettingsAdpater *settings;
    DataBase *database;
    RegistryForm registry;
    AddDevice *addDialog;
    ModDevice *modifyDialog;
    RegistryList *list;
};

#endif // DEVICEINFO_H
