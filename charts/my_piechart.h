#ifndef MY_PIECHART_H
#define MY_PIECHART_H

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

// A pie chart with a three-dimensional look: depth darker copies of the pie
// stacked one pixel apart below a bright top face. Holds at most seven
// shares; none of the setters repaints.
//
// By default the widget has a fixed size and paints the pie where the
// setters put it. Fitted to the widget (setFitToWidget), it takes the size
// its layout gives it and scales the pie, its proportions and depth kept, to
// lie whole inside, centred.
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
    void setFitToWidget(bool fit);

    // Where the pie is painted, all layers: the top face's rectangle
    // stretched down over the side layers.
    QRect pieBounds() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QList<double> getValues() const { return values; }
    // Slice angles and start angles in whole degrees, as of the last paint.
    QList<int> getSpans() const { return spans; }
    QList<int> getStarts() const { return starts; }

    static constexpr int MaxSlices = 7;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Geometry
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int depth = 0;
    };
    // The position, size and depth painted now.
    Geometry paintedGeometry() const;

    // Named apart from QWidget's x(), y(), width() and height().
    int pieX = 0;
    int pieY = 0;
    int pieWidth = 0;
    int pieHeight = 0;
    int depth = 0;
    QList<double> values;
    QList<int> spans;
    QList<int> starts;
    bool fitToWidget = false;
};

#endif // MY_PIECHART_H
