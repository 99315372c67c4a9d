#ifndef DEVICEINFO_H
#define DEVICEINFO_H

#include <QDialog>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QString>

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
    void askForSelection();

    std::unique_ptr<Ui::DeviceInfo> form;
    SettingsAdpater *settings;
    DataBase *database;
    AddDevice *addDialog;
    ModDevice *modifyDialog;
    QString connName;
    QSqlDatabase db;
    RegistryList *list;
};

#endif // DEVICEINFO_H
