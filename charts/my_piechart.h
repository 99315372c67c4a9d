#ifndef MY_PIECHART_H
#define MY_PIECHART_H

#include <QList>
#include <QWidget>

// A pie chart with a three-dimensional look: depth darker copies of the pie
// stacked one pixel apart below a bright top face. Holds at most seven
// shares; none of the setters repaints.
class My_pieChart : public QWidget
{
    Q_OBJECT

public:
    explicit My_pieChart(QWidget *parent = nullptr);

    // Top-left corner of the lowest layer's bounding rectangle.
    void setPosition(int x, int y);
    void setPieSize(int width, int height);
    // Number of side layers below the top face.
    void setDepth(int depth);
    // Slice shares in drawing order (1.0 is the whole circle); shares past
    // the seventh are dropped.
    void setValues(const QList<double> &values);

    QList<double> getValues() const { return values; }
    // Slice angles and start angles in whole degrees, as of the last paint.
    QList<int> getSpans() const { return spans; }
    QList<int> getStarts() const { return starts; }

    static constexpr int MaxSlices = 7;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Named apart from QWidget's x(), y(), width() and height().
    int pieX = 0;
    int pieY = 0;
    int pieWidth = 0;
    int pieHeight = 0;
    int depth = 0;
    QList<double> values;
    QList<int> spans;
    QList<int> starts;
};

#endif // MY_PIECHART_H
