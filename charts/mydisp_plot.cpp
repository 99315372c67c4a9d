#include "mydisp_plot.h"

#include "charts/disp_datescaledraw.h"
#include "charts/disp_monscaledraw.h"
#include "charts/disp_timescaledraw.h"
#include "core/clock.h"
#include "storage/records.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_magnifier.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QPen>
#include <QRandomGenerator>
#include <QVector>

#include <cmath>

namespace {

struct DoseRecord
{
    QString dataTime;
    double probeValue = 0.0;
};

template <typename Record>
DoseRecord readAs(const QVariant &v)
{
    const Record r = v.value<Record>();
    return DoseRecord{r.dataTime, r.probeValue};
}

DoseRecord readRecord(int mode, const QVariant &v)
{
    switch (mode) {
    case mydisp_plot::DayView:
        return readAs<Realdata>(v);
    case mydisp_plot::MonthView:
        return readAs<totaldata_mon>(v);
    default:
        return readAs<totaldata_year>(v);
    }
}

// Range keys are read as UTC so that no local clock change can make one
// invalid or reorder two of them.
QDateTime parseKey(int mode, const QString &key)
{
    switch (mode) {
    case mydisp_plot::DayView:
        if (key.size() != 14)
            return QDateTime();
        return QDateTime(QDate::fromString(key.left(8), QStringLiteral("yyyyMMdd")),
                         QTime::fromString(key.mid(8), QStringLiteral("hhmmss")), Qt::UTC);
    case mydisp_plot::MonthView:
        return QDateTime(QDate::fromString(key, QStringLiteral("yyyyMMdd")), QTime(0, 0), Qt::UTC);
    default:
        return QDateTime(QDate::fromString(key, QStringLiteral("yyyyMM")), QTime(0, 0), Qt::UTC);
    }
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

int bucketCount(int mode)
{
    switch (mode) {
    case mydisp_plot::DayView:
        return 24;
    case mydisp_plot::MonthView:
        return 31;
    default:
        return 12;
    }
}

} // namespace

mydisp_plot::mydisp_plot(QwtPlot *plot, SettingsAdpater *settings)
    : QObject(nullptr)
    , plot(plot)
    , settings(settings)
{
    auto *canvas = new QwtPlotCanvas();
    canvas->setBorderRadius(10);
    plot->setCanvas(canvas);
    plot->plotLayout()->setAlignCanvasToScales(true);

    new QwtPlotMagnifier(canvas);

    auto *legend = new QwtLegend();
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    plot->insertLegend(legend, QwtPlot::RightLegend);

    plot->setAxisTitle(QwtPlot::xBottom, tr("Time[hh:mm]"));
    plot->setAxisScaleDraw(QwtPlot::xBottom, new Disp_TimeScaleDraw(Clock::now().time()));
    plot->setAxisScale(QwtPlot::xBottom, 0, 60);
    plot->setAxisLabelAlignment(QwtPlot::xBottom, Qt::AlignLeft | Qt::AlignBottom);
    QwtScaleWidget *scaleWidget = plot->axisWidget(QwtPlot::xBottom);
    scaleWidget->setMinBorderDist(0, QFontMetrics(scaleWidget->font()).height() / 2);

    plot->setAxisTitle(QwtPlot::yLeft, tr("Dose(μSv)"));
    plot->setAxisScale(QwtPlot::yLeft, 0, 50);

    auto *grid = new QwtPlotGrid();
    grid->enableXMin(true);
    grid->setMajorPen(QPen(Qt::white, 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->setMinorPen(QPen(Qt::gray, 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    grid->attach(plot);

    connect(legend, &QwtLegend::checked, this, &mydisp_plot::legendChecked);

    for (QwtPlotCurve *&curve : curves)
        curve = nullptr;

    // The ticks that fit depend on the plot's width.
    plot->installEventFilter(this);
}

mydisp_plot::~mydisp_plot()
{
    // An attached curve belongs to the plot; a detached one is ours. If the
    // plot is already gone it took the curve with it only when attached.
    if (plot || !curveAttached)
        delete curves[0];
}

void mydisp_plot::plotDose(int mode, int slaveId, const QString &from, const QString &to,
                           const QList<QVariant> &records, int count)
{
    if (!plot)
        return;

    QwtPlotCurve *curve = curves[0];
    if (curve) {
        curve->detach();
        curveAttached = false;
        plot->replot();
    }

    // A count beyond the list must not read past its end.
    count = qMin(count, records.size());
    if (from.isEmpty() || (mode != DayView && mode != MonthView && mode != YearView)) {
        // No period chosen, so no title claims one.
        plot->setTitle(QString());
        plot->replot();
        return;
    }

    const QDateTime start = parseKey(mode, from);
    const QString titleFormat = mode == YearView ? QStringLiteral("yyyy-MM")
                                                 : QStringLiteral("yyyy-MM-dd");
    plot->setTitle(tr("Start from%1").arg(start.date().toString(titleFormat)));
    const QDateTime end = parseKey(mode, to);
    if (!start.isValid() || !end.isValid()
        || !(start.toMSecsSinceEpoch() < end.toMSecsSinceEpoch())) {
        plot->replot();
        return;
    }

    // The axes show the period chosen, with or without readings in it, and
    // the time axis is titled by what its labels are.
    switch (mode) {
    case DayView:
        plot->setAxisTitle(QwtPlot::xBottom, tr("Time[hh:mm]"));
        plot->setAxisScaleDraw(QwtPlot::xBottom,
            new Disp_TimeScaleDraw(QTime::fromString(from.mid(8, 6), QStringLiteral("hhmmss"))));
        break;
    case MonthView:
        plot->setAxisTitle(QwtPlot::xBottom, tr("Date[yyyy-MM-dd]"));
        plot->setAxisScaleDraw(QwtPlot::xBottom,
            new Disp_DateScaleDraw(QDate::fromString(from.left(8), QStringLiteral("yyyyMMdd"))));
        break;
    default:
        plot->setAxisTitle(QwtPlot::xBottom, tr("Month[yyyy-MM]"));
        plot->setAxisScaleDraw(QwtPlot::xBottom,
            new Disp_MonScaleDraw(QDate::fromString(from.left(6), QStringLiteral("yyyyMM"))));
        break;
    }
    const int buckets = bucketCount(mode);
    viewMode = mode;
    viewBuckets = buckets;
    timeStep = 0;
    fitTimeAxis();
    plot->setAxisScale(QwtPlot::yLeft, 0, doseAxisTop(mode, 0));
    if (count <= 0) {
        plot->replot();
        return;
    }

    const QString name = tr("Device %1").arg(slaveId);
    if (!curve) {
        curve = new QwtPlotCurve(name);
        curves[0] = curve;
        curve->setZ(curve->z() - 1);
        QRandomGenerator *random = QRandomGenerator::global();
        const int red = static_cast<int>(random->generate() % 255);
        const int green = static_cast<int>(random->generate() % 255);
        const int blue = static_cast<int>(random->generate() % 255);
        const QColor colour(red, green, blue, 255);
        curve->setPen(colour);
        // Each reading is marked, so that a lone one (a day with a single
        // reading, the first hour) shows where no line can be drawn.
        curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(colour), QPen(colour), QSize(7, 7)));
        curve->setCurveAttribute(QwtPlotCurve::Fitted, false);
        showCurve(curve, true);
    } else {
        curve->setTitle(name);
    }

    curve->setSamples(QVector<QPointF>());
    curve->detach();
    plot->replot();

    // One point per bucket until the records run out; records are consumed
    // only when they fall inside the current bucket.
    QVector<QPointF> points;
    int j = 0;
    for (int i = 0; i < buckets; ++i) {
        QString lower;
        QString upper;
        switch (mode) {
        case DayView:
            lower = from.left(8) + twoDigits(i) + QStringLiteral("0000");
            upper = from.left(8) + twoDigits(i) + QStringLiteral("5900");
            break;
        case MonthView:
            lower = upper = from.left(6) + twoDigits(i + 1);
            break;
        default:
            lower = upper = from.left(4) + twoDigits(i + 1);
            break;
        }

        const DoseRecord r = readRecord(mode, records.at(j));
        if (r.dataTime < lower) {
            points.append(QPointF(i, 0));
        } else if (upper < r.dataTime) {
            points.append(QPointF(i, 0));
        } else {
            // Readings that share an hour (a reader's clock set back) add up.
            double sum = 0;
            for (; j < count; ++j) {
                const DoseRecord inside = readRecord(mode, records.at(j));
                if (inside.dataTime < lower || upper < inside.dataTime)
                    break;
                sum += inside.probeValue;
            }
            points.append(QPointF(i, sum));
        }
        if (j == count)
            break;
    }

    double largest = 0;
    for (const QPointF &point : qAsConst(points))
        largest = qMax(largest, point.y());
    plot->setAxisScale(QwtPlot::yLeft, 0, doseAxisTop(mode, largest));

    curve->setSamples(points);
    curve->attach(plot);
    curveAttached = true;
    // Re-attaching rebuilds the legend entry unchecked; show it as the
    // curve's actual visibility.
    showCurve(curve, curve->isVisible());
    // The legend entry and the dose labels took their room.
    if (fitTimeAxis())
        plot->replot();
}

double mydisp_plot::doseAxisTop(int mode, double largest)
{
    const double viewTop = mode == DayView ? 10.0 : 100.0;
    if (!(largest > viewTop) || !std::isfinite(largest))
        return viewTop;
    // Up to the next half of the largest value's power of ten: 186 -> 200, 1234 -> 1500.
    const double half = std::pow(10.0, std::floor(std::log10(largest))) / 2;
    return std::ceil(largest / half) * half;
}

int mydisp_plot::tickStep(int mode, int axisLength, int labelWidth)
{
    static const QVector<int> dayHours{1, 2, 3, 4, 6, 12};
    static const QVector<int> monthDays{1, 2, 5, 7, 10, 15, 30};
    static const QVector<int> yearMonths{1, 2, 3, 4, 6};
    const QVector<int> &steps = mode == DayView ? dayHours : mode == MonthView ? monthDays : yearMonths;
    const int buckets = bucketCount(mode);
    for (int step : steps) {
        if (qint64(axisLength) * step >= qint64(labelWidth) * buckets)
            return step;
    }
    return steps.last();
}

bool mydisp_plot::fitTimeAxis()
{
    if (!plot || viewBuckets <= 0)
        return false;
    const QwtScaleDraw *draw = plot->axisScaleDraw(QwtPlot::xBottom);
    const QFontMetrics metrics(plot->axisWidget(QwtPlot::xBottom)->font());
    int widest = 0;
    for (int v = 0; v <= viewBuckets; ++v)
        widest = qMax(widest, metrics.horizontalAdvance(draw->label(v).text()));
    const int gap = metrics.horizontalAdvance(QStringLiteral("  "));
    // The room beside the dose axis and the legend, which do not change
    // with the ticks chosen here, less the last label reaching past the
    // axis end.
    int length = plot->contentsRect().width() - plot->axisWidget(QwtPlot::yLeft)->sizeHint().width() - widest
                 - 2 * plot->plotLayout()->spacing();
    if (plot->legend() && !plot->legend()->isEmpty())
        length -= plot->legend()->sizeHint().width();
    const int step = tickStep(viewMode, length, widest + gap);
    if (step == timeStep)
        return false;
    timeStep = step;
    plot->setAxisScale(QwtPlot::xBottom, 0, viewBuckets, step);
    return true;
}

bool mydisp_plot::eventFilter(QObject *watched, QEvent *event)
{
    // The plot lays itself out for the new size after this; it is redrawn
    // with the new ticks once it has.
    if (plot && watched == plot && event->type() == QEvent::Resize && fitTimeAxis())
        QMetaObject::invokeMethod(plot, &QwtPlot::replot, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void mydisp_plot::legendChecked(const QVariant &itemInfo, bool on)
{
    if (!plot)
        return;
    if (QwtPlotItem *item = plot->infoToItem(itemInfo))
        showCurve(item, on);
}

void mydisp_plot::showCurve(QwtPlotItem *item, bool on)
{
    item->setVisible(on);
    if (auto *legend = qobject_cast<QwtLegend *>(plot->legend())) {
        const QList<QWidget *> widgets = legend->legendWidgets(plot->itemToInfo(item));
        if (widgets.size() == 1) {
            if (auto *label = qobject_cast<QwtLegendLabel *>(widgets.first()))
                label->setChecked(on);
        }
    }
    plot->replot();
}
