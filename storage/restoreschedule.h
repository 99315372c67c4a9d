#ifndef RESTORESCHEDULE_H
#define RESTORESCHEDULE_H

#include <QString>

// A backup copy to put in place of database.db once the window has closed:
// after the window, the store's thread and the database wrapper are gone, so
// no connection is open on the file, and before the folder's lock is
// released, so no other copy of Tavrel can open it meanwhile. The start-up
// carries it out (the file replaced kept beside it, the restore written to
// the restored file's audit trail, a box telling the outcome); whoever
// schedules it then closes the window. Process-wide; a later call replaces
// an earlier one.
struct ScheduledRestore
{
    QString copyPath; // empty: none
    // The file replaced is kept as database-<keptLabel>-<time>.db.
    QString keptLabel;
};

void scheduleRestoreAtExit(const QString &copyPath, const QString &keptLabel = QStringLiteral("replaced"));
// The copy scheduled; empty when none.
QString scheduledRestore();
// The restore scheduled, which is then no longer scheduled.
ScheduledRestore takeScheduledRestore();

#endif // RESTORESCHEDULE_H
