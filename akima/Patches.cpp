/*
 * Builds each piece from the values and first and second derivatives at its data points. The
 * triangle patch works in coordinates that map its triangle to the unit right triangle and fixes
 * its coefficients from vertex and edge conditions. The strip patch works in coordinates along and
 * outward from its segment, scaled by its length. Both take their edge curves from the endpoint
 * quintic.
 */
#include "akima/Patches.h"

#include <cmath>

namespace tarn::akima {

EndpointQuintic EndpointQuintic::fromEnds(double f0, double f1, double g0, double g1, double q0, double q1)
{
    // h1, h2 and h3 are what the value, slope and second derivative at t = 1 still lack after the
    // first three terms; e.g. f1 = 1 with all else 0 gives 10t^3 - 15t^4 + 6t^5.
    const double h1 = f1 - f0 - g0 - q0 / 2;
    const double h2 = g1 - g0 - q0;
    const double h3 = q1 - q0;
    return EndpointQuintic{
        {f0, g0, q0 / 2, 10 * h1 - 4 * h2 + h3 / 2, -15 * h1 + 7 * h2 - h3, 6 * h1 - 3 * h2 + h3 / 2}};
}

double EndpointQuintic::operator()(double t) const
{
    double sum = coefficients[5];
    for (int k = 4; k >= 0; --k)
        sum = sum * t + coefficients[k];
    return sum;
}

TrianglePatch::TrianglePatch(const std::array<VertexData, 3> &vertices)
{
    const PlanePoint v1 = vertices[0].position;
    const double a = vertices[1].position.x - v1.x;
    const double b = vertices[2].position.x - v1.x;
    const double c = vertices[1].position.y - v1.y;
    const double d = vertices[2].position.y - v1.y;
    // (a, c) and (b, d) are the images of the u and v unit vectors, and the four factors below
    // form the inverse of that matrix.
    const double det = a * d - b * c;
    origin_ = v1;
    uFromX_ = d / det;
    uFromY_ = -b / det;
    vFromX_ = -c / det;
    vFromY_ = a / det;

    // The vertex derivatives in the triangle's own (u, v) frame.
    double z[3], zu[3], zv[3], zuu[3], zuv[3], zvv[3];
    for (int k = 0; k < 3; ++k) {
        const PointDerivatives &g = vertices[k].derivatives;
        z[k] = vertices[k].value;
        zu[k] = a * g.zx + c * g.zy;
        zv[k] = b * g.zx + d * g.zy;
        zuu[k] = a * a * g.zxx + 2 * a * c * g.zxy + c * c * g.zyy;
        zuv[k] = a * b * g.zxx + (a * d + b * c) * g.zxy + c * d * g.zyy;
        zvv[k] = b * b * g.zxx + 2 * b * d * g.zxy + d * d * g.zyy;
    }

    auto &p = p_;
    const EndpointQuintic alongU = EndpointQuintic::fromEnds(z[0], z[1], zu[0], zu[1], zuu[0], zuu[1]);
    const EndpointQuintic alongV = EndpointQuintic::fromEnds(z[0], z[2], zv[0], zv[2], zvv[0], zvv[2]);
    // The edge v = 0 runs to the second vertex and u = 0 to the third; both loops write z[0] into
    // p[0][0].
    for (int k = 0; k < 6; ++k) {
        p[k][0] = alongU.coefficients[k];
        p[0][k] = alongV.coefficients[k];
    }
    p[1][1] = zuv[0];

    const double lu = a * a + c * c;
    const double lv = b * b + d * d;
    const double s = a * b + c * d;
    // The normal derivative along the edges from the first vertex drops to degree 3.
    p[4][1] = 5 * (s / lu) * p[5][0];
    p[1][4] = 5 * (s / lv) * p[0][5];

    // At the second vertex, the v-derivative and the mixed derivative on v = 0 give p[2][1] +
    // p[3][1] = g1 and 2 p[2][1] + 3 p[3][1] = g2.
    const double g1 = zv[1] - p[0][1] - p[1][1] - p[4][1];
    const double g2 = zuv[1] - p[1][1] - 4 * p[4][1];
    p[2][1] = 3 * g1 - g2;
    p[3][1] = -2 * g1 + g2;

    // The same two conditions at the third vertex, with u and v exchanged.
    const double k1 = zu[2] - p[1][0] - p[1][1] - p[1][4];
    const double k2 = zuv[2] - p[1][1] - 4 * p[1][4];
    p[1][2] = 3 * k1 - k2;
    p[1][3] = -2 * k1 + k2;

    // The same condition on the edge between the second and third vertices fixes the last three.
    const double e1 = (lv - s) / ((lv - s) + (lu - s));
    const double e2 = 1 - e1;
    const double gamma1 = 5 * e1 - 2;
    const double gamma2 = 1 - gamma1;
    const double q1 = 5 * (e1 * (p[5][0] - p[4][1]) + e2 * (p[0][5] - p[1][4])) + p[4][1] + p[1][4];
    // These are the halved second derivatives still lacking at the second vertex (along v) and the
    // third (along u): p[2][2] + p[3][2] = q2 and p[2][2] + p[2][3] = q3.
    const double q2 = zvv[1] / 2 - p[0][2] - p[1][2];
    const double q3 = zuu[2] / 2 - p[2][0] - p[2][1];
    p[2][2] = q1 + gamma1 * q2 + gamma2 * q3;
    p[3][2] = q2 - p[2][2];
    p[2][3] = q3 - p[2][2];
}

StripPatch::StripPatch(const VertexData &a, const VertexData &b)
{
    const double dx = b.position.x - a.position.x;
    const double dy = b.position.y - a.position.y;
    length_ = std::sqrt(dx * dx + dy * dy);
    origin_ = a.position;
    along_ = PlanePoint{dx / length_, dy / length_};
    outward_ = PlanePoint{along_.y, -along_.x};

    const double l = length_;
    const PlanePoint t = along_;
    const PlanePoint n = outward_;
    auto local = [&](const PointDerivatives &g, double &zu, double &zv, double &zuu, double &zuv,
                     double &zvv) {
        // Scaled by the length, so that u and v in value() count segment lengths.
        zu = l * (n.x * g.zx + n.y * g.zy);
        zv = l * (t.x * g.zx + t.y * g.zy);
        zuu = l * l * (n.x * n.x * g.zxx + 2 * n.x * n.y * g.zxy + n.y * n.y * g.zyy);
        zuv = l * l * (n.x * t.x * g.zxx + (n.x * t.y + n.y * t.x) * g.zxy + n.y * t.y * g.zyy);
        zvv = l * l * (t.x * t.x * g.zxx + 2 * t.x * t.y * g.zxy + t.y * t.y * g.zyy);
    };
    double zuA, zvA, zuuA, zuvA, zvvA, zuB, zvB, zuuB, zuvB, zvvB;
    local(a.derivatives, zuA, zvA, zuuA, zuvA, zvvA);
    local(b.derivatives, zuB, zvB, zuuB, zuvB, zvvB);

    alongEdge_ = EndpointQuintic::fromEnds(a.value, b.value, zvA, zvB, zvvA, zvvB);
    // The cubic with the outward slopes and their rates along the edge at both ends.
    const double h1 = zuB - zuA - zuvA;
    const double h2 = zuvB - zuvA;
    slope_ = {zuA, zuvA, 3 * h1 - h2, -2 * h1 + h2};
    curvatureA_ = zuuA / 2;
    curvatureB_ = zuuB / 2;
}

double StripPatch::value(PlanePoint p) const
{
    const double dx = p.x - origin_.x;
    const double dy = p.y - origin_.y;
    // u is negative to the left of a -> b; v is 0 at a and 1 at b.
    const double u = (dx * outward_.x + dy * outward_.y) / length_;
    const double v = (dx * along_.x + dy * along_.y) / length_;
    const double slope = ((slope_[3] * v + slope_[2]) * v + slope_[1]) * v + slope_[0];
    const double curvature = curvatureA_ + (curvatureB_ - curvatureA_) * v;
    return alongEdge_(v) + u * (slope + u * curvature);
}

double VertexPatch::value(PlanePoint p) const
{
    const double dx = p.x - vertex_.position.x;
    const double dy = p.y - vertex_.position.y;
    const PointDerivatives &g = vertex_.derivatives;
    return vertex_.value + g.zx * dx + g.zy * dy +
           0.5 * (g.zxx * dx * dx + 2 * g.zxy * dx * dy + g.zyy * dy * dy);
}

} // namespace tarn::akima
