/*
 * Checks AkimaSurface against the method's published 30-point test data: triangle and border
 * counts, fit levels, interpolated grid values, extrapolated values and point derivatives. It also
 * checks how the condition factor picks each point's fit level, that cubic data is reproduced
 * exactly, that nearestNeighbours() matches a brute-force selection sort on awkward point sets,
 * and that surfaces fitted together match separate fits bit for bit. Each check is a Qt Test
 * private slot, and each _data slot supplies its rows.
 */
#include <QtTest>

#include "akima/AkimaSurface.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace tarn::akima;

// Needed so that QTest::addColumn and QFETCH can carry a whole point set as one column value.
Q_DECLARE_METATYPE(std::vector<tarn::akima::PlanePoint>)

namespace {

// The 30 points of the method's published test data: (x, y, z).
const double kReferenceData[30][3] = {
    {11.16, 1.24, 22.15},  {0, 0, 58.2},         {24.2, 16.23, 2.83},  {9.66, 20, 4.73},
    {19.85, 10.72, 7.97},  {5.22, 14.66, 40.36}, {10.35, 4.11, 22.33}, {11.77, 10.47, 13.62},
    {19.72, 1.39, 16.83},  {15.1, 17.19, 12.57}, {0, 20, 34.6},        {25, 3.87, 8.74},
    {20.87, 20, 5.74},     {25, 0, 12},          {19.99, 4.62, 14.72}, {14.59, 8.71, 14.81},
    {10.28, 15.16, 21.59}, {15.2, 0, 21.6},      {4.51, 20, 15.61},    {5.23, 10.72, 26.5},
    {0, 4.48, 61.77},      {2.14, 15.03, 53.1},  {16.7, 19.65, 6.31},  {0.51, 8.37, 49.43},
    {6.08, 4.58, 35.74},   {25, 20, 0.6},        {25, 11.87, 4.4},     {21.67, 14.36, 5.52},
    {14.9, 3.12, 21.7},    {3.31, 0.13, 44.08},
};

// Fits the reference data with normalisation off, so the points stay in the table's own
// coordinates. The condition factor defaults to kConditionFactor, so the fallback test can reuse
// this fit with other factors.
AkimaSurface referenceSurface(double conditionFactor = kConditionFactor)
{
    // fit() takes three parallel arrays and a count, so the (x, y, z) triples are split apart.
    std::vector<double> x, y, z;
    for (const auto &p : kReferenceData) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        z.push_back(p[2]);
    }
    // Every other option keeps its default.
    FitOptions raw;
    raw.normalizeCoordinates = false;
    raw.conditionFactor = conditionFactor;
    return AkimaSurface::fit(x.data(), y.data(), z.data(), 30, raw);
}

// Uses an absolute tolerance when |expected| is below 1 and a relative one above. With tolerance
// 1e-5, an expected 179.935601 allows an error of 0.0018, while an expected 0.6 allows 1e-5.
bool closeRelative(double actual, double expected, double tolerance)
{
    return std::fabs(actual - expected) <= tolerance * std::max(1.0, std::fabs(expected));
}

// The neighbour search by its definition: every distance, then a selection sort from the index order with
// the point itself swapped to the front.
std::vector<NeighbourList> neighboursBySelectionSort(const std::vector<PlanePoint> &points)
{
    // The loops index order up to slot kNeighbourCount, so every point set given must hold more
    // points than that.
    const int n = int(points.size());
    std::vector<NeighbourList> result(n);
    std::vector<double> distance2(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double dx = points[j].x - points[i].x;
            const double dy = points[j].y - points[i].y;
            distance2[j] = dx * dx + dy * dy;
        }
        // Point i sits at slot 0, so the search starts at slot 1 and never counts the point
        // itself. An exact duplicate of it, at distance 0, can still be chosen.
        std::iota(order.begin(), order.end(), 0);
        std::swap(order[0], order[i]);
        for (int slot = 1; slot <= kNeighbourCount; ++slot) {
            int nearest = slot;
            // The strict < keeps the candidate that comes first in the current, already swapped
            // order. Ties are therefore decided by this sort's order, not by the lowest index, and
            // nearestNeighbours() must reproduce that exactly.
            for (int r = slot + 1; r < n; ++r)
                if (distance2[order[r]] < distance2[order[nearest]])
                    nearest = r;
            std::swap(order[slot], order[nearest]);
            result[i][slot - 1] = order[slot];
        }
    }
    return result;
}

} // namespace

// Each row of a data slot runs its test slot once with that row's values.
class TestAkimaSurface : public QObject
{
    Q_OBJECT

private slots:
    void referenceTriangulation();
    void referenceGrid_data();
    void referenceGrid();
    void referenceExtrapolation_data();
    void referenceExtrapolation();
    void referenceDerivatives_data();
    void referenceDerivatives();
    void conditionFactorDecidesFallbacks_data();
    void conditionFactorDecidesFallbacks();
    void cubicsExactWithoutConditionLimit();
    void neighboursAsTheSelectionSortFindsThem_data();
    void neighboursAsTheSelectionSortFindsThem();
    void componentsFittedTogetherAsAlone();
};

void TestAkimaSurface::referenceTriangulation()
{
    // A triangulation of n points with b of them on the border has 2n − b − 2 triangles: 60 − 15 −
    // 2 = 43, which agrees with the two counts checked.
    const AkimaSurface surface = referenceSurface();
    QVERIFY(surface.isValid());
    QCOMPARE(surface.triangleCount(), 43);
    QCOMPARE(surface.borderLength(), 15);
    int cubic = 0;
    int quadratic = 0;
    for (int k = 0; k < 30; ++k) {
        cubic += surface.fitLevelAt(k) == FitLevel::Cubic;
        quadratic += surface.fitLevelAt(k) == FitLevel::Quadratic;
    }
    // The 28 cubic and 2 quadratic fits match the "usual limit" row of the condition-factor test,
    // which also expects no two-point fits.
    QCOMPARE(cubic, 28);
    QCOMPARE(quadratic, 2);
}

void TestAkimaSurface::referenceGrid_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    // Row i holds x = 5i and column j holds y = 5j, so table[5][3] is the value at (25, 15).
    const double table[6][5] = {
        {58.200, 60.751, 49.315, 71.203, 34.600}, {37.450, 39.375, 27.607, 41.386, 14.817},
        {25.125, 21.969, 16.364, 22.338, 4.122},  {21.687, 20.165, 12.983, 12.236, 3.726},
        {17.171, 14.442, 8.227, 7.519, 6.342},    {12.000, 8.004, 5.267, 2.965, 0.600},
    };
    // The table was printed to three decimals from single-precision arithmetic; the double result rounds to
    // the printed value everywhere but at (25, 15). That point lies on the hull edge x = 25 whose thin
    // triangle is removed, and is taken by the strip of the new border segment from (25, 11.87) to
    // (24.2, 16.23): in double that strip gives 2.965617 there, 0.00012 past the rounding boundary. The
    // printed values show single-precision differences of this size elsewhere too, so that cell is held to
    // one unit of its last printed digit.
    const double roundedToPrint = 0.0005 + 1e-9;
    // Only i = 5, j = 3, the point (25, 15), gets the looser 0.001.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j)
            QTest::addRow("x %d y %d", 5 * i, 5 * j)
                << 5.0 * i << 5.0 * j << table[i][j] << (i == 5 && j == 3 ? 0.001 : roundedToPrint);
}

void TestAkimaSurface::referenceGrid()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    // Each row refits the surface, so the rows share no state.
    const double value = referenceSurface().valueAt(x, y);
    QVERIFY2(std::fabs(value - expected) <= tolerance,
             qPrintable(QString("value %1, table %2").arg(value, 0, 'f', 6).arg(expected, 0, 'f', 3)));
}

void TestAkimaSurface::referenceExtrapolation_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("expected");
    // Every point lies outside the data's hull, so these rows test the extrapolation regions named
    // in each row.
    QTest::newRow("wedge below the corner at the origin") << -5.0 << -5.0 << 39.583171;
    QTest::newRow("strip below the bottom edge") << 10.0 << -5.0 << 5.691589;
    QTest::newRow("strip left of the left edge") << -5.0 << 15.0 << 179.935601;
    QTest::newRow("overlap right of a reflex vertex") << 30.0 << 15.0 << 4.116703;
    QTest::newRow("wedge above the top left corner") << 0.0 << 25.0 << -152.607027;
    QTest::newRow("wedge right of the top right corner") << 30.0 << 20.0 << -0.879450;
}

void TestAkimaSurface::referenceExtrapolation()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, expected);
    const double value = referenceSurface().valueAt(x, y);
    QVERIFY2(closeRelative(value, expected, 1e-5),
             qPrintable(QString("value %1, expected %2").arg(value, 0, 'f', 6).arg(expected, 0, 'f', 6)));
}

void TestAkimaSurface::referenceDerivatives_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<QList<double>>("expected");
    // Point indices start at 0, so "point 1" is index 0. The values are in the order zx, zy, zxx,
    // zxy, zyy.
    QTest::newRow("point 1") << 0 << QList<double>{-0.4908797, 0.3460905, 0.2819271, -0.1133270, -0.4933326};
    QTest::newRow("point 8") << 7 << QList<double>{-0.9789623, -1.052391, 0.5652020, -0.07488616, 0.1957728};
}

void TestAkimaSurface::referenceDerivatives()
{
    QFETCH(int, point);
    QFETCH(QList<double>, expected);
    const PointDerivatives d = referenceSurface().derivativesAt(point);
    const double actual[5] = {d.zx, d.zy, d.zxx, d.zxy, d.zyy};
    const char *names[5] = {"zx", "zy", "zxx", "zxy", "zyy"};
    // The tolerance is purely relative, so an expected value of zero would demand exact equality.
    // None of the expected values is zero.
    for (int k = 0; k < 5; ++k)
        QVERIFY2(
            std::fabs(actual[k] - expected[k]) <= 1e-5 * std::fabs(expected[k]),
            qPrintable(
                QString("%1 is %2, expected %3").arg(names[k]).arg(actual[k], 0, 'g', 10).arg(expected[k])));
}

void TestAkimaSurface::conditionFactorDecidesFallbacks_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("cubicFits");
    QTest::addColumn<int>("twoPointFits");
    // With no limit, all 30 points fit cubically. A factor of 0 accepts no fit, so every point
    // drops to the two-point level.
    QTest::newRow("no limit") << double(INFINITY) << 30 << 0;
    QTest::newRow("the usual limit") << kConditionFactor << 28 << 0;
    QTest::newRow("nothing is well enough conditioned") << 0.0 << 0 << 30;
}

void TestAkimaSurface::conditionFactorDecidesFallbacks()
{
    QFETCH(double, factor);
    QFETCH(int, cubicFits);
    QFETCH(int, twoPointFits);
    const AkimaSurface surface = referenceSurface(factor);
    int cubic = 0;
    int twoPoint = 0;
    for (int k = 0; k < 30; ++k) {
        cubic += surface.fitLevelAt(k) == FitLevel::Cubic;
        twoPoint += surface.fitLevelAt(k) == FitLevel::TwoPoint;
    }
    QCOMPARE(cubic, cubicFits);
    QCOMPARE(twoPoint, twoPointFits);
}

// With every local fit cubic the derivative estimates of cubic data are exact, and the quintic patches
// reproduce the data everywhere inside.
void TestAkimaSurface::cubicsExactWithoutConditionLimit()
{
    // The cubic's partial derivatives up to second order are what the local cubic fits recover
    // exactly.
    const auto cubic = [](double x, double y) {
        return x * x * x - 2 * x * y * y + 0.5 * y * y * y + x * y - y + 0.25;
    };
    std::vector<double> x, y, z;
    for (const auto &p : kReferenceData) {
        // Dividing by 25 maps x from 0..25 and y from 0..20 into 0..1 and 0..0.8.
        x.push_back(p[0] / 25);
        y.push_back(p[1] / 25);
        z.push_back(cubic(x.back(), y.back()));
    }
    FitOptions options;
    // Lifting the limit keeps every point at the cubic level, which exactness needs. The "usual
    // limit" row shows that the default limit would demote two points.
    options.conditionFactor = INFINITY;
    const AkimaSurface surface = AkimaSurface::fit(x.data(), y.data(), z.data(), 30, options);
    QVERIFY(surface.isValid());
    // The samples cover x 0.2–0.8 and y 0.15–0.65, and each must match the cubic within an
    // absolute 1e-9.
    for (double px = 0.2; px <= 0.8; px += 0.05)
        for (double py = 0.15; py <= 0.65; py += 0.05) {
            const double value = surface.valueAt(px, py);
            QVERIFY2(
                std::fabs(value - cubic(px, py)) <= 1e-9,
                qPrintable(
                    QString("at (%1, %2): %3 instead of %4").arg(px).arg(py).arg(value).arg(cubic(px, py))));
        }
}

void TestAkimaSurface::neighboursAsTheSelectionSortFindsThem_data()
{
    QTest::addColumn<std::vector<PlanePoint>>("points");
    // The fixed seed makes every row the same on each run.
    std::mt19937 generator(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<PlanePoint> scattered, lattice, band, clusters, rings;
    for (int k = 0; k < 2000; ++k)
        scattered.push_back({unit(generator), unit(generator)});
    // Equal distances everywhere: the order of the sort decides, including for point 0.
    for (int k = 0; k < 400; ++k)
        lattice.push_back({double(k % 20), double(k / 20)});
    // Point 0 stays at (0, 0), and shuffling the rest scrambles the index order, so ties between
    // equal distances are settled by the sort's order and not by where points lie.
    std::shuffle(lattice.begin() + 1, lattice.end(), generator);
    for (int k = 0; k < 300; ++k)
        band.push_back({unit(generator) * 1000.0, unit(generator) * 1e-3});
    for (int k = 0; k < 500; ++k) {
        // Every fifth point goes to the cluster at x 0.9 and the rest to x 0.1. Each cluster is
        // spread over only 1e-4.
        const double cx = k % 5 == 0 ? 0.9 : 0.1;
        clusters.push_back({cx + 1e-4 * unit(generator), 0.5 + 1e-4 * unit(generator)});
    }
    // Many points at one distance from the centre, the centre itself among them.
    rings.push_back({0.0, 0.0});
    for (int k = 0; k < 48; ++k)
        rings.push_back({std::cos(k * M_PI / 24) * (1 + k / 24), std::sin(k * M_PI / 24) * (1 + k / 24)});
    QTest::newRow("two thousand scattered") << scattered;
    QTest::newRow("lattice with ties") << lattice;
    QTest::newRow("thin band") << band;
    QTest::newRow("two tight clusters") << clusters;
    QTest::newRow("rings around a point") << rings;
}

void TestAkimaSurface::neighboursAsTheSelectionSortFindsThem()
{
    QFETCH(std::vector<PlanePoint>, points);
    const std::vector<NeighbourList> expected = neighboursBySelectionSort(points);
    // The lists are compared whole, so the order within each point's list must match too, not just
    // its members.
    const std::vector<NeighbourList> found = nearestNeighbours(points);
    for (std::size_t i = 0; i < points.size(); ++i)
        QVERIFY2(found[i] == expected[i], qPrintable(QString("point %1").arg(i)));
}

// Surfaces fitted together over the same points share the geometry; each must be the surface a fit of its
// values alone gives, to the last bit, inside the data area and outside it.
void TestAkimaSurface::componentsFittedTogetherAsAlone()
{
    std::vector<double> x, y, first, second;
    for (const auto &p : kReferenceData) {
        x.push_back(p[0]);
        y.push_back(p[1]);
        first.push_back(p[2]);
        // A second set of values over the same geometry, so the two components differ.
        second.push_back(std::sin(p[0]) * p[1]);
    }
    // A point repeated at one position: the earliest value counts in both components.
    x.push_back(x[4]);
    y.push_back(y[4]);
    first.push_back(-100.0);
    second.push_back(100.0);
    const int count = int(x.size());
    // The fit takes one value pointer per component and the default options, as the two single
    // fits below do.
    const AkimaSurface together = AkimaSurface::fit(x.data(), y.data(), {first.data(), second.data()}, count);
    QCOMPARE(together.componentCount(), 2);
    const AkimaSurface alone[2] = {AkimaSurface::fit(x.data(), y.data(), first.data(), count),
                                   AkimaSurface::fit(x.data(), y.data(), second.data(), count)};
    for (int component = 0; component < 2; ++component) {
        for (int k = 0; k < count; ++k) {
            const PointDerivatives a = together.derivativesAt(k, component);
            const PointDerivatives b = alone[component].derivativesAt(k);
            // Exact == is used deliberately: fitting together must not change a single bit.
            QVERIFY(a.zx == b.zx && a.zy == b.zy && a.zxx == b.zxx && a.zxy == b.zxy && a.zyy == b.zyy);
        }
        // The grid runs from −10 to 35 in x and −10 to 30 in y, past the data's 0–25 by 0–20, so
        // extrapolation is compared as well.
        for (double px = -10; px <= 35; px += 2.5)
            for (double py = -10; py <= 30; py += 2.5)
                QVERIFY(together.valueAt(px, py, component) == alone[component].valueAt(px, py));
    }
    // Every component at once, located once.
    for (double px = -10; px <= 35; px += 2.5)
        for (double py = -10; py <= 30; py += 2.5) {
            double both[2];
            // valuesAt() writes one value per component, so the array holds componentCount() = 2
            // doubles.
            together.valuesAt(px, py, both);
            QVERIFY(both[0] == alone[0].valueAt(px, py) && both[1] == alone[1].valueAt(px, py));
        }
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestAkimaSurface)
#include "tst_akimasurface.moc"
