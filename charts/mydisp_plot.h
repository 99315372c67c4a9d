#ifndef MYDISP_PLOT_H
#define MYDISP_PLOT_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QwtPlot;
class QwtPlotCurve;
class QwtPlotItem;
class SettingsAdpater;

// Drives the main window's plot widget: configures canvas, axes, grid and
// legend once, then draws one device's dose records as a curve over the
// hours of a day, the days of a month or the months of a year. The dose
// axis grows to show the largest value; the time axis labels as many ticks
// as fit side by side at the plot's width.
class mydisp_plot : public QObject
{
    Q_OBJECT

public:
    // View modes of plotDose.
    enum ViewMode { DayView = 0, MonthView = 1, YearView = 2 };

    mydisp_plot(QwtPlot *plot, SettingsAdpater *settings);
    ~mydisp_plot() override;

    // from and to are the range strings of the query, records its rows
    // (Realdata, totaldata_mon or totaldata_year by mode) in ascending
    // dataTime order, count their number.
    void plotDose(int mode, int slaveId, const QString &from, const QString &to,
                  const QList<QVariant> &records, int count);

    // The top of the dose axis of mode: the view's own top (10 for a day,
    // 100 otherwise), or a round number at or above largest when that is
    // higher.
    static double doseAxisTop(int mode, double largest);
    // The smallest step in buckets between labelled ticks of mode that keeps
    // labels of labelWidth pixels apart on an axis of axisLength pixels.
    static int tickStep(int mode, int axisLength, int labelWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void legendChecked(const QVariant &itemInfo, bool on);

private:
    void showCurve(QwtPlotItem *item, bool on);
    // Sets the time axis of the current view to 0..buckets in steps whose
    // labels do not overlap at the plot's present width; true when the
    // step changed.
    bool fitTimeAxis();

    QPointer<QwtPlot> plot;
    SettingsAdpater *settings;
    QwtPlotCurve *curves[30];
    bool curveAttached = false;
    int viewMode = -1;  // the view of the last curve drawn
    int viewBuckets = 0;
    int timeStep = 0;   // between labelled ticks, in buckets
};

#endif // MYDISP_PLOT_H
