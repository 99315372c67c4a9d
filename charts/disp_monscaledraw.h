/*
 * Labels axis ticks as yyyy-MM months, a tick's value counting whole months from the base date.
 */
#ifndef DISP_MONSCALEDRAW_H
#define DISP_MONSCALEDRAW_H

#include <qwt_scale_draw.h>

#include <QDate>

class Disp_MonScaleDraw : public QwtScaleDraw
{
public:
    explicit Disp_MonScaleDraw(const QDate &base);

    QwtText label(double v) const override;

private:
    QDate baseDate;
};

#endif // DISP_MONSCALEDRAW_H
