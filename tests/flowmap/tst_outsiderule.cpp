#include <QtTest>

#include "RenderChecks.h"
#include "flowmap/ConvexHull.h"
#include "flowmap/CubicFlowmap.h"
#include "flowmap/FlowmapMethods.h"
#include "flowmap/OffscreenRasteriser.h"
#include "support/DeepMaps.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace tarn;
using namespace tarn::testing;

Q_DECLARE_METATYPE(tarn::FlowmapMethod)
Q_DECLARE_METATYPE(tarn::FlowmapDepth)
Q_DECLARE_METATYPE(tarn::OutsideRule)

namespace {

// Larger than assortedArrows() spreads its arrows over, so that a band on the right and at the bottom lies
// beyond their hull.
const QSize mapSize(60, 45);
// The random layouts whose neighbouring pixels' steps are compared.
const QSize stepsMapSize(80, 60);

const QVector<std::pair<const char *, FlowmapMethod>> methods{
    {"natural neighbour", FlowmapMethod::Natural},
    {"linear", FlowmapMethod::Linear},
    {"cubic", FlowmapMethod::Cubic},
    {"smooth natural neighbour", FlowmapMethod::Sibson}};
const QVector<std::pair<const char *, FlowmapDepth>> depths{{"8 bits", FlowmapDepth::Bits8},
                                                            {"16 bits", FlowmapDepth::Bits16},
                                                            {"half", FlowmapDepth::Half},
                                                            {"float", FlowmapDepth::Float}};

// The stored level of no flow, and the largest a level may be, at each depth.
double neutralLevel(FlowmapDepth depth)
{
    return depth == FlowmapDepth::Bits8 ? 127 : depth == FlowmapDepth::Bits16 ? 32767 : 0.5;
}

double topLevel(FlowmapDepth depth)
{
    return depth == FlowmapDepth::Bits8 ? 255 : depth == FlowmapDepth::Bits16 ? 65535 : 1;
}

// How far a decoded direction may lie from the one encoded: a component loses up to two units of a level
// (the level is truncated), a half or single float rounds in its last place.
double directionSlack(FlowmapDepth depth)
{
    switch (depth) {
    case FlowmapDepth::Bits8:
    case FlowmapDepth::Bits16:
        return 3 / topLevel(depth);
    case FlowmapDepth::Half:
        return 1e-3;
    case FlowmapDepth::Float:
        break;
    }
    return 1e-6;
}

// A pixel's direction decoded from its levels.
QPointF decoded(const QImage &map, FlowmapDepth depth, int x, int y)
{
    const auto channels = mapChannels(map, x, y);
    return QPointF(2 * channels[0] / topLevel(depth) - 1, 2 * channels[1] / topLevel(depth) - 1);
}

bool sameChannels(const QImage &a, const QImage &b, int x, int y)
{
    const auto first = mapChannels(a, x, y);
    const auto second = mapChannels(b, x, y);
    return first[0] == second[0] && first[1] == second[1];
}

bool isBlack(const QImage &map, int x, int y)
{
    const auto channels = mapChannels(map, x, y);
    return channels[0] == 0 && channels[1] == 0;
}

// The cubic map's pixel (x, y) takes the value at the point (x, y).
bool insideHull(const ConvexHull &hull, int x, int y)
{
    const auto [first, second] = hull.rowSpan(y);
    return x >= first && x <= second;
}

ConvexHull hullOf(const QVector<FlowArrow> &arrows)
{
    QVector<QPointF> midpoints;
    for (const FlowArrow &arrow : arrows)
        midpoints.append(arrow.midpoint());
    return ConvexHull(midpoints);
}

// Arrows at random places in the middle of the map, some short, some long, drawn along a random flow: their
// direction turns by up to a whole turn across the map. Drawing each midpoint's coordinates in the other
// order gives other layouts from the same seed.
enum class DrawOrder
{
    DownFirst,
    AcrossFirst
};

QVector<FlowArrow> randomArrows(unsigned seed, QSize size, bool wholePixels,
                                DrawOrder order = DrawOrder::DownFirst)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int count = 12 + int(random() % 19);
    const double heading = 2 * M_PI * unit(random);
    const double turnX = 4 * M_PI * (unit(random) - 0.5);
    const double turnY = 4 * M_PI * (unit(random) - 0.5);
    QVector<FlowArrow> arrows;
    for (int k = 0; k < count; ++k) {
        // Drawn one at a time: the order of a constructor's arguments is the compiler's, and every compiler
        // must test the same layouts.
        const double first = unit(random);
        const double second = unit(random);
        const double down = order == DrawOrder::DownFirst ? first : second;
        const double across = order == DrawOrder::DownFirst ? second : first;
        QPointF midpoint(size.width() * (0.2 + 0.6 * across), size.height() * (0.2 + 0.6 * down));
        if (wholePixels)
            midpoint = QPointF(std::round(midpoint.x()), std::round(midpoint.y()));
        const double angle =
            heading + turnX * midpoint.x() / size.width() + turnY * midpoint.y() / size.height();
        const double length = 2 + 8 * unit(random);
        arrows.append(arrowAt(midpoint, QPointF(std::cos(angle), std::sin(angle)) * length));
    }
    return arrows;
}

// The largest difference of a colour channel between neighbouring pixels: between two pixels inside, two
// outside, one of each (across the hull's boundary), and across the seam when the map wraps.
struct Steps
{
    int inside = 0;
    int outside = 0;
    int across = 0;
    int seam = 0;
};

template <typename Inside> Steps neighbourSteps(const QImage &map, Inside isInside, bool wraps = false)
{
    Steps steps;
    const auto difference = [&](int x, int y, int u, int v) {
        const QRgb a = map.pixel(x, y);
        const QRgb b = map.pixel(u, v);
        return std::max(std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)));
    };
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            for (const QPoint &next : {QPoint(x + 1, y), QPoint(x, y + 1)}) {
                const bool acrossSeam = next.x() == map.width() || next.y() == map.height();
                if (acrossSeam && !wraps)
                    continue;
                const int u = next.x() % map.width();
                const int v = next.y() % map.height();
                const int insideCount = int(isInside(x, y)) + int(isInside(u, v));
                int &largest = acrossSeam         ? steps.seam
                               : insideCount == 2 ? steps.inside
                               : insideCount == 0 ? steps.outside
                                                  : steps.across;
                largest = std::max(largest, difference(x, y, u, v));
            }
    return steps;
}

QString describe(const Result<QImage> &result)
{
    return result.ok() ? QString() : result.failure().title + QStringLiteral(": ") + result.failure().text;
}

} // namespace

class TestOutsideRule : public QObject
{
    Q_OBJECT

private slots:
    void everyMethodRuleAndDepth_data();
    void everyMethodRuleAndDepth();
    void extendStepsNoMoreThanInside_data();
    void extendStepsNoMoreThanInside();
    void cubicDirectionsAreShortenedKeepingTheirAngle_data();
    void cubicDirectionsAreShortenedKeepingTheirAngle();
    void linearExtendCoversEveryPixel_data();
    void linearExtendCoversEveryPixel();
    void tiledCubicHasNoSeam_data();
    void tiledCubicHasNoSeam();
    void cubicBeyondFarArrows_data();
    void cubicBeyondFarArrows();

private:
    Result<QImage> compute(FlowmapMethod method, const QVector<FlowArrow> &arrows, QSize size,
                           FlowmapOptions options)
    {
        return computeFlowmap(method, arrows, size, &rasteriser, nullptr, options);
    }

    OffscreenRasteriser rasteriser;
};

void TestOutsideRule::everyMethodRuleAndDepth_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::addColumn<OutsideRule>("outside");
    QTest::addColumn<FlowmapDepth>("depth");
    for (const auto &[methodName, method] : methods)
        for (int rule = 0; rule < outsideRuleNames().size(); ++rule)
            for (const auto &[depthName, depth] : depths)
                QTest::addRow("%s, %s, %s", methodName, qPrintable(outsideRuleNames()[rule]), depthName)
                    << method << OutsideRule(rule) << depth;
}

// Natural neighbour maps ignore the rule. Inside the hull, the linear map is the classic one whatever the
// rule; beyond it, no pixel is left black with extend, and every pixel is neutral with still. The cubic map
// with still is neutral beyond the hull and the extended map inside it, and no direction is longer than 1.
void TestOutsideRule::everyMethodRuleAndDepth()
{
    QFETCH(FlowmapMethod, method);
    QFETCH(OutsideRule, outside);
    QFETCH(FlowmapDepth, depth);
    const QVector<FlowArrow> arrows = assortedArrows(14);
    FlowmapOptions options;
    options.depth = depth;
    const Result<QImage> classic = compute(method, arrows, mapSize, options);
    options.outside = outside;
    const Result<QImage> result = compute(method, arrows, mapSize, options);
    options.outside = OutsideRule::Extend;
    const Result<QImage> extended = compute(method, arrows, mapSize, options);
    QVERIFY2(classic.ok() && result.ok() && extended.ok(), qPrintable(describe(result)));
    const QImage &map = result.value();
    QCOMPARE(map.size(), mapSize);
    QCOMPARE(map.format(), flowmapImageFormat(depth));
    if (method == FlowmapMethod::Natural || method == FlowmapMethod::Sibson ||
        outside == OutsideRule::Classic) {
        QVERIFY(map == classic.value());
        return;
    }
    const ConvexHull hull = hullOf(arrows);
    const double slack = directionSlack(depth);
    int beyond = 0;
    for (int y = 0; y < mapSize.height(); ++y)
        for (int x = 0; x < mapSize.width(); ++x) {
            const QString where = QStringLiteral("(%1, %2)").arg(x).arg(y);
            const auto channels = mapChannels(map, x, y);
            const bool neutral = channels[0] == neutralLevel(depth) && channels[1] == neutralLevel(depth);
            if (method == FlowmapMethod::Linear) {
                if (!isBlack(classic.value(), x, y)) {
                    QVERIFY2(sameChannels(map, classic.value(), x, y), qPrintable(where));
                    continue;
                }
                ++beyond;
                QVERIFY2(outside == OutsideRule::Still ? neutral : !isBlack(map, x, y), qPrintable(where));
                continue;
            }
            const QPointF direction = decoded(map, depth, x, y);
            QVERIFY2(std::hypot(direction.x(), direction.y()) <= 1 + slack, qPrintable(where));
            if (outside == OutsideRule::Still && !insideHull(hull, x, y)) {
                ++beyond;
                QVERIFY2(neutral, qPrintable(where));
            } else if (outside == OutsideRule::Still) {
                QVERIFY2(sameChannels(map, extended.value(), x, y), qPrintable(where));
            }
        }
    QVERIFY((outside == OutsideRule::Extend && method == FlowmapMethod::Cubic) || beyond > 100);
}

void TestOutsideRule::extendStepsNoMoreThanInside_data()
{
    QTest::addColumn<FlowmapMethod>("method");
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    for (FlowmapMethod method : {FlowmapMethod::Linear, FlowmapMethod::Cubic})
        for (DrawOrder order : {DrawOrder::DownFirst, DrawOrder::AcrossFirst})
            for (unsigned seed = 1; seed <= 50; ++seed)
                QTest::addRow("%s, layout %u%s", method == FlowmapMethod::Linear ? "linear" : "cubic", seed,
                              order == DrawOrder::AcrossFirst ? ", across first" : "")
                    << method << randomArrows(seed, stepsMapSize, false, order);
    // An arrow a 20th of a pixel inside the hull's edge, against the corners' flow: the sliver between holds
    // no pixel (the slanted edge passes no pixel's centre nearer than an 8th of a pixel), and the pixels
    // along the edge show that arrow's colour.
    const auto sliver = [](QPointF from, QPointF to, QPointF opposite) {
        const QPointF middle = (from + to) / 2;
        const QPointF inward = opposite - middle;
        const QPointF edge = to - from;
        const double length = std::hypot(edge.x(), edge.y());
        const QPointF normal = QPointF(-edge.y(), edge.x()) / length;
        const double side = QPointF::dotProduct(normal, inward) > 0 ? 0.05 : -0.05;
        const QPointF ahead(4, 0);
        return QVector<FlowArrow>{arrowAt(from, ahead), arrowAt(to, ahead), arrowAt(opposite, ahead),
                                  arrowAt(middle + side * normal, -ahead)};
    };
    QTest::newRow("linear, sliver on a level edge")
        << FlowmapMethod::Linear << sliver(QPointF(8, 6), QPointF(72, 6), QPointF(40, 52));
    QTest::newRow("linear, sliver on a slanted edge")
        << FlowmapMethod::Linear << sliver(QPointF(8, 22), QPointF(72, 6), QPointF(50, 54));
}

// Continued beyond the hull, the map changes between neighbouring pixels no more than it does inside; it
// covers every pixel, and inside the hull the linear map is the classic one.
void TestOutsideRule::extendStepsNoMoreThanInside()
{
    QFETCH(FlowmapMethod, method);
    QFETCH(QVector<FlowArrow>, arrows);
    const QSize size = stepsMapSize;
    FlowmapOptions options;
    const Result<QImage> classic = compute(method, arrows, size, options);
    options.outside = OutsideRule::Extend;
    const Result<QImage> result = compute(method, arrows, size, options);
    QVERIFY2(classic.ok() && result.ok(), qPrintable(describe(result)));
    const ConvexHull hull = hullOf(arrows);
    const auto inside = [&](int x, int y) {
        return method == FlowmapMethod::Linear ? !isBlack(classic.value(), x, y) : insideHull(hull, x, y);
    };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            QVERIFY2(!isBlack(result.value(), x, y), qPrintable(describePixel(result.value(), x, y)));
            if (method == FlowmapMethod::Linear && inside(x, y))
                QCOMPARE(result.value().pixel(x, y), classic.value().pixel(x, y));
        }
    // One level more for the encoding's rounding. Across the boundary, a pixel of a sliver triangle on the
    // hull shows that triangle's steep gradient, which no pair of pixels inside it may catch.
    const Steps steps = neighbourSteps(result.value(), inside);
    const QString figures = QStringLiteral("inside %1, outside %2, across %3")
                                .arg(steps.inside)
                                .arg(steps.outside)
                                .arg(steps.across);
    QVERIFY2(steps.outside <= steps.inside + 1, qPrintable(figures));
    QVERIFY2(steps.across <= steps.inside + steps.inside / 2 + 1, qPrintable(figures));
}

void TestOutsideRule::cubicDirectionsAreShortenedKeepingTheirAngle_data()
{
    QTest::addColumn<FlowmapDepth>("depth");
    for (const auto &[name, depth] : depths)
        QTest::newRow(name) << depth;
}

// A uniform field of (3, -0.5): classic clips each component, to (1, -0.5); extend and still keep the angle.
void TestOutsideRule::cubicDirectionsAreShortenedKeepingTheirAngle()
{
    QFETCH(FlowmapDepth, depth);
    QVector<FlowSample> samples;
    for (int k = 0; k < 12; ++k)
        samples.append(FlowSample{QPointF(2 + (k * 7) % 17, 1 + (k * 5) % 13), QVector2D(3.0f, -0.5f)});
    const QSize size(20, 16);
    const double length = std::hypot(3.0, 0.5);
    const QVector<std::pair<OutsideRule, QPointF>> expected{{OutsideRule::Classic, QPointF(1, -0.5)},
                                                            {OutsideRule::Extend, QPointF(3, -0.5) / length},
                                                            {OutsideRule::Still, QPointF(3, -0.5) / length}};
    const double slack = directionSlack(depth);
    for (const auto &[rule, direction] : expected) {
        const Result<QImage> result = cubicFlowmap(samples, size, nullptr, depth, rule);
        QVERIFY2(result.ok(), qPrintable(describe(result)));
        // Inside the samples' hull.
        const QPointF stored = decoded(result.value(), depth, 9, 7);
        QVERIFY2(std::abs(stored.x() - direction.x()) <= slack &&
                     std::abs(stored.y() - direction.y()) <= slack,
                 qPrintable(QStringLiteral("(%1, %2)").arg(stored.x()).arg(stored.y())));
    }
}

void TestOutsideRule::linearExtendCoversEveryPixel_data()
{
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("no arrows") << QVector<FlowArrow>{} << QPoint(5, 5) << qRgba(127, 127, 0, 255);
    QTest::newRow("one arrow") << QVector<FlowArrow>{arrowAt({10, 8}, {2, 0})} << QPoint(1, 14)
                               << qRgba(255, 127, 0, 255);
    // On one line: beyond its ends the end's colour, beside it the colour of the nearest point of it.
    const QVector<FlowArrow> line{arrowAt({4, 8}, {2, 0}), arrowAt({20, 8}, {0, 2})};
    QTest::newRow("on one line, before") << line << QPoint(0, 1) << qRgba(255, 127, 0, 255);
    QTest::newRow("on one line, after") << line << QPoint(30, 15) << qRgba(127, 255, 0, 255);
    QTest::newRow("far beyond the map")
        << QVector<FlowArrow>{arrowAt({400, 5}, {2, 0}), arrowAt({410, 15}, {2, 0}),
                              arrowAt({400, 15}, {2, 0})}
        << QPoint(0, 19) << qRgba(255, 127, 0, 255);
}

// Arrows that hold no triangle, or lie far beyond the map, still give a map that covers every pixel.
void TestOutsideRule::linearExtendCoversEveryPixel()
{
    QFETCH(QVector<FlowArrow>, arrows);
    QFETCH(QPoint, pixel);
    QFETCH(QRgb, colour);
    FlowmapOptions options;
    options.outside = OutsideRule::Extend;
    const Result<QImage> result = compute(FlowmapMethod::Linear, arrows, QSize(32, 20), options);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    const QString black = firstDifference(result.value(), [&](int x, int y) -> std::optional<QRgb> {
        return result.value().pixel(x, y) == opaqueBlack ? std::optional<QRgb>(colour) : std::nullopt;
    });
    QVERIFY2(black.isEmpty(), qPrintable(black));
    QCOMPARE(describeColour(result.value().pixel(pixel)), describeColour(colour));
}

void TestOutsideRule::tiledCubicHasNoSeam_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<OutsideRule>("outside");
    for (unsigned seed = 1; seed <= 10; ++seed)
        for (int rule = 0; rule < outsideRuleNames().size(); ++rule)
            QTest::addRow("layout %u, %s", seed, qPrintable(outsideRuleNames()[rule]))
                << seed << OutsideRule(rule);
}

// Arrows on whole pixels make many cocircular copies in the tiles around the map: the seam steps no more than
// the largest step inside.
void TestOutsideRule::tiledCubicHasNoSeam()
{
    QFETCH(unsigned, seed);
    QFETCH(OutsideRule, outside);
    const QSize size(64, 64);
    FlowmapOptions options;
    options.tile = true;
    options.outside = outside;
    QVector<FlowArrow> arrows = randomArrows(seed, size, true);
    arrows.resize(12);
    const Result<QImage> result = compute(FlowmapMethod::Cubic, arrows, size, options);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    const Steps steps = neighbourSteps(
        result.value(), [](int, int) { return true; }, true);
    QVERIFY2(steps.seam <= steps.inside,
             qPrintable(QStringLiteral("seam %1, inside %2").arg(steps.seam).arg(steps.inside)));
}

void TestOutsideRule::cubicBeyondFarArrows_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<OutsideRule>("rule");
    // Sampled every half pixel, the hull's edges once asked for over 100 GB.
    QTest::newRow("2 * 10^8 pixels away, extend") << 2e8 << OutsideRule::Extend;
    QTest::newRow("2 * 10^8 pixels away, still") << 2e8 << OutsideRule::Still;
    // The number of samples overflowed an int (which the sanitizers report).
    QTest::newRow("10^12 pixels away, extend") << 1e12 << OutsideRule::Extend;
}

// Arrows read from a stray file may lie anywhere: the hull they make beyond the image costs no more than a
// large texture's would, and the map comes out whole.
void TestOutsideRule::cubicBeyondFarArrows()
{
    QFETCH(double, distance);
    QFETCH(OutsideRule, rule);
    QVector<FlowSample> samples;
    for (int k = 0; k < 10; ++k)
        samples.append(FlowSample{QPointF(2 + (k * 7) % 17, 1 + (k * 5) % 13), QVector2D(0.5f, 0.25f)});
    for (const QPointF far : {QPointF(distance, 0), QPointF(0, distance), QPointF(-distance, -distance)})
        samples.append(FlowSample{far, QVector2D(0.5f, 0.25f)});
    const QSize size(20, 16);
    const Result<QImage> result = cubicFlowmap(samples, size, nullptr, FlowmapDepth::Float, rule);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    QCOMPARE(result.value().size(), size);
}

QTEST_MAIN(TestOutsideRule)
#include "tst_outsiderule.moc"
