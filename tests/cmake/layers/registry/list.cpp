#include <QString>
#include "storage/store.h"
#include  "reports/report.h"
#include "ui_list.h"
