/*
 * Implements the pie chart widget: the setters only store values, and each paint derives
 * whole-degree slice spans and start angles from the shares, then draws the side layers and the
 * top face. paintedGeometry places the pie, as set or scaled into the widget, for both pieBounds
 * and paintEvent, so the two agree.
 */
#include "my_piechart.h"

#include <QPainter>
#include <QtMath>

namespace {

// Indexed by slice number; setValues keeps at most MaxSlices shares, so indexing stays in range.
const Qt::GlobalColor topColors[My_pieChart::MaxSlices] = {
    Qt::red, Qt::blue, Qt::yellow, Qt::green, Qt::cyan, Qt::gray, Qt::magenta};
const Qt::GlobalColor sideColors[My_pieChart::MaxSlices] = {
    Qt::darkRed, Qt::darkBlue, Qt::darkYellow, Qt::darkGreen, Qt::darkCyan, Qt::darkGray,
    Qt::darkMagenta};

// The size of a chart not fitted to its widget.
const QSize kFixedSize(929, 530);

} // namespace

My_pieChart::My_pieChart(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kFixedSize);
}

void My_pieChart::setPosition(int x, int y)
{
    pieX = x;
    pieY = y;
}

void My_pieChart::setPieSize(int width, int height)
{
    pieWidth = width;
    pieHeight = height;
}

void My_pieChart::setDepth(int depth)
{
    this->depth = depth;
}

void My_pieChart::setValues(const QList<double> &values)
{
    this->values = values.mid(0, MaxSlices);
}

void My_pieChart::setFitToWidget(bool fit)
{
    fitToWidget = fit;
    if (fit) {
        setMinimumSize(minimumSizeHint());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setFixedSize(kFixedSize);
    }
    updateGeometry();
    update();
}

QSize My_pieChart::sizeHint() const
{
    if (!fitToWidget)
        return QWidget::sizeHint();
    return QSize(pieWidth, pieHeight + depth).expandedTo(minimumSizeHint());
}

QSize My_pieChart::minimumSizeHint() const
{
    return fitToWidget ? QSize(60, 45) : QWidget::minimumSizeHint();
}

My_pieChart::Geometry My_pieChart::paintedGeometry() const
{
    // Unfitted, or with no pie size to scale from, the setters' values are painted unchanged.
    if (!fitToWidget || pieWidth <= 0 || pieHeight <= 0)
        return {pieX, pieY, pieWidth, pieHeight, depth};
    const int layers = qMax(0, depth);
    // The largest scale at which pie and layers fit both ways: a 200x100 pie of depth 20 in a
    // 400x300 widget gives min(2, 2.5) = 2, so 400x200 with depth 40 at x 0, y 70.
    const double scale = qMin(double(width()) / pieWidth, double(height()) / (pieHeight + layers));
    Geometry fitted;
    fitted.width = qMax(1, int(pieWidth * scale));
    fitted.height = qMax(1, int(pieHeight * scale));
    fitted.depth = int(layers * scale);
    fitted.x = (width() - fitted.width) / 2;
    // The lowest layer's top; the top face is depth pixels above it.
    fitted.y = (height() - fitted.height - fitted.depth) / 2 + fitted.depth;
    return fitted;
}

QRect My_pieChart::pieBounds() const
{
    const Geometry g = paintedGeometry();
    const int top = g.y - g.depth;
    return QRect(g.x, top, g.width, g.height + qMax(0, g.depth));
}

void My_pieChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);

    spans.clear();
    starts.clear();
    // The first slice starts at 60 degrees, each next one where the previous ends. Spans round up,
    // so 0.25 gives 90 and 0.001 gives 1; the spans can total over 360.
    starts.append(60);
    for (int i = 0; i < values.size(); ++i) {
        spans.append(static_cast<int>(qCeil(values.at(i) * 360)));
        if (i > 0)
            starts.append(starts.at(i - 1) + spans.at(i - 1));
    }
    // With no shares, spans is empty, starts holds only 60, and nothing is drawn.
    if (values.isEmpty())
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const Geometry g = paintedGeometry();
    // Layer 0 is the lowest; each further layer sits one pixel higher.
    for (int k = 0; k < g.depth; ++k) {
        // Lowest layer first, so each higher layer paints over the one below.
        for (int j = 0; j < spans.size(); ++j) {
            painter.setBrush(QBrush(sideColors[j], Qt::SolidPattern));
            // QPainter takes pie angles in sixteenths of a degree.
            painter.drawPie(g.x, g.y - k, g.width, g.height, starts.at(j) * 16, spans.at(j) * 16);
        }
    }
    for (int j = 0; j < spans.size(); ++j) {
        painter.setBrush(QBrush(topColors[j], Qt::SolidPattern));
        painter.drawPie(g.x, g.y - g.depth, g.width, g.height, starts.at(j) * 16, spans.at(j) * 16);
    }
}
