#include "my_piechart.h"

#include <QPainter>
#include <QtMath>

namespace {

const Qt::GlobalColor topColors[My_pieChart::MaxSlices] = {
    Qt::red, Qt::blue, Qt::yellow, Qt::green, Qt::cyan, Qt::gray, Qt::magenta};
const Qt::GlobalColor sideColors[My_pieChart::MaxSlices] = {
    Qt::darkRed, Qt::darkBlue, Qt::darkYellow, Qt::darkGreen, Qt::darkCyan, Qt::darkGray,
    Qt::darkMagenta};

} // namespace

My_pieChart::My_pieChart(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(929, 530);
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

void My_pieChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);

    spans.clear();
    starts.clear();
    starts.append(60);
    for (int i = 0; i < values.size(); ++i) {
        spans.append(static_cast<int>(qCeil(values.at(i) * 360)));
        if (i > 0)
            starts.append(starts.at(i - 1) + spans.at(i - 1));
    }
    if (values.isEmpty())
        return;

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Layer 0 is the lowest; each further layer sits one pixel higher.
    for (int k = 0; k < depth; ++k) {
        for (int j = 0; j < spans.size(); ++j) {
            painter.setBrush(QBrush(sideColors[j], Qt::SolidPattern));
            painter.drawPie(pieX, pieY - k, pieWidth, pieHeight, starts.at(j) * 16, spans.at(j) * 16);
        }
    }
    for (int j = 0; j < spans.size(); ++j) {
        painter.setBrush(QBrush(topColors[j], Qt::SolidPattern));
        painter.drawPie(pieX, pieY - depth, pieWidth, pieHeight, starts.at(j) * 16, spans.at(j) * 16);
    }
}
