#ifndef DEPARTINFO_H
#define DEPARTINFO_H

#include <QDialog>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class AddDepart;
class DataBase;
class ModDepart;
class RegistryList;
class SettingsAdpater;

namespace Ui {
class DepartInfo;
}

// The department list: searches departments by name, adds, modifies and
// deletes them. Persons keep their department name whatever happens here.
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
    void askForSelection();

    std::unique_ptr<Ui::DepartInfo> form;
    SettingsAdpater *settings;
    DataBase *database;
    AddDepart *addDialog;
    ModDepart *modifyDialog;
    QString connName;
    QSqlDatabase db;
    RegistryList *list;
};

#endif // DEPARTINFO_H
