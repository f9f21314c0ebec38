#pragma once

// The two questions a Delaunay triangulation asks of its points, answered exactly: a floating-point estimate
// with a bound on its rounding error settles almost every question, and only the ones within the bound are
// evaluated again in exact expansion arithmetic (sums of non-overlapping doubles), whose sign is the sign of
// the true determinant. The estimates and their error bounds are those of Shewchuk's adaptive predicates.
//
// Exact as long as no product underflows or overflows: every coordinate 0 or of magnitude between 2^-30 and
// 2^60 keeps the products of four differences well inside the range of doubles, and callers keep their
// points so.
namespace tarn::exact {

struct Point
{
    double x = 0.0;
    double y = 0.0;
};

// 1 when c lies to the left of a -> b (a, b, c counter-clockwise in a frame whose y grows up), -1 to the
// right, 0 on the line.
int orientation(Point a, Point b, Point c);

// For a, b, c counter-clockwise: 1 when d lies inside their circle, -1 outside, 0 on it.
int inCircle(Point a, Point b, Point c, Point d);

} // namespace tarn::exact
