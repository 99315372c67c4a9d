#ifndef REGISTERLISTS_H
#define REGISTERLISTS_H

#include "boundquery.h"

#include <QString>

// The statements that list the three registers (staff, departments,
// devices) in their dialogs and fill the forms' choices, each a SELECT with
// its values bound. Each row starts with the row's id; rows come in the
// order the database returns them. A filter that is empty lists every row.
// Comparisons "ignoring case" are the engine's: SQLite's like ignores the
// case of ASCII letters only, PostgreSQL's ilike that of every letter.
namespace RegisterLists {

// (id, ID_card, name, gender, department, teleNo, adress) of every person
// whose name holds nameContains, ignoring case.
BoundQuery staff(const QString &nameContains);

// (id, department, dname) of every department whose name holds
// nameContains, ignoring case.
BoundQuery departments(const QString &nameContains);

// (id, slaveId, ID_card, name) of every device whose ID card a person in the
// staff register has, with that person's name; with slaveId, only the
// device of that number (surrounding spaces and a fraction of zero
// allowed); text that is no whole number finds no device on either engine.
BoundQuery devices(const QString &slaveId);

// (id, department) of every department.
BoundQuery departmentNames();

// (id, ID_card, name) of every person.
BoundQuery personCards();

} // namespace RegisterLists

#endif // REGISTERLISTS_H
