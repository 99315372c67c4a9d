/*
 * Registers the four dose row types by name, so queued signals and by-name lookups accept them.
 */
#include "records.h"

void registerDoseRecordTypes()
{
    qRegisterMetaType<Realdata>("Realdata");
    qRegisterMetaType<totaldata_mon>("totaldata_mon");
    qRegisterMetaType<totaldata_year>("totaldata_year");
    qRegisterMetaType<totaldata_seqyear>("totaldata_seqyear");
}
