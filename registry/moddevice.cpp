#include "moddevice.h"
#include "ui_moddevice.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "storage/wearperiods.h"
#include "wearregister.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

ModDevice::ModDevice(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModDevice)
    , database(database)
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModDevice::modDevice);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModDevice::Quit);
    connect(form->device, &QLineEdit::textChanged, this, &ModDevice::numberEdited);
    connect(form->wornUntil, &QDateTimeEdit::dateTimeChanged, this, &ModDevice::untilEdited);
    RegistrySupport::setUpHourEdit(form->wornUntil);
    RegistrySupport::setUpHourEdit(form->wornSince);

    connName = QStringLiteral("Modstaff.db");
    database->addConnection(connName);
    db = database->getConnection(connName);
    wearRegister.reset(new WearRegister(database, connName, db));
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

    // A device without a period (a register edited by other means) is offered
    // the start a new period would get; moving it opens its period there.
    WearPeriod period;
    bool worn = false;
    qint64 start = 0;
    if (wearRegister->openPeriodOf(current, &period, &worn) && worn)
        start = period.fromTime;
    else if (!wearRegister->suggestedStart(current.slaveId, RegistrySupport::currentHourKey(), &start))
        start = RegistrySupport::currentHourKey();

    {
        const QSignalBlocker numberQuiet(form->device);
        const QSignalBlocker untilQuiet(form->wornUntil);
        form->Name->addItem(RegistrySupport::cardCaption(current.ID_card, wearer.name), current.ID_card);
        form->device->setText(QString::number(current.slaveId));
        RegistrySupport::showKey(form->wornUntil, RegistrySupport::currentHourKey());
        form->wornUntil->setEnabled(false);
        RegistrySupport::showKey(form->wornSince, start);
        currentStart = RegistrySupport::shownKey(form->wornSince);
    }
    exec();
    return true;
}

int ModDevice::typedNumber() const
{
    return RegistrySupport::parseSlaveId(form->device->text());
}

void ModDevice::numberEdited()
{
    const int slaveId = typedNumber();
    const bool renumbered = slaveId != current.slaveId;
    form->wornUntil->setEnabled(renumbered);
    if (!renumbered) {
        RegistrySupport::showKey(form->wornSince, currentStart);
        return;
    }
    if (slaveId < 0)
        return;
    const qint64 until = RegistrySupport::shownKey(form->wornUntil);
    qint64 start = until;
    if (!wearRegister->suggestedStart(slaveId, RegistrySupport::currentHourKey(), &start))
        start = until;
    RegistrySupport::showKey(form->wornSince, std::max(start, until));
}

void ModDevice::untilEdited()
{
    // The new number is worn from the old one's return on, at the earliest.
    const qint64 until = RegistrySupport::shownKey(form->wornUntil);
    if (typedNumber() != current.slaveId && RegistrySupport::shownKey(form->wornSince) < until)
        RegistrySupport::showKey(form->wornSince, until);
}

void ModDevice::modDevice()
{
    const int slaveId = typedNumber();
    const qint64 since = RegistrySupport::shownKey(form->wornSince);
    if (slaveId < 0) {
        // Stays open for another number.
        QMessageBox::critical(nullptr, tr("Modify DeviceId"),
                              RegistrySupport::takenNumberMessage(database, db, slaveId, {}), QMessageBox::Ok);
        return;
    }
    if (slaveId == current.slaveId && since == currentStart) {
        close(); // its own number and start: nothing to change
        return;
    }

    const WearRegister::Outcome outcome = slaveId == current.slaveId
        ? wearRegister->moveStart(current, since)
        : wearRegister->renumber(current, slaveId, RegistrySupport::shownKey(form->wornUntil), since);
    switch (outcome) {
    case WearRegister::Saved:
        RegistryLog::changeSaved(wearRegister->summary());
        close();
        break;
    case WearRegister::Refused:
        // Stays open for another number or time.
        QMessageBox::critical(nullptr, tr("Modify DeviceId"), wearRegister->lastError(), QMessageBox::Ok);
        break;
    case WearRegister::Failed:
        RegistrySupport::reportWriteFailure(this, tr("Modify DeviceId"),
                                            QStringLiteral("modify ") + RegistryLog::describe(current),
                                            wearRegister->lastError());
        break;
    }
}

void ModDevice::Quit()
{
    close();
}
