#include "storage/store.h"
#include "core/clock.h"
#include "devicelink/link.h"
// #include "reports/report.h"
