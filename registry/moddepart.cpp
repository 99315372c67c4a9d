#include "moddepart.h"
#include "ui_moddepart.h"

#include "departmentregister.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QMessageBox>
#include <QPushButton>

ModDepart::ModDepart(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModDepart)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModDepart::ModDepartMent);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModDepart::Quit);

    connName = QStringLiteral("Modstaff.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
}

ModDepart::~ModDepart() = default;

bool ModDepart::runDialog(int id)
{
    DepartmentRecord found;
    database->openConnection(connName);
    const bool exists = database->getDepartById(found, id, db);
    database->closeConnection(connName);
    if (!exists)
        return false;
    current = found;

    form->depart->setText(current.department);
    form->depart_name->setText(current.dname);
    exec();
    return true;
}

void ModDepart::ModDepartMent()
{
    DepartmentRecord record;
    record.id = current.id;
    record.department = form->depart->text();
    record.dname = form->depart_name->text();
    if (record.department.trimmed().isEmpty()) {
        QMessageBox::critical(this, tr("Modify Department"), tr("Please enter the department name!"),
                              QMessageBox::Ok);
        return;
    }

    DepartmentRegister departments(database, connName, db);
    int moved = 0;
    const bool saved = departments.modify(current, record, &moved);
    if (!saved && departments.wasRefused()) {
        // Stays open for another name.
        QMessageBox::critical(this, tr("Modify Department"), departments.lastError(), QMessageBox::Ok);
        return;
    }
    if (!saved) {
        // Stays open with what was typed.
        RegistrySupport::reportWriteFailure(this, tr("Modify Department"),
                                            QStringLiteral("modify ") + RegistryLog::describe(current),
                                            departments.lastError());
        return;
    }
    QString text = QStringLiteral("modified %1: %2").arg(RegistryLog::describe(current),
                                                         RegistryLog::changes(current, record));
    if (moved > 0)
        text += QStringLiteral("; the department of %1 staff records renamed with it").arg(moved);
    RegistryLog::changeSaved(text);
    close();
}

void ModDepart::Quit()
{
    close();
}
