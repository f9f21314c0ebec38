/*
 * Tests the offscreen rasteriser by rendering triangles whose corners are arrow midpoints, then
 * checking pixels against its own barycentric arithmetic. locateCentre places each pixel centre
 * against a triangle with a small margin, so centres on an edge get no expected colour. From the
 * test rows, red carries a direction's x and green its y: 127 means zero, and 0 or 255 means a
 * unit component. Any nonzero length counts as a full unit. The cases cover blending, flat fill,
 * triangle order on a shared edge, input that draws nothing, worker threads at every depth, and
 * empty sizes. Every test uses the one rasteriser member, including from worker threads.
 */
#include <QtTest>

#include "RenderChecks.h"
#include "flowmap/FlowSample.h"
#include "flowmap/OffscreenRasteriser.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

using namespace tarn;
using namespace tarn::testing;

// QTest::addColumn and QFETCH can carry FlowmapDepth only once it is declared a metatype.
Q_DECLARE_METATYPE(tarn::FlowmapDepth)

namespace {

// Where the centre of pixel (column, row) lies against a triangle: its barycentric weights, and whether it is
// clearly inside or outside. A centre very close to an edge may fall on either side of it.
struct CentreInTriangle
{
    std::array<double, 3> weights;
    bool clearlyInside;
    bool clearlyOutside;
};

CentreInTriangle locateCentre(int column, int row, const QVector<QPointF> &corners)
{
    const QPointF p(column + 0.5, row + 0.5), a = corners.at(0), b = corners.at(1), c = corners.at(2);
    const double area = (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
    const double wa = ((b.x() - p.x()) * (c.y() - p.y()) - (c.x() - p.x()) * (b.y() - p.y())) / area;
    const double wb = ((c.x() - p.x()) * (a.y() - p.y()) - (a.x() - p.x()) * (c.y() - p.y())) / area;
    const double wc = 1.0 - wa - wb;
    // Centres whose smallest weight lies within a thousandth of zero are neither inside nor
    // outside. The rasteriser's tie-break on an edge is then never judged.
    constexpr double edgeMargin = 1e-3;
    const double nearest = std::min({wa, wb, wc});
    return {{wa, wb, wc}, nearest > edgeMargin, nearest < -edgeMargin};
}

// The colour of a triangle filled with one colour, where the pixel centre is clearly inside or outside it.
std::optional<QRgb> flatTriangleAt(int column, int row, const QVector<QPointF> &corners, QRgb fill)
{
    const CentreInTriangle centre = locateCentre(column, row, corners);
    if (centre.clearlyInside)
        return fill;
    if (centre.clearlyOutside)
        return opaqueBlack;
    // The centre lies on an edge, so the pixel gets no expected colour.
    return std::nullopt;
}

} // namespace

class TestOffscreenRasteriser : public QObject
{
    Q_OBJECT

private slots:
    void interpolatesAtPixelCentres_data();
    void interpolatesAtPixelCentres();
    void sameDirectionsFillFlat_data();
    void sameDirectionsFillFlat();
    void sharedEdgeLeavesNoGapWhateverTheOrder();
    void drawsNothingWithout_data();
    void drawsNothingWithout();
    void rendersOnAWorkerThreadAsOnItsOwn_data();
    void rendersOnAWorkerThreadAsOnItsOwn();
    void emptySizeFailsWithReason_data();
    void emptySizeFailsWithReason();

private:
    // Renders at one size passed for both size arguments. On failure it logs the reason and still
    // returns result.value().
    QImage render(const QVector<FlowArrow> &arrows, const TriangleList &triangles, QSize size);

    OffscreenRasteriser rasteriser;
};

QImage TestOffscreenRasteriser::render(const QVector<FlowArrow> &arrows, const TriangleList &triangles,
                                       QSize size)
{
    const Result<QImage> result = rasteriser.render(arrows, triangles, size, size);
    if (!result.ok())
        qWarning("no rendering: %s", qPrintable(result.failure().text));
    return result.value();
}

void TestOffscreenRasteriser::interpolatesAtPixelCentres_data()
{
    QTest::addColumn<QVector<QPointF>>("midpoints");
    QTest::addColumn<QVector<QPointF>>("directions");
    QTest::addColumn<QVector<QColor>>("vertexColours");
    QTest::addColumn<QSize>("size");
    // Each colour encodes a direction. right (255,127) is +x, down (127,255) is +y on screen, and
    // still is (127,127).
    const QColor right(255, 127, 0), down(127, 255, 0), left(0, 127, 0), up(127, 0, 0), still(127, 127, 0);
    QTest::newRow("right, down and left inside the image")
        << QVector<QPointF>{{3.25, 2.5}, {60.5, 10.75}, {20, 45}}
        << QVector<QPointF>{{8, 0}, {0, 3}, {-0.5, 0}} << QVector<QColor>{right, down, left} << QSize(64, 48);
    // One midpoint lies left of the image. The loop checks only pixels inside the image, so this
    // row tests clipping.
    QTest::newRow("up, still and right with a corner past the image")
        << QVector<QPointF>{{-20, 5}, {30.5, 40}, {50, -3.75}} << QVector<QPointF>{{0, -2}, {0, 0}, {1, 0}}
        << QVector<QColor>{up, still, right} << QSize(40, 32);
    // Only a few rows tall, this triangle still has to pass the check of more than 20 covered
    // centres at the end of the test.
    QTest::newRow("thin sliver across a wide image")
        << QVector<QPointF>{{0.5, 1}, {199.5, 3}, {100, 12}} << QVector<QPointF>{{1, 0}, {-1, 0}, {0, 1}}
        << QVector<QColor>{right, left, down} << QSize(200, 16);
}

void TestOffscreenRasteriser::interpolatesAtPixelCentres()
{
    QFETCH(QVector<QPointF>, midpoints);
    QFETCH(QVector<QPointF>, directions);
    QFETCH(QVector<QColor>, vertexColours);
    QFETCH(QSize, size);
    QVector<FlowArrow> arrows;
    for (int k = 0; k < 3; ++k)
        arrows.append(arrowAt(midpoints.at(k), directions.at(k)));
    const QImage image = render(arrows, {{0, 1, 2}}, size);
    QCOMPARE(image.size(), size);

    int inside = 0;
    for (int row = 0; row < size.height(); ++row) {
        for (int column = 0; column < size.width(); ++column) {
            // The triangle's corners are the arrow midpoints, because arrowAt places each arrow's
            // middle at the given point.
            const CentreInTriangle centre = locateCentre(column, row, midpoints);
            const std::array<double, 3> &weights = centre.weights;
            if (centre.clearlyInside) {
                ++inside;
                // The pointer to a QColor member function lets one lambda blend the red and the
                // green channels. Each channel is the weighted sum of the three corner values.
                const auto mix = [&](int (QColor::*channel)() const) {
                    return weights[0] * (vertexColours.at(0).*channel)() +
                           weights[1] * (vertexColours.at(1).*channel)() +
                           weights[2] * (vertexColours.at(2).*channel)();
                };
                const QRgb pixel = image.pixel(column, row);
                // One level of slack allows for rounding the blended value. Blue must stay 0 and
                // alpha must be 255.
                const bool close = std::abs(qRed(pixel) - mix(&QColor::red)) <= 1 &&
                                   std::abs(qGreen(pixel) - mix(&QColor::green)) <= 1 && qBlue(pixel) == 0 &&
                                   qAlpha(pixel) == 255;
                QVERIFY2(close, qPrintable(describePixel(image, column, row) +
                                           QStringLiteral(", expected (%1, %2, 0, 255) within one step")
                                               .arg(mix(&QColor::red))
                                               .arg(mix(&QColor::green))));
            } else if (centre.clearlyOutside) {
                QVERIFY2(image.pixel(column, row) == opaqueBlack,
                         qPrintable(describePixel(image, column, row) +
                                    QStringLiteral(" outside the triangle, expected opaque black")));
            }
        }
    }
    // This keeps the test from passing on a triangle that covers almost no pixel centres.
    QVERIFY2(inside > 20, "the triangle covers too few pixel centres to show anything");
}

void TestOffscreenRasteriser::sameDirectionsFillFlat_data()
{
    QTest::addColumn<QPointF>("direction");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("zero-length arrows") << QPointF(0, 0) << QColor(127, 127, 0);
    QTest::newRow("pointing right") << QPointF(5, 0) << QColor(255, 127, 0);
    QTest::newRow("pointing down the screen") << QPointF(0, 5) << QColor(127, 255, 0);
    QTest::newRow("pointing up the screen") << QPointF(0, -5) << QColor(127, 0, 0);
    QTest::newRow("half a pixel pointing left counts fully") << QPointF(-0.5, 0) << QColor(0, 127, 0);
}

void TestOffscreenRasteriser::sameDirectionsFillFlat()
{
    QFETCH(QPointF, direction);
    QFETCH(QColor, colour);
    const QVector<QPointF> midpoints{{2, 2}, {30, 4}, {6, 22}};
    QVector<FlowArrow> arrows;
    for (const QPointF &midpoint : midpoints)
        arrows.append(arrowAt(midpoint, direction));
    // Index order {2, 0, 1} starts the triangle at a different corner. The fill and edge tests in
    // flatTriangleAt do not depend on corner order.
    const QImage image = render(arrows, {{2, 0, 1}}, QSize(32, 24));
    QCOMPARE(image.size(), QSize(32, 24));
    const QString difference = firstDifference(
        image, [&](int column, int row) { return flatTriangleAt(column, row, midpoints, colour.rgb()); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestOffscreenRasteriser::sharedEdgeLeavesNoGapWhateverTheOrder()
{
    // The two triangles share the diagonal from arrow 0 to arrow 2.
    const QVector<FlowArrow> arrows{arrowAt({2, 3}, {1, 0}), arrowAt({29, 1}, {0, 1}),
                                    arrowAt({30, 22}, {-1, -1}), arrowAt({1, 20}, {0, -1})};
    const QImage forwards = render(arrows, {{0, 1, 2}, {0, 2, 3}}, QSize(32, 24));
    const QImage backwards = render(arrows, {{0, 2, 3}, {0, 1, 2}}, QSize(32, 24));
    QCOMPARE(forwards.size(), QSize(32, 24));
    QCOMPARE(backwards.size(), QSize(32, 24));
    // The forwards image is the expected colour at every pixel, so any pixel that depends on draw
    // order is reported.
    const QString orderDifference = firstDifference(
        backwards, [&](int column, int row) -> std::optional<QRgb> { return forwards.pixel(column, row); });
    QVERIFY2(orderDifference.isEmpty(),
             qPrintable(QStringLiteral("with the triangles swapped, ") + orderDifference));

    // No direction here encodes as black, so a black pixel centre well inside the quadrilateral is a gap.
    const QVector<QPointF> inner{{4, 5}, {27, 3}, {28, 20}, {3, 18}};
    for (int row = 0; row < forwards.height(); ++row) {
        for (int column = 0; column < forwards.width(); ++column) {
            // The inner quadrilateral is inset from the corners, so centres near the outline are
            // skipped. Centres on its own diagonal are not clearly inside either half, so they are
            // skipped as well.
            const bool inside = locateCentre(column, row, {inner[0], inner[1], inner[2]}).clearlyInside ||
                                locateCentre(column, row, {inner[0], inner[2], inner[3]}).clearlyInside;
            QVERIFY2(!inside || forwards.pixel(column, row) != opaqueBlack,
                     qPrintable(describePixel(forwards, column, row) +
                                QStringLiteral(" inside the quadrilateral")));
        }
    }
}

void TestOffscreenRasteriser::drawsNothingWithout_data()
{
    QTest::addColumn<QVector<QPointF>>("midpoints");
    QTest::addColumn<TriangleList>("triangles");
    // Each row names what is missing. Every row must leave the whole image opaque black.
    QTest::newRow("triangles") << QVector<QPointF>{{1, 1}, {30, 2}, {3, 20}} << TriangleList{};
    QTest::newRow("arrows") << QVector<QPointF>{} << TriangleList{};
    QTest::newRow("area: three corners on one line")
        << QVector<QPointF>{{1, 1}, {16, 11}, {31, 21}} << TriangleList{{0, 1, 2}};
    QTest::newRow("valid indices: one past the last arrow")
        << QVector<QPointF>{{1, 1}, {30, 2}, {3, 20}} << TriangleList{{0, 1, 3}};
    QTest::newRow("three indices: a corner missing")
        << QVector<QPointF>{{1, 1}, {30, 2}, {3, 20}} << TriangleList{{0, 1}};
}

void TestOffscreenRasteriser::drawsNothingWithout()
{
    QFETCH(QVector<QPointF>, midpoints);
    QFETCH(TriangleList, triangles);
    QVector<FlowArrow> arrows;
    for (const QPointF &midpoint : midpoints)
        arrows.append(arrowAt(midpoint, QPointF(3, 0)));
    const QImage image = render(arrows, triangles, QSize(32, 24));
    QCOMPARE(image.size(), QSize(32, 24));
    const QString difference =
        firstDifference(image, [](int, int) -> std::optional<QRgb> { return opaqueBlack; });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestOffscreenRasteriser::rendersOnAWorkerThreadAsOnItsOwn_data()
{
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::newRow("8 bits") << FlowmapDepth::Bits8;
    QTest::newRow("16 bits") << FlowmapDepth::Bits16;
    QTest::newRow("half") << FlowmapDepth::Half;
    QTest::newRow("float") << FlowmapDepth::Float;
}

// The flow view and the exports render on worker threads with the rasteriser the GUI thread made; their maps
// must be the ones the GUI thread's own context gives, however often each thread renders.
void TestOffscreenRasteriser::rendersOnAWorkerThreadAsOnItsOwn()
{
    QFETCH(FlowmapDepth, depth);
    const QVector<FlowArrow> arrows{arrowAt({2.5, 3}, {1, 0.25}), arrowAt({40.25, 2}, {0, 1}),
                                    arrowAt({41, 29.5}, {-1, -1}), arrowAt({1, 27}, {0.5, -1})};
    const TriangleList triangles{{0, 1, 2}, {0, 2, 3}};
    const QSize size(43, 31);
    // The GUI thread's own render is the reference for every later render.
    const Result<QImage> own = rasteriser.render(arrows, triangles, size, size, depth);
    QVERIFY2(own.ok(), qPrintable(own.failure().text));
    // Two rounds, each on a fresh thread, check that rendering from a second worker still matches.
    for (int round = 0; round < 2; ++round) {
        // This starts as Cancelled(); only the worker's render overwrites it.
        Result<QImage> onWorker = Cancelled();
        std::unique_ptr<QThread> worker(QThread::create(
            [&] { onWorker = rasteriser.render(arrows, triangles, size, size, depth); }));
        worker->start();
        // The lambda captures by reference, so onWorker is read only after wait() returns true. A
        // timeout after 60 seconds fails the test.
        QVERIFY(worker->wait(60000));
        QVERIFY2(onWorker.ok(), qPrintable(onWorker.failure().text));
        QVERIFY2(onWorker.value() == own.value(), "the worker's map differs from the GUI thread's");
    }
    // A render back on this thread after the workers must still equal the first one.
    const Result<QImage> again = rasteriser.render(arrows, triangles, size, size, depth);
    QVERIFY(again.ok() && again.value() == own.value());
}

void TestOffscreenRasteriser::emptySizeFailsWithReason_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::newRow("no width") << QSize(0, 25);
    QTest::newRow("no height") << QSize(25, 0);
    QTest::newRow("neither") << QSize(0, 0);
}

void TestOffscreenRasteriser::emptySizeFailsWithReason()
{
    QFETCH(QSize, requested);
    // The arrows and triangle are valid, so only the empty size can cause the failure.
    const Result<QImage> result = rasteriser.render(
        {arrowAt({0, 0}, {1, 0}), arrowAt({37, 0}, {1, 0}), arrowAt({0, 21}, {1, 0})}, {{0, 1, 2}}, requested,
        requested);
    QVERIFY(!result.ok());
    // The reason must name the framebuffer, not merely report that rendering failed.
    QVERIFY2(result.failure().text.contains(QStringLiteral("framebuffer")),
             qPrintable(result.failure().text));
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestOffscreenRasteriser)
#include "tst_offscreenrasteriser.moc"
