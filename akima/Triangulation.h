#pragma once

#include "akima/Geometry.h"

#include <array>
#include <optional>
#include <vector>

// The triangles the surface is built on: a Delaunay triangulation of distinct points, taken from Qhull, and
// the trimmed border around it.
namespace tarn::akima {

struct Triangulation
{
    std::vector<std::array<int, 3>> triangles; // point indices, counter-clockwise
    std::vector<int> border; // point indices around the data area, counter-clockwise (area on the left)
};

// The Delaunay triangulation of the points, which must be distinct and not all on one line. Points on a
// straight stretch of the convex hull are border vertices. Empty when Qhull cannot triangulate the points.
std::optional<Triangulation> delaunayTriangulation(const std::vector<PlanePoint> &points);

// Below this height-to-base ratio a triangle on the border counts as thin.
constexpr double kThinTriangleRatio = 0.10;
constexpr int kThinTrianglePasses = 5;

// Removes thin triangles along the border, so that the extrapolation outside takes over from sliver
// triangles whose fitted patch would be poorly shaped. Walks the border up to five times; segments that a
// pass creates are looked at in the next pass. A triangle whose third vertex already lies on the border
// stays: removing it would pinch the border or leave a data point outside every triangle.
void removeThinBorderTriangles(Triangulation &triangulation, const std::vector<PlanePoint> &points);

} // namespace tarn::akima
