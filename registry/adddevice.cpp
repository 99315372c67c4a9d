#include "adddevice.h"
#include "ui_adddevice.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "wearregister.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>

namespace {

const char *const kNewDeviceTime = "00000000000000";

} // namespace

AddDevice::AddDevice(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::AddDevice)
    , database(database)
    , registry(this, database, QStringLiteral("AddDevice.db"), tr("Add Device"), RegistryForm::OnItsOwn)
    , wearRegister(new WearRegister(database, registry.connectionName(), registry.connection()))
{
    form->setupUi(this);
    connect(form->btnAdd, &QPushButton::clicked, this, &AddDevice::addDevice);
    connect(form->btnQuit, &QPushButton::clicked, this, &AddDevice::Quit);
    connect(form->device, &QLineEdit::textChanged, this, &AddDevice::suggestStart);
    RegistrySupport::setUpHourEdit(form->wornSince);
}

AddDevice::~AddDevice() = default;

void AddDevice::runDialog()
{
    form->Name->clear();
    // Each ID card with its person's name; the card is what is stored.
    const QList<RegistrySupport::PersonCard> cards =
        RegistrySupport::personCards(database, registry.connectionName(), registry.connection());
    for (const RegistrySupport::PersonCard &card : cards) {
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
        registry.refuse(tr("Please select a person!"));
        return;
    }

    DeviceRecord existing;
    if (registry.read([&](QSqlDatabase db) { return database->getDeviceByIdCard(existing, record.ID_card, db); })) {
        registry.refuse(tr("The device has been added, please enter the modification interface!"));
        reject();
        return;
    }
    if (slaveId < 0) {
        // Stays open for another number.
        registry.refuse(RegistrySupport::takenNumberMessage(database, registry.connection(), slaveId, {}));
        return;
    }

    // A number taken, or a start before the end of the number's previous
    // period, is said in a box and the dialog stays open with what was chosen.
    const WearRegister::Outcome outcome = wearRegister->add(record, RegistrySupport::shownKey(form->wornSince));
    if (registry.ended(outcome, QStringLiteral("add ") + RegistryLog::describe(record), wearRegister->lastError(),
                       wearRegister->summary()))
        accept();
}

void AddDevice::Quit()
{
    close();
}
