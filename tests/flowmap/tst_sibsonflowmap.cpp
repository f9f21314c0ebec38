/*
 * Tests the Sibson flowmap against an independent reference that computes each pixel's
 * natural-neighbour weights by clipping polygons with half-planes, not by triangulating. Each
 * small map is checked in two ways: the weights from sibsonWeights must match the reference's
 * shares, and the 8-bit map must match the reference's weighted average of sample directions.
 * Further tests check that degenerate, distant, infinite or undefined arrows still give finite
 * maps, that a pixel on a sample takes its direction exactly, that no samples give black, and that
 * the bytes do not depend on the OpenMP thread count. reference::weights rebuilds the sites for
 * every pixel, so it is slow, which keeps the maps small.
 */
#include <QtTest>

#include "NaturalNeighbourTestCases.h"
#include "RenderChecks.h"
#include "flowmap/SibsonFlowmap.h"
#include "support/DeepMaps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <omp.h>

using namespace tarn;
using namespace tarn::testing;

// Registering the enums lets them sit in QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(tarn::SibsonSurface)
Q_DECLARE_METATYPE(tarn::FlowmapDepth)

namespace {

// An independent computation of the weights: each by clipping polygons with half-planes, without a
// triangulation. Pixel q's cell is the domain clipped by the bisectors of q and every site; the weight of
// site s is that cell clipped further by the bisectors of s and every other site. On the torus the domain is
// the period around q and the sites are the copies in the 5 x 5 tiles around the map (the copies beyond the
// 3 x 3 tiles bound the others' cells and take nothing from q).
namespace reference {

struct Point
{
    double x;
    double y;
};

using Polygon = std::vector<Point>;

// The part of the polygon nearer to a than to b.
Polygon nearerTo(const Polygon &polygon, Point a, Point b)
{
    // The sign of (p − midpoint)·(b − a) tells which side of the bisector p lies on, and a
    // negative sign means nearer a. For example, with a = (0, 0), b = (2, 0) and p = (0.5, 0),
    // side is (0.5 − 1)·2 = −1, so p is kept.
    const auto side = [&](Point p) {
        return (p.x - (a.x + b.x) / 2) * (b.x - a.x) + (p.y - (a.y + b.y) / 2) * (b.y - a.y);
    };
    Polygon clipped;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point p = polygon[i];
        const Point r = polygon[(i + 1) % polygon.size()];
        const double sp = side(p);
        const double sr = side(r);
        // A vertex exactly on the bisector (sp == 0) is kept, and only a strict change of sign
        // adds a crossing, so no vertex is pushed twice at a boundary point.
        if (sp <= 0)
            clipped.push_back(p);
        if ((sp < 0 && sr > 0) || (sp > 0 && sr < 0)) {
            // t is where the linear side value reaches zero along p→r. For example, sp = −1 and sr
            // = 3 give t = 0.25.
            const double t = sp / (sp - sr);
            clipped.push_back(Point{p.x + (r.x - p.x) * t, p.y + (r.y - p.y) * t});
        }
    }
    return clipped;
}

// Shoelace formula. The absolute value makes the winding direction irrelevant, and an empty or
// clipped-away polygon gives 0.
double area(const Polygon &polygon)
{
    double sum = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point p = polygon[i];
        const Point r = polygon[(i + 1) % polygon.size()];
        sum += p.x * r.y - p.y * r.x;
    }
    return std::abs(sum) / 2;
}

struct Site
{
    Point position;
    int sample;
};

// The samples' positions, each taken once: a later sample at an earlier one's position does not count.
std::vector<Site> sitesOf(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface)
{
    std::vector<Site> sites;
    for (int k = 0; k < samples.size(); ++k) {
        Point p{samples[k].position.x(), samples[k].position.y()};
        if (surface == SibsonSurface::Torus) {
            // Wraps each coordinate into [−0.5, size − 0.5), the span of the pixel centres' cells.
            // With width 13, x = −3 becomes fmod(−2.5, 13) + 13 = 10.5, then fmod(10.5, 13) − 0.5
            // = 10.
            p.x = std::fmod(std::fmod(p.x + 0.5, size.width()) + size.width(), size.width()) - 0.5;
            p.y = std::fmod(std::fmod(p.y + 0.5, size.height()) + size.height(), size.height()) - 0.5;
        }
        // Exact equality after wrapping, so on the torus two samples a whole period apart also
        // collapse, and the earlier sample's index is kept.
        if (std::none_of(sites.begin(), sites.end(),
                         [&](const Site &site) { return site.position.x == p.x && site.position.y == p.y; }))
            sites.push_back(Site{p, k});
    }
    if (surface == SibsonSurface::Plane)
        return sites;
    // Each site's 25 copies keep the same sample index, so the areas they take add up in one
    // result entry.
    std::vector<Site> copies;
    for (const Site &site : sites)
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i)
                copies.push_back(Site{
                    {site.position.x + i * size.width(), site.position.y + j * size.height()}, site.sample});
    return copies;
}

// Pixel (x, y)'s weight per sample.
std::vector<double> weights(const QVector<FlowSample> &samples, QSize size, SibsonSurface surface, int x,
                            int y)
{
    const std::vector<Site> sites = sitesOf(samples, size, surface);
    std::vector<double> result(std::size_t(samples.size()), 0.0);
    const Point q{double(x), double(y)};
    // A pixel exactly on a site gets all its weight from that sample. Its own cell would otherwise
    // be empty and every share zero.
    for (const Site &site : sites)
        if (site.position.x == q.x && site.position.y == q.y) {
            result[std::size_t(site.sample)] = 1;
            return result;
        }
    const double w = size.width();
    const double h = size.height();
    // On the plane the domain is the whole map, with a half-pixel border. On the torus it is one
    // period centred on q, so q's cell cannot reach a copy of itself.
    Polygon cell = surface == SibsonSurface::Plane
                       ? Polygon{{-0.5, -0.5}, {w - 0.5, -0.5}, {w - 0.5, h - 0.5}, {-0.5, h - 0.5}}
                       : Polygon{{q.x - w / 2, q.y - h / 2},
                                 {q.x + w / 2, q.y - h / 2},
                                 {q.x + w / 2, q.y + h / 2},
                                 {q.x - w / 2, q.y + h / 2}};
    // Clipping by the bisector between q and every site leaves the region nearer q than to any
    // site, which is q's cell after q is inserted.
    for (const Site &site : sites)
        cell = nearerTo(cell, q, site.position);
    for (const Site &site : sites) {
        // Copies more than two periods from q are skipped as takers; they still clip the other
        // sites' shares in the inner loop.
        if (surface == SibsonSurface::Torus &&
            (std::abs(site.position.x - q.x) > 2 * w || std::abs(site.position.y - q.y) > 2 * h))
            continue;
        Polygon taken = cell;
        // The address comparison excludes only this very copy, so other copies of the same sample
        // still clip it. What is left is the part of q's cell that was closest to this site.
        for (const Site &other : sites)
            if (&other != &site && !taken.empty())
                taken = nearerTo(taken, site.position, other.position);
        // += rather than =, since several torus copies of one sample can each take part of q's
        // cell.
        result[std::size_t(site.sample)] += area(taken);
    }
    return result;
}

} // namespace reference

// Every test builds its samples through this, so the implementation and the reference see the same
// samples.
QVector<FlowSample> samplesOf(const QVector<FlowArrow> &arrows)
{
    return makeSamples(arrows, DirectionRule::ZeroBelowUnitLength);
}

// Arrows at random places and in random directions, the same ones every run.
QVector<FlowArrow> randomArrows(int count, QSize size, unsigned seed, double margin = 0)
{
    // A fixed seed gives the same arrows on every run. The margin stretches the range past the
    // map's pixel centres, so some arrows fall outside. Each arrow's vector has length 4.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(-margin, size.width() - 1 + margin);
    std::uniform_real_distribution<double> y(-margin, size.height() - 1 + margin);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    QVector<FlowArrow> arrows;
    for (int k = 0; k < count; ++k) {
        const double a = angle(random);
        arrows.append(arrowAt({x(random), y(random)}, 4 * QPointF(std::cos(a), std::sin(a))));
    }
    return arrows;
}

// The pixel's direction from the weights.
std::array<double, 2> average(const std::vector<double> &weights, const QVector<FlowSample> &samples)
{
    // Dividing by the total normalises the weights, so the reference's raw areas can be passed in
    // unscaled.
    double total = 0;
    double x = 0;
    double y = 0;
    for (int k = 0; k < samples.size(); ++k) {
        total += weights[std::size_t(k)];
        x += weights[std::size_t(k)] * samples[k].direction.x();
        y += weights[std::size_t(k)] * samples[k].direction.y();
    }
    return {x / total, y / total};
}

// The 8-bit level of v, or -1 where v lies so near a level's threshold that rounding may decide it.
int settledLevel(double v)
{
    // If v nudged by 1e-9 either way encodes to the same level, that level is certain whatever the
    // rounding. Otherwise −1 tells the caller to skip this channel.
    const int below = encodeComponent(v - 1e-9);
    return below == encodeComponent(v + 1e-9) ? below : -1;
}

void addSmallMaps()
{
    QTest::addColumn<SibsonSurface>("surface");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    // Every case runs on both surfaces, with the surface name in the row's title.
    for (const SibsonSurface surface : {SibsonSurface::Plane, SibsonSurface::Torus}) {
        const char *on = surface == SibsonSurface::Plane ? "plane" : "torus";
        QTest::addRow("%s, one arrow", on)
            << surface << QSize(13, 9) << QVector<FlowArrow>{arrowAt({3.3, 4}, {2, 1})};
        QTest::addRow("%s, two arrows", on)
            << surface << QSize(17, 11)
            << QVector<FlowArrow>{arrowAt({2.5, 3}, {2, 0}), arrowAt({12, 7.25}, {0, 2})};
        QTest::addRow("%s, three arrows on a pixel row", on)
            << surface << QSize(16, 12)
            << QVector<FlowArrow>{arrowAt({2, 5}, {2, 0}), arrowAt({7, 5}, {0, 2}),
                                  arrowAt({13, 5}, {-2, 2})};
        QVector<FlowArrow> lattice;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                lattice.append(arrowAt({2.0 + 5 * i, 2.0 + 4 * j}, {double(i - 1), double(j + 1)}));
        // Spacing 5 by 4 puts the sites on rectangles whose four corners lie on one circle, so the
        // Delaunay triangulation is not unique there.
        QTest::addRow("%s, lattice of twelve (cocircular fours)", on) << surface << QSize(20, 12) << lattice;
        // The first and third arrows share position (4, 4), so only the first arrow's direction
        // may count.
        QTest::addRow("%s, coincident midpoints, the first counts", on)
            << surface << QSize(15, 10)
            << QVector<FlowArrow>{arrowAt({4, 4}, {2, 0}), arrowAt({10.5, 6}, {0, 2}),
                                  arrowAt({4, 4}, {-2, 0}), arrowAt({7, 1}, {0, 0.5})};
        QTest::addRow("%s, arrows outside the map", on)
            << surface << QSize(14, 12)
            << QVector<FlowArrow>{arrowAt({-3, 4}, {0, -2}), arrowAt({16, 30}, {2, 0}),
                                  arrowAt({5, 5}, {0, 2}), arrowAt({6.5, 1}, {-2, 0})};
        // Seeds 35 and 84, and a margin of 2, so some arrows lie just off the map.
        for (const int count : {5, 12})
            QTest::addRow("%s, %d random arrows", on, count)
                << surface << QSize(24, 18) << randomArrows(count, QSize(24, 18), 7u * unsigned(count), 2);
    }
    // Long rows, where each cell's cut moves across many pixels and past its vertices.
    QTest::newRow("plane, 12 random arrows, wide map")
        << SibsonSurface::Plane << QSize(96, 40) << randomArrows(12, QSize(96, 40), 31u, 4);
    // No margin here: on the torus, positions off the map would only wrap back in.
    QTest::newRow("torus, 7 random arrows, wide map")
        << SibsonSurface::Torus << QSize(48, 20) << randomArrows(7, QSize(48, 20), 37u);
}

} // namespace

class TestSibsonFlowmap : public QObject
{
    Q_OBJECT

private slots:
    void weightsAreTheClippedAreas_data();
    void weightsAreTheClippedAreas();
    void bytesAreTheReferenceAverage_data();
    void bytesAreTheReferenceAverage();
    void awkwardArrowsGiveAMap_data();
    void awkwardArrowsGiveAMap();
    void pixelOnAnArrowTakesItsDirection();
    void noArrowsGiveBlack();
    void sameBytesWhateverTheThreads_data();
    void sameBytesWhateverTheThreads();
};

void TestSibsonFlowmap::weightsAreTheClippedAreas_data()
{
    addSmallMaps();
}

// Per pixel, each sample's share of the weights, against the reference's, within 1e-9.
void TestSibsonFlowmap::weightsAreTheClippedAreas()
{
    // Rows come from addSmallMaps, shared with bytesAreTheReferenceAverage.
    QFETCH(SibsonSurface, surface);
    QFETCH(QSize, size);
    QFETCH(QVector<FlowArrow>, arrows);
    const QVector<FlowSample> samples = samplesOf(arrows);
    const std::vector<double> weights = sibsonWeights(samples, size, surface);
    const std::size_t n = std::size_t(samples.size());
    // The weights are one flat array: pixels in row-major order, with n sample weights per pixel.
    QCOMPARE(weights.size(), std::size_t(size.width() * size.height()) * n);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const std::vector<double> expected = reference::weights(samples, size, surface, x, y);
            const double *actual =
                &weights[(std::size_t(y) * std::size_t(size.width()) + std::size_t(x)) * n];
            double expectedTotal = 0;
            double actualTotal = 0;
            for (std::size_t k = 0; k < n; ++k) {
                expectedTotal += expected[k];
                actualTotal += actual[k];
            }
            // Both sides are compared as shares of their own totals, so the implementation may
            // scale its weights freely. A zero total would make those shares undefined.
            QVERIFY2(actualTotal > 0,
                     qPrintable(QStringLiteral("pixel (%1, %2) has no weight").arg(x).arg(y)));
            for (std::size_t k = 0; k < n; ++k) {
                const double difference = std::abs(actual[k] / actualTotal - expected[k] / expectedTotal);
                QVERIFY2(difference <= 1e-9,
                         qPrintable(QStringLiteral("pixel (%1, %2), sample %3: %4, expected %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(k)
                                        .arg(actual[k] / actualTotal, 0, 'g', 17)
                                        .arg(expected[k] / expectedTotal, 0, 'g', 17)));
            }
        }
}

void TestSibsonFlowmap::bytesAreTheReferenceAverage_data()
{
    addSmallMaps();
}

// The 8-bit map holds the reference's average, except where that lies within 1e-9 of a level's threshold.
void TestSibsonFlowmap::bytesAreTheReferenceAverage()
{
    QFETCH(SibsonSurface, surface);
    QFETCH(QSize, size);
    QFETCH(QVector<FlowArrow>, arrows);
    const QVector<FlowSample> samples = samplesOf(arrows);
    const Result<QImage> map = sibsonFlowmap(samples, size, nullptr, FlowmapDepth::Bits8, surface);
    QVERIFY(map.ok());
    QCOMPARE(map.value().size(), size);
    int settled = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Red carries x and green carries y; blue must be 0 and alpha opaque.
            const auto [vx, vy] = average(reference::weights(samples, size, surface, x, y), samples);
            const QRgb pixel = map.value().pixel(x, y);
            QCOMPARE(qBlue(pixel), 0);
            QCOMPARE(qAlpha(pixel), 255);
            for (const auto &[value, level] : {std::pair{vx, qRed(pixel)}, std::pair{vy, qGreen(pixel)}}) {
                // Channels too close to a threshold are skipped and not counted.
                const int expected = settledLevel(value);
                if (expected < 0)
                    continue;
                ++settled;
                QVERIFY2(
                    level == expected,
                    qPrintable(
                        describePixel(map.value(), x, y) +
                        QStringLiteral(", expected level %1 from %2").arg(expected).arg(value, 0, 'g', 17)));
            }
        }
    // There are 2 channels per pixel, so this needs more than half of all channels checked, and
    // the skips cannot hide a wrong map.
    QVERIFY(settled > size.width() * size.height());
}

void TestSibsonFlowmap::awkwardArrowsGiveAMap_data()
{
    QTest::addColumn<SibsonSurface>("surface");
    QTest::addColumn<QVector<FlowArrow>>("arrows");
    QTest::addColumn<QRgb>("uniform"); // every pixel's colour, or 0 where the map is not uniform
    constexpr double far = 1e9;
    constexpr double huge = std::numeric_limits<double>::max();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The 8-bit colour of every row below that expects uniform rightward flow.
    const QRgb right = qRgba(255, 127, 0, 255);
    QVector<FlowArrow> line;
    // Forty positions on one straight line, slope 0.61/0.37, with directions cycling through three
    // values, so every site is collinear.
    for (int k = 0; k < 40; ++k)
        line.append(arrowAt({0.37 * k, 1.5 + 0.61 * k}, {double(k % 3) - 1, 1}));
    QVector<FlowArrow> lattice;
    // Spacing 3 over 16 by 14 positions (224 arrows) covers the 32 by 24 map and beyond, with
    // cocircular fours everywhere.
    for (int j = -2; j < 12; ++j)
        for (int i = -2; i < 14; ++i)
            lattice.append(
                arrowAt({3.0 * i, 3.0 * j}, {double((i * 7 + j * 3) % 5) - 2, double((i + j) % 3) - 1}));
    QVector<FlowArrow> pile;
    // Fifty arrows at one position, of which only the first counts, plus one elsewhere, so two
    // distinct sites remain.
    for (int k = 0; k < 50; ++k)
        pile.append(arrowAt({9.5, 7}, {std::cos(k), std::sin(k)}));
    pile.append(arrowAt({20, 15}, {2, 0}));
    // Positions exactly on the four corner pixels and near the centre, so sites sit on pixel
    // centres.
    const QVector<FlowArrow> midpointsOnPixels{arrowAt({0, 0}, {2, 0}), arrowAt({31, 23}, {0, 2}),
                                               arrowAt({31, 0}, {-2, 0}), arrowAt({0, 23}, {0, -2}),
                                               arrowAt({16, 12}, {2, 2})};
    for (const SibsonSurface surface : {SibsonSurface::Plane, SibsonSurface::Torus}) {
        const char *on = surface == SibsonSurface::Plane ? "plane" : "torus";
        QTest::addRow("%s, one arrow 1e9 pixels away", on)
            << surface << QVector<FlowArrow>{arrowAt({far, -far}, {3, 0})} << right;
        QTest::addRow("%s, arrows 1e9 pixels away on every side", on)
            << surface
            << QVector<FlowArrow>{arrowAt({far, 5}, {3, 0}), arrowAt({-far, 5}, {0, 3}),
                                  arrowAt({5, far}, {-3, 0}), arrowAt({5, -far}, {0, -3})}
            << QRgb(0);
        QTest::addRow("%s, an arrow 1e9 pixels away beside one inside", on)
            << surface << QVector<FlowArrow>{arrowAt({far, 3}, {0, 3}), arrowAt({4, 4}, {3, 0})} << QRgb(0);
        // Arrows whose ends reach ±max double, beside one ordinary arrow.
        QTest::addRow("%s, ends at the largest doubles", on)
            << surface
            << QVector<FlowArrow>{FlowArrow{{-huge, -huge}, {huge, huge}},
                                  FlowArrow{{huge, -huge}, {huge, huge}}, arrowAt({4, 4}, {3, 0})}
            << QRgb(0);
        // Infinite and NaN ends beside one ordinary arrow. The row expects right everywhere, so
        // only the finite rightward arrow may steer the map.
        QTest::addRow("%s, infinite and undefined ends beside one arrow", on)
            << surface
            << QVector<FlowArrow>{FlowArrow{{infinity, 3}, {4, 3}}, FlowArrow{{std::nan(""), 1}, {2, 2}},
                                  arrowAt({4, 4}, {3, 0}),
                                  FlowArrow{{-infinity, -infinity}, {infinity, infinity}}}
            << right;
        QTest::addRow("%s, coordinates below the smallest normal double", on)
            << surface
            << QVector<FlowArrow>{FlowArrow{{1e-310, 3e-310}, {2e-310, 4e-310}}, arrowAt({2e-308, 0}, {3, 0}),
                                  arrowAt({8, 8}, {0, 3})}
            << QRgb(0);
        QTest::addRow("%s, forty arrows on one line", on) << surface << line << QRgb(0);
        QTest::addRow("%s, a lattice of 224 arrows, cocircular in fours", on)
            << surface << lattice << QRgb(0);
        QTest::addRow("%s, fifty arrows at one point", on) << surface << pile << QRgb(0);
        QTest::addRow("%s, midpoints on pixels and corners", on) << surface << midpointsOnPixels << QRgb(0);
    }
}

// Whatever the arrows, a map of finite directions at every depth; where the samples all point one way, that
// way everywhere.
void TestSibsonFlowmap::awkwardArrowsGiveAMap()
{
    QFETCH(SibsonSurface, surface);
    QFETCH(QVector<FlowArrow>, arrows);
    QFETCH(QRgb, uniform);
    // Every awkward case uses one fixed 32 by 24 map.
    const QSize size(32, 24);
    const QVector<FlowSample> samples = samplesOf(arrows);
    const Result<QImage> map = sibsonFlowmap(samples, size, nullptr, FlowmapDepth::Bits8, surface);
    const Result<QImage> floats = sibsonFlowmap(samples, size, nullptr, FlowmapDepth::Float, surface);
    QVERIFY(map.ok() && floats.ok());
    QCOMPARE(map.value().size(), size);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const auto channels = mapChannels(floats.value(), x, y);
            // A NaN channel fails both comparisons, so the range check also proves every channel
            // finite.
            for (int c = 0; c < 2; ++c)
                QVERIFY2(
                    channels[std::size_t(c)] >= 0 && channels[std::size_t(c)] <= 1,
                    qPrintable(
                        QStringLiteral("pixel (%1, %2): %3").arg(x).arg(y).arg(channels[std::size_t(c)])));
            QCOMPARE(channels[3], 1.0);
            // A uniform value of 0 means the row expects no single colour, and only the range and
            // alpha checks apply.
            if (uniform)
                QVERIFY2(map.value().pixel(x, y) == uniform, qPrintable(describePixel(map.value(), x, y)));
        }
}

// Exactly the arrow's direction, whatever the others around it.
void TestSibsonFlowmap::pixelOnAnArrowTakesItsDirection()
{
    // Nine random arrows, then two at (7, 9); the test reads the expected direction from
    // samples[9].
    QVector<FlowArrow> arrows = randomArrows(9, QSize(20, 16), 5u);
    arrows.append(arrowAt({7, 9}, {3, 1}));
    arrows.append(arrowAt({7, 9}, {-1, 3})); // at the same point, after it: does not count
    const QVector<FlowSample> samples = samplesOf(arrows);
    for (const SibsonSurface surface : {SibsonSurface::Plane, SibsonSurface::Torus}) {
        const Result<QImage> map =
            sibsonFlowmap(samples, QSize(20, 16), nullptr, FlowmapDepth::Float, surface);
        QVERIFY(map.ok());
        const auto channels = mapChannels(map.value(), 7, 9);
        // The float map stores (d + 1) / 2 as a float, so the expected value is rounded to float
        // before the exact QCOMPARE.
        QCOMPARE(channels[0], double(float((samples[9].direction.x() + 1.0) / 2.0)));
        QCOMPARE(channels[1], double(float((samples[9].direction.y() + 1.0) / 2.0)));
    }
}

void TestSibsonFlowmap::noArrowsGiveBlack()
{
    for (const SibsonSurface surface : {SibsonSurface::Plane, SibsonSurface::Torus}) {
        // With no samples every pixel must be opaque black, and a zero-width map must give a null
        // image.
        const Result<QImage> map = sibsonFlowmap({}, QSize(5, 4), nullptr, FlowmapDepth::Bits8, surface);
        QVERIFY(map.ok());
        const QString difference =
            firstDifference(map.value(), [](int, int) { return std::optional<QRgb>(opaqueBlack); });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(sibsonFlowmap({}, QSize(0, 4), nullptr, FlowmapDepth::Bits8, surface).value().isNull());
    }
}

void TestSibsonFlowmap::sameBytesWhateverTheThreads_data()
{
    QTest::addColumn<SibsonSurface>("surface");
    QTest::addColumn<FlowmapDepth>("depth");
    QTest::newRow("plane, 8 bits") << SibsonSurface::Plane << FlowmapDepth::Bits8;
    QTest::newRow("plane, float") << SibsonSurface::Plane << FlowmapDepth::Float;
    QTest::newRow("torus, 16 bits") << SibsonSurface::Torus << FlowmapDepth::Bits16;
}

void TestSibsonFlowmap::sameBytesWhateverTheThreads()
{
    QFETCH(SibsonSurface, surface);
    QFETCH(FlowmapDepth, depth);
    // A larger map, with 60 arrows and a margin of 10, so the rows split across several threads.
    const QSize size(150, 70);
    const QVector<FlowSample> samples = samplesOf(randomArrows(60, size, 11u, 10));
    const testing::ThreadCountGuard threads;
    omp_set_num_threads(1);
    // The single-thread result is the baseline that each multi-threaded run must match byte for
    // byte.
    const Result<QImage> single = sibsonFlowmap(samples, size, nullptr, depth, surface);
    for (const int count : {2, 3}) {
        omp_set_num_threads(count);
        const Result<QImage> several = sibsonFlowmap(samples, size, nullptr, depth, surface);
        const QString difference = testing::firstDifference(several.value(), single.value());
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QStringLiteral("%1 threads: %2").arg(count).arg(difference)));
    }
}

QTEST_MAIN(TestSibsonFlowmap)
#include "tst_sibsonflowmap.moc"
