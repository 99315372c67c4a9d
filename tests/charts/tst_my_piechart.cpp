/*
 * Qt Test cases that check My_pieChart's fixed size, the start and span angles it derives from its
 * share values, the colours it paints at chosen points, its look inside a frame, and its
 * fit-to-widget mode. The helpers set the chart up as the main window does, turn an angle into a
 * pixel on the top face, and render the widget alone over white. Any non-white pixel in that
 * render therefore comes from the chart's own painting. The angle test renders before it reads the
 * angle lists, so it checks the values left by a repaint.
 */
#include "charts/my_piechart.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QtMath>
#include <QtTest>

namespace {

// Builds a list of count copies of value by way of a QVector, e.g. repeated(3, 0.1) gives {0.1,
// 0.1, 0.1}.
template <typename T>
QList<T> repeated(int count, T value)
{
    return QVector<T>(count, value).toList();
}

// The main window's configuration: the top face's rectangle is
// (40, 5, 260 x 180), centred on (170, 95).
void configureAsMainWindow(My_pieChart &pie, const QList<double> &values, int depth)
{
    // The top face sits depth pixels above this position: with y = 25 and depth 20 its rectangle
    // starts at y = 5, as the comment above says.
    pie.setPosition(40, 25);
    // Half of 260 x 180 added to (40, 5) gives the centre (170, 95), and 5 + 180 + 20 = 205 is the
    // bottom of the lowest layer.
    pie.setPieSize(260, 180);
    pie.setDepth(depth);
    pie.setValues(values);
}

// A point well inside the top face at the given angle (degrees
// counter-clockwise from three o'clock).
QPoint topFaceAt(double degrees)
{
    const double radians = qDegreesToRadians(degrees);
    // 78 and 54 are 0.6 of the semi-axes 130 and 90, so the point stays well inside the ellipse. y
    // is subtracted because widget y grows downward, so 90 degrees lands above the centre.
    return QPoint(qRound(170 + 78 * qCos(radians)), qRound(95 - 54 * qSin(radians)));
}

// Paints the widget alone over white, without any background of its own.
QImage paintOverWhite(My_pieChart &pie)
{
    QImage image(pie.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren without DrawWindowBackground leaves out the widget's background, so only its
    // paint event marks the white image.
    pie.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// QtTest runs each private slot as a test function, feeding every slot named X the rows that
// X_data adds.
class tst_My_pieChart : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void angles_data();
    void angles();
    void paintedLayers_data();
    void paintedLayers();
    void rendersInFrame();
    void fittedPieLiesWhole_data();
    void fittedPieLiesWhole();
};

void tst_My_pieChart::construction()
{
    QWidget parent;
    auto *pie = new My_pieChart(&parent);
    QCOMPARE(pie->parentWidget(), &parent);
    // Size, minimum and maximum all equal, so layouts cannot resize the chart unless fit-to-widget
    // is used.
    QCOMPARE(pie->size(), QSize(929, 530));
    QCOMPARE(pie->minimumSize(), QSize(929, 530));
    QCOMPARE(pie->maximumSize(), QSize(929, 530));
    QVERIFY(pie->getValues().isEmpty());
    QVERIFY(!pie->autoFillBackground());
}

void tst_My_pieChart::angles_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<int>>("spans");
    QTest::addColumn<QList<int>>("starts");

    // 0.1 of 360 gives a 36-degree span starting at 60. The second slice starts at 60 + 36 = 96.
    QTest::newRow("0.1 and 0.9") << QList<double>{0.1, 0.9} << QList<int>{36, 324} << QList<int>{60, 96};
    QTest::newRow("zero share") << QList<double>{0.0, 1.0} << QList<int>{0, 360} << QList<int>{60, 60};
    // 3.6 rounds to 4 and 356.4 to 357, together 361 degrees. The second start is 60 + 4 = 64.
    QTest::newRow("fractions round up past 360")
        << QList<double>{0.01, 0.99} << QList<int>{4, 357} << QList<int>{60, 64};
    // -0.2 gives -72, so the second start is 60 - 72 = -12. 1.2 gives 432, more than a full turn.
    QTest::newRow("share above the quota")
        << QList<double>{-0.2, 1.2} << QList<int>{-72, 432} << QList<int>{60, -12};
    // -0.201 of 360 is -72.36, which comes out as -72.
    QTest::newRow("negative fraction rounds toward zero")
        << QList<double>{-0.201} << QList<int>{-72} << QList<int>{60};
    // With no values there are no spans, but the first start of 60 is still listed.
    QTest::newRow("empty") << QList<double>{} << QList<int>{} << QList<int>{60};
    // Eight values give only seven spans and seven starts, 36 degrees apart from 60.
    QTest::newRow("an eighth share is dropped")
        << repeated(8, 0.1) << repeated(7, 36) << QList<int>{60, 96, 132, 168, 204, 240, 276};
}

void tst_My_pieChart::angles()
{
    QFETCH(QList<double>, values);
    QFETCH(QList<int>, spans);
    QFETCH(QList<int>, starts);

    My_pieChart pie;
    configureAsMainWindow(pie, {0.5, 0.5}, 20);
    // The chart is painted with two halves first, so the next render follows a change of values.
    paintOverWhite(pie);
    pie.setValues(values);
    paintOverWhite(pie);

    QCOMPARE(pie.getSpans(), spans);
    QCOMPARE(pie.getStarts(), starts);
}

void tst_My_pieChart::paintedLayers_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("colour");

    const QList<double> mainWindow{0.1, 0.9};
    // The first slice covers 60 to 96 degrees, and 78 is its middle.
    QTest::newRow("top face, first share red") << mainWindow << 20 << topFaceAt(78) << QColor(Qt::red);
    // 250 lies inside the second slice, which runs from 96 to 420 degrees.
    QTest::newRow("top face, second share blue") << mainWindow << 20 << topFaceAt(250) << QColor(Qt::blue);
    // (170, 15) is inside the top face only because the face is raised 20 pixels. The depth-0 row
    // below finds white there.
    QTest::newRow("top face raised by the depth") << mainWindow << 20 << QPoint(170, 15) << QColor(Qt::red);
    // (170, 195) is on the front side, at 270 degrees, which the second slice covers here.
    QTest::newRow("front side layers dark blue") << mainWindow << 20 << QPoint(170, 195)
                                                 << QColor(Qt::darkBlue);
    // With {0.9, 0.1} the first slice runs from 60 to 384 degrees and covers the front at 270.
    QTest::newRow("front side layers dark red") << QList<double>{0.9, 0.1} << 20 << QPoint(170, 195)
                                                << QColor(Qt::darkRed);
    // 210 is below 205, the bottom of the lowest layer.
    QTest::newRow("below the lowest layer") << mainWindow << 20 << QPoint(170, 210) << QColor(Qt::white);
    // With no depth the top face reaches y = 205, so (170, 200) falls in the blue slice.
    QTest::newRow("depth 0, top face where the lowest layer is")
        << mainWindow << 0 << QPoint(170, 200) << QColor(Qt::blue);
    QTest::newRow("depth 0, nothing above it") << mainWindow << 0 << QPoint(170, 15) << QColor(Qt::white);
    // A zero span paints nothing, so 62 degrees shows the second slice.
    QTest::newRow("zero share leaves the other whole")
        << QList<double>{0.0, 1.0} << 20 << topFaceAt(62) << QColor(Qt::blue);
    // The second slice starts at 492 (= 132) degrees and runs clockwise over
    // the first slice, back to 60.
    QTest::newRow("negative share drawn clockwise over the first")
        << QList<double>{1.2, -0.2} << 20 << topFaceAt(96) << QColor(Qt::blue);
    QTest::newRow("negative share leaves the rest to the first")
        << QList<double>{1.2, -0.2} << 20 << topFaceAt(200) << QColor(Qt::red);
    // The seventh slice runs from 276 to 312 degrees, and 294 is its middle.
    QTest::newRow("seventh share magenta") << repeated(7, 0.1) << 20 << topFaceAt(294)
                                           << QColor(Qt::magenta);
    // The sixth slice runs from 240 to 276 degrees and holds the front at 270.
    QTest::newRow("sixth share's side dark gray") << repeated(7, 0.1) << 20 << QPoint(170, 195)
                                                  << QColor(Qt::darkGray);
    // The centre stays white when there are no values to paint.
    QTest::newRow("empty list paints nothing") << QList<double>{} << 20 << QPoint(170, 95)
                                               << QColor(Qt::white);
}

void tst_My_pieChart::paintedLayers()
{
    QFETCH(QList<double>, values);
    QFETCH(int, depth);
    QFETCH(QPoint, point);
    QFETCH(QColor, colour);

    My_pieChart pie;
    configureAsMainWindow(pie, values, depth);
    const QImage image = paintOverWhite(pie);
    QCOMPARE(image.pixelColor(point), colour);
}

void tst_My_pieChart::rendersInFrame()
{
    // The pie inside a frame laid out like the main window's, captions below.
    QFrame frame;
    // The frame, labels and geometry copy the main window's layout. The pie is added last, so it
    // lies over the labels.
    frame.setFrameShape(QFrame::StyledPanel);
    frame.setFrameShadow(QFrame::Raised);
    frame.resize(420, 270);
    auto *unused = new QLabel(QStringLiteral("Red(Unused)"), &frame);
    unused->setGeometry(10, 230, 101, 21);
    unused->setStyleSheet(QStringLiteral("color:red"));
    unused->setAutoFillBackground(true);
    auto *used = new QLabel(QStringLiteral("Blue(Used)"), &frame);
    used->setGeometry(220, 230, 111, 21);
    used->setStyleSheet(QStringLiteral("color:blue"));
    auto *pie = new My_pieChart(&frame);
    configureAsMainWindow(*pie, {0.1, 0.9}, 20);

    // grab() paints the frame with its children, backgrounds included, unlike paintOverWhite.
    const QImage image = frame.grab().toImage();
    QCOMPARE(image.size(), QSize(420, 270));
    QCOMPARE(image.pixelColor(topFaceAt(250)), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(170, 195), QColor(Qt::darkBlue));
    // The pie fills no background: the frame's own shows around it.
    QCOMPARE(image.pixelColor(380, 120), frame.palette().color(QPalette::Window));

    // The grabbed image is saved only when this variable names a directory. A failed save fails
    // the test.
    const QString dir = qEnvironmentVariable("TAVREL_CHART_IMAGE_DIR");
    if (!dir.isEmpty())
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("quota_pie.png"))));
}

void tst_My_pieChart::fittedPieLiesWhole_data()
{
    // Each size is a room a layout could give the widget.
    QTest::addColumn<QSize>("size");
    QTest::newRow("the main window's room") << QSize(339, 215);
    QTest::newRow("narrow") << QSize(150, 300);
    QTest::newRow("wide and low") << QSize(600, 100);
    QTest::newRow("smallest") << QSize(60, 45);
}

// Fitted to the widget, the pie keeps its proportions and lies whole inside,
// whatever room the layout gives it.
void tst_My_pieChart::fittedPieLiesWhole()
{
    QFETCH(QSize, size);
    My_pieChart pie;
    configureAsMainWindow(pie, {0.1, 0.9}, 20);
    // Fit mode must let resize() give the asked size, even below the fixed 929 x 530 seen in
    // construction.
    pie.setFitToWidget(true);
    pie.resize(size);
    QCOMPARE(pie.size(), size);

    // pieBounds() is the rectangle the fitted pie is drawn in.
    const QRect bounds = pie.pieBounds();
    QVERIFY(pie.rect().contains(bounds));
    // 260 x 180 with 20 layers below, scaled alike.
    QVERIFY(qAbs(bounds.width() * 200.0 / bounds.height() - 260.0) < 8);
    // At least one side fills the widget to within 2 pixels, so the pie is scaled up as far as the
    // room allows.
    QVERIFY(bounds.width() >= size.width() - 2 || bounds.height() >= size.height() - 2);

    const QImage image = paintOverWhite(pie);
    // The centre must be painted, so a fitted pie is not left empty.
    QVERIFY(image.pixelColor(bounds.center()) != QColor(Qt::white));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A one-pixel margin around the bounds allows for edge pixels. Any other non-white
            // pixel fails with its position.
            if (!bounds.adjusted(-1, -1, 1, 1).contains(x, y) && image.pixelColor(x, y) != QColor(Qt::white))
                QFAIL(qPrintable(QStringLiteral("painted outside the pie at %1, %2").arg(x).arg(y)));
        }
    }
}

// Creates the application object the widgets need and runs the test slots.
QTEST_MAIN(tst_My_pieChart)
#include "tst_my_piechart.moc"
