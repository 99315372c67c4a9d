#ifndef DEPARTMENTREGISTER_H
#define DEPARTMENTREGISTER_H

#include "storage/records.h"

#include <QSqlDatabase>
#include <QString>

class DataBase;

// The department changes that reach the staff records: a person belongs to
// a department by its name, so renaming a department renames it in its
// staff's records too, all in one transaction, and a department is deleted
// only when nobody is left without one. Staff whose department name another
// department also has stay with that one. Each change writes its one row to
// the audit trail in its transaction; a row that cannot be written fails the
// change. A department name is one department's only: adding a name that
// another department has, or renaming to one, ignoring case and the blanks
// around it, is refused (wasRefused(), lastError() saying so for the
// operator). Reports by result, never to the operator; lastError() says why
// a change was not made.
class DepartmentRegister
{
public:
    DepartmentRegister(DataBase *database, const QString &connName, QSqlDatabase db);

    // Stores a new department.
    bool add(const DepartmentRecord &department);
    // Deletes department (by its id). The caller has made sure nobody is
    // left without a department (staffLeftWithout).
    bool remove(const DepartmentRecord &department);

    // Stores after (same id as before) and moves before's staff to after's
    // name; *moved (when given) is the number of staff records changed.
    bool modify(const DepartmentRecord &before, const DepartmentRecord &after, int *moved = nullptr);

    // The persons left without a department if department went; -1 when
    // the register cannot be read.
    int staffLeftWithout(const DepartmentRecord &department);

    QString lastError() const { return error; }
    // The last change was refused rather than failed: nothing was written.
    bool wasRefused() const { return refusal; }

private:
    // Runs body in one transaction on the connection, opened around it.
    template <typename Body>
    bool write(Body body);
    bool audit(const QString &action, const QString &subject, const QString &detail);
    // Whether another department (not department's id) has department's name.
    bool hasNamesake(const DepartmentRecord &department, bool *ok);
    // Refuses department when another department (not its id) has its name
    // ignoring case; false also when the register cannot be read.
    bool nameIsFree(const DepartmentRecord &department);

    DataBase *database;
    QString connName;
    QSqlDatabase db;
    QString error;
    bool refusal = false;
};

#endif // DEPARTMENTREGISTER_H
