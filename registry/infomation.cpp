#include "infomation.h"
#include "ui_infomation.h"

#include "addstaff.h"
#include "modifystaff.h"
#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>

namespace {

const char *const kSearch =
    "select a.id  , a.ID_card ,a.name , a.gender ,           a.department ,a.teleNo , a.adress             from Staff a ";
const char *const kNameFilter = "where name like '%' || ? || '%';";

} // namespace

Infomation::Infomation(QWidget *parent, SettingsAdpater *settings, DataBase *database)
    : QDialog(parent)
    , form(new Ui::Infomation)
    , settings(settings)
    , database(database)
{
    form->setupUi(this);
    addDialog = new AddStaff(this, database);
    modifyDialog = new ModifyStaff(this, database);

    connect(form->btnSearch, &QPushButton::clicked, this, &Infomation::Search);
    connect(form->btnAdd, &QPushButton::clicked, this, &Infomation::Addstaff);
    connect(form->btnModify, &QPushButton::clicked, this, &Infomation::Modifystaff);
    connect(form->btnDel, &QPushButton::clicked, this, &Infomation::Dell);
    connect(form->btnQuit, &QPushButton::clicked, this, &Infomation::Quit);
    connect(form->tableView, &QTableView::clicked, this, &Infomation::view);

    connName = QStringLiteral("Search.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
    list = new RegistryList(form->tableView, database, connName, db, this);
    list->listEveryRowOnOpen(form->le_name, [this] { Search(); });
}

Infomation::~Infomation() = default;

void Infomation::Modifystaff()
{
    const int id = list->selectedRowId();
    if (id == 0 || !modifyDialog->runDialog(id))
        askForSelection(tr("%1 Please select a piece of data").arg(QString()));
    Search();
}

void Infomation::Addstaff()
{
    addDialog->runDialog();
    Search();
}

void Infomation::Search()
{
    QString sql = QString::fromLatin1(kSearch);
    QVariantList values;
    const QString name = form->le_name->text();
    if (!name.isEmpty()) {
        sql += QString::fromLatin1(kNameFilter);
        values << name;
    }
    list->search(sql, values,
                 {tr("Id"), tr("IdNumber"), tr("Name"), tr("Sex"), tr("Dept"), tr("Phone"), tr("Addr")});
}

void Infomation::Quit()
{
    close();
}

void Infomation::Dell()
{
    const int id = list->selectedRowId();
    StaffRecord person;
    database->openConnection(connName);
    const bool exists = id != 0 && database->getStaffById(person, id, db);
    database->closeConnection(connName);
    if (!exists) {
        list->clearSelection();
        askForSelection(tr("%1  Please select a piece of data").arg(QString()));
        Search();
        return;
    }

    // Cancel, Escape and closing the box delete nobody.
    const auto answer = QMessageBox::question(this, QStringLiteral("question"),
                                              QStringLiteral("Should personnel historical data be retained"),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                              QMessageBox::Yes);
    if (answer == QMessageBox::Yes || answer == QMessageBox::No) {
        if (answer == QMessageBox::Yes ? deleteKeepingHistory(person) : deleteWithHistory(person))
            list->clearSelection(); // else the row stays selected for another try
    }
    Search();
}

void Infomation::view(QModelIndex index)
{
    list->select(index);
}

bool Infomation::deleteKeepingHistory(const StaffRecord &person)
{
    database->openConnection(connName);
    const bool deleted = database->deleteById(database->staffTable, person.id, db);
    const QString reason = deleted ? QString() : RegistrySupport::failureReason(database, db);
    database->closeConnection(connName);

    const QString what = RegistryLog::describe(person) + QStringLiteral(", keeping the dose history");
    if (!deleted) {
        RegistrySupport::reportWriteFailure(this, tr("Delete Staff"), QStringLiteral("delete ") + what, reason);
        return false;
    }
    RegistryLog::changeSaved(QStringLiteral("deleted ") + what);
    return true;
}

// Removes the person and the readings and totals of the person's device, all
// or nothing. The Device row stays bound to the ID card.
bool Infomation::deleteWithHistory(const StaffRecord &person)
{
    database->openConnection(connName);
    DeviceRecord device;
    bool hasDevice = false;
    bool ok = database->beginTransaction(db);
    QString reason = ok ? QString() : RegistrySupport::transactionFailureReason(database, db);
    if (ok) {
        hasDevice = database->getDeviceByIdCard(device, person.ID_card, db);
        if (hasDevice) {
            for (int table : {RealdataTable, MonthdataTable, YeardataTable, SeqYeardataTable})
                ok = ok && database->deleteDoseData(table, device.slaveId, db);
        }
        ok = ok && database->deleteById(database->staffTable, person.id, db);
        if (!ok) {
            reason = RegistrySupport::failureReason(database, db);
        } else if (!database->commitTransaction(db)) {
            ok = false;
            reason = RegistrySupport::transactionFailureReason(database, db);
        }
        if (!ok)
            database->rollbackTransaction(db);
    }
    database->closeConnection(connName);

    const QString what = RegistryLog::describe(person)
        + (hasDevice ? QStringLiteral(" with the readings and totals of device %1").arg(device.slaveId)
                     : QStringLiteral(" (no device, so no readings)"));
    if (!ok) {
        RegistrySupport::reportWriteFailure(this, tr("Delete Staff"), QStringLiteral("delete ") + what, reason);
        return false;
    }
    RegistryLog::changeSaved(QStringLiteral("deleted ") + what);
    return true;
}

void Infomation::askForSelection(const QString &text)
{
    QMessageBox::information(this, tr("Done"), text, QMessageBox::Ok);
}
