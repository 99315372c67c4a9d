#ifndef DEPARTINFO_H
#define DEPARTINFO_H

#include "registryform.h"
#include "storage/records.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>

class AddDepart;
class DataBase;
class ModDepart;
class RegistryList;
class SettingsAdpater;

namespace Ui {
class DepartInfo;
}

// The department list: lists every department when opened, searches them
// by name, adds, modifies and deletes them. Renaming a department renames it
// in its staff's records; a department that still has staff is not deleted,
// and deleting an empty one is asked first.
class DepartInfo : public QDialog
{
    Q_OBJECT

public:
    DepartInfo(QWidget *parent, SettingsAdpater *settings, DataBase *database);
    ~DepartInfo() override;

private slots:
    void ModifyDepart();
    void addDepart();
    void Search();
    void Quit();
    void Dell();
    void view(QModelIndex index);

private:
    // Refuses (with a box) a department that still has staff, else asks.
    bool mayDelete(const DepartmentRecord &department);
    // Deletes department when mayDelete; true when it did.
    bool deleteDepartment(const DepartmentRecord &department);

    std::unique_ptr<Ui::DepartInfo> form;
    SettingsAdpater *settings;
    DataBase *database;
    RegistryForm registry;
    AddDepart *addDialog;
    ModDepart *modifyDialog;
    RegistryList *list;
};

#endif // DEPARTINFO_H
