#include "adddevice.h"
#include "ui_adddevice.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "wearregister.h"

#include <QDateTimeEdit>
#include <QLineEdit>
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
    connect(form->device, &QLineEdit::textChanged, this, &AddDevice::suggestStart);
    RegistrySupport::setUpHourEdit(form->wornSince);

    connName = QStringLiteral("AddDevice.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
    wearRegister.reset(new WearRegister(database, connName, db));
}

AddDevice::~AddDevice() = default;

void AddDevice::runDialog()
{
    form->Name->clear();
    // Each ID card with its person's name; the card is what is stored.
    for (const RegistrySupport::PersonCard &card : RegistrySupport::personCards(database, connName, db)) {
        form->Name->addItem(RegistrySupport::cardCaption(card.idCard, card.name), card.idCard);
    }
    // Nobody chosen and no number: a device is bound to the person the
    // officer picks, never to the first of the list or the last one added.
    form->Name->setCurrentIndex(-1);
    form->device->clear();
    suggestStart();
    form->Name->setFocus();
    exec();
}

void AddDevice::suggestStart()
{
    const int slaveId = RegistrySupport::parseSlaveId(form->device->text());
    qint64 start = 0;
    if (slaveId >= 0 && !wearRegister->suggestedStart(slaveId, RegistrySupport::currentHourKey(), &start))
        start = RegistrySupport::currentHourKey(); // the periods cannot be read; saving will say so
    RegistrySupport::showKey(form->wornSince, start);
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
    database->closeConnection(connName);
    if (personHasDevice) {
        QMessageBox::critical(nullptr, tr("Add Device"),
                              tr("The device has been added, please enter the modification interface!"),
                              QMessageBox::Ok);
        reject();
        return;
    }
    if (slaveId < 0) {
        // Stays open for another number.
        QMessageBox::critical(nullptr, tr("Add Device"), RegistrySupport::takenNumberMessage(database, db, slaveId, {}),
                              QMessageBox::Ok);
        return;
    }

    // A number taken, or a start before the end of the number's previous
    // period, is said in a box and the dialog stays open with what was chosen.
    switch (wearRegister->add(record, RegistrySupport::shownKey(form->wornSince))) {
    case WearRegister::Saved:
        RegistryLog::changeSaved(wearRegister->summary());
        accept();
        break;
    case WearRegister::Refused:
        QMessageBox::critical(nullptr, tr("Add Device"), wearRegister->lastError(), QMessageBox::Ok);
        break;
    case WearRegister::Failed:
        RegistrySupport::reportWriteFailure(this, tr("Add Device"),
                                            QStringLiteral("add ") + RegistryLog::describe(record),
                                            wearRegister->lastError());
        break;
    }
}

void AddDevice::Quit()
{
    close();
}
