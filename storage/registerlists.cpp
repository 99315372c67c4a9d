#include "registerlists.h"

#include <cmath>

namespace {

const char *const kStaff =
    "select a.id, a.ID_card, a.name, a.gender, a.department, a.teleNo, a.adress from Staff a";
const char *const kStaffNameHolds = " where a.name {ilike} '%' || ? || '%'";

const char *const kDepartments = "select a.id, a.department, a.dname from Department a";
const char *const kDepartmentNameHolds = " where a.department {ilike} '%' || ? || '%'";

const char *const kDevices =
    "select a.id, a.slaveId, a.ID_card, b.name from Device a, Staff b where a.ID_card = b.ID_card";
const char *const kDeviceNumber = " and a.slaveId = ?";
// Text that names no number finds no device.
const char *const kNoDevice = " and 1 = 0";

const char *const kDepartmentNames = "select a.id, a.department from Department a";
const char *const kPersonCards = "select a.id, a.ID_card, a.name from Staff a";

// statement, narrowed by condition with filter bound unless filter is empty.
BoundQuery filtered(const char *statement, const char *condition, const QString &filter)
{
    BoundQuery query{QString::fromLatin1(statement), {}};
    if (!filter.isEmpty()) {
        query.text += QLatin1String(condition);
        query.values << filter;
    }
    return query;
}

} // namespace

BoundQuery RegisterLists::staff(const QString &nameContains)
{
    return filtered(kStaff, kStaffNameHolds, nameContains);
}

BoundQuery RegisterLists::departments(const QString &nameContains)
{
    return filtered(kDepartments, kDepartmentNameHolds, nameContains);
}

BoundQuery RegisterLists::devices(const QString &slaveId)
{
    if (slaveId.isEmpty())
        return filtered(kDevices, kDeviceNumber, slaveId);
    // Bound as a number, so that both engines compare numbers: "7", " 7"
    // and "7.0" find device 7, as SQLite found them when it was given the
    // text.
    bool isNumber = false;
    const double number = slaveId.trimmed().toDouble(&isNumber);
    if (!isNumber || number != std::floor(number) || std::abs(number) > 2147483647.0)
        return {QString::fromLatin1(kDevices) + QLatin1String(kNoDevice), {}};
    return {QString::fromLatin1(kDevices) + QLatin1String(kDeviceNumber), {qlonglong(number)}};
}

BoundQuery RegisterLists::departmentNames()
{
    return {QString::fromLatin1(kDepartmentNames), {}};
}

BoundQuery RegisterLists::personCards()
{
    return {QString::fromLatin1(kPersonCards), {}};
}
