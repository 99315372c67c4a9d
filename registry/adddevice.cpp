#include "adddevice.h"
#include "ui_adddevice.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>

namespace {

const char *const kNewDeviceTime = "00000000000000";

} // namespace

AddDevice::AddDevice(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AddDevice)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnAdd, &QPushButton::clicked, this, &AddDevice::addDevice);
    connect(form->btnQuit, &QPushButton::clicked, this, &AddDevice::Quit);

    connName = QStringLiteral("AddDevice.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
}

AddDevice::~AddDevice() = default;

void AddDevice::runDialog()
{
    form->Name->clear();
    // Each ID card with its person's name; the card is what is stored.
    for (const RegistrySupport::PersonCard &card : RegistrySupport::personCards(database, connName, db)) {
        qDebug() << " Id_card : " << card.idCard;
        form->Name->addItem(RegistrySupport::cardCaption(card.idCard, card.name), card.idCard);
    }
    exec();
}

void AddDevice::addDevice()
{
    const int slaveId = RegistrySupport::parseSlaveId(form->device->text());
    DeviceRecord record;
    record.slaveId = slaveId;
    record.ID_card = form->Name->currentData().toString();
    record.dataTime = QString::fromLatin1(kNewDeviceTime);

    if (record.ID_card.isEmpty()) {
        // Nobody to bind it to: a device on an empty card would block its
        // number and lend its dose to any record with an empty card.
        QMessageBox::critical(nullptr, tr("Add Device"), tr("Please select a person!"), QMessageBox::Ok);
        return;
    }

    database->openConnection(connName);
    DeviceRecord existing;
    const bool personHasDevice = database->getDeviceByIdCard(existing, record.ID_card, db);
    const bool slaveIdTaken = !personHasDevice
        && (slaveId < 0 || database->getDeviceBySlaveId(existing, slaveId, db));
    const QString taken =
        slaveIdTaken ? RegistrySupport::takenNumberMessage(database, db, slaveId, existing) : QString();
    const bool refused = personHasDevice || slaveIdTaken;
    const bool saved = !refused && database->insertDevice(record, db);
    const QString reason = !refused && !saved ? RegistrySupport::failureReason(database, db) : QString();
    database->closeConnection(connName);

    if (personHasDevice) {
        QMessageBox::critical(nullptr, tr("Add Device"),
                              tr("The device has been added, please enter the modification interface!"),
                              QMessageBox::Ok);
        reject();
    } else if (slaveIdTaken) {
        // Stays open for another number.
        QMessageBox::critical(nullptr, tr("Add Device"), taken, QMessageBox::Ok);
    } else if (!saved) {
        // Stays open with what was chosen.
        RegistrySupport::reportWriteFailure(this, tr("Add Device"),
                                            QStringLiteral("add ") + RegistryLog::describe(record), reason);
    } else {
        RegistryLog::changeSaved(QStringLiteral("added ") + RegistryLog::describe(record));
        accept();
    }
}

void AddDevice::Quit()
{
    close();
}
