#include "disp_timescaledraw.h"

Disp_TimeScaleDraw::Disp_TimeScaleDraw(const QTime &base)
    : baseTime(base)
{
}

// Tick value v is in hours from the base time.
QwtText Disp_TimeScaleDraw::label(double v) const
{
    return QwtText(baseTime.addSecs(static_cast<int>(v * 3600)).toString(QStringLiteral("hh:mm")), QwtText::PlainText);
}
