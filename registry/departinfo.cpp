#include "departinfo.h"
#include "ui_departinfo.h"

#include "adddepart.h"
#include "departmentregister.h"
#include "moddepart.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "app/logger.h"
#include "storage/database.h"
#include "storage/registerlists.h"

#include <QMessageBox>
#include <QPushButton>

DepartInfo::DepartInfo(QWidget *parent, SettingsAdpater *settings, DataBase *database)
    : QDialog(parent)
    , form(new Ui::DepartInfo)
    , settings(settings)
    , database(database)
{
    form->setupUi(this);
    addDialog = new AddDepart(this, database);
    modifyDialog = new ModDepart(this, database);

    connect(form->btnSearch, &QPushButton::clicked, this, &DepartInfo::Search);
    connect(form->btnAdd, &QPushButton::clicked, this, &DepartInfo::addDepart);
    connect(form->btnModify, &QPushButton::clicked, this, &DepartInfo::ModifyDepart);
    connect(form->btnDel, &QPushButton::clicked, this, &DepartInfo::Dell);
    connect(form->btnQuit, &QPushButton::clicked, this, &DepartInfo::Quit);
    connect(form->tableView, &QTableView::clicked, this, &DepartInfo::view);

    connName = QStringLiteral("depart.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
    list = new RegistryList(form->tableView, database, connName, db, this);
    list->listEveryRowOnOpen(form->le_dep, [this] { Search(); });
}

DepartInfo::~DepartInfo() = default;

void DepartInfo::ModifyDepart()
{
    const int id = list->selectedRowId();
    if (id == 0 || !modifyDialog->runDialog(id))
        askForSelection();
    Search();
}

void DepartInfo::addDepart()
{
    addDialog->runDialog();
    Search();
}

void DepartInfo::Search()
{
    list->search(RegisterLists::departments(form->le_dep->text()), {tr("Id"), tr("Dept"), tr("Dept-Manager")});
}

void DepartInfo::Quit()
{
    close();
}

void DepartInfo::Dell()
{
    const int id = list->selectedRowId();
    DepartmentRecord department;
    database->openConnection(connName);
    const bool exists = id != 0 && database->getDepartById(department, id, db);
    database->closeConnection(connName);
    if (exists && !mayDelete(department)) {
        Search();
        return;
    }

    DepartmentRegister departments(database, connName, db);
    const bool deleted = exists && departments.remove(department);
    const QString reason = exists && !deleted ? departments.lastError() : QString();

    if (exists && !deleted) {
        // The row stays selected for another try.
        RegistrySupport::reportWriteFailure(this, tr("Delete Department"),
                                            QStringLiteral("delete ") + RegistryLog::describe(department), reason);
        Search();
        return;
    }
    list->clearSelection();
    if (deleted)
        RegistryLog::changeSaved(QStringLiteral("deleted ") + RegistryLog::describe(department));
    else
        askForSelection();
    Search();
}

void DepartInfo::view(QModelIndex index)
{
    list->select(index);
}

bool DepartInfo::mayDelete(const DepartmentRecord &department)
{
    const QString title = tr("Delete Department");
    const QString what = QStringLiteral("delete ") + RegistryLog::describe(department);
    DepartmentRegister departments(database, connName, db);
    const int staff = departments.staffLeftWithout(department);
    if (staff < 0) {
        RegistrySupport::reportWriteFailure(this, title, what, departments.lastError());
        return false;
    }
    if (staff > 0) {
        LOG_INFO() << QStringLiteral("Registry: did not %1: %2 staff records still name it").arg(what).arg(staff);
        const QString persons = staff == 1 ? tr("1 person") : tr("%1 persons").arg(staff);
        QMessageBox::warning(this, title,
                             tr("The department \"%1\" still has %2. Move them to another department or delete "
                                "them before deleting the department.")
                                 .arg(department.department, persons),
                             QMessageBox::Ok);
        return false;
    }
    return QMessageBox::question(this, title, tr("Delete the department \"%1\"?").arg(department.department),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void DepartInfo::askForSelection()
{
    QMessageBox::information(this, tr("Done"), tr("%1 Please select a piece of data").arg(QString()),
                             QMessageBox::Ok);
}
