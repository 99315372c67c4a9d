#include "storage/store.h"
#include "core/clock.h"
