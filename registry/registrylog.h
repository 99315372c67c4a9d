#ifndef REGISTRYLOG_H
#define REGISTRYLOG_H

#include "storage/records.h"

struct WearPeriod;

#include <QString>

// The texts of the registry's lines in log.txt, the officer's trace of who
// was added, changed or removed. Each names the record the way an officer
// finds it again: a person by ID card and name, a department by name, a
// device by number and ID card. Values longer than a few dozen characters
// are shortened; photos are never written out.
namespace RegistryLog {

// e.g. staff ID card 1101, name "Li Na", department "Lab"
QString describe(const StaffRecord &staff);
// e.g. department "Radiology", manager "Dr. Wu"
QString describe(const DepartmentRecord &department);
// e.g. device 12, ID card 1101
QString describe(const DeviceRecord &device);
// e.g. the wear period of device 12 by ID card "1101" since 2024-01-05 10:00,
// or from ... until ...
QString describe(const WearPeriod &period);

// The fields that differ, each as: name "Anna" -> "Anna Maria", joined by
// "; "; "nothing changed" when none differs.
QString changes(const StaffRecord &before, const StaffRecord &after);
QString changes(const DepartmentRecord &before, const DepartmentRecord &after);
QString changes(const DeviceRecord &before, const DeviceRecord &after);

// Writes "Registry: <text>" to the log as an INFO line.
void changeSaved(const QString &text);

} // namespace RegistryLog

#endif // REGISTRYLOG_H
