#include "forms/report.ui"
