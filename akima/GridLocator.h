#pragma once

#include "akima/Geometry.h"

#include <array>
#include <cstdint>
#include <vector>

// Finds, for every point of a rectangular grid, the first of a list of convex regions that holds it, by
// walking each region's rows instead of testing every region at every point.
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

// Writes into codes[row * columns + column] the index of the first region (in list order) whose holds() is
// true at (xs[column], ys[row]), or kUnlocated. The grid vectors need not be sorted.
void locateGridPoints(const std::vector<ConvexRegion> &regions, const std::vector<double> &xs,
                      const std::vector<double> &ys, std::int32_t *codes);

} // namespace tarn::akima
