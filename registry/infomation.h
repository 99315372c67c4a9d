#ifndef INFOMATION_H
#define INFOMATION_H

#include "registryform.h"
#include "storage/records.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>

class AddStaff;
class DataBase;
class ModifyStaff;
class RegistryList;
class SettingsAdpater;

namespace Ui {
class Infomation;
}

// The staff list: lists every person when opened, searches persons by name,
// adds, modifies and deletes them; deleting asks whether the person's dose
// history stays, and Cancel deletes nobody.
class Infomation : public QDialog
{
    Q_OBJECT

public:
    Infomation(QWidget *parent, SettingsAdpater *settings, DataBase *database);
    ~Infomation() override;

private slots:
    void Modifystaff();
    void Addstaff();
    void Search();
    void Quit();
    void Dell();
    void view(QModelIndex index);

private:
    enum class HistoryAnswer { Cancel, Keep, Delete };
    // "Delete <name> (<ID card>)?"; true for Yes.
    bool confirmDeletion(const StaffRecord &person);
    // What becomes of the person's dose history, each choice saying what it
    // keeps and what it deletes.
    HistoryAnswer askAboutHistory(const StaffRecord &person);
    // Deletes person, keeping their dose history or not, logs it and returns
    // true, or tells the operator why not and returns false.
    bool deletePerson(const StaffRecord &person, bool keepHistory);

    std::unique_ptr<Ui::Infomation> form;
    SettingsAdpater *settings;
    DataBase *database;
    RegistryForm registry;
    AddStaff *addDialog;
    ModifyStaff *modifyDialog;
    RegistryList *list;
};

#endif // INFOMATION_H
