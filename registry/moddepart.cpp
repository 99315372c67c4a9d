#include "moddepart.h"
#include "ui_moddepart.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QDebug>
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
    qDebug() << "id" << current.id << "Depart.Department" << current.department;
    exec();
    return true;
}

void ModDepart::ModDepartMent()
{
    DepartmentRecord record;
    record.id = current.id;
    record.department = form->depart->text();
    record.dname = form->depart_name->text();

    database->openConnection(connName);
    const bool saved = database->updateDepart(record, db);
    const QString reason = saved ? QString() : RegistrySupport::failureReason(database, db);
    database->closeConnection(connName);

    if (!saved) {
        RegistrySupport::reportWriteFailure(this, tr("Modify Department"),
                                            QStringLiteral("modify ") + RegistryLog::describe(current), reason);
        return;
    }
    RegistryLog::changeSaved(QStringLiteral("modified %1: %2")
                                 .arg(RegistryLog::describe(current), RegistryLog::changes(current, record)));
    close();
}

void ModDepart::Quit()
{
    close();
}
