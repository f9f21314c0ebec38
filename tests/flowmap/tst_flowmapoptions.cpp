/*
 * Checks FlowmapOptions for all four methods through computeFlowmap with one offscreen rasteriser.
 * yUp must negate y and nothing else, and outputSize must rescale the map. The speed rules scale
 * directions by arrow length. Tiling makes the map continue across its edges. The tiled
 * natural-neighbour map is compared pixel by pixel with torusRingScan, a brute-force reference on
 * the torus. Whole images go through firstDifference; for the linear method, opaque black pixels
 * outside the arrows' hull are skipped.
 */
#include <QtTest>

#include "RenderChecks.h"
#include "flowmap/ExactVector.h"
#include "flowmap/FlowmapMethods.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourPasses.h"
#include "flowmap/OffscreenRasteriser.h"
#include "flowmap/TiledFlowmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace tarn;
using namespace tarn::testing;

namespace {

// Arrows spread over a map of about 40 x 32 pixels, pointing in many directions, at whole and half pixels so
// that turning them over or moving them is exact. Enough of them for the cubic fit.
QVector<FlowArrow> spreadArrows()
{
    QVector<FlowArrow> arrows;
    for (int k = 0; k < 14; ++k) {
        // For example, k = 0 gives midpoint (3, 2) with direction (-2, -2), doubled to an arrow
        // (-4, -4) long.
        const QPointF midpoint(3 + (k * 7) % 35, 2 + (k * 11) % 29);
        // The y component drops the +1 when k % 5 == 2, that is for k = 2, 7 and 12, where x is 0.
        // Their y is then 3, -3 and -2.
        const QPointF direction((k % 5) - 2, ((k * 3) % 7) - 3 + (k % 5 == 2 ? 0 : 1));
        arrows.append(arrowAt(midpoint, direction * 2));
    }
    return arrows;
}

// Arrows of the given length all along one direction, on a lattice covering the map.
QVector<FlowArrow> uniformArrows(QSize size, QPointF unitDirection, double length)
{
    QVector<FlowArrow> arrows;
    // Rows start at y = 2 and step by 7; each row starts x at 1 + y % 3 and steps by 6. For 30 ×
    // 24, that gives rows 2, 9, 16 and 23, starting at x = 3, 1, 2 and 3.
    for (int y = 2; y < size.height(); y += 7)
        for (int x = 1 + (y % 3); x < size.width(); x += 6)
            arrows.append(arrowAt(QPointF(x, y), unitDirection * length));
    return arrows;
}

QString describe(const Result<QImage> &result)
{
    return result.failure().title + QStringLiteral(": ") + result.failure().text;
}

// The largest difference of one colour channel between two pixels.
int channelDifference(QRgb a, QRgb b)
{
    // Alpha is left out; only red, green and blue count.
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The natural-neighbour map on the torus, cell visit by cell visit: distances to the nearest copy of every
// sample in the surrounding tiles, rings wrapped around the map instead of clamped. The samples' positions
// must lie in the map, and the directions must be sums that long double and double add up exactly.
QImage torusRingScan(const QVector<FlowSample> &samples, QSize size)
{
    const int width = size.width();
    const int height = size.height();
    // -1 marks a cell not yet given a distance, since squared distances are never negative.
    std::vector<double> distance(std::size_t(width * height), -1);
    std::vector<int> owner(std::size_t(width * height), -1);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < samples.size(); ++k)
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        // The difference is taken in float, as QVector2D stores it, then squared
                        // in double.
                        const QVector2D difference(float(samples[k].position.x() + i * width - c),
                                                   float(samples[k].position.y() + j * height - r));
                        const double squared =
                            double(difference.x()) * difference.x() + double(difference.y()) * difference.y();
                        double &cell = distance[std::size_t(r * width + c)];
                        if (cell == -1 || squared < cell) {
                            cell = squared;
                            owner[std::size_t(r * width + c)] = k;
                        }
                    }
    QImage image(size, QImage::Format_ARGB32);
    std::vector<std::int64_t> counts(std::size_t(samples.size()));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::fill(counts.begin(), counts.end(), 0);
            // Counts a cell toward its owner when the cell's nearest-sample distance is at least
            // threshold, its squared distance from pixel (x, y). Row and column wrap even when
            // negative: row −1 with height 9 gives (−1 % 9 + 9) % 9 = 8.
            const auto visit = [&](int column, int row, std::int64_t threshold) {
                const std::size_t cell = std::size_t(((row % height + height) % height) * width +
                                                     (column % width + width) % width);
                if (distance[cell] >= double(threshold)) {
                    ++counts[std::size_t(owner[cell])];
                    return 1;
                }
                return 0;
            };
            // Ring e is the square of cells at Chebyshev distance e around the pixel. The scan
            // stops at the first ring where no cell is counted.
            for (std::int64_t e = 0;; ++e) {
                int counted = 0;
                for (int i = int(x - e); i <= x + e; ++i) {
                    // Squared distance from (x, y) to (i, y ± e). For example, pixel (5, 5) and
                    // cell (4, 3) at e = 2 give 1 + 4 = 5.
                    const std::int64_t threshold = (i - x) * std::int64_t(i - x) + e * e;
                    counted += visit(i, int(y - e), threshold) + visit(i, int(y + e), threshold);
                }
                for (int j = int(y - e); j <= y + e; ++j) {
                    const std::int64_t threshold = (j - y) * std::int64_t(j - y) + e * e;
                    counted += visit(int(x - e), j, threshold) + visit(int(x + e), j, threshold);
                }
                if (counted == 0)
                    break;
            }
            // The per-sample counts become the pixel's direction, then its colour.
            const FlowPixel pixel = naturalneighbour::pixelFromCounts(counts.data(), 1, samples);
            image.setPixel(x, y, encodePixel(pixel.x, pixel.y));
        }
    return image;
}

const QVector<FlowmapMethod> allMethods{FlowmapMethod::Natural, FlowmapMethod::Linear, FlowmapMethod::Cubic,
                                        FlowmapMethod::Sibson};

const char *methodName(FlowmapMethod method)
{
    return method == FlowmapMethod::Natural  ? "natural neighbour"
           : method == FlowmapMethod::Linear ? "linear"
           : method == FlowmapMethod::Cubic  ? "cubic"
                                             : "smooth natural neighbour";
}

// Adds the method column and one row per method, named by methodName.
void addMethodRows()
{
    QTest::addColumn<FlowmapMethod>("method");
    for (FlowmapMethod method : allMethods)
        QTest::newRow(methodName(method)) << method;
}

} // namespace

class TestFlowmapOptions : public QObject
{
    Q_OBJECT

private slots:
    void yUpIsTheMapOfTheDirectionsTurnedOver_data();
    void yUpIsTheMapOfTheDirectionsTurnedOver();
    void yUpEncodesMinusY_data();
    void yUpEncodesMinusY();
    void outputSizeKeepsAUniformField_data();
    void outputSizeKeepsAUniformField();
    void outputSizeCoversTheSameTexture_data();
    void outputSizeCoversTheSameTexture();
    void speedIsTheLengthOverTheReference_data();
    void speedIsTheLengthOverTheReference();
    void speedFromLengthScalesTheMap_data();
    void speedFromLengthScalesTheMap();
    void speedFromLongestHalvesAShorterArrow();
    void speedLengthMustBePositive();
    void tiledMapsContinueAcrossTheSeams_data();
    void tiledMapsContinueAcrossTheSeams();
    void tiledNaturalNeighbourIsTheTorusRingScan_data();
    void tiledNaturalNeighbourIsTheTorusRingScan();
    void tiledNaturalNeighbourDropsInfinitePlaces();
    void tiledNaturalNeighbourCanBeCancelled();

private:
    // Every call shares the one rasteriser and passes no progress.
    Result<QImage> compute(FlowmapMethod method, const QVector<FlowArrow> &arrows, QSize size,
                          const FlowmapOptions &options = {})
    {
        return computeFlowmap(method, arrows, size, &rasteriser, nullptr, options);
    }

    tarn::OffscreenRasteriser rasteriser;
};

void TestFlowmapOptions::yUpIsTheMapOfTheDirectionsTurnedOver_data()
{
    addMethodRows();
}

// The interpolation is the same; only the directions' y is negated, around the same midpoints.
void TestFlowmapOptions::yUpIsTheMapOfTheDirectionsTurnedOver()
{
    QFETCH(FlowmapMethod, method);
    const QSize size(40, 32);
    const QVector<FlowArrow> arrows = spreadArrows();
    QVector<FlowArrow> turned;
    for (const FlowArrow &arrow : arrows) {
        const QPointF direction = arrow.direction();
        // The y of each direction is negated around the same midpoint, so only the sign changes,
        // not the placement.
        turned.append(arrowAt(arrow.midpoint(), QPointF(direction.x(), -direction.y())));
    }
    FlowmapOptions yUp;
    yUp.yUp = true;
    const Result<QImage> up = compute(method, arrows, size, yUp);
    const Result<QImage> expected = compute(method, turned, size);
    QVERIFY2(up.ok() && expected.ok(), qPrintable(describe(up) + describe(expected)));
    const QString difference = firstDifference(up.value(), [&](int column, int row) -> std::optional<QRgb> {
        return expected.value().pixel(column, row);
    });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The yUp map must also differ from the plain map of the same arrows, or the option would have
    // had no effect.
    QVERIFY(up.value() != compute(method, arrows, size).value());
}

void TestFlowmapOptions::yUpEncodesMinusY_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::addColumn<QPointF>("direction");
    QTest::addColumn<QRgb>("colour");
    for (FlowmapMethod method : allMethods) {
        const char *name = methodName(method);
        // With yUp, +y on screen is a negative component, so green 0; red 127 is x = 0, floor((0 +
        // 1) / 2 × 255).
        QTest::addRow("%s, down gives green 0", name) << method << QPointF(0, 3) << qRgba(127, 0, 0, 255);
        QTest::addRow("%s, up gives green 255", name) << method << QPointF(0, -3) << qRgba(127, 255, 0, 255);
    }
    // Zero flow stays at 127, not 128.
    QTest::addRow("natural neighbour, no flow")
        << FlowmapMethod::Natural << QPointF(0, 0) << qRgba(127, 127, 0, 255);
    QTest::addRow("smooth natural neighbour, no flow")
        << FlowmapMethod::Sibson << QPointF(0, 0) << qRgba(127, 127, 0, 255);
}

void TestFlowmapOptions::yUpEncodesMinusY()
{
    QFETCH(FlowmapMethod, method);
    QFETCH(QPointF, direction);
    QFETCH(QRgb, colour);
    const QSize size(30, 24);
    FlowmapOptions yUp;
    yUp.yUp = true;
    // uniformArrows multiplies direction by length 1, so (0, 3) lays arrows 3 pixels long.
    const Result<QImage> result = compute(method, uniformArrows(size, direction, 1), size, yUp);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    const QString difference =
        firstDifference(result.value(), [&](int column, int row) -> std::optional<QRgb> {
            // The linear map covers only the arrows' hull.
            if (method == FlowmapMethod::Linear && result.value().pixel(column, row) == opaqueBlack)
                return std::nullopt;
            return colour;
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The centre pixel is checked outright, so a linear map whose pixels were all skipped as black
    // cannot pass.
    QVERIFY(result.value().pixel(15, 12) == colour);
}

void TestFlowmapOptions::outputSizeKeepsAUniformField_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QPointF>("mapDirection");
    for (FlowmapMethod method : allMethods) {
        const char *name = methodName(method);
        // A background of 36 × 28 doubled is 72 × 56, and halved is 18 × 14; the uniform direction
        // (1, 1) keeps its colour.
        QTest::addRow("%s, twice", name) << method << QSize(72, 56) << QPointF(1, 1);
        QTest::addRow("%s, half", name) << method << QSize(18, 14) << QPointF(1, 1);
        // A map stretched along x stretches the directions with it.
        QTest::addRow("%s, twice as wide", name) << method << QSize(72, 28) << QPointF(2, 1);
    }
}

void TestFlowmapOptions::outputSizeKeepsAUniformField()
{
    QFETCH(FlowmapMethod, method);
    QFETCH(QSize, output);
    QFETCH(QPointF, mapDirection);
    const QSize background(36, 28);
    FlowmapOptions options;
    options.outputSize = output;
    const Result<QImage> result =
        compute(method, uniformArrows(background, QPointF(1, 1), 4), background, options);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    QCOMPARE(result.value().size(), output);
    const QVector2D unit = exactNormalized(QVector2D(float(mapDirection.x()), float(mapDirection.y())));
    const QRgb colour = encodePixel(unit.x(), unit.y());
    int covered = 0;
    const QString difference =
        firstDifference(result.value(), [&](int column, int row) -> std::optional<QRgb> {
            if (method == FlowmapMethod::Linear && result.value().pixel(column, row) == opaqueBlack)
                return std::nullopt;
            ++covered;
            return colour;
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // More than half the pixels must have been compared, so the linear skip cannot hide most of
    // the map.
    QVERIFY(covered > output.width() * output.height() / 2);
}

void TestFlowmapOptions::outputSizeCoversTheSameTexture_data()
{
    QTest::addColumn<QSize>("background");
    QTest::addColumn<QSize>("output");
    QTest::newRow("twice") << QSize(24, 20) << QSize(48, 40);
    QTest::newRow("half") << QSize(48, 40) << QSize(24, 20);
}

// The linear map covers the hull of the midpoints: a rectangle at the same place of the texture.
void TestFlowmapOptions::outputSizeCoversTheSameTexture()
{
    QFETCH(QSize, background);
    QFETCH(QSize, output);
    const auto corner = [](QSize size, double u, double v) {
        return QPointF(size.width() * u, size.height() * v);
    };
    // Four arrows along +x sit at the corners of the rectangle from (1/6, 0.15) to (5/6, 0.85) of
    // the background. For 24 × 20, those corners are (4, 3), (20, 3), (20, 17) and (4, 17).
    const QVector<FlowArrow> arrows{arrowAt(corner(background, 1 / 6.0, 0.15), {2, 0}),
                                    arrowAt(corner(background, 5 / 6.0, 0.15), {2, 0}),
                                    arrowAt(corner(background, 5 / 6.0, 0.85), {2, 0}),
                                    arrowAt(corner(background, 1 / 6.0, 0.85), {2, 0})};
    FlowmapOptions options;
    options.outputSize = output;
    const Result<QImage> result = compute(FlowmapMethod::Linear, arrows, background, options);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    const QRectF hull(corner(output, 1 / 6.0, 0.15), corner(output, 5 / 6.0, 0.85));
    const QString difference =
        firstDifference(result.value(), [&](int column, int row) -> std::optional<QRgb> {
            // Inside the same fraction of the output, found by testing pixel centres, the map is
            // red 255 green 127, which encodes (1, 0). For 48 × 40, the hull runs from (8, 6) to
            // (40, 34). Outside it, the map is opaque black.
            return hull.contains(QPointF(column + 0.5, row + 0.5)) ? qRgba(255, 127, 0, 255) : opaqueBlack;
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestFlowmapOptions::speedIsTheLengthOverTheReference_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("reference");
    QTest::addColumn<QPointF>("drawnPerMap");
    QTest::addColumn<float>("speed");
    const int natural = int(DirectionRule::ZeroBelowUnitLength);
    const int cubic = int(DirectionRule::NormalizeOnly);
    // The expected speed is length over reference, capped at 1: 5 / 10 gives 0.5. A reference of 0
    // gives 1.
    QTest::newRow("half the reference") << cubic << 5.0 << 10.0 << QPointF(1, 1) << 0.5f;
    QTest::newRow("natural neighbour, half") << natural << 5.0 << 10.0 << QPointF(1, 1) << 0.5f;
    QTest::newRow("the reference") << cubic << 10.0 << 10.0 << QPointF(1, 1) << 1.0f;
    QTest::newRow("longer clamps to 1") << cubic << 30.0 << 10.0 << QPointF(1, 1) << 1.0f;
    QTest::newRow("no reference: unit") << cubic << 3.0 << 0.0 << QPointF(1, 1) << 1.0f;
    // 0.5 / 2 gives 0.25 under NormalizeOnly, while ZeroBelowUnitLength gives 0 for an arrow under
    // a pixel.
    QTest::newRow("below a pixel, linear and cubic") << cubic << 0.5 << 2.0 << QPointF(1, 1) << 0.25f;
    QTest::newRow("below a pixel, natural neighbour") << natural << 0.5 << 2.0 << QPointF(1, 1) << 0.0f;
    // A map at half the background's size: 5 map pixels were drawn as 10.
    QTest::newRow("measured as drawn") << cubic << 5.0 << 20.0 << QPointF(2, 2) << 0.5f;
}

void TestFlowmapOptions::speedIsTheLengthOverTheReference()
{
    QFETCH(int, rule);
    QFETCH(double, length);
    QFETCH(double, reference);
    QFETCH(QPointF, drawnPerMap);
    QFETCH(float, speed);
    const QPointF direction(0.6, -0.8);
    // The direction (0.6, −0.8) has unit length, so the arrow is length pixels long.
    const FlowArrow arrow = arrowAt({7, 9}, direction * length);
    const FlowSample sample =
        makeSample(arrow, DirectionRule(rule), SpeedScale{reference, drawnPerMap.x(), drawnPerMap.y()});
    const FlowSample unit = makeSample(arrow, DirectionRule(rule));
    // The speed scale must leave the position alone and multiply the unit-rule direction by the
    // speed, exactly in float.
    QCOMPARE(sample.position, unit.position);
    QCOMPARE(sample.direction.x(), float(unit.direction.x() * double(speed)));
    QCOMPARE(sample.direction.y(), float(unit.direction.y() * double(speed)));
}

void TestFlowmapOptions::speedFromLengthScalesTheMap_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::addColumn<double>("speedLength");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<int>("red");
    for (FlowmapMethod method : allMethods) {
        const char *name = methodName(method);
        // Arrows 4 long against 8 give 0.5 and red floor(0.75 × 255) = 191. Against 3, the speed
        // caps at 1 and red is 255. On the 60 × 48 map it is still 191, because lengths count on
        // the background.
        QTest::addRow("%s, half speed", name) << method << 8.0 << QSize() << 191;
        QTest::addRow("%s, longer arrows clamp", name) << method << 3.0 << QSize() << 255;
        QTest::addRow("%s, half speed on a map twice as large", name)
            << method << 8.0 << QSize(60, 48) << 191;
    }
}

void TestFlowmapOptions::speedFromLengthScalesTheMap()
{
    QFETCH(FlowmapMethod, method);
    QFETCH(double, speedLength);
    QFETCH(QSize, output);
    QFETCH(int, red);
    const QSize background(30, 24);
    FlowmapOptions options;
    options.speed = SpeedRule::FromLength;
    options.speedLength = speedLength;
    options.outputSize = output;
    const Result<QImage> result = compute(method, uniformArrows(background, {1, 0}, 4), background, options);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    const QString difference =
        firstDifference(result.value(), [&](int column, int row) -> std::optional<QRgb> {
            if (method == FlowmapMethod::Linear && result.value().pixel(column, row) == opaqueBlack)
                return std::nullopt;
            return qRgba(red, 127, 0, 255);
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The longest arrow lies on a shorter one's midpoint, after it: the natural-neighbour map never lets it hold
// a cell, so the map is the shorter arrows' alone, at half speed.
void TestFlowmapOptions::speedFromLongestHalvesAShorterArrow()
{
    const QSize size(30, 24);
    QVector<FlowArrow> arrows = uniformArrows(size, {1, 0}, 4);
    arrows.append(arrowAt(arrows.first().midpoint(), {8, 0}));
    FlowmapOptions options;
    options.speed = SpeedRule::FromLongest;
    const Result<QImage> result = compute(FlowmapMethod::Natural, arrows, size, options);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    const QString difference = firstDifference(
        result.value(), [](int, int) -> std::optional<QRgb> { return qRgba(191, 127, 0, 255); });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestFlowmapOptions::speedLengthMustBePositive()
{
    FlowmapOptions options;
    options.speed = SpeedRule::FromLength;
    // Zero, negative and NaN lengths must each give a failure, and not a cancellation.
    for (double length : {0.0, -4.0, std::nan("")}) {
        options.speedLength = length;
        const Result<QImage> result = compute(FlowmapMethod::Natural, spreadArrows(), QSize(40, 32), options);
        QVERIFY(!result.ok() && !result.wasCancelled());
    }
}

void TestFlowmapOptions::tiledMapsContinueAcrossTheSeams_data()
{
    addMethodRows();
}

// Across the seam, from the last column to the first and from the last row to the first, the map changes no
// more than anywhere between neighbours inside, and the linear map covers every pixel.
void TestFlowmapOptions::tiledMapsContinueAcrossTheSeams()
{
    QFETCH(FlowmapMethod, method);
    const QSize size(40, 32);
    FlowmapOptions tiled;
    tiled.tile = true;
    // Off the whole pixels, so that no four midpoints' copies are cocircular: the triangulations then
    // repeat from tile to tile.
    QVector<FlowArrow> arrows = spreadArrows();
    // Each arrow moves by (0.137k, 0.291 × (k % 5)), which keeps its direction and moves its
    // midpoint.
    for (int k = 0; k < arrows.size(); ++k)
        arrows[k] = movedBy(arrows[k], QPointF(0.137 * k, 0.291 * (k % 5)));
    const Result<QImage> result = compute(method, arrows, size, tiled);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    QCOMPARE(result.value().size(), size);
    int seam = 0;
    int inside = 0;
    for (int row = 0; row < size.height(); ++row)
        for (int column = 0; column < size.width(); ++column) {
            const QRgb pixel = result.value().pixel(column, row);
            // Opaque black is where the untiled linear map leaves the arrows' hull (a cubic map may clamp
            // to it).
            if (method == FlowmapMethod::Linear)
                QVERIFY2(pixel != opaqueBlack, qPrintable(describePixel(result.value(), column, row)));
            const int right =
                channelDifference(pixel, result.value().pixel((column + 1) % size.width(), row));
            const int below =
                channelDifference(pixel, result.value().pixel(column, (row + 1) % size.height()));
            // The reference picks which maximum to raise. Column 39 of 40 is compared with column
            // 0 across the seam; the last row is likewise compared with row 0.
            int &acrossColumns = column + 1 == size.width() ? seam : inside;
            acrossColumns = std::max(acrossColumns, right);
            int &acrossRows = row + 1 == size.height() ? seam : inside;
            acrossRows = std::max(acrossRows, below);
        }
    // The largest step across a seam may not exceed the largest step between neighbours inside.
    QVERIFY2(seam <= inside, qPrintable(QStringLiteral("seam %1, inside %2").arg(seam).arg(inside)));
}

void TestFlowmapOptions::tiledNaturalNeighbourIsTheTorusRingScan_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    QTest::newRow("one arrow") << QSize(13, 9) << QVector<FlowArrow>{arrowAt({3, 4}, {2, 0})};
    QTest::newRow("arrows in one corner, wide map")
        << QSize(31, 7)
        << QVector<FlowArrow>{arrowAt({1, 1}, {0, 2}), arrowAt({2.5, 0}, {-2, 0}), arrowAt({0, 2}, {0, 0})};
    QTest::newRow("arrows outside the map")
        << QSize(10, 12)
        << QVector<FlowArrow>{arrowAt({-3, 4}, {0, -2}), arrowAt({14, 30}, {2, 0}), arrowAt({5, 5}, {0, 2}),
                              arrowAt({6.5, 1}, {-2, 0})};
    QTest::newRow("tall map") << QSize(3, 24)
                              << QVector<FlowArrow>{arrowAt({1, 3}, {2, 0}), arrowAt({2, 20}, {0, -2})};
    // Whole tiles away: the place on the torus is the exact remainder, however far.
    QTest::newRow("an arrow 4.1e34 pixels away")
        << QSize(24, 24) << QVector<FlowArrow>{arrowAt({4.1e34, 5}, {2, 0}), arrowAt({7, 17.5}, {0, 2})};
    QTest::newRow("one arrow alone, 1e300 pixels away")
        << QSize(24, 24) << QVector<FlowArrow>{arrowAt({1e300, 1e300}, {0, -2})};
}

void TestFlowmapOptions::tiledNaturalNeighbourIsTheTorusRingScan()
{
    QFETCH(QSize, size);
    QFETCH(QVector<FlowArrow>, arrows);
    // The same rule is used as the natural-neighbour method.
    QVector<FlowSample> samples = makeSamples(arrows, DirectionRule::ZeroBelowUnitLength);
    const Result<QImage> result = naturalNeighbourTiledFlowmap(samples, size);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    // torusRingScan needs positions inside the map, so each is wrapped first. For example, x = −3
    // with width 10 gives fmod(97, 10) = 7, and y = 30 with height 12 gives fmod(150, 12) = 6. For
    // 4.1e34, adding 240 is lost in rounding, but fmod still returns the exact remainder.
    for (FlowSample &sample : samples)
        sample.position = QPointF(std::fmod(sample.position.x() + 10 * size.width(), size.width()),
                                  std::fmod(sample.position.y() + 10 * size.height(), size.height()));
    const QImage expected = torusRingScan(samples, size);
    const QString difference =
        firstDifference(result.value(), [&](int column, int row) -> std::optional<QRgb> {
            return expected.pixel(column, row);
        });
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A sample at an infinite place has none on the torus: the others' map, as if it were not there; alone, it
// gives the plane's map.
void TestFlowmapOptions::tiledNaturalNeighbourDropsInfinitePlaces()
{
    const QSize size(16, 12);
    // This sample is built directly rather than from an arrow, so its position can be infinite.
    const FlowSample infinite{QPointF(std::numeric_limits<double>::infinity(), 3), QVector2D(1, 0)};
    const QVector<FlowSample> placed =
        makeSamples({arrowAt({3, 4}, {2, 0}), arrowAt({12, 9}, {0, 2})}, DirectionRule::ZeroBelowUnitLength);
    const Result<QImage> without = naturalNeighbourTiledFlowmap(placed, size);
    const Result<QImage> with = naturalNeighbourTiledFlowmap(QVector<FlowSample>{infinite} + placed, size);
    QVERIFY2(without.ok() && with.ok(), qPrintable(describe(with)));
    // The map with the infinite sample added must equal the map without it, byte for byte.
    QVERIFY(with.value() == without.value());

    const Result<QImage> alone = naturalNeighbourTiledFlowmap({infinite}, size);
    const Result<QImage> plane = naturalNeighbourFlowmap({infinite}, size);
    QVERIFY2(alone.ok() && plane.ok(), qPrintable(describe(alone)));
    // Alone, the infinite sample's tiled map must equal the untiled natural-neighbour map.
    QVERIFY(alone.value() == plane.value());
}

void TestFlowmapOptions::tiledNaturalNeighbourCanBeCancelled()
{
    FlowmapProgress progress;
    // Cancelling before the call starts must still come back as a cancelled result, not a map or a
    // failure.
    progress.cancel();
    FlowmapOptions tiled;
    tiled.tile = true;
    const Result<QImage> result =
        computeFlowmap(FlowmapMethod::Natural, spreadArrows(), QSize(40, 32), nullptr, &progress, tiled);
    QVERIFY(result.wasCancelled());
}

// QTEST_MAIN builds an application object before the slots run.
QTEST_MAIN(TestFlowmapOptions)
#include "tst_flowmapoptions.moc"
