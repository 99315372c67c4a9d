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
// hours of a day, the days of a month or the months of a year.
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

private slots:
    void legendChecked(const QVariant &itemInfo, bool on);

private:
    void showCurve(QwtPlotItem *item, bool on);

    QPointer<QwtPlot> plot;
    SettingsAdpater *settings;
    QwtPlotCurve *curves[30];
    bool curveAttached = false;
};

#endif // MYDISP_PLOT_H
