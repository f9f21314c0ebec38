#pragma once

#include "akima/Geometry.h"

#include <array>
#include <vector>

// Estimation of the first and second partial derivatives at every data point: a local polynomial per point
// through its nearest neighbours, then a weighted mean of the estimates that the polynomials of the
// surrounding points give at that point.
namespace tarn::akima {

// A local fit is accepted while its condition estimate stays at or below this factor times the size of its
// linear system. Raising it lets more points keep the cubic fit; tests change it to see that.
constexpr double kConditionFactor = 1.5e4;

// How far down the ladder of local fits a point had to go.
enum class FitLevel
{
    Cubic,     // ten points: the point and its nine nearest neighbours
    Quadratic, // six points: the point and its five nearest neighbours
    Plane,     // the plane through the three nearest neighbours
    TwoPoint,  // the slope towards the nearest neighbour
};

struct DerivativeEstimate
{
    std::vector<PointDerivatives> derivatives; // one per point
    std::vector<FitLevel> fitLevels;           // one per point
};

constexpr int kNeighbourCount = 9;
using NeighbourList = std::array<int, kNeighbourCount>;

// The nine nearest neighbours of every one of at least ten distinct points, nearest first. Ties go to the
// point a selection sort meets first when it starts from the index order with the point itself swapped to the
// front, as the published method breaks them. The search visits only the cells of a bucket grid around each
// point, so its cost grows with the number of points, not with its square.
std::vector<NeighbourList> nearestNeighbours(const std::vector<PlanePoint> &points);

// Needs at least ten distinct points and their nearest neighbours. The polynomials are fitted in the
// coordinates given, so callers that want the cubic fits to hold bring the points into the unit square first.
DerivativeEstimate estimateDerivatives(const std::vector<PlanePoint> &points,
                                       const std::vector<NeighbourList> &neighbours,
                                       const std::vector<double> &values,
                                       double conditionFactor = kConditionFactor);

// A square linear system of up to ten unknowns.
struct SmallSystem
{
    static constexpr int kMaxSize = 10;
    int size = 0;
    double matrix[kMaxSize][kMaxSize] = {};
    double rhs[kMaxSize] = {};
};

// The condition estimate of the local fits: an elimination with column pivoting on a copy of the matrix,
// then the square root of |sum over (r, c) of W(r, c) W(c, r)| times the same sum over the inverse, W being
// the final working array. Infinite for a singular matrix. Exposed for tests.
double conditionEstimate(const SmallSystem &system);

} // namespace tarn::akima
