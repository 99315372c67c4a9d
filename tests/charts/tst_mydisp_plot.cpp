/*
 * Qt Test cases that drive mydisp_plot, a controller bound to a QwtPlot, and check what it leaves
 * on that plot. The constructor sets up the axes, canvas, magnifier, checkable legend and grid.
 * Each plotDose(mode, device, from, to, records, count) call then rebuilds one curve from the
 * records. Mode 0 puts readings into hour buckets of a day, mode 1 puts day totals into days of a
 * month, and mode 2 puts month totals into months of a year, then the axes and title are set to
 * fit. The tests cover the bucket values, axis ranges and labels, rejected calls, reuse of the
 * curve and its legend entry across calls, destruction order and the drawn image.
 */
#include "charts/disp_datescaledraw.h"
#include "charts/disp_monscaledraw.h"
#include "charts/disp_timescaledraw.h"
#include "charts/mydisp_plot.h"
#include "storage/records.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_magnifier.h>
#include <qwt_scale_div.h>

#include <QDir>
#include <QtTest>
#include <qwt_scale_widget.h>

#include <cmath>

#include <memory>

using PointList = QVector<QPointF>;
// Registers the point list type so it can be a QTest data column.
Q_DECLARE_METATYPE(PointList)

namespace {

// A reading for device 3, keyed by a 14-digit timestamp string.
QVariant reading(const QString &dataTime, double value)
{
    Realdata r;
    r.slaveId = 3;
    r.dataTime = dataTime;
    r.probeValue = value;
    return QVariant::fromValue(r);
}

QString hourKey(int hour)
{
    // Pads the hour to two digits, e.g. 5 gives "20160508050000".
    return QStringLiteral("20160508%1").arg(hour, 2, 10, QLatin1Char('0')) + QStringLiteral("0000");
}

// A totaldata_mon record keyed by an 8-digit date. The month rows use it for one day's total.
QVariant dayTotal(const QString &dataTime, double value, int slaveId = 3)
{
    totaldata_mon r;
    r.slaveId = slaveId;
    r.dataTime = dataTime;
    r.probeValue = value;
    return QVariant::fromValue(r);
}

// A totaldata_year record keyed by a 6-digit year and month. The year rows use it for one month's
// total.
QVariant monthTotal(const QString &dataTime, double value, int slaveId = 3)
{
    totaldata_year r;
    r.slaveId = slaveId;
    r.dataTime = dataTime;
    r.probeValue = value;
    return QVariant::fromValue(r);
}

QList<QVariant> oneReading()
{
    return {reading(QStringLiteral("20160508030000"), 1.5)};
}

// Half-open range: zeros(0, 5) gives points at x = 0 to 4, all with value 0.
PointList zeros(int from, int to)
{
    PointList points;
    for (int i = from; i < to; ++i)
        points.append(QPointF(i, 0));
    return points;
}

// Collects the plot's curve items, so a test can count what plotDose left attached.
QList<QwtPlotCurve *> attachedCurves(const QwtPlot &plot)
{
    QList<QwtPlotCurve *> curves;
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
        curves.append(static_cast<QwtPlotCurve *>(item));
    return curves;
}

PointList samplesOf(const QwtPlotCurve *curve)
{
    PointList points;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        points.append(curve->sample(static_cast<int>(i)));
    return points;
}

// Returns null when the plot has no QwtLegend, or when the item has no legend widget or more than
// one.
QwtLegendLabel *legendLabelOf(const QwtPlot &plot, QwtPlotItem *item)
{
    auto *legend = qobject_cast<const QwtLegend *>(plot.legend());
    if (!legend)
        return nullptr;
    const QList<QWidget *> widgets = legend->legendWidgets(plot.itemToInfo(item));
    return widgets.size() == 1 ? qobject_cast<QwtLegendLabel *>(widgets.first()) : nullptr;
}

struct PlotFixture
{
    // plot is declared first, so it exists before the controller takes its address. It is
    // destroyed after the controller, the "controller first" order.
    PlotFixture() : controller(&plot, nullptr) { plot.resize(800, 450); }

    QwtPlot plot;
    mydisp_plot controller;
};

} // namespace

class tst_mydisp_plot : public QObject
{
    Q_OBJECT

private slots:
    void constructionConfiguresPlot();
    void bucketWalk_data();
    void bucketWalk();
    void viewAxesAndTitle_data();
    void viewAxesAndTitle();
    void doseAxisGrowsToLargestValue_data();
    void doseAxisGrowsToLargestValue();
    void periodWithoutReadingsShowsItsPeriod();
    void timeLabelsDoNotOverlap_data();
    void timeLabelsDoNotOverlap();
    void rejectedCallLeavesNoCurve_data();
    void rejectedCallLeavesNoCurve();
    void curveIsReusedAcrossDevices();
    void legendTogglesCurveAcrossRedraws();
    void destructionInEitherOrder_data();
    void destructionInEitherOrder();
    void rendersReadableImage();
    void singleReadingIsDrawn_data();
    void singleReadingIsDrawn();
};

void tst_mydisp_plot::constructionConfiguresPlot()
{
    PlotFixture f;
    // Forces the axes to be worked out, so the scale divisions below show the constructor's
    // defaults without a replot.
    f.plot.updateAxes();

    QCOMPARE(f.plot.axisTitle(QwtPlot::xBottom).text(), QStringLiteral("Time[hh:mm]"));
    QCOMPARE(f.plot.axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Dose(μSv)"));
    // Before any plotDose the time axis runs to 60 and the dose axis to 50.
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 60.0);
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 50.0);
    QVERIFY(dynamic_cast<const Disp_TimeScaleDraw *>(f.plot.axisScaleDraw(QwtPlot::xBottom)));

    auto *canvas = qobject_cast<QwtPlotCanvas *>(f.plot.canvas());
    QVERIFY(canvas);
    QCOMPARE(canvas->borderRadius(), 10.0);
    // Exactly one magnifier is expected on the canvas.
    QCOMPARE(canvas->findChildren<QwtPlotMagnifier *>().size(), 1);

    auto *legend = qobject_cast<QwtLegend *>(f.plot.legend());
    QVERIFY(legend);
    QCOMPARE(legend->defaultItemMode(), QwtLegendData::Checkable);

    const QwtPlotItemList grids = f.plot.itemList(QwtPlotItem::Rtti_PlotGrid);
    QCOMPARE(grids.size(), 1);
    auto *grid = static_cast<QwtPlotGrid *>(grids.first());
    QVERIFY(grid->xMinEnabled());
    QCOMPARE(grid->majorPen().color(), QColor(Qt::white));
    QCOMPARE(grid->majorPen().style(), Qt::DotLine);
    QCOMPARE(grid->minorPen().color(), QColor(Qt::gray));

    // The constructor attaches no curve; only plotDose does.
    QVERIFY(attachedCurves(f.plot).isEmpty());
}

void tst_mydisp_plot::bucketWalk_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<QVariant>>("records");
    QTest::addColumn<int>("count");
    QTest::addColumn<PointList>("points");

    const QString dayFrom = QStringLiteral("20160508000000");
    const QString dayTo = QStringLiteral("20160508235900");

    // Hours 0 to 10, each with the hour plus 0.5, e.g. (3, 3.5).
    QList<QVariant> hours0to10;
    PointList hours0to10Points;
    for (int h = 0; h <= 10; ++h) {
        hours0to10 << reading(hourKey(h), h + 0.5);
        hours0to10Points << QPointF(h, h + 0.5);
    }
    // The points end at the last reading's hour, x = 10, not at hour 23.
    QTest::newRow("day, readings at hours 0 to 10 stop the walk at x = 10")
        << 0 << dayFrom << dayTo << hours0to10 << 11 << hours0to10Points;

    // Empty hours before and between readings are filled with 0, and the points stop at hour 7.
    QTest::newRow("day, first reading at hour 5")
        << 0 << dayFrom << dayTo
        << QList<QVariant>{reading("20160508050000", 2.0), reading("20160508070000", 3.0)} << 2
        << (zeros(0, 5) << QPointF(5, 2.0) << QPointF(6, 0) << QPointF(7, 3.0));

    // 01:59 goes into bucket 1, because only the hour decides the bucket.
    QTest::newRow("day, minutes inside the hour belong to it")
        << 0 << dayFrom << dayTo << QList<QVariant>{reading("20160508015900", 4.0)} << 1
        << (zeros(0, 1) << QPointF(1, 4.0));

    // A reader whose clock was set back records an hour twice: the hour
    // shows the sum, and the walk goes on to the later hours.
    QTest::newRow("day, two readings of one hour add up")
        << 0 << dayFrom << dayTo
        << QList<QVariant>{reading("20160508030000", 1.0), reading("20160508030000", 9.0),
                           reading("20160508050000", 5.0)}
        << 3 << (zeros(0, 3) << QPointF(3, 10.0) << QPointF(4, 0) << QPointF(5, 5.0));

    // count limits how many records are read: only the first of two is used.
    QTest::newRow("day, count below the list size ends the walk early")
        << 0 << dayFrom << dayTo
        << QList<QVariant>{reading("20160508000000", 1.0), reading("20160508010000", 2.0)} << 1
        << PointList{QPointF(0, 1.0)};

    // count 5 over two records reads only the two, and the empty hour 1 is still filled.
    QTest::newRow("day, count beyond the list size reads only the list")
        << 0 << dayFrom << dayTo
        << QList<QVariant>{reading("20160508000000", 1.0), reading("20160508020000", 2.0)} << 5
        << PointList{QPointF(0, 1.0), QPointF(1, 0), QPointF(2, 2.0)};

    // The day walk skips a totaldata_mon record, and with no reading taken it fills all 24 hours,
    // x = 0 to 23, with zeros.
    QTest::newRow("day, a record of another type reads as empty")
        << 0 << dayFrom << dayTo << QList<QVariant>{dayTotal("20160508", 7.0)} << 1 << zeros(0, 24);

    // Day d goes to x = d - 1, so the 10th is x = 9.
    QTest::newRow("month, day 10 at x = 9")
        << 1 << QStringLiteral("20160501") << QStringLiteral("20160531")
        << QList<QVariant>{dayTotal("20160510", 12.5)} << 1 << (zeros(0, 9) << QPointF(9, 12.5));

    // 31 points, x = 0 to 30, with the first and last holding the values.
    QTest::newRow("month, days 1 and 31 span all buckets")
        << 1 << QStringLiteral("20160501") << QStringLiteral("20160531")
        << QList<QVariant>{dayTotal("20160501", 1.0), dayTotal("20160531", 31.0)} << 2
        << (PointList{QPointF(0, 1.0)} << zeros(1, 30) << QPointF(30, 31.0));

    // A person who changed dosimeters within a day or month has a total of
    // each number under the same key: the bucket shows their sum.
    QTest::newRow("month, two numbers' totals of one day add up")
        << 1 << QStringLiteral("20160401") << QStringLiteral("20160430")
        << QList<QVariant>{dayTotal("20160414", 1.25, 7), dayTotal("20160414", 9.0, 9), dayTotal("20160420", 3.5, 9)}
        << 3 << (zeros(0, 13) << QPointF(13, 10.25) << zeros(14, 19) << QPointF(19, 3.5));

    // March goes to x = 2, and April's 1.25 + 9.0 = 10.25 to x = 3.
    QTest::newRow("year, two numbers' totals of one month add up")
        << 2 << QStringLiteral("201601") << QStringLiteral("201612")
        << QList<QVariant>{monthTotal("201603", 1.25, 7), monthTotal("201604", 1.25, 7), monthTotal("201604", 9.0, 9)}
        << 3 << (zeros(0, 2) << QPointF(2, 1.25) << QPointF(3, 10.25));

    QTest::newRow("year, months 01 and 12")
        << 2 << QStringLiteral("201601") << QStringLiteral("201612")
        << QList<QVariant>{monthTotal("201601", 40.0), monthTotal("201612", 80.0)} << 2
        << (PointList{QPointF(0, 40.0)} << zeros(1, 11) << QPointF(11, 80.0));

    QTest::newRow("year, month 10 at x = 9")
        << 2 << QStringLiteral("201601") << QStringLiteral("201612")
        << QList<QVariant>{monthTotal("201610", 55.0)} << 1 << (zeros(0, 9) << QPointF(9, 55.0));
}

// Exactly one curve is expected, and its samples must equal the row's points in order.
void tst_mydisp_plot::bucketWalk()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<QVariant>, records);
    QFETCH(int, count);
    QFETCH(PointList, points);

    PlotFixture f;
    f.controller.plotDose(mode, 3, from, to, records, count);

    const QList<QwtPlotCurve *> curves = attachedCurves(f.plot);
    QCOMPARE(curves.size(), 1);
    QCOMPARE(samplesOf(curves.first()), points);
}

void tst_mydisp_plot::viewAxesAndTitle_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<QVariant>>("records");
    QTest::addColumn<QString>("title");
    QTest::addColumn<double>("xMax");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<double>("tick");
    QTest::addColumn<QString>("tickLabel");
    QTest::addColumn<QString>("timeTitle");

    // Day axis 0 to 24 hours. 13.75 hours is 13 h 45 min, so that tick reads "13:45".
    QTest::newRow("day") << 0 << "20160508000000" << "20160508235900" << oneReading()
                         << "Start from2016-05-08" << 24.0 << 10.0 << 13.75 << "13:45" << "Time[hh:mm]";
    // February 2016 has 29 days, yet the axis runs to 31. 28.9 is read as 28 whole days after the
    // 1st, which is the 29th.
    QTest::newRow("month") << 1 << "20160201" << "20160229"
                           << QList<QVariant>{dayTotal("20160210", 1.0)}
                           << "Start from2016-02-01" << 31.0 << 100.0 << 28.9 << "2016-02-29"
                           << "Date[yyyy-MM-dd]";
    // Months run 0 to 12, and 11.5 falls in the twelfth month, December.
    QTest::newRow("year") << 2 << "201601" << "201612"
                          << QList<QVariant>{monthTotal("201603", 1.0)}
                          << "Start from2016-01" << 12.0 << 100.0 << 11.5 << "2016-12" << "Month[yyyy-MM]";
}

void tst_mydisp_plot::viewAxesAndTitle()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<QVariant>, records);
    QFETCH(QString, title);
    QFETCH(double, xMax);
    QFETCH(double, yMax);
    QFETCH(double, tick);
    QFETCH(QString, tickLabel);
    QFETCH(QString, timeTitle);

    PlotFixture f;
    // The whole list is read, since count is its size.
    f.controller.plotDose(mode, 3, from, to, records, records.size());

    QCOMPARE(f.plot.title().text(), title);
    QCOMPARE(f.plot.axisTitle(QwtPlot::xBottom).text(), timeTitle);
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::xBottom).upperBound(), xMax);
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), yMax);
    QCOMPARE(f.plot.axisScaleDraw(QwtPlot::xBottom)->label(tick).text(), tickLabel);
}

void tst_mydisp_plot::doseAxisGrowsToLargestValue_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<QVariant>>("records");
    QTest::addColumn<double>("yMax");

    const QString dayFrom = QStringLiteral("20160508000000");
    const QString dayTo = QStringLiteral("20160508235900");
    // The day dose axis starts at 10. It stays there up to and including 10, and a value of 10.5
    // raises it to 15.
    QTest::newRow("day within its range") << 0 << dayFrom << dayTo << QList<QVariant>{reading(hourKey(3), 9.5)}
                                          << 10.0;
    QTest::newRow("day at the top") << 0 << dayFrom << dayTo << QList<QVariant>{reading(hourKey(3), 10.0)} << 10.0;
    QTest::newRow("day above") << 0 << dayFrom << dayTo << QList<QVariant>{reading(hourKey(3), 10.5)} << 15.0;
    // Two readings of 6 in hour 3 add up to 12, so the sum decides the axis and not each reading.
    QTest::newRow("day, an hour read twice adds up above the range")
        << 0 << dayFrom << dayTo << QList<QVariant>{reading(hourKey(3), 6.0), reading(hourKey(3), 6.0)} << 15.0;
    // The largest day total, 186, lifts the month axis from 100 to 200.
    QTest::newRow("month of 186") << 1 << "20261201" << "20261231"
                                  << QList<QVariant>{dayTotal("20261202", 12.0), dayTotal("20261203", 186.0)} << 200.0;
    // 1234 lifts the year axis to 1500, while 99 keeps it at 100.
    QTest::newRow("year of 1234") << 2 << "202601" << "202612" << QList<QVariant>{monthTotal("202605", 1234.0)}
                                  << 1500.0;
    QTest::newRow("year within its range") << 2 << "202601" << "202612"
                                           << QList<QVariant>{monthTotal("202605", 99.0)} << 100.0;
}

// Months of 186 μSv are drawn inside the plot, not off its top.
void tst_mydisp_plot::doseAxisGrowsToLargestValue()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<QVariant>, records);
    QFETCH(double, yMax);

    PlotFixture f;
    // The plot is shown and exposed before plotDose, so the axis is checked on a visible widget.
    f.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    f.controller.plotDose(mode, 3, from, to, records, records.size());
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::yLeft).lowerBound(), 0.0);
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), yMax);
    double largest = 0;
    // value(0) gives null when no curve is attached.
    for (const QPointF &point : samplesOf(attachedCurves(f.plot).value(0)))
        largest = qMax(largest, point.y());
    QVERIFY(largest <= yMax);
}

void tst_mydisp_plot::periodWithoutReadingsShowsItsPeriod()
{
    PlotFixture f;
    f.controller.plotDose(1, 3, "20261201", "20261231", {dayTotal("20261203", 186.0)}, 1);
    // The 186 total lifts the dose axis to 200 first, so the next call must bring it back down.
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 200.0);

    // An empty month removes the curve but still names its period, labels its first day, and
    // resets the dose axis to the month default of 100.
    f.controller.plotDose(1, 3, "20270101", "20270131", {}, 0);
    QVERIFY(attachedCurves(f.plot).isEmpty());
    QCOMPARE(f.plot.title().text(), QStringLiteral("Start from2027-01-01"));
    QCOMPARE(f.plot.axisScaleDraw(QwtPlot::xBottom)->label(0).text(), QStringLiteral("2027-01-01"));
    QCOMPARE(f.plot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 100.0);
}

void tst_mydisp_plot::timeLabelsDoNotOverlap_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("width");

    // Each mode is tried from a narrow 260-pixel plot up to 1400 pixels.
    for (int width : {260, 420, 800, 1400}) {
        QTest::addRow("day, %d pixels", width) << 0 << "20160508000000" << "20160508235900" << width;
        QTest::addRow("month, %d pixels", width) << 1 << "20261201" << "20261231" << width;
        QTest::addRow("year, %d pixels", width) << 2 << "202601" << "202612" << width;
    }
}

// Each labelled tick is a whole hour, day or month, and its label neither
// overlaps the next nor reaches past the axis widget.
void tst_mydisp_plot::timeLabelsDoNotOverlap()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, width);

    PlotFixture f;
    f.plot.resize(width, 300);
    f.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    // No records, so only the axes for the period are drawn.
    f.controller.plotDose(mode, 3, from, to, {}, 0);
    f.plot.replot();
    QCoreApplication::processEvents();

    const QwtScaleWidget *axis = f.plot.axisWidget(QwtPlot::xBottom);
    // The major ticks carry the labels.
    const QList<double> ticks = f.plot.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    QVERIFY(ticks.size() >= 2);
    QRect previous;
    for (double tick : ticks) {
        // Every tick must fall on a whole hour, day or month, e.g. 13.0 and never 13.5.
        QCOMPARE(tick, std::floor(tick));
        // Each label's rectangle is checked against the axis widget and against the label before
        // it.
        const QRect label = axis->scaleDraw()->boundingLabelRect(axis->font(), tick);
        QVERIFY2(axis->rect().contains(label), qPrintable(QStringLiteral("label at %1 cut").arg(tick)));
        QVERIFY2(!label.intersects(previous), qPrintable(QStringLiteral("label at %1 overlaps").arg(tick)));
        previous = label;
    }
    // Wide plots must show at least four labels, so the no-overlap rule is not met by dropping
    // nearly all of them.
    if (width >= 800)
        QVERIFY(ticks.size() >= 4); // a wide plot labels more than a few ticks
}

void tst_mydisp_plot::rejectedCallLeavesNoCurve_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<QVariant>>("records");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");

    // A first good call leaves the title "Start from2016-05-08"; a period
    // without readings is named, and no title names a period not chosen.
    QTest::newRow("empty list") << 0 << "20160509000000" << "20160509235900" << QList<QVariant>{} << 0
                                << "Start from2016-05-09";
    // count 0 is treated like an empty list: no curve, but the period is named.
    QTest::newRow("count 0") << 0 << "20160509000000" << "20160509235900" << oneReading() << 0
                             << "Start from2016-05-09";
    // With an empty start no title is set at all.
    QTest::newRow("empty from") << 0 << "" << "20160509235900" << oneReading() << 1 << "";
    // Modes other than 0, 1 and 2 are rejected and leave an empty title.
    QTest::newRow("unknown mode") << 3 << "20160509000000" << "20160509235900" << oneReading() << 1 << "";
    // A period that starts where it ends is rejected but still titled with its start.
    QTest::newRow("start equals end") << 0 << "20160509000000" << "20160509000000" << oneReading()
                                      << 1 << "Start from2016-05-09";
    // A start after the end is rejected, titled with the start.
    QTest::newRow("start after end") << 1 << "20160601" << "20160530" << oneReading() << 1
                                     << "Start from2016-06-01";
    // A 6-digit end in month mode does not parse. The call is rejected, and the start still gives
    // the title.
    QTest::newRow("end does not parse") << 1 << "20160201" << "201602" << oneReading() << 1
                                        << "Start from2016-02-01";
    // A 4-digit start in year mode gives only the title's fixed text, with no date after it.
    QTest::newRow("start does not parse") << 2 << "2016" << "201612" << oneReading() << 1
                                          << "Start from";
}

void tst_mydisp_plot::rejectedCallLeavesNoCurve()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<QVariant>, records);
    QFETCH(int, count);
    QFETCH(QString, title);

    PlotFixture f;
    // A good call first, so there is a curve and a legend entry for the rejected call to clear.
    f.controller.plotDose(0, 3, "20160508000000", "20160508235900", oneReading(), 1);
    QCOMPARE(attachedCurves(f.plot).size(), 1);

    f.controller.plotDose(mode, 3, from, to, records, count);
    QVERIFY(attachedCurves(f.plot).isEmpty());
    QCOMPARE(f.plot.title().text(), title);
    // No legend entry may outlive the removed curve.
    auto *legend = qobject_cast<QwtLegend *>(f.plot.legend());
    QVERIFY(legend->isEmpty());
}

void tst_mydisp_plot::curveIsReusedAcrossDevices()
{
    PlotFixture f;
    f.controller.plotDose(0, 3, "20160508000000", "20160508235900", oneReading(), 1);
    const QList<QwtPlotCurve *> first = attachedCurves(f.plot);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.first()->title().text(), QStringLiteral("Device 3"));
    const QColor colour = first.first()->pen().color();

    // A call for another device and mode must reuse the same curve object.
    f.controller.plotDose(2, 7, "201601", "201612", {monthTotal("201602", 3.0)}, 1);
    const QList<QwtPlotCurve *> second = attachedCurves(f.plot);
    QCOMPARE(second.size(), 1);
    // Same pointer, new title for device 7, and the same pen colour.
    QCOMPARE(second.first(), first.first());
    QCOMPARE(second.first()->title().text(), QStringLiteral("Device 7"));
    QCOMPARE(second.first()->pen().color(), colour);
    // February is x = 1. January, with no record, is filled with 0.
    QCOMPARE(samplesOf(second.first()), (PointList{QPointF(0, 0), QPointF(1, 3.0)}));

    // Exactly one legend widget for the reused curve, now titled for device 7, not one left over
    // from the first call.
    auto *legend = qobject_cast<QwtLegend *>(f.plot.legend());
    QCOMPARE(legend->legendWidgets(f.plot.itemToInfo(second.first())).size(), 1);
    QwtLegendLabel *label = legendLabelOf(f.plot, second.first());
    QVERIFY(label);
    QCOMPARE(label->data().title().text(), QStringLiteral("Device 7"));
}

void tst_mydisp_plot::legendTogglesCurveAcrossRedraws()
{
    PlotFixture f;
    f.plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.plot));
    f.controller.plotDose(0, 3, "20160508000000", "20160508235900", oneReading(), 1);
    QwtPlotCurve *curve = attachedCurves(f.plot).value(0);
    QVERIFY(curve);

    QwtLegendLabel *label = legendLabelOf(f.plot, curve);
    QVERIFY(label);
    QCOMPARE(label->data().title().text(), QStringLiteral("Device 3"));
    QVERIFY(curve->isVisible());
    QVERIFY(label->isChecked());

    // Clicking the checkable legend label hides the curve and unchecks the label.
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(!curve->isVisible());
    QVERIFY(!label->isChecked());

    // The hidden state survives a redraw, and the new legend entry says so.
    f.controller.plotDose(0, 3, "20160509000000", "20160509235900",
                          {reading("20160509040000", 2.0)}, 1);
    // The redraw keeps both the curve object and its hidden state.
    QCOMPARE(attachedCurves(f.plot).value(0), curve);
    QVERIFY(!curve->isVisible());
    // The label is fetched again, since a redraw may give the curve a new legend widget.
    label = legendLabelOf(f.plot, curve);
    QVERIFY(label);
    QVERIFY(!label->isChecked());

    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(curve->isVisible());
    QVERIFY(label->isChecked());

    // After the second click the curve is visible, and the next redraw keeps it so.
    f.controller.plotDose(0, 3, "20160508000000", "20160508235900", oneReading(), 1);
    label = legendLabelOf(f.plot, curve);
    QVERIFY(label);
    QVERIFY(curve->isVisible());
    QVERIFY(label->isChecked());
}

void tst_mydisp_plot::destructionInEitherOrder_data()
{
    QTest::addColumn<bool>("plotFirst");
    QTest::addColumn<bool>("attached");

    QTest::newRow("controller first, curve attached") << false << true;
    QTest::newRow("controller first, curve detached") << false << false;
    QTest::newRow("plot first, curve attached") << true << true;
    QTest::newRow("plot first, curve detached") << true << false;
}

void tst_mydisp_plot::destructionInEitherOrder()
{
    QFETCH(bool, plotFirst);
    QFETCH(bool, attached);

    auto plot = std::make_unique<QwtPlot>();
    auto controller = std::make_unique<mydisp_plot>(plot.get(), nullptr);
    controller->plotDose(0, 3, "20160508000000", "20160508235900", oneReading(), 1);
    // An empty call detaches the curve, giving the detached rows.
    if (!attached)
        controller->plotDose(0, 3, "20160508000000", "20160508235900", {}, 0);
    QCOMPARE(attachedCurves(*plot).size(), attached ? 1 : 0);

    if (plotFirst) {
        // The plot is destroyed while the controller lives. The controller must still cope with
        // the next call and with its own destruction.
        plot.reset();
        // Must neither touch the dead plot nor delete the curve twice.
        controller->plotDose(0, 3, "20160508000000", "20160508235900", oneReading(), 1);
        controller.reset();
    } else {
        // Destroying the controller first must take its curve off the plot, and the plot must
        // still replot.
        controller.reset();
        QVERIFY(attachedCurves(*plot).isEmpty());
        plot->replot();
        plot.reset();
    }
}

void tst_mydisp_plot::rendersReadableImage()
{
    PlotFixture f;
    QList<QVariant> records;
    // The values cycle 1, 3, 5, 7, so the curve is not a flat line.
    for (int h = 0; h <= 10; ++h)
        records << reading(hourKey(h), (h % 4) * 2.0 + 1.0);
    f.controller.plotDose(0, 3, "20160508000000", "20160508235900", records, records.size());
    QwtPlotCurve *curve = attachedCurves(f.plot).value(0);
    QVERIFY(curve);
    // A pen colour that nothing else uses, so finding it in the image shows the curve was drawn.
    curve->setPen(QColor(200, 30, 30), 2);

    const QImage image = f.plot.grab().toImage();
    QCOMPARE(image.size(), QSize(800, 450));

    // The curve's pen shows up on the canvas.
    bool curveDrawn = false;
    // The scan stops at the first pixel of the pen colour.
    for (int y = 0; y < image.height() && !curveDrawn; ++y)
        for (int x = 0; x < image.width() && !curveDrawn; ++x)
            curveDrawn = image.pixelColor(x, y) == QColor(200, 30, 30);
    QVERIFY(curveDrawn);

    // Saves the grab only when this variable names a directory.
    const QString dir = qEnvironmentVariable("TAVREL_CHART_IMAGE_DIR");
    if (!dir.isEmpty())
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("dose_plot.png"))));
}

void tst_mydisp_plot::singleReadingIsDrawn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QVariant>("record");

    // A record in the first bucket is the curve's only point.
    QTest::newRow("day, first hour") << 0 << "20261201000000" << "20261201235900"
                                     << reading(QStringLiteral("20261201000000"), 4.0);
    // A 13:00 reading makes x = 13 the last point, after zero-filled hours 0 to 12.
    QTest::newRow("day, mid-day") << 0 << "20261201000000" << "20261201235900"
                                  << reading(QStringLiteral("20261201130000"), 4.0);
    // Day and month records in the first bucket go to x = 0.
    QTest::newRow("month, first day") << 1 << "20261201" << "20261231" << dayTotal("20261201", 40.0);
    QTest::newRow("year, first month") << 2 << "202601" << "202612" << monthTotal("202601", 40.0);
}

void tst_mydisp_plot::singleReadingIsDrawn()
{
    QFETCH(int, mode);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QVariant, record);

    PlotFixture f;
    f.controller.plotDose(mode, 3, from, to, {record}, 1);
    QwtPlotCurve *curve = attachedCurves(f.plot).value(0);
    QVERIFY(curve);
    const PointList points = samplesOf(curve);
    QVERIFY(!points.isEmpty());
    // The record is the last point of the walk, which stops at its bucket.
    const QPointF reading = points.last();
    QVERIFY(reading.y() > 0);

    // The curve's colour is found on the screen where the reading is.
    const QImage image = f.plot.grab().toImage();
    // The canvas's top-left corner in plot coordinates. transform() gives pixels within the
    // canvas, so the two are added.
    const QPoint canvasAt = f.plot.canvas()->mapTo(&f.plot, QPoint(0, 0));
    // Maps the reading's bucket and value through the plot's axis scales to a pixel.
    const int x = canvasAt.x() + qRound(f.plot.transform(QwtPlot::xBottom, reading.x()));
    const int y = canvasAt.y() + qRound(f.plot.transform(QwtPlot::yLeft, reading.y()));
    const QRgb colour = curve->pen().color().rgb();
    int found = 0;
    // Counts pixels of the curve's colour in a 9 x 9 square around the reading's pixel, leaving
    // out any that fall outside the image.
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            if (image.rect().contains(x + dx, y + dy) && image.pixel(x + dx, y + dy) == colour)
                ++found;
    // At least 4 such pixels must be found, and a failure reports how many there were and where.
    QVERIFY2(found >= 4, qPrintable(QStringLiteral("%1 pixels of the curve at (%2, %3)").arg(found).arg(x).arg(y)));
}

// Creates the application object that QwtPlot's widgets need and runs the test slots.
QTEST_MAIN(tst_mydisp_plot)
#include "tst_mydisp_plot.moc"
