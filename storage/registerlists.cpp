#include "registerlists.h"

namespace {

const char *const kStaff =
    "select a.id, a.ID_card, a.name, a.gender, a.department, a.teleNo, a.adress from Staff a";
const char *const kStaffNameHolds = " where a.name {ilike} '%' || ? || '%'";

const char *const kDepartments = "select a.id, a.department, a.dname from Department a";
const char *const kDepartmentNameHolds = " where a.department {ilike} '%' || ? || '%'";

const char *const kDevices =
    "select a.id, a.slaveId, a.ID_card, b.name from Device a, Staff b where a.ID_card = b.ID_card";
const char *const kDeviceNumber = " and a.slaveId = ?";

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
    return filtered(kDevices, kDeviceNumber, slaveId);
}

BoundQuery RegisterLists::departmentNames()
{
    return {QString::fromLatin1(kDepartmentNames), {}};
}

BoundQuery RegisterLists::personCards()
{
    return {QString::fromLatin1(kPersonCards), {}};
}
