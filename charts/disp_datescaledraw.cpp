#include "disp_datescaledraw.h"

Disp_DateScaleDraw::Disp_DateScaleDraw(const QDate &base)
    : baseDate(base)
{
}

// Tick value v is in days from the base date.
QwtText Disp_DateScaleDraw::label(double v) const
{
    return QwtText(baseDate.addDays(static_cast<qint64>(v)).toString(QStringLiteral("yyyy-MM-dd")), QwtText::PlainText);
}
