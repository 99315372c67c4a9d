/*
 * Builds the texts of the registry's log lines. describe names a record by the fields it is found
 * by, changes lists only the fields that differ, and changeSaved writes the finished text. Every
 * value goes through quoted, so long names are cut before they reach the log.
 */
#include "registrylog.h"

#include "core/logger.h"
#include "storage/wearperiods.h"

#include <QStringList>

namespace {

// The longest value written whole; a longer one is cut to this many characters.
const int kLongestValue = 64;

QString quoted(const QString &value)
{
    if (value.size() <= kLongestValue)
        return QLatin1Char('"') + value + QLatin1Char('"');
    // For example, a 70-character name is written as its first 64 characters in quotes, followed
    // by "..." and "(70 characters)".
    return QStringLiteral("\"%1...\" (%2 characters)").arg(value.left(kLongestValue)).arg(value.size());
}

void compare(QStringList *changed, const char *field, const QString &before, const QString &after)
{
    // Equal values add nothing, so a record with no differences yields "nothing changed" from
    // joined.
    if (before != after)
        changed->append(QStringLiteral("%1 %2 -> %3").arg(QLatin1String(field), quoted(before), quoted(after)));
}

QString joined(const QStringList &changed)
{
    return changed.isEmpty() ? QStringLiteral("nothing changed") : changed.join(QStringLiteral("; "));
}

} // namespace

QString RegistryLog::describe(const StaffRecord &staff)
{
    return QStringLiteral("staff ID card %1, name %2, department %3")
        .arg(quoted(staff.ID_card), quoted(staff.name), quoted(staff.department));
}

QString RegistryLog::describe(const DepartmentRecord &department)
{
    return QStringLiteral("department %1, manager %2").arg(quoted(department.department), quoted(department.dname));
}

QString RegistryLog::describe(const DeviceRecord &device)
{
    // The device number is written bare and the card quoted.
    return QStringLiteral("device %1, ID card %2").arg(device.slaveId).arg(quoted(device.ID_card));
}

QString RegistryLog::describe(const WearPeriod &period)
{
    // An open period has no end, so only its start is given.
    const QString span = period.isOpen()
        ? QStringLiteral("since %1").arg(WearPeriods::describeKey(period.fromTime))
        : QStringLiteral("from %1 until %2")
              .arg(WearPeriods::describeKey(period.fromTime), WearPeriods::describeKey(period.toTime));
    return QStringLiteral("the wear period of device %1 by ID card %2 %3")
        .arg(period.slaveId)
        .arg(quoted(period.ID_card), span);
}

QString RegistryLog::changes(const StaffRecord &before, const StaffRecord &after)
{
    QStringList changed;
    compare(&changed, "ID card", before.ID_card, after.ID_card);
    compare(&changed, "name", before.name, after.name);
    compare(&changed, "gender", before.gender, after.gender);
    // The type is compared by its number.
    compare(&changed, "type", QString::number(before.ptype), QString::number(after.ptype));
    compare(&changed, "department", before.department, after.department);
    compare(&changed, "phone", before.teleNo, after.teleNo);
    compare(&changed, "address", before.adress, after.adress);
    // Photo bytes are compared but never written out, only reported as replaced.
    if (before.photo != after.photo)
        changed.append(QStringLiteral("photo replaced"));
    return joined(changed);
}

QString RegistryLog::changes(const DepartmentRecord &before, const DepartmentRecord &after)
{
    QStringList changed;
    compare(&changed, "department", before.department, after.department);
    compare(&changed, "manager", before.dname, after.dname);
    return joined(changed);
}

QString RegistryLog::changes(const DeviceRecord &before, const DeviceRecord &after)
{
    QStringList changed;
    compare(&changed, "device", QString::number(before.slaveId), QString::number(after.slaveId));
    compare(&changed, "ID card", before.ID_card, after.ID_card);
    return joined(changed);
}

void RegistryLog::changeSaved(const QString &text)
{
    // The "Registry: " prefix sets these lines apart from the log's other lines.
    LOG_INFO() << QStringLiteral("Registry: ") << text;
}
