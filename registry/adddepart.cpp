#include "adddepart.h"
#include "ui_adddepart.h"

#include "registrylog.h"
#include "departmentregister.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QMessageBox>
#include <QPushButton>

AddDepart::AddDepart(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AddDepart)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnAdd, &QPushButton::clicked, this, &AddDepart::addDepart);
    connect(form->btnQuit, &QPushButton::clicked, this, &AddDepart::Quit);

    connName = QStringLiteral("AddDepart");
    database->addConnection(connName);
    db = database->getConnection(connName);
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
        QMessageBox::critical(this, tr("Add Department"), tr("Please enter the department name!"), QMessageBox::Ok);
        return;
    }

    DepartmentRegister departments(database, connName, db);
    const bool saved = departments.add(record);
    const QString reason = departments.lastError();

    if (!saved && departments.wasRefused()) {
        // Stays open for another name.
        QMessageBox::critical(this, tr("Add Department"), reason, QMessageBox::Ok);
        form->depart->setFocus();
        form->depart->selectAll();
        return;
    }
    if (!saved) {
        // Stays open with what was typed.
        RegistrySupport::reportWriteFailure(this, tr("Add Department"),
                                            QStringLiteral("add ") + RegistryLog::describe(record), reason);
        return;
    }
    RegistryLog::changeSaved(QStringLiteral("added ") + RegistryLog::describe(record));
    reject();
}

void AddDepart::Quit()
{
    close();
}
