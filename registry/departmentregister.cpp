/*
 * Every change goes through write. It opens the named connection, starts a Transaction, takes the
 * registers lock, runs the given body, and commits only when the body returns true; it then closes
 * the connection. error and refusal are reset at the start of each write, so they always describe
 * the last call. Names are compared in two ways. hasNamesake needs an exact match, because staff
 * records carry the department name exactly as stored. nameIsFree ignores case and surrounding
 * blanks, and is used to refuse a clashing name. staffLeftWithout only reads, outside any
 * transaction.
 */
#include "departmentregister.h"

#include "registrysupport.h"
#include "storage/audittrail.h"
#include "storage/database.h"
#include "storage/transaction.h"

#include <QCoreApplication>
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
    // An exact comparison. When the list cannot be read, *ok is false and the answer is false, so
    // callers must check ok before trusting it.
    for (const DepartmentRecord &other : qAsConst(departments)) {
        if (other.id != department.id && other.department == department.department)
            return true;
    }
    return false;
}

bool DepartmentRegister::nameIsFree(const DepartmentRecord &department)
{
    QList<DepartmentRecord> departments;
    // A failed read returns false but leaves refusal false and error empty; write then fills error
    // from failureReason.
    if (!database->getAllDeparts(departments, db))
        return false;
    const QString name = department.department.trimmed();
    for (const DepartmentRecord &other : qAsConst(departments)) {
        // For example, " Sales" and "sales " count as the same name. The id check stops a
        // department being its own rival while it is being modified.
        if (other.id != department.id && other.department.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            refusal = true;
            error = QCoreApplication::translate("DepartmentRegister", "The department \"%1\" is already registered.")
                        .arg(other.department);
            return false;
        }
    }
    return true;
}

template <typename Body>
bool DepartmentRegister::write(Body body)
{
    refusal = false;
    error.clear();
    database->openConnection(connName);
    bool ok = false;
    {
        // database.db's write lock first (a store holds it while it waits
        // for the table lock), then the stations' registers lock on a
        // server; each statement then takes the table lock without waiting
        // for the file.
        Transaction transaction(db);
        // When the connection never opened, the transaction's error text is replaced by
        // failureReason.
        if (!transaction.isActive() || !transaction.lockRegisters()) {
            error = db.isOpen() ? transaction.lastError().text() : RegistrySupport::failureReason(database, db);
        } else if (!body()) {
            // An error the body set itself, such as a refusal from nameIsFree or an audit failure,
            // is kept rather than overwritten.
            if (error.isEmpty())
                error = RegistrySupport::failureReason(database, db);
        } else if (!transaction.commit()) {
            error = transaction.lastError().text();
        } else {
            ok = true;
        }
    } // rolled back unless committed
    // The connection is closed only after the Transaction's scope has ended, so an uncommitted
    // change is rolled back while the connection is still open.
    database->closeConnection(connName);
    return ok;
}

bool DepartmentRegister::audit(const QString &action, const QString &subject, const QString &detail)
{
    QSqlError failure;
    if (AuditTrail::record(db, action, subject, detail, &failure))
        return true;
    error = QStringLiteral("the audit trail could not be written: ") + failure.text();
    return false;
}

bool DepartmentRegister::add(const DepartmentRecord &department)
{
    return write([&] {
        // The && short-circuits. A taken name inserts nothing and writes no audit row.
        return nameIsFree(department) && database->insertDepart(department, db)
            && audit(QStringLiteral("department added"), AuditTrail::departmentSubject(department.department),
                     AuditTrail::detail({}, AuditTrail::departmentValues(department)));
    });
}

bool DepartmentRegister::remove(const DepartmentRecord &department)
{
    return write([&] {
        return database->deleteById(database->departmentTable, department.id, db)
            && audit(QStringLiteral("department deleted"), AuditTrail::departmentSubject(department.department),
                     AuditTrail::detail(AuditTrail::departmentValues(department), {}));
    });
}

bool DepartmentRegister::modify(const DepartmentRecord &before, const DepartmentRecord &after, int *moved)
{
    int changed = 0;
    const bool ok = write([&] {
        QList<StaffRecord> staff;
        bool namesake = false;
        bool ok = true;
        // A change of case alone renames the department itself.
        if (after.department.trimmed().compare(before.department.trimmed(), Qt::CaseInsensitive) != 0
            && !nameIsFree(after))
            return false;
        // Any exact difference moves staff, even one of case or blanks alone. When another
        // department still has before's exact name, staff stays empty, so nobody moves and those
        // persons stay with that department.
        if (before.department != after.department) {
            namesake = hasNamesake(before, &ok);
            ok = ok && (namesake || database->getStaffByDepart(staff, before.department, db));
        }
        ok = ok && database->updateDepart(after, db);
        // After the first failed update, ok stays false, later updates are skipped, and changed
        // stops counting. The body then fails, so everything is rolled back and *moved is set to
        // 0.
        for (StaffRecord &person : staff) {
            person.department = after.department;
            ok = ok && database->updateStaff(person, db);
            changed += ok ? 1 : 0;
        }
        AuditTrail::Values moves;
        // For example, three moved persons add the pair ("staff moved", "3") to the audit detail.
        if (changed > 0)
            moves << qMakePair(QStringLiteral("staff moved"), QString::number(changed));
        return ok
            && audit(QStringLiteral("department modified"), AuditTrail::departmentSubject(before.department),
                     AuditTrail::changes(AuditTrail::departmentValues(before), AuditTrail::departmentValues(after),
                                         moves));
    });
    if (moved)
        *moved = ok ? changed : 0;
    return ok;
}

int DepartmentRegister::staffLeftWithout(const DepartmentRecord &department)
{
    database->openConnection(connName);
    bool ok = false;
    // Persons whose department name another department also has are not counted, since they keep a
    // department. A failed read gives -1 with error set.
    const bool namesake = hasNamesake(department, &ok);
    QList<StaffRecord> staff;
    ok = ok && (namesake || database->getStaffByDepart(staff, department.department, db));
    if (!ok)
        error = RegistrySupport::failureReason(database, db);
    database->closeConnection(connName);
    return ok ? staff.size() : -1;
}
