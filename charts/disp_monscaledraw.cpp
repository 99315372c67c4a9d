#include "disp_monscaledraw.h"

Disp_MonScaleDraw::Disp_MonScaleDraw(const QDate &base)
    : baseDate(base)
{
}

// Tick value v is in months from the base date.
QwtText Disp_MonScaleDraw::label(double v) const
{
    return QwtText(baseDate.addMonths(static_cast<int>(v)).toString(QStringLiteral("yyyy-MM")), QwtText::PlainText);
}
