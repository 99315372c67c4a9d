/*
 * A dialog that changes a device's number or the start of its wear period. It keeps one
 * WearRegister for its lifetime on the RegistryForm's connection. runDialog reads the device and
 * its wearer, works out the start to show, and fills the fields with their signals blocked. While
 * the user types, numberEdited and untilEdited keep "Worn since" no earlier than "Worn until" for
 * a new number. modDevice calls moveStart when the number is kept and renumber otherwise.
 * currentStart remembers the start as first shown, so input left unchanged is recognised.
 */
#include "moddevice.h"
#include "ui_moddevice.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "storage/database.h"
#include "storage/wearperiods.h"
#include "wearregister.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

ModDevice::ModDevice(QWidget *parent, DataBase *database)
    : QDialog(parent)
    , form(new Ui::ModDevice)
    , database(database)
    , registry(this, database, QStringLiteral("Modstaff.db"), tr("Modify DeviceId"), RegistryForm::OnItsOwn)
    , wearRegister(new WearRegister(database, registry.connectionName(), registry.connection()))
{
    form->setupUi(this);
    connect(form->btnMod, &QPushButton::clicked, this, &ModDevice::modDevice);
    connect(form->btnQuit, &QPushButton::clicked, this, &ModDevice::Quit);
    connect(form->device, &QLineEdit::textChanged, this, &ModDevice::numberEdited);
    connect(form->wornUntil, &QDateTimeEdit::dateTimeChanged, this, &ModDevice::untilEdited);
    RegistrySupport::setUpHourEdit(form->wornUntil);
    RegistrySupport::setUpHourEdit(form->wornSince);
}

ModDevice::~ModDevice() = default;

bool ModDevice::runDialog(int id)
{
    // Cleared so that only this device's card appears in the person box.
    form->Name->clear();
    DeviceRecord found;
    StaffRecord wearer;
    const bool exists = registry.read([&](QSqlDatabase db) {
        if (!database->getDeviceById(found, id, db))
            return false;
        // The result is not checked, so a device whose card matches no person still opens.
        database->getStaffByIdCard(wearer, found.ID_card, db);
        return true;
    });
    if (!exists)
        return false;
    current = found;

    // A device without a period (a register edited by other means) is offered
    // the start a new period would get; moving it opens its period there.
    WearPeriod period;
    bool worn = false;
    qint64 start = 0;
    // The start shown is the open period's fromTime when the device is worn, otherwise the
    // suggested start for its number, and otherwise the current hour.
    if (wearRegister->openPeriodOf(current, &period, &worn) && worn)
        start = period.fromTime;
    else if (!wearRegister->suggestedStart(current.slaveId, RegistrySupport::currentHourKey(), &start))
        start = RegistrySupport::currentHourKey();

    {
        // Without the blockers, setting the number and "Worn until" would run numberEdited and
        // untilEdited against the previous run's currentStart.
        const QSignalBlocker numberQuiet(form->device);
        const QSignalBlocker untilQuiet(form->wornUntil);
        form->Name->addItem(RegistrySupport::cardCaption(current.ID_card, wearer.name), current.ID_card);
        form->device->setText(QString::number(current.slaveId));
        RegistrySupport::showKey(form->wornUntil, RegistrySupport::currentHourKey());
        form->wornUntil->setEnabled(false);
        RegistrySupport::showKey(form->wornSince, start);
        // Read back from the edit so it equals exactly what modDevice reads if the field is left
        // untouched.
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
    // "Worn until" can only be edited while the typed number differs from the stored one.
    form->wornUntil->setEnabled(renumbered);
    if (!renumbered) {
        RegistrySupport::showKey(form->wornSince, currentStart);
        return;
    }
    // A text that is not a device number leaves "Worn since" as it is.
    if (slaveId < 0)
        return;
    const qint64 until = RegistrySupport::shownKey(form->wornUntil);
    qint64 start = until;
    // start is preset to until and reset on failure, so a failed suggestion shows until.
    if (!wearRegister->suggestedStart(slaveId, RegistrySupport::currentHourKey(), &start))
        start = until;
    // With until at 100 and a suggested start of 90, "Worn since" shows 100; a suggestion of 120
    // shows 120.
    RegistrySupport::showKey(form->wornSince, std::max(start, until));
}

void ModDevice::untilEdited()
{
    // The new number is worn from the old one's return on, at the earliest.
    const qint64 until = RegistrySupport::shownKey(form->wornUntil);
    // Applies only to a new number; with the number kept, "Worn until" is disabled anyway.
    if (typedNumber() != current.slaveId && RegistrySupport::shownKey(form->wornSince) < until)
        RegistrySupport::showKey(form->wornSince, until);
}

void ModDevice::modDevice()
{
    const int slaveId = typedNumber();
    const qint64 since = RegistrySupport::shownKey(form->wornSince);
    // typedNumber gives -1 for any text outside the device-number range, and the message is asked
    // for with that -1.
    if (slaveId < 0) {
        // Stays open for another number.
        registry.refuse(RegistrySupport::takenNumberMessage(database, registry.connection(), slaveId, {}));
        return;
    }
    if (slaveId == current.slaveId && since == currentStart) {
        close(); // its own number and start: nothing to change
        return;
    }

    // With the number kept only the start moves; a new number ends the old period at "Worn until"
    // and starts the new one at "Worn since".
    const WearRegister::Outcome outcome = slaveId == current.slaveId
        ? wearRegister->moveStart(current, since)
        : wearRegister->renumber(current, slaveId, RegistrySupport::shownKey(form->wornUntil), since);
    // Refused, it stays open for another number or time.
    if (registry.ended(outcome, QStringLiteral("modify ") + RegistryLog::describe(current), wearRegister->lastError(),
                       wearRegister->summary()))
        close();
}

void ModDevice::Quit()
{
    close();
}
