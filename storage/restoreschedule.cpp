/*
 * Holds the single pending restore in a function-local static created on first use.
 */
#include "restoreschedule.h"

namespace {

ScheduledRestore &scheduled()
{
    static ScheduledRestore restore;
    return restore;
}

} // namespace

void scheduleRestoreAtExit(const QString &copyPath, const QString &keptLabel)
{
    scheduled() = {copyPath, keptLabel};
}

QString scheduledRestore()
{
    return scheduled().copyPath;
}

ScheduledRestore takeScheduledRestore()
{
    const ScheduledRestore restore = scheduled();
    // Clearing it makes a second take return an empty copyPath.
    scheduled() = ScheduledRestore();
    return restore;
}
