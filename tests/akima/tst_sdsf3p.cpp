/*
 * Tests the surface fit in two ways: through the raw sdsf3p_ entry, which takes pointer arguments
 * and work arrays sized by the caller, and through AkimaSurface, whose triangulation, vertex
 * derivatives and patches are compared with the grid output. Data sets are Halton points that
 * carry a known field. callRoutine fills the output grid with a sentinel first, so a failing call
 * can be shown to leave the grid untouched. The cases cover exact reproduction of polynomials up
 * to cubic, interpolation at data points, smooth joins across edges, agreement of grid and
 * pointwise evaluation, error codes for bad input and grid counts, modes, NaN grid points and
 * extreme coordinates.
 */
#include <QtTest>

#include "akima/AkimaSurface.h"
#include "akima/sdsf3p.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>

using namespace tarn::akima;

namespace {

// Well-spread points in [0, 1]^2 (a Halton sequence).
double halton(int index, int base)
{
    // Radical inverse of index: its digits in the given base, least significant first, become the
    // fractional digits. For example, index 6 in base 2 is 110, which gives binary 0.011 = 0.375.
    // Index 0 gives 0, and every result lies in [0, 1).
    double result = 0.0;
    double fraction = 1.0;
    for (int i = index; i > 0; i /= base) {
        fraction /= base;
        result += fraction * (i % base);
    }
    return result;
}

struct Data
{
    // Parallel arrays passed by their data() pointers, so all three must have the same length.
    std::vector<double> x, y, z;
};

// Points fill the square [left, left + scale) by [top, top + scale), with x from base 2 and y from
// base 3. Index 0 is skipped, so no point lands exactly on the corner (left, top).
Data haltonData(int count, double left, double top, double scale,
                const std::function<double(double, double)> &f)
{
    Data d;
    for (int k = 1; k <= count; ++k) {
        d.x.push_back(left + scale * halton(k, 2));
        d.y.push_back(top + scale * halton(k, 3));
        d.z.push_back(f(d.x.back(), d.y.back()));
    }
    return d;
}

// One call of the routine with its work arrays; zi starts filled with a sentinel.
struct Call
{
    std::vector<double> zi;
    // Starts at -1 rather than at the success code 0, so a call that never writes the code fails
    // every check for 0.
    std::int32_t error = -1;
};

// Sentinel written into every grid cell before the call; allUnwritten looks for it afterwards.
constexpr double kUnwritten = -12345.0;

// The grid counts are those of xi and yi unless given.
Call callRoutine(const Data &d, const std::vector<double> &xi, const std::vector<double> &yi,
                 std::int32_t mode = 1, std::optional<std::int32_t> columns = {},
                 std::optional<std::int32_t> rows = {})
{
    const std::int32_t n = std::int32_t(d.x.size());
    // An override may differ from the vector sizes, for example a negative count. The buffers
    // below are still sized from the real vectors, so a count can be wrong without shrinking them.
    const std::int32_t nxi = columns.value_or(std::int32_t(xi.size()));
    const std::int32_t nyi = rows.value_or(std::int32_t(yi.size()));
    const std::size_t grid = xi.size() * yi.size();
    Call call;
    call.zi.assign(grid, kUnwritten);
    // Work arrays are sized from the point count n and the grid size. The extra element keeps each
    // one non-empty, so data() points at storage even when n or the grid is zero.
    std::vector<double> wk(17 * std::size_t(n) + 1, 0.0), w6(std::size_t(n) + 1, 0.0);
    std::vector<std::int32_t> iwk(25 * std::size_t(n) + 1, 0), w3(grid + 1, 0), w4(std::size_t(n) + 1, 0),
        w5(std::size_t(n) + 1, 0);
    // Every argument goes by pointer. The results land in zi row by row with x varying fastest,
    // the index j * xi.size() + i that the tests read back.
    sdsf3p_(&mode, &n, d.x.data(), d.y.data(), d.z.data(), &nxi, xi.data(), &nyi, yi.data(), call.zi.data(),
            &call.error, wk.data(), iwk.data(), w3.data(), w4.data(), w5.data(), w6.data());
    return call;
}

std::vector<double> steps(double from, double to, int count)
{
    // Evenly spaced values from `from` to `to`, both ends included; count must be at least 2. For
    // example, steps(0, 1, 5) gives 0, 0.25, 0.5, 0.75 and 1.
    std::vector<double> v;
    for (int k = 0; k < count; ++k)
        v.push_back(from + (to - from) * k / (count - 1));
    return v;
}

bool allUnwritten(const std::vector<double> &values)
{
    // True for an empty vector as well, which the zero-count grid cases rely on.
    return std::all_of(values.begin(), values.end(), [](double v) { return v == kUnwritten; });
}

using Field = std::function<double(double, double)>;

} // namespace

// Registering the std::function type lets a whole field be passed as a QTest data column.
Q_DECLARE_METATYPE(Field)

class TestSdsf3p : public QObject
{
    Q_OBJECT

private slots:
    void reproducesPolynomials_data();
    void reproducesPolynomials();
    void passesThroughDataPoints();
    void patchesJoinSmoothly();
    void gridMatchesPointwiseEvaluation();
    void unsortedGridVectors();
    void degenerateData_data();
    void degenerateData();
    void gridCounts_data();
    void gridCounts();
    void earliestCoincidentPointCounts();
    void collinearFirstPointsAreFine();
    void hugeCoordinatesGiveTheSameSurface();
    void everyModeFits();
    void gridPointsThatAreNotNumbers();
    void pointBesideASpikeTakesTheNearestVertexPiece();
};

void TestSdsf3p::reproducesPolynomials_data()
{
    QTest::addColumn<Field>("field");
    QTest::newRow("constant") << Field([](double, double) { return 0.3; });
    QTest::newRow("plane") << Field([](double x, double y) { return 0.002 * x - 0.001 * y + 1; });
    QTest::newRow("quadratic") << Field(
        [](double x, double y) { return 1e-6 * (x * x - 3 * x * y + 2 * y * y) + x; });
    QTest::newRow("cubic") << Field([](double x, double y) {
        // Shifting and scaling by 300 keeps u and v near the unit range over the data square, so
        // the cubic terms stay of order one.
        const double u = (x - 400) / 300, v = (y - 300) / 300;
        return u * u * u - 2 * u * v * v + 0.5 * v * v * v + u * v - v + 0.25;
    });
}

// Pixel-scale coordinates: the fit normalises them, so the local cubics stay well conditioned.
void TestSdsf3p::reproducesPolynomials()
{
    QFETCH(Field, field);
    // 60 points in [100, 900) by [50, 850). The 29-by-29 grid below, with a step of 20, stays well
    // inside that area.
    const Data d = haltonData(60, 100, 50, 800, field);
    const std::vector<double> xi = steps(220, 780, 29), yi = steps(170, 730, 29);
    const Call call = callRoutine(d, xi, yi);
    QCOMPARE(call.error, 0);
    const auto [low, high] = std::minmax_element(d.z.begin(), d.z.end());
    // The floor of 1 gives the constant field, whose range is 0, an absolute tolerance of 1e-3
    // instead of none.
    const double range = std::max(*high - *low, 1.0);
    for (std::size_t j = 0; j < yi.size(); ++j)
        for (std::size_t i = 0; i < xi.size(); ++i) {
            const double expected = field(xi[i], yi[j]);
            const double actual = call.zi[j * xi.size() + i];
            QVERIFY2(std::fabs(actual - expected) <= 1e-3 * range,
                     qPrintable(QString("at (%1, %2): %3 instead of %4")
                                    .arg(xi[i])
                                    .arg(yi[j])
                                    .arg(actual)
                                    .arg(expected)));
        }
}

void TestSdsf3p::passesThroughDataPoints()
{
    const Data d =
        haltonData(40, 10, 20, 500, [](double x, double y) { return std::sin(x / 50) * std::cos(y / 70); });
    // With default options the fit must still return each data value at its own position to within
    // 1e-12.
    const AkimaSurface surface = AkimaSurface::fit(d.x.data(), d.y.data(), d.z.data(), 40);
    QVERIFY(surface.isValid());
    for (std::size_t k = 0; k < d.x.size(); ++k) {
        const double value = surface.valueAt(d.x[k], d.y[k]);
        QVERIFY2(std::fabs(value - d.z[k]) <= 1e-12,
                 qPrintable(QString("data point %1: %2 instead of %3").arg(k).arg(value).arg(d.z[k])));
    }
}

// Across every interior edge the two triangle patches agree in value and in the derivative across the edge;
// across every border segment the triangle patch and the strip outside do too.
void TestSdsf3p::patchesJoinSmoothly()
{
    const Data d =
        haltonData(50, 0, 0, 1, [](double x, double y) { return std::exp(x) * std::sin(3 * y) + x * y; });
    FitOptions raw;
    // Normalisation is switched off so that the patches built below from derivativesAt work in the
    // same coordinates as the fit.
    raw.normalizeCoordinates = false; // the points already lie in the unit square
    const AkimaSurface surface = AkimaSurface::fit(d.x.data(), d.y.data(), d.z.data(), 50, raw);
    QVERIFY(surface.isValid());
    // Rebuilds a vertex from the data and the fitted derivatives, which is all that TrianglePatch
    // and StripPatch take.
    auto vertex = [&](int k) {
        return VertexData{PlanePoint{d.x[k], d.y[k]}, d.z[k], surface.derivativesAt(k)};
    };

    struct Side
    {
        TrianglePatch patch;
        bool found = false;
    };
    // Keyed by the directed edge (a, b) in each triangle's own vertex order. For counter-clockwise
    // triangles, that triangle lies to the left of the edge.
    std::map<std::pair<int, int>, Side> leftOfEdge; // patch on the left of the directed edge
    const Triangulation &t = surface.triangulation();
    for (const auto &tri : t.triangles)
        for (int k = 0; k < 3; ++k)
            leftOfEdge[{tri[k], tri[(k + 1) % 3]}] =
                Side{TrianglePatch({vertex(tri[0]), vertex(tri[1]), vertex(tri[2])}), true};

    // Samples the edge at 0.2, 0.5 and 0.8 of its length. It compares values and central
    // differences across the edge, taken h to either side along the unit normal. It returns an
    // empty string when all samples pass and a description of the first failure otherwise.
    auto compare = [&](auto &&inside, auto &&outside, int a, int b) {
        const PlanePoint pa{d.x[a], d.y[a]}, pb{d.x[b], d.y[b]};
        const double length = std::hypot(pb.x - pa.x, pb.y - pa.y);
        // Rotating the direction (dx, dy) a quarter turn clockwise gives (dy, -dx), the side where
        // the outside piece lies.
        const PlanePoint normal{(pb.y - pa.y) / length, -(pb.x - pa.x) / length}; // to the right
        const double h = 1e-5;
        for (double s : {0.2, 0.5, 0.8}) {
            const PlanePoint p{pa.x + s * (pb.x - pa.x), pa.y + s * (pb.y - pa.y)};
            const PlanePoint ahead{p.x + h * normal.x, p.y + h * normal.y};
            const PlanePoint back{p.x - h * normal.x, p.y - h * normal.y};
            const double valueJump = std::fabs(inside(p) - outside(p));
            const double slopeJump = std::fabs((inside(ahead) - inside(back)) / (2 * h) -
                                               (outside(ahead) - outside(back)) / (2 * h));
            if (valueJump > 1e-12 || slopeJump > 1e-5)
                return QString("edge %1-%2 at %3: value jump %4, slope jump %5")
                    .arg(a)
                    .arg(b)
                    .arg(s)
                    .arg(valueJump)
                    .arg(slopeJump);
        }
        return QString();
    };

    int interiorEdges = 0;
    for (const auto &entry : leftOfEdge) {
        const auto &edge = entry.first;
        const auto &side = entry.second;
        // An edge is interior when its reverse also belongs to a triangle. Skipping the pair with
        // first > second checks each undirected edge once.
        const auto twin = leftOfEdge.find({edge.second, edge.first});
        if (twin == leftOfEdge.end() || edge.first > edge.second)
            continue;
        ++interiorEdges;
        const QString jump =
            compare([&](PlanePoint p) { return twin->second.patch.value(p); },
                    [&](PlanePoint p) { return side.patch.value(p); }, edge.first, edge.second);
        QVERIFY2(jump.isEmpty(), qPrintable(jump));
    }
    // Makes sure the loop really compared many edges, so the test cannot pass with nothing
    // checked.
    QVERIFY(interiorEdges > 50);

    const int m = int(t.border.size());
    for (int k = 0; k < m; ++k) {
        const int a = t.border[k], b = t.border[(k + 1) % m];
        const StripPatch strip(vertex(a), vertex(b));
        // at() throws if no triangle lies left of a border segment. The border order must
        // therefore keep the triangles on the left, with the strip on the right.
        const TrianglePatch &patch = leftOfEdge.at({a, b}).patch;
        const QString jump = compare([&](PlanePoint p) { return patch.value(p); },
                                     [&](PlanePoint p) { return strip.value(p); }, a, b);
        QVERIFY2(jump.isEmpty(), qPrintable(jump));
    }
}

// The scanline locator finds for every grid point the piece that a test of every piece in turn finds.
void TestSdsf3p::gridMatchesPointwiseEvaluation()
{
    const Data d = haltonData(45, 30, 40, 200, [](double x, double y) { return std::cos(x / 40) + y / 100; });
    // The grid reaches far outside the data square [30, 230) by [40, 240), so the strips and the
    // pieces beyond the border are exercised as well as the triangles.
    const std::vector<double> xi = steps(-100, 400, 101), yi = steps(-80, 380, 93);
    const Call call = callRoutine(d, xi, yi);
    QCOMPARE(call.error, 0);
    const AkimaSurface surface = AkimaSurface::fit(d.x.data(), d.y.data(), d.z.data(), 45);
    for (std::size_t j = 0; j < yi.size(); ++j)
        for (std::size_t i = 0; i < xi.size(); ++i) {
            const double expected = surface.valueAt(xi[i], yi[j]);
            const double actual = call.zi[j * xi.size() + i];
            // Exact equality: the grid path and valueAt must pick the same piece and compute the
            // same double.
            QVERIFY2(actual == expected, qPrintable(QString("at (%1, %2): grid %3, point %4")
                                                        .arg(xi[i])
                                                        .arg(yi[j])
                                                        .arg(actual)
                                                        .arg(expected)));
        }
}

void TestSdsf3p::unsortedGridVectors()
{
    const Data d = haltonData(30, 0, 0, 100, [](double x, double y) { return x * y / 1000; });
    const std::vector<double> xi = steps(-20, 120, 15), yi = steps(-10, 110, 13);
    // Reversed x values must give the same numbers in mirrored columns, so the routine cannot
    // depend on sorted grid vectors.
    std::vector<double> reversedX(xi.rbegin(), xi.rend());
    const Call forward = callRoutine(d, xi, yi);
    const Call reversed = callRoutine(d, reversedX, yi);
    for (std::size_t j = 0; j < yi.size(); ++j)
        for (std::size_t i = 0; i < xi.size(); ++i)
            QCOMPARE(reversed.zi[j * xi.size() + (xi.size() - 1 - i)], forward.zi[j * xi.size() + i]);
}

void TestSdsf3p::degenerateData_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("error");
    QList<QPointF> nine;
    // Points are taken from index 1, so none sits at the origin.
    for (int k = 0; k < 9; ++k)
        nine.append(QPointF(halton(k + 1, 2), halton(k + 1, 3)));
    QList<QPointF> nineWithRepeats = nine;
    // Adds three repeats of positions already present: 12 points but only 9 distinct positions,
    // which is expected to fail as degenerate rather than as too few.
    nineWithRepeats << nine[2] << nine[5] << nine[2];
    QList<QPointF> line;
    for (int k = 0; k < 15; ++k)
        line.append(QPointF(3 + 0.5 * k, 7 - 0.25 * k));
    QList<QPointF> notANumber = nineWithRepeats;
    // One NaN coordinate among otherwise usable points is expected to make the whole set
    // degenerate.
    notANumber << QPointF(std::numeric_limits<double>::quiet_NaN(), 0.5) << QPointF(0.3, 0.9);
    QTest::newRow("nine points") << nine << int(SDSF3P_TOO_FEW_POINTS);
    QTest::newRow("twelve points at nine positions") << nineWithRepeats << int(SDSF3P_DEGENERATE_POINTS);
    QTest::newRow("all on one line") << line << int(SDSF3P_DEGENERATE_POINTS);
    QTest::newRow("a position that is not a number") << notANumber << int(SDSF3P_DEGENERATE_POINTS);
}

void TestSdsf3p::degenerateData()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(int, error);
    Data d;
    for (const QPointF &p : points) {
        d.x.push_back(p.x());
        d.y.push_back(p.y());
        d.z.push_back(p.x() + p.y());
    }
    const Call call = callRoutine(d, steps(0, 1, 5), steps(0, 1, 4));
    QCOMPARE(call.error, error);
    // On each of these errors no grid cell may be written, not even partly.
    QVERIFY2(allUnwritten(call.zi), "the output grid was written");
}

void TestSdsf3p::gridCounts_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("error");
    // Zero counts are valid and produce an empty result, while negative counts are errors. In
    // every case the 5-by-4 grid buffer must stay untouched.
    QTest::newRow("no columns and no rows") << 0 << 0 << int(SDSF3P_OK);
    QTest::newRow("no columns") << 0 << 4 << int(SDSF3P_OK);
    QTest::newRow("no rows") << 5 << 0 << int(SDSF3P_OK);
    QTest::newRow("negative column count") << -1 << 4 << int(SDSF3P_NEGATIVE_COLUMNS);
    QTest::newRow("negative row count") << 5 << -3 << int(SDSF3P_NEGATIVE_ROWS);
}

void TestSdsf3p::gridCounts()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, error);
    const Data d = haltonData(12, 0, 0, 1, [](double x, double y) { return x - y; });
    const Call call = callRoutine(d, steps(0, 1, 5), steps(0, 1, 4), 1, columns, rows);
    QCOMPARE(call.error, error);
    QVERIFY2(allUnwritten(call.zi), "the output grid was written");
}

void TestSdsf3p::earliestCoincidentPointCounts()
{
    Data d = haltonData(15, 0, 0, 10, [](double x, double y) { return x + 2 * y; });
    // A second point at the position of point 6 with a very different value. The fit must keep the
    // earlier value exactly and ignore the later one.
    d.x.push_back(d.x[6]);
    d.y.push_back(d.y[6]);
    d.z.push_back(100.0);
    const AkimaSurface surface = AkimaSurface::fit(d.x.data(), d.y.data(), d.z.data(), int(d.x.size()));
    QVERIFY(surface.isValid());
    QCOMPARE(surface.valueAt(d.x[6], d.y[6]), d.z[6]);
}

void TestSdsf3p::collinearFirstPointsAreFine()
{
    Data d;
    // The first three points, (0, 0), (1, 1) and (2, 2), are collinear. The rest are Halton points
    // in [0, 4) by [0, 4), so the set as a whole still spans an area.
    for (int k = 0; k < 3; ++k) {
        d.x.push_back(k);
        d.y.push_back(k);
    }
    for (int k = 1; k <= 10; ++k) {
        d.x.push_back(4 * halton(k, 2));
        d.y.push_back(4 * halton(k, 3));
    }
    for (std::size_t k = 0; k < d.x.size(); ++k)
        d.z.push_back(d.x[k] * d.x[k] - d.y[k]);
    const Call call = callRoutine(d, steps(-1, 5, 7), steps(-1, 5, 7));
    QCOMPARE(call.error, 0);
    // A degenerate start must not leak NaN or infinity into any cell of the grid, which reaches 1
    // unit beyond the data on every side.
    QVERIFY(std::all_of(call.zi.begin(), call.zi.end(), [](double v) { return std::isfinite(v); }));
}

// Shift and scale of the coordinates are taken out before fitting, so even extreme ones give the surface of
// the unit square.
void TestSdsf3p::hugeCoordinatesGiveTheSameSurface()
{
    // Only a placeholder for haltonData; the values are replaced by sin(5x) + y just below.
    const auto field = [](double, double) { return 0.0; };
    const Data unit = [&] {
        Data d = haltonData(25, 0, 0, 1, field);
        for (std::size_t k = 0; k < d.x.size(); ++k)
            d.z[k] = std::sin(5 * d.x[k]) + d.y[k];
        return d;
    }();
    // Coordinates near 4e200 would overflow when squared, since the largest double is about
    // 1.8e308. The fit can only succeed if it removes the shift and scale first.
    const double shift = 3e200, scale = 1e200;
    Data huge = unit;
    for (std::size_t k = 0; k < huge.x.size(); ++k) {
        huge.x[k] = shift + scale * unit.x[k];
        huge.y[k] = -shift + scale * unit.y[k];
    }
    const std::vector<double> xi = steps(-0.5, 1.5, 9), yi = steps(-0.5, 1.5, 9);
    std::vector<double> hugeXi, hugeYi;
    // The grid is mapped by the same affine map as the data, so both calls ask for the same
    // relative positions.
    for (double x : xi)
        hugeXi.push_back(shift + scale * x);
    for (double y : yi)
        hugeYi.push_back(-shift + scale * y);
    const Call small = callRoutine(unit, xi, yi);
    const Call large = callRoutine(huge, hugeXi, hugeYi);
    QCOMPARE(large.error, 0);
    for (std::size_t k = 0; k < small.zi.size(); ++k)
        QVERIFY2(
            std::fabs(small.zi[k] - large.zi[k]) <= 1e-6 * (1 + std::fabs(small.zi[k])),
            qPrintable(QString("grid point %1: %2 against %3").arg(k).arg(large.zi[k]).arg(small.zi[k])));
}

void TestSdsf3p::everyModeFits()
{
    const Data d = haltonData(20, 0, 0, 1, [](double x, double y) { return x * x + y; });
    const std::vector<double> xi = steps(-0.2, 1.2, 6), yi = steps(-0.2, 1.2, 5);
    const Call reference = callRoutine(d, xi, yi, 1);
    // Each other mode, including out-of-range values such as 7 and -1, must give a grid
    // bit-identical to mode 1.
    for (std::int32_t mode : {0, 2, 3, 7, -1}) {
        const Call call = callRoutine(d, xi, yi, mode);
        QCOMPARE(call.error, 0);
        QVERIFY2(call.zi == reference.zi, qPrintable(QString("mode %1 differs from mode 1").arg(mode)));
    }
}

void TestSdsf3p::gridPointsThatAreNotNumbers()
{
    const Data d = haltonData(20, 0, 0, 1, [](double x, double y) { return x + y; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The grid is laid out as zi[j * 3 + i]. Index 3 is (0.5, 0.5) and index 5 is (0.25, 0.5),
    // where the plane x + y gives 1.0 and 0.75. Index 0 has y NaN and index 4 has x NaN.
    const Call call = callRoutine(d, {0.5, nan, 0.25}, {nan, 0.5});
    QCOMPARE(call.error, 0);
    QCOMPARE(call.zi[3], 1.0);
    QCOMPARE(call.zi[5], 0.75);
    // NaN grid coordinates must give NaN values without turning the call into an error.
    QVERIFY(std::isnan(call.zi[0]) && std::isnan(call.zi[4]));
}

// A flat band of points whose border ends in a sharp spike at (0.920, 0.014): the chord between the spike's
// neighbours runs so close to the bottom edge that the spike's wedge does not claim the point right of it,
// and no strip does either. The point takes the nearest border feature, the spike vertex, and its wedge.
void TestSdsf3p::pointBesideASpikeTakesTheNearestVertexPiece()
{
    const std::vector<PlanePoint> band = {
        {0.41231, 0.12504}, {0.49090, 0.10292}, {0.90895, 0.02441}, {0.00017, 0.07104}, {0.91981, 0.01394},
        {0.35998, 0.05034}, {0.03535, 0.10905}, {0.74475, 0.29050}, {0.01250, 0.00994}, {0.01331, 0.21222},
        {0.60552, 0.51954}, {0.18730, 0.69346}, {0.64777, 0.12181}, {0.25087, 0.03595}, {0.43087, 0.39368},
        {0.62240, 0.16552}, {0.28456, 0.37056}, {0.45222, 0.15922}, {0.60628, 0.16274}, {0.34116, 0.02294},
        {0.31108, 0.36029}, {0.51357, 0.10099}, {0.06393, 0.22877}};
    Data d;
    for (const PlanePoint &p : band) {
        d.x.push_back(p.x);
        d.y.push_back(p.y);
        d.z.push_back(std::sin(4 * p.x) + p.y * p.y);
    }
    FitOptions raw;
    raw.normalizeCoordinates = false;
    const AkimaSurface surface = AkimaSurface::fit(d.x.data(), d.y.data(), d.z.data(), int(band.size()), raw);
    QVERIFY(surface.isValid());
    // Index of the spike vertex (0.91981, 0.01394) in band.
    const int spike = 4;
    const PlanePoint beside{0.9875, 0.05};

    double value = 0.0;
    std::int32_t location = 0;
    // evaluateGrid also reports which piece it used for the point. kUnlocated means neither a
    // triangle nor a strip took it.
    surface.evaluateGrid({beside.x}, {beside.y}, &value, &location);
    QCOMPARE(location, kUnlocated);
    const VertexPatch wedge(VertexData{band[spike], d.z[spike], surface.derivativesAt(spike)});
    // Exact equality shows that the fallback evaluated the spike's vertex patch, not some other
    // nearby piece.
    QCOMPARE(value, wedge.value(beside));
}

QTEST_APPLESS_MAIN(TestSdsf3p)
#include "tst_sdsf3p.moc"
