#include "adddepart.h"
#include "ui_adddepart.h"

#include "departmentregister.h"
#include "registrylog.h"

#include <QPushButton>

AddDepart::AddDepart(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AddDepart)
    , database(database)
    , registry(this, database, QStringLiteral("AddDepart"), tr("Add Department"))
{
    form->setupUi(this);
    connect(form->btnAdd, &QPushButton::clicked, this, &AddDepart::addDepart);
    connect(form->btnQuit, &QPushButton::clicked, this, &AddDepart::Quit);
}

AddDepart::~AddDepart() = default;

void AddDepart::runDialog()
{
    // The last entry, and the focus left on Add, would be one key away from
    // adding the same department again.
    form->depart->clear();
    form->depart_name->clear();
    form->depart->setFocus();
    exec();
}

void AddDepart::addDepart()
{
    DepartmentRecord record;
    record.department = form->depart->text();
    record.dname = form->depart_name->text();
    if (record.department.trimmed().isEmpty()) {
        registry.refuse(tr("Please enter the department name!"));
        return;
    }

    DepartmentRegister departments(database, registry.connectionName(), registry.connection());
    const bool saved = departments.add(record);
    if (registry.ended(departments, saved, QStringLiteral("add ") + RegistryLog::describe(record),
                       QStringLiteral("added ") + RegistryLog::describe(record))) {
        reject();
        return;
    }
    // Stays open with what was typed; a name taken is offered again.
    if (departments.wasRefused())
        RegistryForm::offerAgain(form->depart);
}

void AddDepart::Quit()
{
    close();
}
