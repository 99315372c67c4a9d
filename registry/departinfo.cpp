/*
 * Runs the department list window. A RegistryList draws the table, filters it through le_dep, and
 * keeps track of the selected row. Each button forwards to the list and passes a lambda that does
 * the real work: the reused Add and Modify dialogs, or a delete. Deleting has an order: the list
 * looks up the selected id, which fills a record; deleteDepartment then checks that record with
 * mayDelete and removes it through a DepartmentRegister that writes and audits the change.
 */
#include "departinfo.h"
#include "ui_departinfo.h"

#include "adddepart.h"
#include "departmentregister.h"
#include "moddepart.h"
#include "registrylist.h"
#include "registrylog.h"
#include "core/logger.h"
#include "storage/database.h"
#include "storage/registerlists.h"

#include <QMessageBox>
#include <QPushButton>

DepartInfo::DepartInfo(QWidget *parent, SettingsAdpater *settings, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DepartInfo)
    , settings(settings)
    , database(database)
    , registry(this, database, QStringLiteral("depart.db"), tr("Delete Department"))
{
    form->setupUi(this);
    // Both child dialogs are created once, with this window as their Qt parent, and every Add or
    // Modify press reuses them.
    addDialog = new AddDepart(this, database);
    modifyDialog = new ModDepart(this, database);
    // %1 is filled with an empty string, so the text starts with a blank. The same text is given
    // to the list twice.
    const QString selectText = tr("%1 Please select a piece of data").arg(QString());
    list = new RegistryList(this, form->tableView, form->le_dep, registry, RegisterLists::departments,
                            {{tr("Id"), tr("Dept"), tr("Dept-Manager")}, tr("Done"), selectText, selectText});

    connect(form->btnSearch, &QPushButton::clicked, this, &DepartInfo::Search);
    connect(form->btnAdd, &QPushButton::clicked, this, &DepartInfo::addDepart);
    connect(form->btnModify, &QPushButton::clicked, this, &DepartInfo::ModifyDepart);
    connect(form->btnDel, &QPushButton::clicked, this, &DepartInfo::Dell);
    connect(form->btnQuit, &QPushButton::clicked, this, &DepartInfo::Quit);
    connect(form->tableView, &QTableView::clicked, this, &DepartInfo::view);
}

DepartInfo::~DepartInfo() = default;

void DepartInfo::ModifyDepart()
{
    // The list passes the selected row's id, and the result of ModDepart::runDialog is returned to
    // the list.
    list->modify([this](int id) { return modifyDialog->runDialog(id); });
}

void DepartInfo::addDepart()
{
    list->add([this] { addDialog->runDialog(); });
}

void DepartInfo::Search()
{
    list->search();
}

void DepartInfo::Quit()
{
    close();
}

void DepartInfo::Dell()
{
    // The record is declared outside both lambdas and captured by reference. The first lambda
    // fills it from the selected id, and the second reads it, so the look-up has to run before the
    // delete.
    DepartmentRecord department;
    list->remove([&](int id, QSqlDatabase db) { return database->getDepartById(department, id, db); },
                 [&] { return deleteDepartment(department); });
}

void DepartInfo::view(QModelIndex index)
{
    list->select(index);
}

bool DepartInfo::deleteDepartment(const DepartmentRecord &department)
{
    // When mayDelete refuses, or the operator answers No, nothing is written and false goes back
    // to the list.
    if (!mayDelete(department))
        return false;
    DepartmentRegister departments(database, registry.connectionName(), registry.connection());
    const bool deleted = departments.remove(department);
    // ended gets both the attempted action and the done action, and its result goes back to the
    // list.
    return registry.ended(departments, deleted, QStringLiteral("delete ") + RegistryLog::describe(department),
                          QStringLiteral("deleted ") + RegistryLog::describe(department));
}

bool DepartInfo::mayDelete(const DepartmentRecord &department)
{
    const QString title = tr("Delete Department");
    const QString what = QStringLiteral("delete ") + RegistryLog::describe(department);
    DepartmentRegister departments(database, registry.connectionName(), registry.connection());
    // The count is -1 when the register cannot be read. In that case the failure is reported and
    // nothing is asked.
    const int staff = departments.staffLeftWithout(department);
    if (staff < 0) {
        registry.reportFailure(what, departments.lastError());
        return false;
    }
    if (staff > 0) {
        LOG_INFO() << QStringLiteral("Registry: did not %1: %2 staff records still name it").arg(what).arg(staff);
        // For example, a count of 3 gives "3 persons", and a count of 1 gives "1 person".
        const QString persons = staff == 1 ? tr("1 person") : tr("%1 persons").arg(staff);
        QMessageBox::warning(this, title,
                             tr("The department \"%1\" still has %2. Move them to another department or delete "
                                "them before deleting the department.")
                                 .arg(department.department, persons),
                             QMessageBox::Ok);
        return false;
    }
    // No is the default button, so pressing Enter keeps the department.
    return QMessageBox::question(this, title, tr("Delete the department \"%1\"?").arg(department.department),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
