#ifndef MODDEPART_H
#define MODDEPART_H

#include "registryform.h"
#include "storage/records.h"

#include <QDialog>

#include <memory>

class DataBase;

namespace Ui {
class ModDepart;
}

// Renames a department (its staff's records with it) or changes its
// manager. Refuses an empty name.
class ModDepart : public QDialog
{
    Q_OBJECT

public:
    ModDepart(QWidget *parent, DataBase *database);
    ~ModDepart() override;

    // Loads department id into the form and runs the dialog modally. Returns
    // false, without showing the dialog, when no department has this id.
    bool runDialog(int id);

private slots:
    void ModDepartMent();
    void Quit();

private:
    std::unique_ptr<Ui::ModDepart> form;
    DataBase *database;
    RegistryForm registry;
    DepartmentRecord current;
};

#endif // MODDEPART_H
