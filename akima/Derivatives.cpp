/*
 * Estimates first and second partial derivatives at scattered points. nearestNeighbours finds each
 * point's kNeighbourCount nearest others through a bucket grid, ordered as a selection sort over
 * the index order would order them. estimateDerivatives then fits a local polynomial at each point
 * through the point and its neighbours. When a system is singular or badly conditioned, the fit
 * steps down from cubic to quadratic, then a plane, then a two-point gradient. Each point's
 * derivatives combine the polynomials of the points whose fit sets hold it, weighted by agreement
 * and volatility. The neighbour lists must come from the same points.
 */
#include "akima/Derivatives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

namespace tarn::akima {

namespace {

// At most this many candidate fits are combined per point.
constexpr int kMaxCandidates = 25;
// Below this many candidates, the point's nearest neighbours' fits are offered too, up to
// kCandidatesFromNeighbours in all.
constexpr int kMinCandidates = 3;
constexpr int kCandidatesFromNeighbours = 6;

using Matrix = double[SmallSystem::kMaxSize][SmallSystem::kMaxSize];

// The inverse by Gauss-Jordan elimination with row pivoting; false when a pivot is exactly zero.
bool invert(const SmallSystem &system, Matrix &inverse)
{
    // system.size must not exceed SmallSystem::kMaxSize.
    const int n = system.size;
    Matrix work;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            work[r][c] = system.matrix[r][c];
            inverse[r][c] = r == c ? 1.0 : 0.0;
        }
    for (int k = 0; k < n; ++k) {
        // Partial pivoting: the row from k down with the largest magnitude in column k.
        int pivotRow = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(work[r][k]) > std::fabs(work[pivotRow][k]))
                pivotRow = r;
        // The negated test also rejects a NaN pivot.
        if (!(work[pivotRow][k] != 0.0))
            return false;
        for (int c = 0; c < n; ++c) {
            std::swap(work[k][c], work[pivotRow][c]);
            std::swap(inverse[k][c], inverse[pivotRow][c]);
        }
        const double pivot = work[k][k];
        for (int c = 0; c < n; ++c) {
            work[k][c] /= pivot;
            inverse[k][c] /= pivot;
        }
        // Eliminates above the pivot as well as below, so work ends as the identity and inverse as
        // the inverse of the matrix.
        for (int r = 0; r < n; ++r) {
            if (r == k)
                continue;
            const double factor = work[r][k];
            if (factor == 0.0)
                continue;
            for (int c = 0; c < n; ++c) {
                work[r][c] -= factor * work[k][c];
                inverse[r][c] -= factor * inverse[k][c];
            }
        }
    }
    return true;
}

// The trace of m times m. For a symmetric matrix this is the squared Frobenius norm.
double transposedPairSum(const Matrix &m, int n)
{
    double sum = 0.0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            sum += m[r][c] * m[c][r];
    return sum;
}

double conditionEstimate(const SmallSystem &system, const Matrix &inverse)
{
    const int n = system.size;
    Matrix work;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            work[r][c] = system.matrix[r][c];
    // Column pivoting: row k is scaled by its largest-magnitude entry from column k on, and only
    // the rows below are updated. The multipliers below the diagonal stay in place.
    for (int k = 0; k < n; ++k) {
        int pivotColumn = k;
        for (int c = k + 1; c < n; ++c)
            if (std::fabs(work[k][c]) > std::fabs(work[k][pivotColumn]))
                pivotColumn = c;
        if (pivotColumn != k)
            for (int r = 0; r < n; ++r)
                std::swap(work[r][k], work[r][pivotColumn]);
        const double pivot = work[k][k];
        if (!(pivot != 0.0))
            return INFINITY;
        for (int c = k; c < n; ++c)
            work[k][c] /= pivot;
        for (int r = k + 1; r < n; ++r)
            for (int c = k + 1; c < n; ++c)
                work[r][c] -= work[r][k] * work[k][c];
    }
    // The absolute value guards the square root when a trace of a square comes out negative.
    return std::sqrt(std::fabs(transposedPairSum(work, n) * transposedPairSum(inverse, n)));
}

// The solution of the system when it is regular and its condition estimate is within the limit.
std::optional<std::array<double, SmallSystem::kMaxSize>> solveConditioned(const SmallSystem &system,
                                                                          double conditionFactor)
{
    Matrix inverse;
    if (!invert(system, inverse))
        return std::nullopt;
    const double estimate = conditionEstimate(system, inverse);
    // The limit grows with the system size. A ten-term cubic with factor F passes with an estimate
    // up to 10F, and the negated test also rejects NaN.
    if (!(estimate <= conditionFactor * system.size))
        return std::nullopt;
    std::array<double, SmallSystem::kMaxSize> solution{};
    for (int r = 0; r < system.size; ++r)
        for (int c = 0; c < system.size; ++c)
            solution[r] += inverse[r][c] * system.rhs[c];
    return solution;
}

// The non-constant coefficients of a point's local cubic
// a10 x + a20 x^2 + a30 x^3 + a01 y + a11 xy + a21 x^2 y + a02 y^2 + a12 x y^2 + a03 y^3.
struct LocalPolynomial
{
    // The constant term is left out: no derivative needs it.
    double a10 = 0, a20 = 0, a30 = 0, a01 = 0, a11 = 0, a21 = 0, a02 = 0, a12 = 0, a03 = 0;

    // The polynomial is fitted in the same coordinates as the points, so it can be evaluated at
    // any point's position. With only a20 = 1, zx = 2x and zxx = 2 everywhere.
    PointDerivatives derivativesAt(PlanePoint p) const
    {
        const double x = p.x;
        const double y = p.y;
        PointDerivatives d;
        d.zx = a10 + 2 * a20 * x + 3 * a30 * x * x + a11 * y + 2 * a21 * x * y + a12 * y * y;
        d.zy = a01 + a11 * x + a21 * x * x + 2 * a02 * y + 2 * a12 * x * y + 3 * a03 * y * y;
        d.zxx = 2 * a20 + 6 * a30 * x + 2 * a21 * y;
        d.zxy = a11 + 2 * a21 * x + 2 * a12 * y;
        d.zyy = 2 * a02 + 2 * a12 * x + 6 * a03 * y;
        return d;
    }
};

struct LocalFit
{
    LocalPolynomial polynomial;
    FitLevel level = FitLevel::TwoPoint;
    // Fit sets hold 10, 6, 4 or 2 points counting the point itself, by level.
    int usedNeighbours = 1;   // how many of the nearest neighbours the fit's point set holds
    // Feeds combineEstimates, where the departure of a candidate's gradient from this one measures
    // its volatility.
    PlanePoint planeGradient; // gradient of the least-squares plane through the same point set
};

using Monomial = double (*)(double x, double y);

// The order 1, x, x^2, x^3, y, xy, x^2 y, y^2, xy^2, y^3 matches the indices fitLocally copies
// into LocalPolynomial; each table's first term is the constant.
constexpr Monomial kCubicTerms[] = {
    [](double, double) { return 1.0; },           [](double x, double) { return x; },
    [](double x, double) { return x * x; },       [](double x, double) { return x * x * x; },
    [](double, double y) { return y; },           [](double x, double y) { return x * y; },
    [](double x, double y) { return x * x * y; }, [](double, double y) { return y * y; },
    [](double x, double y) { return x * y * y; }, [](double, double y) { return y * y * y; },
};
// Indices 1 to 5 become a10, a20, a01, a11 and a02.
constexpr Monomial kQuadraticTerms[] = {
    [](double, double) { return 1.0; },       [](double x, double) { return x; },
    [](double x, double) { return x * x; },   [](double, double y) { return y; },
    [](double x, double y) { return x * y; }, [](double, double y) { return y * y; },
};
constexpr Monomial kPlaneTerms[] = {
    [](double, double) { return 1.0; },
    [](double x, double) { return x; },
    [](double, double y) { return y; },
};

// A square interpolation system: row r is the r-th point of pointSet and column c the c-th term,
// so the polynomial passes exactly through the first TermCount points. pointSet needs at least
// TermCount entries.
template <std::size_t TermCount>
std::optional<std::array<double, SmallSystem::kMaxSize>>
fitExactly(const Monomial (&terms)[TermCount], const std::vector<int> &pointSet,
           const std::vector<PlanePoint> &points, const std::vector<double> &values, double conditionFactor)
{
    SmallSystem system;
    system.size = int(TermCount);
    for (std::size_t r = 0; r < TermCount; ++r) {
        const PlanePoint p = points[pointSet[r]];
        for (std::size_t c = 0; c < TermCount; ++c)
            system.matrix[r][c] = terms[c](p.x, p.y);
        system.rhs[r] = values[pointSet[r]];
    }
    return solveConditioned(system, conditionFactor);
}

// The gradient of a plane that rises along the segment and is flat across it. For i at (0,0) with
// z=0 and j at (2,0) with z=4, scale is 1 and the gradient is (2, 0). The two points must differ
// in position.
PlanePoint twoPointGradient(int i, int j, const std::vector<PlanePoint> &points,
                            const std::vector<double> &values)
{
    const double dx = points[j].x - points[i].x;
    const double dy = points[j].y - points[i].y;
    const double scale = (values[j] - values[i]) / (dx * dx + dy * dy);
    return PlanePoint{dx * scale, dy * scale};
}

// Gradient of the ordinary least-squares plane through the point and its first neighbours.
std::optional<PlanePoint> leastSquaresGradient(const std::vector<int> &pointSet,
                                               const std::vector<PlanePoint> &points,
                                               const std::vector<double> &values)
{
    // Centring on the means keeps the normal equations small. det is zero when the set lies on one
    // line, and then there is no gradient.
    double mx = 0, my = 0, mz = 0;
    for (int k : pointSet) {
        mx += points[k].x;
        my += points[k].y;
        mz += values[k];
    }
    const double count = double(pointSet.size());
    mx /= count;
    my /= count;
    mz /= count;
    double sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
    for (int k : pointSet) {
        const double dx = points[k].x - mx;
        const double dy = points[k].y - my;
        const double dz = values[k] - mz;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        sxz += dx * dz;
        syz += dy * dz;
    }
    const double det = sxx * syy - sxy * sxy;
    if (!(det != 0.0))
        return std::nullopt;
    return PlanePoint{(syy * sxz - sxy * syz) / det, (sxx * syz - sxy * sxz) / det};
}

// count must not exceed the length of the neighbour list.
std::vector<int> firstOf(int point, const NeighbourList &neighbours, int count, bool withPoint)
{
    std::vector<int> set;
    if (withPoint)
        set.push_back(point);
    set.insert(set.end(), neighbours.begin(), neighbours.begin() + count);
    return set;
}

// Walks down from the cubic fit until a level is well enough conditioned.
LocalFit fitLocally(int i, const NeighbourList &neighbours, const std::vector<PlanePoint> &points,
                    const std::vector<double> &values, double conditionFactor)
{
    LocalFit fit;
    // The cubic uses the point and nine neighbours, ten points for ten terms; the quadratic uses
    // the point and five neighbours.
    if (auto c = fitExactly(kCubicTerms, firstOf(i, neighbours, 9, true), points, values, conditionFactor)) {
        const auto &a = *c;
        fit.polynomial = {a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]};
        fit.level = FitLevel::Cubic;
        fit.usedNeighbours = 9;
    } else if (auto q = fitExactly(kQuadraticTerms, firstOf(i, neighbours, 5, true), points, values,
                                   conditionFactor)) {
        const auto &a = *q;
        fit.polynomial = {a[1], a[2], 0, a[3], a[4], 0, a[5], 0, 0};
        fit.level = FitLevel::Quadratic;
        fit.usedNeighbours = 5;
    } else if (auto p = fitExactly(kPlaneTerms, firstOf(i, neighbours, 3, false), points, values,
                                   conditionFactor)) {
        const auto &a = *p;
        fit.polynomial.a10 = a[1];
        fit.polynomial.a01 = a[2];
        fit.level = FitLevel::Plane;
        fit.usedNeighbours = 3;
    } else {
        const PlanePoint g = twoPointGradient(i, neighbours[0], points, values);
        fit.polynomial.a10 = g.x;
        fit.polynomial.a01 = g.y;
        fit.level = FitLevel::TwoPoint;
        fit.usedNeighbours = 1;
    }

    // Uses the whole set of the chosen level, the point included. For the plane level that is four
    // points, one more than the exact fit used.
    std::optional<PlanePoint> gradient;
    if (fit.level != FitLevel::TwoPoint)
        gradient = leastSquaresGradient(firstOf(i, neighbours, fit.usedNeighbours, true), points, values);
    // Falls back to the two-point gradient at the two-point level, or when the set's least-squares
    // system is singular.
    fit.planeGradient = gradient ? *gradient : twoPointGradient(i, neighbours[0], points, values);
    return fit;
}

// Indices 0 to 4 map to zx, zy, zxx, zxy and zyy; any other index also gives zyy.
double component(const PointDerivatives &d, int k)
{
    switch (k) {
    case 0:
        return d.zx;
    case 1:
        return d.zy;
    case 2:
        return d.zxx;
    case 3:
        return d.zxy;
    default:
        return d.zyy;
    }
}

PointDerivatives weightedSum(const std::vector<PointDerivatives> &estimates,
                             const std::vector<double> &weights)
{
    double total = 0.0;
    PointDerivatives sum;
    for (std::size_t j = 0; j < estimates.size(); ++j) {
        const double w = weights[j];
        total += w;
        sum.zx += w * estimates[j].zx;
        sum.zy += w * estimates[j].zy;
        sum.zxx += w * estimates[j].zxx;
        sum.zxy += w * estimates[j].zxy;
        sum.zyy += w * estimates[j].zyy;
    }
    // Divides by the total weight, so callers must pass weights with a positive finite sum, as
    // combineEstimates ensures.
    sum.zx /= total;
    sum.zy /= total;
    sum.zxx /= total;
    sum.zxy /= total;
    sum.zyy /= total;
    return sum;
}

bool usableWeights(const std::vector<double> &weights)
{
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    return total > 0.0 && std::isfinite(total);
}

// Combines the candidates' estimates: each is weighted by how probable it is among the others (a Gaussian
// weight per derivative component) over how volatile its polynomial is (its departure from the plane fit
// times its curvature). Candidates with no volatility at all win outright. Where the weights cannot be
// used (all zero or overflowing), the plain mean serves.
PointDerivatives combineEstimates(const std::vector<PointDerivatives> &estimates,
                                  const std::vector<PlanePoint> &planeGradients)
{
    const std::size_t count = estimates.size();
    // One estimate is returned as it is; the sample variance below would divide by zero.
    if (count == 1)
        return estimates.front();

    double mean[5] = {};
    double variance[5] = {};
    for (int k = 0; k < 5; ++k) {
        double sum = 0.0;
        double sum2 = 0.0;
        for (const PointDerivatives &e : estimates) {
            sum += component(e, k);
            sum2 += component(e, k) * component(e, k);
        }
        mean[k] = sum / double(count);
        // Sample variance. A component where all estimates agree has zero variance and is left out
        // of the exponent.
        variance[k] = (sum2 - double(count) * mean[k] * mean[k]) / double(count - 1);
    }

    std::vector<double> probability(count);
    std::vector<double> volatility(count);
    for (std::size_t j = 0; j < count; ++j) {
        double exponent = 0.0;
        for (int k = 0; k < 5; ++k)
            if (variance[k] > 0.0) {
                const double deviation = component(estimates[j], k) - mean[k];
                exponent += deviation * deviation / variance[k];
            }
        // A deviation of two standard deviations in one component gives exponent 4 and probability
        // exp(-2), about 0.135.
        probability[j] = std::exp(-0.5 * exponent);
        const PointDerivatives &e = estimates[j];
        const double gx = e.zx - planeGradients[j].x;
        const double gy = e.zy - planeGradients[j].y;
        // Plane and two-point fits have no second derivatives, so their volatility is zero. If any
        // candidate has zero volatility, only such candidates get weight, in proportion to their
        // probability.
        volatility[j] = (gx * gx + gy * gy) * (e.zxx * e.zxx + 2 * e.zxy * e.zxy + e.zyy * e.zyy);
    }

    std::vector<double> weights(count);
    const bool allVolatile =
        std::all_of(volatility.begin(), volatility.end(), [](double r) { return r > 0.0; });
    for (std::size_t j = 0; j < count; ++j)
        weights[j] =
            allVolatile ? probability[j] / volatility[j] : (volatility[j] == 0.0 ? probability[j] : 0.0);
    // If those probabilities all underflow to zero, the volatile candidates' ratios take over
    // instead.
    if (!usableWeights(weights) && !allVolatile) {
        for (std::size_t j = 0; j < count; ++j)
            weights[j] = volatility[j] > 0.0 ? probability[j] / volatility[j] : 0.0;
    }
    if (!usableWeights(weights))
        std::fill(weights.begin(), weights.end(), 1.0);
    return weightedSum(estimates, weights);
}

// Points bucketed into square cells, about two to a cell, each cell's points in index order.
class BucketGrid
{
public:
    explicit BucketGrid(const std::vector<PlanePoint> &points)
    {
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (const PlanePoint &p : points) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        const double count = double(points.size());
        const double width = maxX - minX;
        const double height = maxY - minY;
        // Square cells of two points' share of the area; no smaller than the longer side over the count,
        // so that points along a thin band do not make a huge grid.
        cellSide_ = std::max(std::sqrt(2.0 * width * height / count), std::max(width, height) / count);
        originX_ = minX;
        originY_ = minY;
        columns_ = int(width / cellSide_) + 1;
        rows_ = int(height / cellSide_) + 1;

        cellOf_.resize(points.size());
        // A counting sort. Each cell's count is stored one place on, and partial_sum turns the
        // counts into start offsets. Points are then placed in ascending index order, so each cell
        // lists its points by index.
        starts_.assign(std::size_t(columns_) * std::size_t(rows_) + 1, 0);
        for (std::size_t k = 0; k < points.size(); ++k) {
            cellOf_[k] = {column(points[k].x), row(points[k].y)};
            ++starts_[cellIndex(cellOf_[k][0], cellOf_[k][1]) + 1];
        }
        std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
        members_.resize(points.size());
        std::vector<int> fill(starts_.begin(), starts_.end() - 1);
        for (std::size_t k = 0; k < points.size(); ++k)
            members_[std::size_t(fill[cellIndex(cellOf_[k][0], cellOf_[k][1])]++)] = int(k);
    }

    double cellSide() const { return cellSide_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    std::array<int, 2> cellOf(int point) const { return cellOf_[std::size_t(point)]; }

    template <typename Visit> void forEachIn(int column, int row, Visit visit) const
    {
        if (column < 0 || row < 0 || column >= columns_ || row >= rows_)
            return;
        const std::size_t cell = cellIndex(column, row);
        for (int k = starts_[cell]; k < starts_[cell + 1]; ++k)
            visit(members_[std::size_t(k)]);
    }

private:
    // Clamped so the maximum coordinate, which divides to exactly the column count minus one or
    // rounds past it, stays inside the grid.
    int column(double x) const { return std::clamp(int((x - originX_) / cellSide_), 0, columns_ - 1); }
    int row(double y) const { return std::clamp(int((y - originY_) / cellSide_), 0, rows_ - 1); }
    std::size_t cellIndex(int column, int row) const
    {
        return std::size_t(row) * std::size_t(columns_) + std::size_t(column);
    }

    double cellSide_ = 1.0;
    double originX_ = 0.0, originY_ = 0.0;
    int columns_ = 1, rows_ = 1;
    std::vector<std::array<int, 2>> cellOf_;
    std::vector<int> starts_; // members_[starts_[cell] .. starts_[cell + 1]) lie in the cell
    std::vector<int> members_;
};

// A point met during the search, with its place in the selection sort's order.
struct Candidate
{
    double distance2;
    // The point's place in the selection sort's array, updated as slots are filled.
    int position;
    int point;
};

} // namespace

std::vector<NeighbourList> nearestNeighbours(const std::vector<PlanePoint> &points)
{
    const int n = int(points.size());
    // With no more points than kNeighbourCount, every list is left default-constructed.
    std::vector<NeighbourList> result(std::size_t(std::max(n, 0)));
    if (n <= kNeighbourCount)
        return result;
    const BucketGrid grid(points);
    // Cell boundaries are computed with rounding; a point may sit in the next cell by that much.
    const double slack = 1e-9 * grid.cellSide() * std::max(grid.columns(), grid.rows());
    std::vector<Candidate> candidates;
    std::vector<double> nearest;
    for (int i = 0; i < n; ++i) {
        // The selection sort starts from the index order with i swapped to the front: point 0 stands where
        // i stood, every other point at its own index.
        const auto positionOf = [i](int j) { return j == 0 ? i : j; };
        const auto [column, row] = grid.cellOf(i);
        candidates.clear();
        const auto take = [&](int j) {
            if (j == i)
                return;
            const double dx = points[std::size_t(j)].x - points[std::size_t(i)].x;
            const double dy = points[std::size_t(j)].y - points[std::size_t(i)].y;
            candidates.push_back(Candidate{dx * dx + dy * dy, positionOf(j), j});
        };
        // Grow square rings of cells until the ninth nearest point found lies within the covered square:
        // then every point at least as near, ties included, has been met.
        for (int ring = 0;; ++ring) {
            if (ring == 0) {
                grid.forEachIn(column, row, take);
            } else {
                for (int c = column - ring; c <= column + ring; ++c) {
                    grid.forEachIn(c, row - ring, take);
                    grid.forEachIn(c, row + ring, take);
                }
                for (int r = row - ring + 1; r <= row + ring - 1; ++r) {
                    grid.forEachIn(column - ring, r, take);
                    grid.forEachIn(column + ring, r, take);
                }
            }
            // Once the rings cover the whole grid every point has been met, so the search stops
            // whatever the distances.
            const bool coversAll = column - ring <= 0 && row - ring <= 0 &&
                                   column + ring >= grid.columns() - 1 && row + ring >= grid.rows() - 1;
            if (coversAll)
                break;
            if (int(candidates.size()) < kNeighbourCount)
                continue;
            nearest.clear();
            for (const Candidate &c : candidates)
                nearest.push_back(c.distance2);
            std::nth_element(nearest.begin(), nearest.begin() + (kNeighbourCount - 1), nearest.end());
            // The point can sit anywhere in its cell, so ring * cellSide is the least distance to
            // the edge of the covered square. With cellSide 0.1, ring 1 stops once the ninth
            // squared distance is below about 0.01. The comparison is strict with a small margin,
            // so a tie at the edge keeps searching.
            const double covered = ring * grid.cellSide() - slack;
            if (covered > 0.0 && nearest[kNeighbourCount - 1] < covered * covered * (1.0 - 1e-9))
                break;
        }

        // The selection sort itself, over the points met: slot by slot the nearest remaining point, the
        // earliest in the current order among equals, swaps places with the point in that slot.
        for (int slot = 1; slot <= kNeighbourCount; ++slot) {
            std::size_t best = candidates.size();
            std::size_t occupant = candidates.size();
            for (std::size_t k = 0; k < candidates.size(); ++k) {
                const Candidate &c = candidates[k];
                if (c.position < slot)
                    continue;
                if (c.position == slot)
                    occupant = k;
                // Ties go to the earlier current position, which is what the full selection sort
                // would choose.
                if (best == candidates.size() || c.distance2 < candidates[best].distance2 ||
                    (c.distance2 == candidates[best].distance2 && c.position < candidates[best].position))
                    best = k;
            }
            // Completes the swap: the point in the slot takes best's old position. An occupant
            // never met is farther than every candidate and is not tracked.
            if (occupant != candidates.size())
                candidates[occupant].position = candidates[best].position;
            candidates[best].position = slot;
            result[std::size_t(i)][std::size_t(slot - 1)] = candidates[best].point;
        }
    }
    return result;
}

double conditionEstimate(const SmallSystem &system)
{
    // A singular system counts as infinitely badly conditioned.
    Matrix inverse;
    if (!invert(system, inverse))
        return INFINITY;
    return conditionEstimate(system, inverse);
}

DerivativeEstimate estimateDerivatives(const std::vector<PlanePoint> &points,
                                       const std::vector<NeighbourList> &neighbours,
                                       const std::vector<double> &values, double conditionFactor)
{
    const int n = int(points.size());
    DerivativeEstimate result;
    // With too few points for a full neighbour list, the result stays empty.
    if (n <= kNeighbourCount)
        return result;

    std::vector<LocalFit> fits(n);
    // Sorted sets let a fit over the same point set be offered only once per point.
    std::vector<std::vector<int>> sortedSets(n); // each point's fit set, sorted, to spot identical sets
    std::vector<std::vector<int>> qualifying(n); // for each point, the points whose fit set holds it
    for (int j = 0; j < n; ++j) {
        fits[j] = fitLocally(j, neighbours[j], points, values, conditionFactor);
        sortedSets[j] = firstOf(j, neighbours[j], fits[j].usedNeighbours, true);
        std::sort(sortedSets[j].begin(), sortedSets[j].end());
        // Each point's own fit always qualifies; the loop below adds every point whose fit set
        // uses it as a neighbour.
        qualifying[j].push_back(j);
    }
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < fits[j].usedNeighbours; ++k)
            qualifying[neighbours[j][k]].push_back(j);

    result.derivatives.resize(n);
    result.fitLevels.resize(n);
    std::vector<int> candidates;
    std::vector<PointDerivatives> estimates;
    std::vector<PlanePoint> planeGradients;
    for (int i = 0; i < n; ++i) {
        result.fitLevels[i] = fits[i].level;
        candidates.clear();
        auto offer = [&](int j) {
            for (int taken : candidates)
                if (sortedSets[taken] == sortedSets[j])
                    return;
            candidates.push_back(j);
        };
        // Sorting offers the lowest indices first, so with more than kMaxCandidates qualifying
        // fits the lowest-indexed ones are used.
        std::sort(qualifying[i].begin(), qualifying[i].end());
        for (int j : qualifying[i]) {
            if (int(candidates.size()) == kMaxCandidates)
                break;
            offer(j);
        }
        // The neighbours' fits offered here may come from sets that do not hold point i.
        if (int(candidates.size()) < kMinCandidates)
            for (int k = 0; k < kNeighbourCount && int(candidates.size()) < kCandidatesFromNeighbours; ++k)
                offer(neighbours[i][k]);

        estimates.clear();
        planeGradients.clear();
        for (int j : candidates) {
            // Each candidate's polynomial is evaluated at point i's position, not at the
            // candidate's own point.
            estimates.push_back(fits[j].polynomial.derivativesAt(points[i]));
            planeGradients.push_back(fits[j].planeGradient);
        }
        result.derivatives[i] = combineEstimates(estimates, planeGradients);
    }
    return result;
}

} // namespace tarn::akima
