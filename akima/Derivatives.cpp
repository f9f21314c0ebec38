#include "akima/Derivatives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

namespace tarn::akima {

namespace {

constexpr int kNeighbourCount = 9;
constexpr int kMaxCandidates = 25;
constexpr int kMinCandidates = 3;
constexpr int kCandidatesFromNeighbours = 6;

using Matrix = double[SmallSystem::kMaxSize][SmallSystem::kMaxSize];

// The inverse by Gauss-Jordan elimination with row pivoting; false when a pivot is exactly zero.
bool invert(const SmallSystem &system, Matrix &inverse)
{
    const int n = system.size;
    Matrix work;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            work[r][c] = system.matrix[r][c];
            inverse[r][c] = r == c ? 1.0 : 0.0;
        }
    for (int k = 0; k < n; ++k) {
        int pivotRow = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(work[r][k]) > std::fabs(work[pivotRow][k]))
                pivotRow = r;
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
    double a10 = 0, a20 = 0, a30 = 0, a01 = 0, a11 = 0, a21 = 0, a02 = 0, a12 = 0, a03 = 0;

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
    int usedNeighbours = 1;   // how many of the nearest neighbours the fit's point set holds
    PlanePoint planeGradient; // gradient of the least-squares plane through the same point set
};

// The nine nearest neighbours, nearest first. Ties go to the point met first by a selection sort that starts
// from the index order with the point itself swapped to the front.
std::vector<std::array<int, kNeighbourCount>> nearestNeighbours(const std::vector<PlanePoint> &points)
{
    const int n = int(points.size());
    std::vector<std::array<int, kNeighbourCount>> result(n);
    std::vector<double> distance2(n);
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double dx = points[j].x - points[i].x;
            const double dy = points[j].y - points[i].y;
            distance2[j] = dx * dx + dy * dy;
        }
        std::iota(order.begin(), order.end(), 0);
        std::swap(order[0], order[i]);
        for (int slot = 1; slot <= kNeighbourCount; ++slot) {
            int nearest = slot;
            for (int r = slot + 1; r < n; ++r)
                if (distance2[order[r]] < distance2[order[nearest]])
                    nearest = r;
            std::swap(order[slot], order[nearest]);
            result[i][slot - 1] = order[slot];
        }
    }
    return result;
}

using Monomial = double (*)(double x, double y);

constexpr Monomial kCubicTerms[] = {
    [](double, double) { return 1.0; },           [](double x, double) { return x; },
    [](double x, double) { return x * x; },       [](double x, double) { return x * x * x; },
    [](double, double y) { return y; },           [](double x, double y) { return x * y; },
    [](double x, double y) { return x * x * y; }, [](double, double y) { return y * y; },
    [](double x, double y) { return x * y * y; }, [](double, double y) { return y * y * y; },
};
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

std::vector<int> firstOf(int point, const std::array<int, kNeighbourCount> &neighbours, int count,
                         bool withPoint)
{
    std::vector<int> set;
    if (withPoint)
        set.push_back(point);
    set.insert(set.end(), neighbours.begin(), neighbours.begin() + count);
    return set;
}

// Walks down from the cubic fit until a level is well enough conditioned.
LocalFit fitLocally(int i, const std::array<int, kNeighbourCount> &neighbours,
                    const std::vector<PlanePoint> &points, const std::vector<double> &values,
                    double conditionFactor)
{
    LocalFit fit;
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

    std::optional<PlanePoint> gradient;
    if (fit.level != FitLevel::TwoPoint)
        gradient = leastSquaresGradient(firstOf(i, neighbours, fit.usedNeighbours, true), points, values);
    fit.planeGradient = gradient ? *gradient : twoPointGradient(i, neighbours[0], points, values);
    return fit;
}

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
        probability[j] = std::exp(-0.5 * exponent);
        const PointDerivatives &e = estimates[j];
        const double gx = e.zx - planeGradients[j].x;
        const double gy = e.zy - planeGradients[j].y;
        volatility[j] = (gx * gx + gy * gy) * (e.zxx * e.zxx + 2 * e.zxy * e.zxy + e.zyy * e.zyy);
    }

    std::vector<double> weights(count);
    const bool allVolatile =
        std::all_of(volatility.begin(), volatility.end(), [](double r) { return r > 0.0; });
    for (std::size_t j = 0; j < count; ++j)
        weights[j] =
            allVolatile ? probability[j] / volatility[j] : (volatility[j] == 0.0 ? probability[j] : 0.0);
    if (!usableWeights(weights) && !allVolatile) {
        for (std::size_t j = 0; j < count; ++j)
            weights[j] = volatility[j] > 0.0 ? probability[j] / volatility[j] : 0.0;
    }
    if (!usableWeights(weights))
        std::fill(weights.begin(), weights.end(), 1.0);
    return weightedSum(estimates, weights);
}

} // namespace

double conditionEstimate(const SmallSystem &system)
{
    Matrix inverse;
    if (!invert(system, inverse))
        return INFINITY;
    return conditionEstimate(system, inverse);
}

DerivativeEstimate estimateDerivatives(const std::vector<PlanePoint> &points,
                                       const std::vector<double> &values, double conditionFactor)
{
    const int n = int(points.size());
    DerivativeEstimate result;
    if (n <= kNeighbourCount)
        return result;

    const auto neighbours = nearestNeighbours(points);
    std::vector<LocalFit> fits(n);
    std::vector<std::vector<int>> sortedSets(n); // each point's fit set, sorted, to spot identical sets
    std::vector<std::vector<int>> qualifying(n); // for each point, the points whose fit set holds it
    for (int j = 0; j < n; ++j) {
        fits[j] = fitLocally(j, neighbours[j], points, values, conditionFactor);
        sortedSets[j] = firstOf(j, neighbours[j], fits[j].usedNeighbours, true);
        std::sort(sortedSets[j].begin(), sortedSets[j].end());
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
        std::sort(qualifying[i].begin(), qualifying[i].end());
        for (int j : qualifying[i]) {
            if (int(candidates.size()) == kMaxCandidates)
                break;
            offer(j);
        }
        if (int(candidates.size()) < kMinCandidates)
            for (int k = 0; k < kNeighbourCount && int(candidates.size()) < kCandidatesFromNeighbours; ++k)
                offer(neighbours[i][k]);

        estimates.clear();
        planeGradients.clear();
        for (int j : candidates) {
            estimates.push_back(fits[j].polynomial.derivativesAt(points[i]));
            planeGradients.push_back(fits[j].planeGradient);
        }
        result.derivatives[i] = combineEstimates(estimates, planeGradients);
    }
    return result;
}

} // namespace tarn::akima
