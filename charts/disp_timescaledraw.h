/*
 * Labels axis ticks as hh:mm times, a tick's value in hours after the base time, wrapping at
 * midnight.
 */
#ifndef DISP_TIMESCALEDRAW_H
#define DISP_TIMESCALEDRAW_H

#include <qwt_scale_draw.h>

#include <QTime>

class Disp_TimeScaleDraw : public QwtScaleDraw
{
public:
    explicit Disp_TimeScaleDraw(const QTime &base);

    QwtText label(double v) const override;

private:
    QTime baseTime;
};

#endif // DISP_TIMESCALEDRAW_H
