#pragma once

#include "akima/Geometry.h"

#include <array>
#include <cstdint>
#include <vector>

// Finds, for every point of a rectangular grid, the first of a list of convex regions that holds it, by
// narrowing each region to its span on the row instead of testing every region at every point.
namespace tarn::akima {

// The closed half-plane normal . (p - anchor) >= 0.
struct HalfPlane
{
    PlanePoint anchor;
    PlanePoint normal;

    bool holds(PlanePoint p) const
    {
        return normal.x * (p.x - anchor.x) + normal.y * (p.y - anchor.y) >= 0.0;
    }
};

// The intersection of three half-planes; bounded regions also give their vertical extent, so that only
// the rows they touch are visited.
struct ConvexRegion
{
    std::array<HalfPlane, 3> sides;
    bool bounded = false;
    double minY = 0.0;
    double maxY = 0.0;

    bool holds(PlanePoint p) const { return sides[0].holds(p) && sides[1].holds(p) && sides[2].holds(p); }
};

constexpr std::int32_t kUnlocated = -1;

// The columns of a grid, sorted once, against which rows are located one at a time (from any number of
// threads at once). Refers to the regions, which must outlive it.
class GridRowLocator
{
public:
    GridRowLocator(const std::vector<ConvexRegion> &regions, std::vector<double> xs);

    const std::vector<double> &columns() const { return xs_; }
    // Writes into codes[column] the index of the first region (in list order) whose holds() is true at
    // (xs[column], y), or kUnlocated.
    void locateRow(double y, std::int32_t *codes) const;

private:
    const std::vector<ConvexRegion> *regions_;
    std::vector<double> xs_;
    std::vector<int> xOrder_;     // the columns by increasing x; those that are not numbers last
    std::vector<double> sortedX_; // xs_ in that order
    std::size_t xNumbers_ = 0;    // how many columns are numbers
    double maxAbsX_ = 0.0;
};

} // namespace tarn::akima
