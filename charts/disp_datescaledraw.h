/*
 * Labels axis ticks as yyyy-MM-dd dates, a tick's value counting whole days from the base date.
 */
#ifndef DISP_DATESCALEDRAW_H
#define DISP_DATESCALEDRAW_H

#include <qwt_scale_draw.h>

#include <QDate>

class Disp_DateScaleDraw : public QwtScaleDraw
{
public:
    explicit Disp_DateScaleDraw(const QDate &base);

    QwtText label(double v) const override;

private:
    QDate baseDate;
};

#endif // DISP_DATESCALEDRAW_H
