#include "departmentregister.h"

#include "registrysupport.h"
#include "storage/database.h"

#include <QList>
#include <QSqlError>

DepartmentRegister::DepartmentRegister(DataBase *database, const QString &connName, QSqlDatabase db)
    : database(database)
    , connName(connName)
    , db(db)
{
}

bool DepartmentRegister::hasNamesake(const DepartmentRecord &department, bool *ok)
{
    QList<DepartmentRecord> departments;
    *ok = database->getAllDeparts(departments, db);
    for (const DepartmentRecord &other : qAsConst(departments)) {
        if (other.id != department.id && other.department == department.department)
            return true;
    }
    return false;
}

bool DepartmentRegister::modify(const DepartmentRecord &before, const DepartmentRecord &after, int *moved)
{
    int changed = 0;
    database->openConnection(connName);
    bool ok = database->beginTransaction(db);
    error = ok ? QString() : RegistrySupport::transactionFailureReason(database, db);
    if (ok) {
        QList<StaffRecord> staff;
        bool namesake = false;
        if (before.department != after.department) {
            namesake = hasNamesake(before, &ok);
            ok = ok && (namesake || database->getStaffByDepart(staff, before.department, db));
        }
        ok = ok && database->updateDepart(after, db);
        for (StaffRecord &person : staff) {
            person.department = after.department;
            ok = ok && database->updateStaff(person, db);
            changed += ok ? 1 : 0;
        }
        if (!ok) {
            error = RegistrySupport::failureReason(database, db);
        } else if (!database->commitTransaction(db)) {
            ok = false;
            error = RegistrySupport::transactionFailureReason(database, db);
        }
        if (!ok) {
            database->rollbackTransaction(db);
            changed = 0;
        }
    }
    database->closeConnection(connName);
    if (moved)
        *moved = changed;
    return ok;
}

int DepartmentRegister::staffLeftWithout(const DepartmentRecord &department)
{
    database->openConnection(connName);
    bool ok = false;
    const bool namesake = hasNamesake(department, &ok);
    QList<StaffRecord> staff;
    ok = ok && (namesake || database->getStaffByDepart(staff, department.department, db));
    if (!ok)
        error = RegistrySupport::failureReason(database, db);
    database->closeConnection(connName);
    return ok ? staff.size() : -1;
}
