#pragma once

// Small plane-geometry vocabulary shared by the pieces of the scattered-data fit.
namespace tarn::akima {

struct PlanePoint
{
    double x = 0.0;
    double y = 0.0;
};

// Twice the signed area of the triangle a, b, c: positive when c lies to the left of a -> b.
inline double orientation(PlanePoint a, PlanePoint b, PlanePoint c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// (a - origin) . (b - origin)
inline double dotFrom(PlanePoint origin, PlanePoint a, PlanePoint b)
{
    return (a.x - origin.x) * (b.x - origin.x) + (a.y - origin.y) * (b.y - origin.y);
}

// The first and second partial derivatives of the surface at one data point.
struct PointDerivatives
{
    double zx = 0.0;
    double zy = 0.0;
    double zxx = 0.0;
    double zxy = 0.0;
    double zyy = 0.0;
};

} // namespace tarn::akima
