#include "moddevice.h"
#include "ui_moddevice.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QMessageBox>
#include <QPushButton>

ModDevice::ModDevice(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModDevice)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModDevice::modDevice);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModDevice::Quit);

    connName = QStringLiteral("Modstaff.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
}

ModDevice::~ModDevice() = default;

bool ModDevice::runDialog(int id)
{
    form->Name->clear();
    DeviceRecord found;
    StaffRecord wearer;
    database->openConnection(connName);
    const bool exists = database->getDeviceById(found, id, db);
    if (exists)
        database->getStaffByIdCard(wearer, found.ID_card, db);
    database->closeConnection(connName);
    if (!exists)
        return false;
    current = found;

    form->Name->addItem(RegistrySupport::cardCaption(current.ID_card, wearer.name), current.ID_card);
    form->device->setText(QString::number(current.slaveId));
    exec();
    return true;
}

void ModDevice::modDevice()
{
    const int slaveId = RegistrySupport::parseSlaveId(form->device->text());
    DeviceRecord record;
    record.id = current.id;
    record.slaveId = slaveId;
    record.ID_card = current.ID_card;
    record.dataTime = current.dataTime;
    if (slaveId == current.slaveId) {
        close(); // its own number: nothing to change
        return;
    }

    database->openConnection(connName);
    DeviceRecord holder;
    const bool taken = slaveId < 0 || database->getDeviceBySlaveId(holder, slaveId, db);
    const QString takenText = taken ? RegistrySupport::takenNumberMessage(database, db, slaveId, holder) : QString();
    const bool saved = !taken && database->updateDevice(record, db);
    const QString reason = !taken && !saved ? RegistrySupport::failureReason(database, db) : QString();
    database->closeConnection(connName);

    if (taken) {
        // Stays open for another number.
        QMessageBox::critical(nullptr, tr("Modify DeviceId"), takenText, QMessageBox::Ok);
        return;
    }
    if (!saved) {
        RegistrySupport::reportWriteFailure(this, tr("Modify DeviceId"),
                                            QStringLiteral("modify ") + RegistryLog::describe(current), reason);
        return;
    }
    RegistryLog::changeSaved(QStringLiteral("modified %1: %2")
                                 .arg(RegistryLog::describe(current), RegistryLog::changes(current, record)));
    close();
}

void ModDevice::Quit()
{
    close();
}
