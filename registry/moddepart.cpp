/*
 * Edits one department. runDialog reads it through the RegistryForm into current, shows its two
 * fields and runs modally. On Modify, a record built from the fields with current's id goes to
 * DepartmentRegister::modify as the new value, with current as the old one. The register reports
 * how many staff records were renamed with the department. The dialog closes only when
 * RegistryForm::ended accepts the result.
 */
#include "moddepart.h"
#include "ui_moddepart.h"

#include "departmentregister.h"
#include "registrylog.h"
#include "storage/database.h"

#include <QPushButton>

ModDepart::ModDepart(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModDepart)
    , database(database)
    , registry(this, database, QStringLiteral("Modstaff.db"), tr("Modify Department"))
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModDepart::ModDepartMent);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModDepart::Quit);
}

ModDepart::~ModDepart() = default;

bool ModDepart::runDialog(int id)
{
    DepartmentRecord found;
    if (!registry.read([&](QSqlDatabase db) { return database->getDepartById(found, id, db); }))
        return false;
    // current changes only after a successful read, so a failed lookup leaves the previous
    // department in place.
    current = found;

    form->depart->setText(current.department);
    form->depart_name->setText(current.dname);
    exec();
    return true;
}

void ModDepart::ModDepartMent()
{
    DepartmentRecord record;
    // The id comes from the loaded department, not the form, so the modify always targets the row
    // that was read.
    record.id = current.id;
    record.department = form->depart->text();
    record.dname = form->depart_name->text();
    // A name of only spaces counts as empty.
    if (record.department.trimmed().isEmpty()) {
        registry.refuse(tr("Please enter the department name!"));
        return;
    }

    // Refused or failed, the form stays open with what was typed.
    DepartmentRegister departments(database, registry.connectionName(), registry.connection());
    int moved = 0;
    const bool saved = departments.modify(current, record, &moved);
    QString text = QStringLiteral("modified %1: %2").arg(RegistryLog::describe(current),
                                                         RegistryLog::changes(current, record));
    // With moved at 3, the log text gains "; the department of 3 staff records renamed with it";
    // at 0 nothing is added.
    if (moved > 0)
        text += QStringLiteral("; the department of %1 staff records renamed with it").arg(moved);
    if (registry.ended(departments, saved, QStringLiteral("modify ") + RegistryLog::describe(current), text))
        close();
}

void ModDepart::Quit()
{
    close();
}
