#pragma once

#include "akima/Geometry.h"

#include <array>

// The polynomial pieces of the surface: a quintic over each triangle of the data area, and outside it a
// piece per border segment (strip), per convex border vertex (wedge) and per reflex border vertex (the blend
// of the two strips that overlap there).
namespace tarn::akima {

// Value and derivatives at a data point, as the pieces take them.
struct VertexData
{
    PlanePoint position;
    double value = 0.0;
    PointDerivatives derivatives;
};

// The quintic on [0, 1] with given value, slope and second derivative at both ends.
struct EndpointQuintic
{
    std::array<double, 6> coefficients{};

    static EndpointQuintic fromEnds(double f0, double f1, double g0, double g1, double q0, double q1);
    double operator()(double t) const;
};

// The degree-5 polynomial over one triangle that takes the vertices' values and first and second derivatives,
// with a normal derivative of degree 3 along every edge, so neighbouring patches join with C1 continuity.
class TrianglePatch
{
public:
    TrianglePatch() = default;
    explicit TrianglePatch(const std::array<VertexData, 3> &vertices); // counter-clockwise

    double value(PlanePoint p) const
    {
        const double dx = p.x - origin_.x;
        const double dy = p.y - origin_.y;
        const double u = uFromX_ * dx + uFromY_ * dy;
        const double v = vFromX_ * dx + vFromY_ * dy;
        double sum = 0.0;
        for (int j = 5; j >= 0; --j) {
            double row = p_[5 - j][j];
            for (int i = 4 - j; i >= 0; --i)
                row = row * u + p_[i][j];
            sum = sum * v + row;
        }
        return sum;
    }

private:
    PlanePoint origin_;
    // (u, v) = inverse of the affine map that takes (0, 0), (1, 0), (0, 1) to the vertices
    double uFromX_ = 0, uFromY_ = 0, vFromX_ = 0, vFromY_ = 0;
    double p_[6][6] = {}; // p_[i][j] multiplies u^i v^j, i + j <= 5
};

// Outside the border segment a -> b: along the segment the triangle patch's edge values, and going outward a
// quadratic in the distance from the segment, which meets the inside with C1 continuity.
class StripPatch
{
public:
    StripPatch() = default;
    StripPatch(const VertexData &a, const VertexData &b);

    double value(PlanePoint p) const;

private:
    PlanePoint origin_;
    PlanePoint along_;   // unit vector a -> b
    PlanePoint outward_; // unit vector to the right of a -> b
    double length_ = 1.0;
    EndpointQuintic alongEdge_;
    std::array<double, 4> slope_{};          // cubic in the position along the edge: outward slope
    double curvatureA_ = 0, curvatureB_ = 0; // half the outward second derivative at a and b
};

// The second-order Taylor polynomial at a border vertex.
class VertexPatch
{
public:
    VertexPatch() = default;
    explicit VertexPatch(const VertexData &vertex) : vertex_(vertex) {}

    double value(PlanePoint p) const;

private:
    VertexData vertex_;
};

} // namespace tarn::akima
