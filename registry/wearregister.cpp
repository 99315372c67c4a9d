/*
 * Makes each registry change that touches people, devices, wear periods, card history, dose alerts
 * or the audit trail as one transaction on the register's connection. Each public change hands
 * write a body; write resets the per-change state, opens the connection, begins and locks a
 * transaction, runs the body, then commits or rolls back. Helpers stop a body by setting outcome
 * and error and returning false, so a body can end with "return storeFailed();" and the like. done
 * gathers one text per thing changed and is kept only for a saved change, while sideEffects
 * gathers audit values for devices deleted and periods ended along the way. suggestedStart,
 * openPeriodOf and formerHolder are plain reads outside any transaction.
 */
#include "wearregister.h"

#include "registrylog.h"
#include "registrysupport.h"
#include "core/logger.h"
#include "storage/audittrail.h"
#include "storage/database.h"
#include "storage/dosealerts.h"
#include "storage/transaction.h"
#include "storage/wearperiods.h"

#include <QCoreApplication>
#include <QList>
#include <QSqlError>

#include <algorithm>

namespace {

// "1 reading", "3 readings".
QString counted(int count, const char *thing)
{
    // For example, counted(1, "reading") gives "1 reading" and counted(3, "wear period") gives "3
    // wear periods"; only an "s" is ever added.
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(thing), count == 1 ? QString() : QStringLiteral("s"));
}

AuditTrail::Values deviceValues(int slaveId, const QString &idCard)
{
    // A device's audit values: the number, then the card.
    return {{QStringLiteral("number"), QString::number(slaveId)}, {QStringLiteral("ID card"), idCard}};
}

} // namespace

WearRegister::WearRegister(DataBase *database, const QString &connName, QSqlDatabase db)
    : database(database)
    , connName(connName)
    , db(db)
{
}

// For a failed store call. The reason is read while the connection is still open, because write
// closes it only after the body has run.
bool WearRegister::storeFailed()
{
    outcome = Failed;
    error = RegistrySupport::failureReason(database, db);
    return false;
}

bool WearRegister::periodsStopped(const WearPeriods &periods)
{
    // A refusal from the wear periods stays a refusal, so the operator sees it as such rather than
    // as a failure; any other problem is a failure.
    outcome = periods.lastProblem() == WearPeriods::Refused ? Refused : Failed;
    error = periods.lastError();
    return false;
}

bool WearRegister::transactionFailed(const QString &what, const Transaction &transaction)
{
    outcome = Failed;
    // A closed connection has no transaction error worth showing, so the reason then says the
    // database is not open. The resulting text, e.g. "Could not save a change: ...", is both
    // stored and logged.
    const QString reason = db.isOpen() ? transaction.lastError().text() : QStringLiteral("the database is not open");
    error = QStringLiteral("Could not %1: %2").arg(what, reason);
    LOG_WARN() << "Wear periods: " << error;
    return false;
}

bool WearRegister::historyFailed(const CardHistory &history)
{
    outcome = Failed;
    error = history.lastError();
    return false;
}

bool WearRegister::refused(const QString &reason)
{
    outcome = Refused;
    error = reason;
    return false;
}

// An audit line that cannot be written fails the whole change, and write then rolls it back.
bool WearRegister::audit(const QString &action, const QString &subject, const QString &detail)
{
    QSqlError failure;
    if (AuditTrail::record(db, action, subject, detail, &failure))
        return true;
    outcome = Failed;
    error = QStringLiteral("the audit trail could not be written: ") + failure.text();
    return false;
}

template <typename Body>
WearRegister::Outcome WearRegister::write(Body body)
{
    // Every field is reset first, so no outcome, error, done line or deleted count from an earlier
    // change carries over.
    outcome = Saved;
    error.clear();
    done.clear();
    sideEffects.clear();
    deleted = 0;
    database->openConnection(connName);
    {
        WearPeriods periods(db);
        // Begun, and the registers lock waited for, without the table lock:
        // a store in progress on another connection needs it to finish.
        Transaction transaction(db);
        if (!transaction.isActive() || !transaction.lockRegisters()) {
            transactionFailed(QStringLiteral("begin a change"), transaction);
        } else if (!body(periods)) {
            // A body that stops without naming an outcome counts as a store failure.
            if (outcome == Saved)
                storeFailed();
        } else if (!transaction.commit()) {
            // A commit that fails is also a failure and is rolled back below.
            transactionFailed(QStringLiteral("save a change"), transaction);
        }
        if (outcome != Saved) {
            // Rolled back for every outcome but Saved, a refusal included; a rollback that fails
            // is only logged.
            if (!transaction.rollback())
                LOG_WARN() << "Wear periods: could not roll a change back: " << transaction.lastError().text();
            // Nothing is reported as done or deleted for a change that was not saved.
            done.clear();
            deleted = 0;
        }
    }
    database->closeConnection(connName);
    return outcome;
}

bool WearRegister::suggestedStart(int slaveId, qint64 now, qint64 *start)
{
    // Opens its own connection for a plain read, with no transaction.
    database->openConnection(connName);
    WearPeriods periods(db);
    QList<WearPeriod> list;
    const bool ok = periods.periodsOfNumber(slaveId, &list);
    error = ok ? QString() : periods.lastError();
    database->closeConnection(connName);
    if (!ok)
        return false;
    // A number never worn starts at key 0, the beginning of the record.
    if (list.isEmpty()) {
        *start = 0;
        return true;
    }
    qint64 end = 0;
    for (const WearPeriod &period : qAsConst(list))
        end = std::max(end, period.isOpen() ? period.fromTime : period.toTime);
    *start = std::max(now, end);
    return true;
}

bool WearRegister::findOpenPeriod(WearPeriods &periods, const DeviceRecord &device, WearPeriod *period, bool *found)
{
    QList<WearPeriod> list;
    if (!periods.periodsOfNumber(device.slaveId, &list))
        return periodsStopped(periods);
    *found = false;
    for (const WearPeriod &candidate : qAsConst(list)) {
        // Only an open period on the device's own card counts; if several match, the last one
        // listed wins.
        if (candidate.isOpen() && candidate.ID_card == device.ID_card) {
            *period = candidate;
            *found = true;
        }
    }
    return true;
}

bool WearRegister::openPeriodOf(const DeviceRecord &device, WearPeriod *period, bool *found)
{
    database->openConnection(connName);
    WearPeriods periods(db);
    // Cleared first, because findOpenPeriod writes error only when it fails.
    error.clear();
    const bool ok = findOpenPeriod(periods, device, period, found);
    database->closeConnection(connName);
    return ok;
}

bool WearRegister::endPeriod(WearPeriods &periods, WearPeriod period, qint64 toTime)
{
    if (!periods.closePeriod(period.id, toTime))
        return periodsStopped(periods);
    // The copy gets its end so that the log line reads "from ... until ...".
    period.toTime = toTime;
    done << QStringLiteral("ended ") + RegistryLog::describe(period);
    return true;
}

// Frees slaveId for a device from time from. Another device holding the number whose card belongs
// to a person refuses the change, and devices whose cards no person has are deleted. Then every
// open period on the number ends at from. exceptDeviceId is the device being renumbered; add
// passes 0.
bool WearRegister::takeNumber(WearPeriods &periods, int slaveId, qint64 from, int exceptDeviceId)
{
    QList<DeviceRecord> devices;
    if (!database->getDevicesBySlaveId(devices, slaveId, db))
        return storeFailed();
    QList<DeviceRecord> leftBehind;
    for (const DeviceRecord &device : qAsConst(devices)) {
        if (device.id == exceptDeviceId)
            continue;
        StaffRecord wearer;
        if (!database->getStaffByIdCard(wearer, device.ID_card, db))
            return storeFailed();
        // The first device worn by a person refuses the change at once, before any device is
        // deleted.
        if (wearer.id != 0)
            return refused(RegistrySupport::takenNumberMessage(database, db, slaveId, device));
        leftBehind << device;
    }
    for (const DeviceRecord &device : qAsConst(leftBehind)) {
        if (!database->deleteById(database->deviceTable, device.id, db))
            return storeFailed();
        done << QStringLiteral("deleted %1, whose ID card no person in the staff register has")
                    .arg(RegistryLog::describe(device));
        // Through sideEffects, each deleted device also goes into the audit detail of the change.
        sideEffects << qMakePair(QStringLiteral("deleted device"),
                                 QStringLiteral("dosimeter %1 of ID card %2, which nobody in the staff register has")
                                     .arg(device.slaveId)
                                     .arg(device.ID_card));
    }
    QList<WearPeriod> list;
    if (!periods.periodsOfNumber(slaveId, &list))
        return periodsStopped(periods);
    for (WearPeriod period : qAsConst(list)) {
        if (period.isOpen() && !endPeriod(periods, period, from))
            return false;
        // period is a copy and stays open after endPeriod, so this records each period just ended,
        // with its end set to from.
        if (period.isOpen()) {
            period.toTime = from;
            sideEffects << qMakePair(QStringLiteral("ended"), AuditTrail::periodText(period));
        }
    }
    return true;
}

bool WearRegister::formerHolder(const QString &idCard, FormerHolder *holder)
{
    // Opens its own connection for the look-up, outside any transaction.
    database->openConnection(connName);
    CardHistory history(db);
    const bool ok = history.formerHolder(idCard, holder);
    error = ok ? QString() : history.lastError();
    database->closeConnection(connName);
    return ok;
}

// Runs inside write's transaction. A card with no kept history passes untouched, and a kept one is
// refused unless returning is set. When returning, the former person's record is dropped so the
// history continues under person, with a done line and a "person returned" audit line.
bool WearRegister::takeOverHistory(const StaffRecord &person, bool returning, FormerHolder *holder)
{
    CardHistory history(db);
    if (!history.formerHolder(person.ID_card, holder))
        return historyFailed(history);
    if (!holder->found)
        return true;
    // The refusal text names the former holder, the same text askSamePerson shows.
    if (!returning)
        return refused(RegistrySupport::formerHolderText(person.ID_card, *holder));
    if (!history.forgetFormerPerson(person.ID_card))
        return historyFailed(history);
    QStringList held;
    // For example, 2 wear periods and 1 dose alert give "2 wear periods, 1 dose alert"; kinds with
    // none are left out.
    if (holder->wearPeriods > 0)
        held << counted(holder->wearPeriods, "wear period");
    if (holder->pregnancies > 0)
        held << counted(holder->pregnancies, "pregnancy declaration");
    if (holder->alerts > 0)
        held << counted(holder->alerts, "dose alert");
    done << QStringLiteral("the dose history of ID card \"%1\" (%2) continues under %3, the same person returning")
                .arg(person.ID_card, held.join(QStringLiteral(", ")), RegistryLog::describe(person));
    AuditTrail::Values before = {{QStringLiteral("name"), holder->name}};
    // A former holder whose deletion is not in the audit trail has no valid date.
    before << qMakePair(QStringLiteral("deleted"), holder->deletedOn.isValid()
                                                       ? holder->deletedOn.toString(QStringLiteral("yyyy-MM-dd"))
                                                       : QStringLiteral("not in the audit trail"));
    const AuditTrail::Values after = {{QStringLiteral("name"), person.name},
                                      {QStringLiteral("history continued"), held.join(QStringLiteral(", "))}};
    return audit(QStringLiteral("person returned"), AuditTrail::personSubject(person.ID_card),
                 AuditTrail::detail(before, after));
}

WearRegister::Outcome WearRegister::addPerson(const StaffRecord &person, bool returning)
{
    return write([&](WearPeriods &) {
        StaffRecord holder;
        // A look-up that cannot run saves nothing: the card might be taken.
        if (!database->getStaffByIdCard(holder, person.ID_card, db))
            return storeFailed();
        // A card already held by a person in the register is refused before any kept history is
        // looked at.
        if (holder.id != 0)
            return refused(QCoreApplication::translate("WearRegister", "The ID number has been added!"));
        FormerHolder former;
        if (!takeOverHistory(person, returning, &former))
            return false;
        if (!database->insertStaff(person, db))
            return storeFailed();
        // Prepended because takeOverHistory may already have added its line, so the "added" line
        // comes first.
        done.prepend(QStringLiteral("added ") + RegistryLog::describe(person));
        return audit(QStringLiteral("staff added"), AuditTrail::personSubject(person.ID_card),
                     AuditTrail::detail({}, AuditTrail::staffValues(person)));
    });
}

WearRegister::Outcome WearRegister::add(const DeviceRecord &device, qint64 from)
{
    return write([&](WearPeriods &periods) {
        // Written first so that the lines added by takeNumber follow it.
        done << QStringLiteral("added ") + RegistryLog::describe(device);
        if (!takeNumber(periods, device.slaveId, from, 0))
            return false;
        if (!database->insertDevice(device, db))
            return storeFailed();
        WearPeriod period;
        // This copy only serves the log line; openPeriod itself takes the number, card and start.
        period.slaveId = device.slaveId;
        period.ID_card = device.ID_card;
        period.fromTime = from;
        if (!periods.openPeriod(device.slaveId, device.ID_card, from))
            return periodsStopped(periods);
        done << QStringLiteral("opened ") + RegistryLog::describe(period);
        AuditTrail::Values after = deviceValues(device.slaveId, device.ID_card);
        // sideEffects, filled by takeNumber, carries the devices deleted and the periods ended to
        // free the number.
        after << qMakePair(QStringLiteral("worn since"), WearPeriods::describeKey(from)) << sideEffects;
        return audit(QStringLiteral("device added"), AuditTrail::dosimeterSubject(device.slaveId),
                     AuditTrail::detail({}, after));
    });
}

// The steps run in this order: end the device's open period at until, free slaveId from since,
// store the new number, and open a period on it at since.
WearRegister::Outcome WearRegister::renumber(const DeviceRecord &device, int slaveId, qint64 until, qint64 since)
{
    DeviceRecord renumbered = device;
    renumbered.slaveId = slaveId;
    return write([&](WearPeriods &periods) {
        done << QStringLiteral("modified %1: %2")
                    .arg(RegistryLog::describe(device), RegistryLog::changes(device, renumbered));
        WearPeriod current;
        bool worn = false;
        if (!findOpenPeriod(periods, device, &current, &worn))
            return false;
        if (worn && !endPeriod(periods, current, until))
            return false;
        // The device itself is excepted, so its own row does not block its new number.
        if (!takeNumber(periods, slaveId, since, device.id))
            return false;
        if (!database->updateDevice(renumbered, db))
            return storeFailed();
        WearPeriod period;
        period.slaveId = slaveId;
        period.ID_card = device.ID_card;
        period.fromTime = since;
        if (!periods.openPeriod(slaveId, device.ID_card, since))
            return periodsStopped(periods);
        done << QStringLiteral("opened ") + RegistryLog::describe(period);
        AuditTrail::Values before = deviceValues(device.slaveId, device.ID_card);
        before << qMakePair(QStringLiteral("wear period"),
                            worn ? AuditTrail::periodText(current) : QStringLiteral("none"));
        AuditTrail::Values after = deviceValues(slaveId, device.ID_card);
        if (worn) {
            current.toTime = until;
            after << qMakePair(QStringLiteral("ended"), AuditTrail::periodText(current));
        }
        after << qMakePair(QStringLiteral("wear period"), AuditTrail::periodText(period)) << sideEffects;
        // The audit subject is the old number.
        return audit(QStringLiteral("device modified"), AuditTrail::dosimeterSubject(device.slaveId),
                     AuditTrail::detail(before, after));
    });
}

WearRegister::Outcome WearRegister::moveStart(const DeviceRecord &device, qint64 since)
{
    return write([&](WearPeriods &periods) {
        WearPeriod current;
        bool worn = false;
        if (!findOpenPeriod(periods, device, &current, &worn))
            return false;
        // Starts from current for its id, then sets number, card and start from the device,
        // because current stays empty when the device is not worn.
        WearPeriod moved = current;
        moved.slaveId = device.slaveId;
        moved.ID_card = device.ID_card;
        moved.fromTime = since;
        // If the device is worn, the open period's start moves to since; if not, a new period
        // opens at since.
        if (worn ? !periods.moveStart(current.id, since) : !periods.openPeriod(device.slaveId, device.ID_card, since))
            return periodsStopped(periods);
        done << (worn ? QStringLiteral("modified %1: moved the start of %2 to %3")
                            .arg(RegistryLog::describe(device), RegistryLog::describe(current),
                                 WearPeriods::describeKey(since))
                      : QStringLiteral("modified %1: opened %2")
                            .arg(RegistryLog::describe(device), RegistryLog::describe(moved)));
        const AuditTrail::Values after = {{QStringLiteral("wear period"), AuditTrail::periodText(moved)}};
        // A new period is audited as opened; a moved one is audited with its old text as the value
        // before.
        if (!worn)
            return audit(QStringLiteral("wear period opened"), AuditTrail::dosimeterSubject(device.slaveId),
                         AuditTrail::detail({}, after));
        return audit(QStringLiteral("wear period moved"), AuditTrail::dosimeterSubject(device.slaveId),
                     AuditTrail::detail({{QStringLiteral("wear period"), AuditTrail::periodText(current)}}, after));
    });
}

WearRegister::Outcome WearRegister::remove(const DeviceRecord &device, qint64 now)
{
    return write([&](WearPeriods &periods) {
        done << QStringLiteral("deleted ") + RegistryLog::describe(device);
        WearPeriod current;
        bool worn = false;
        if (!findOpenPeriod(periods, device, &current, &worn))
            return false;
        // The device row is deleted before its open period is ended, both within the same
        // transaction.
        if (!database->deleteById(database->deviceTable, device.id, db))
            return storeFailed();
        AuditTrail::Values before = deviceValues(device.slaveId, device.ID_card);
        before << qMakePair(QStringLiteral("wear period"),
                            worn ? AuditTrail::periodText(current) : QStringLiteral("none"));
        AuditTrail::Values after;
        if (worn) {
            // A period never ends before its start: one starting after now, e.g. from 9 with now
            // 7, ends at 9.
            const qint64 end = std::max(now, current.fromTime);
            if (!endPeriod(periods, current, end))
                return false;
            current.toTime = end;
            after << qMakePair(QStringLiteral("ended"), AuditTrail::periodText(current));
        }
        return audit(QStringLiteral("device deleted"), AuditTrail::dosimeterSubject(device.slaveId),
                     AuditTrail::detail(before, after));
    });
}

// The person's devices are read before the person's row is deleted, then each one is deleted. If
// keepHistory is set, the card's wear periods are kept under a former-person record and any open
// ones ended. Otherwise their readings are deleted and any former-person record on the card is
// dropped.
WearRegister::Outcome WearRegister::removePerson(const StaffRecord &person, bool keepHistory, qint64 now)
{
    return write([&](WearPeriods &periods) {
        done << QStringLiteral("deleted ") + RegistryLog::describe(person);
        QList<DeviceRecord> devices;
        if (!database->getDevicesByIdCard(devices, person.ID_card, db))
            return storeFailed();
        if (!database->deleteById(database->staffTable, person.id, db))
            return storeFailed();
        AuditTrail::Values before = AuditTrail::staffValues(person);
        QStringList numbers;
        for (const DeviceRecord &device : qAsConst(devices)) {
            if (!database->deleteById(database->deviceTable, device.id, db))
                return storeFailed();
            done << QStringLiteral("deleted ") + RegistryLog::describe(device);
            numbers << QString::number(device.slaveId);
        }
        before << qMakePair(QStringLiteral("devices"), numbers.join(QStringLiteral(", ")));
        AuditTrail::Values after;
        QList<WearPeriod> list;
        if (!periods.periodsOfPerson(person.ID_card, &list))
            return periodsStopped(periods);
        CardHistory history(db);
        if (keepHistory) {
            if (!history.keepFormerPerson(FormerPerson::of(person, now)))
                return historyFailed(history);
            // done[0] is the person's "deleted" line, the first one appended in this body.
            done[0] += QStringLiteral(", keeping the dose history");
            after << qMakePair(QStringLiteral("dose history"), QStringLiteral("kept"));
            for (WearPeriod period : qAsConst(list)) {
                if (!period.isOpen())
                    continue;
                // As in remove, an open period ends no earlier than its start.
                const qint64 end = std::max(now, period.fromTime);
                if (!endPeriod(periods, period, end))
                    return false;
                period.toTime = end;
                after << qMakePair(QStringLiteral("ended"), AuditTrail::periodText(period));
            }
        } else {
            if (!history.forgetFormerPerson(person.ID_card))
                return historyFailed(history);
            QList<QPair<WearPeriod, int>> perPeriod;
            // deleted counts the readings removed, and perPeriod pairs each period with its own
            // count.
            if (!periods.deleteReadingsOfPerson(person.ID_card, &deleted, &perPeriod))
                return periodsStopped(periods);
            // For example, 5 readings in 2 periods add " with 5 readings inside 2 wear periods of
            // the ID card, the totals lowered by as much".
            done[0] += QStringLiteral(" with %1 inside %2 of the ID card, the totals lowered by as much")
                           .arg(counted(deleted, "reading"), counted(list.size(), "wear period"));
            after << qMakePair(QStringLiteral("readings deleted"), QString::number(deleted));
            for (const auto &period : qAsConst(perPeriod))
                after << qMakePair(QStringLiteral("deleted"), QStringLiteral("%1 with %2")
                                                                  .arg(AuditTrail::periodText(period.first),
                                                                       counted(period.second, "reading")));
        }
        return audit(QStringLiteral("staff deleted"), AuditTrail::personSubject(person.ID_card),
                     AuditTrail::detail(before, after));
    });
}

WearRegister::Outcome WearRegister::modifyPerson(const StaffRecord &before, const StaffRecord &after,
                                                bool returning)
{
    return write([&](WearPeriods &periods) {
        done << QStringLiteral("modified %1: %2")
                    .arg(RegistryLog::describe(before), RegistryLog::changes(before, after));
        // The card checks run only when the card changes.
        if (after.ID_card != before.ID_card) {
            // A card made only of spaces counts as empty.
            if (after.ID_card.trimmed().isEmpty())
                return refused(QCoreApplication::translate("WearRegister", "Please enter the ID number!"));
            StaffRecord holder;
            if (!database->getStaffByIdCard(holder, after.ID_card, db))
                return storeFailed();
            // The person's own row is no conflict.
            if (holder.id != 0 && holder.id != before.id) {
                return refused(QCoreApplication::translate("WearRegister", "ID card %1 already belongs to %2.")
                                   .arg(after.ID_card, holder.name));
            }
            FormerHolder former;
            // The new card's kept history is taken over or refused, as for an added person.
            if (!takeOverHistory(after, returning, &former))
                return false;
        }
        if (!database->updateStaff(after, db))
            return storeFailed();
        // The audit subject stays the old card.
        const QString subject = AuditTrail::personSubject(before.ID_card);
        const AuditTrail::Values valuesBefore = AuditTrail::staffValues(before);
        const AuditTrail::Values valuesAfter = AuditTrail::staffValues(after);
        // With the same card there are no devices, periods, declarations or alerts to move.
        if (after.ID_card == before.ID_card)
            return audit(QStringLiteral("staff modified"), subject, AuditTrail::changes(valuesBefore, valuesAfter));
        QList<DeviceRecord> devices;
        if (!database->getDevicesByIdCard(devices, before.ID_card, db))
            return storeFailed();
        // Each of the person's devices, a copy of the listed record, is stored again with the new
        // card.
        for (DeviceRecord device : qAsConst(devices)) {
            device.ID_card = after.ID_card;
            if (!database->updateDevice(device, db))
                return storeFailed();
        }
        // A person returning to their old card with no periods of their own
        // has nothing to move; one with periods on both cards is refused.
        QList<WearPeriod> own;
        if (!periods.periodsOfPerson(before.ID_card, &own))
            return periodsStopped(periods);
        int moved = 0;
        if (!own.isEmpty() && !periods.changeCard(before.ID_card, after.ID_card, &moved))
            return periodsStopped(periods);
        // The declarations and alerts are the person's too: left on the old
        // card, a pregnancy would no longer be watched and acknowledged
        // alerts would be raised again under the new one.
        DoseAlerts alerts(db);
        int pregnanciesMoved = 0;
        int alertsMoved = 0;
        if (!alerts.changeCard(before.ID_card, after.ID_card, &pregnanciesMoved, &alertsMoved)) {
            // A problem in the dose alerts counts as a failure, never a refusal.
            outcome = Failed;
            error = alerts.lastError();
            return false;
        }
        // For example: "2 devices and 1 wear period went to the new ID card".
        done << QStringLiteral("%1 and %2 went to the new ID card")
                    .arg(counted(devices.size(), "device"), counted(moved, "wear period"));
        AuditTrail::Values moves = {
            {QStringLiteral("moved to the new ID card"),
             QStringLiteral("%1 and %2").arg(counted(devices.size(), "device"), counted(moved, "wear period"))}};
        QStringList alsoMoved;
        if (pregnanciesMoved > 0)
            alsoMoved << counted(pregnanciesMoved, "pregnancy declaration");
        if (alertsMoved > 0)
            alsoMoved << counted(alertsMoved, "dose alert");
        // Declarations and alerts get a line only when some of them moved.
        if (!alsoMoved.isEmpty()) {
            const QString more = alsoMoved.join(QStringLiteral(" and "));
            done << more + QStringLiteral(" went to the new ID card");
            moves << qMakePair(QStringLiteral("also moved"), more);
        }
        return audit(QStringLiteral("staff modified"), subject, AuditTrail::changes(valuesBefore, valuesAfter, moves));
    });
}
