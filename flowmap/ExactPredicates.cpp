/*
 * Answers the orientation and in-circle sign questions in two stages. Each public predicate first
 * evaluates its determinant in doubles and returns that sign when the estimate is clear of its
 * rounding bound. Otherwise it rebuilds the determinant without rounding: difference turns each
 * coordinate difference into an expansion, scaled and product multiply expansions, and sum adds
 * them. The sign is then read from the largest component. Nothing is shared between calls; every
 * expansion is a fresh vector.
 */
#include "flowmap/ExactPredicates.h"

#include <cmath>
#include <vector>

namespace tarn::exact {

namespace {

constexpr double epsilon = 0x1p-53;      // half an ulp of 1
constexpr double splitter = 134217729.0; // 2^27 + 1, splits a double into two 26-bit halves
// Each bound is multiplied by the magnitude of the terms (the sum of the two products, or the
// permanent); an estimate beyond that product cannot have its sign changed by rounding.
constexpr double orientationBound = (3.0 + 16.0 * epsilon) * epsilon;
constexpr double inCircleBound = (10.0 + 96.0 * epsilon) * epsilon;

int signOf(double value)
{
    return (value > 0.0) - (value < 0.0);
}

// An exact value as a sum of non-overlapping doubles, smallest magnitude first, without zeros (a lone zero
// for the value 0). Its sign is the sign of its last, largest component.
using Expansion = std::vector<double>;

// a + b as the rounded sum and its exact error.
void twoSum(double a, double b, double &sum, double &error)
{
    sum = a + b;
    const double bPart = sum - a;
    const double aPart = sum - bPart;
    error = (a - aPart) + (b - bPart);
}

// The same when |a| >= |b|.
void fastTwoSum(double a, double b, double &sum, double &error)
{
    sum = a + b;
    error = b - (sum - a);
}

void split(double a, double &high, double &low)
{
    // c - (c - a) keeps the upper half of a's significand, leaving at most 26 bits in each part,
    // so a product of two halves is exact.
    const double c = splitter * a;
    const double big = c - a;
    high = c - big;
    low = a - high;
}

// a * b as the rounded product and its exact error, with b already split.
void twoProduct(double a, double b, double bHigh, double bLow, double &product, double &error)
{
    product = a * b;
    double aHigh;
    double aLow;
    split(a, aHigh, aLow);
    // The four half-by-half products are exact, so subtracting them in turn from the rounded
    // product leaves exactly the negated rounding error.
    const double error1 = product - aHigh * bHigh;
    const double error2 = error1 - aLow * bHigh;
    const double error3 = error2 - aHigh * bLow;
    error = aLow * bLow - error3;
}

void append(Expansion &h, double component)
{
    if (component != 0.0)
        h.push_back(component);
}

void finish(Expansion &h, double last)
{
    // A value that cancels to nothing still gets one zero component, so signOf and product always
    // have an element to read.
    if (last != 0.0 || h.empty())
        h.push_back(last);
}

// a - b, exactly.
Expansion difference(double a, double b)
{
    // The same error recovery as twoSum, written for a - b so that the subtraction is not rounded
    // twice.
    const double sum = a - b;
    const double bPart = a - sum;
    const double aPart = sum + bPart;
    const double error = (a - aPart) + (bPart - b);
    Expansion h;
    append(h, error);
    finish(h, sum);
    return h;
}

// e + f (Shewchuk's fast expansion sum with zero elimination).
Expansion sum(const Expansion &e, const Expansion &f)
{
    Expansion h;
    h.reserve(e.size() + f.size());
    std::size_t ei = 0;
    std::size_t fi = 0;
    // The next component of either, smallest magnitude first.
    const auto takeSmaller = [&]() {
        // Takes e's component only when it is strictly smaller in magnitude than f's. For example,
        // with e = 1 and f = -3, both comparisons are false, they agree, and 1 is taken.
        if (fi == f.size() || (ei < e.size() && ((f[fi] > e[ei]) == (f[fi] > -e[ei]))))
            return e[ei++];
        return f[fi++];
    };
    double q = takeSmaller();
    // The second component taken is never smaller in magnitude than the first, which is what
    // fastTwoSum requires.
    if (ei < e.size() && fi < f.size()) {
        double error;
        fastTwoSum(takeSmaller(), q, q, error);
        append(h, error);
    }
    while (ei < e.size() || fi < f.size()) {
        double error;
        twoSum(q, takeSmaller(), q, error);
        append(h, error);
    }
    finish(h, q);
    return h;
}

Expansion negated(Expansion e)
{
    for (double &component : e)
        component = -component;
    return e;
}

// e * b (Shewchuk's scale expansion with zero elimination).
Expansion scaled(const Expansion &e, double b)
{
    Expansion h;
    h.reserve(2 * e.size());
    double bHigh;
    double bLow;
    split(b, bHigh, bLow);
    double q;
    double error;
    // q carries the running high part; the errors are appended as they fall out, smallest first,
    // which keeps the result ordered.
    twoProduct(e[0], b, bHigh, bLow, q, error);
    append(h, error);
    for (std::size_t i = 1; i < e.size(); ++i) {
        double product;
        double productError;
        twoProduct(e[i], b, bHigh, bLow, product, productError);
        double partial;
        twoSum(q, productError, partial, error);
        append(h, error);
        fastTwoSum(product, partial, q, error);
        append(h, error);
    }
    finish(h, q);
    return h;
}

Expansion product(const Expansion &e, const Expansion &f)
{
    // f has at least one component, because finish never leaves an expansion empty.
    Expansion total = scaled(e, f[0]);
    for (std::size_t i = 1; i < f.size(); ++i)
        total = sum(total, scaled(e, f[i]));
    return total;
}

int signOf(const Expansion &e)
{
    // The components do not overlap, so the largest one outweighs all the others together and
    // decides the sign.
    return signOf(e.back());
}

int exactOrientation(Point a, Point b, Point c)
{
    // This is the same (a - c) x (b - c) cross product as the estimate, with each difference
    // carried exactly.
    const Expansion left = product(difference(a.x, c.x), difference(b.y, c.y));
    const Expansion right = product(difference(a.y, c.y), difference(b.x, c.x));
    return signOf(sum(left, negated(right)));
}

int exactInCircle(Point a, Point b, Point c, Point d)
{
    const Expansion adx = difference(a.x, d.x);
    const Expansion ady = difference(a.y, d.y);
    const Expansion bdx = difference(b.x, d.x);
    const Expansion bdy = difference(b.y, d.y);
    const Expansion cdx = difference(c.x, d.x);
    const Expansion cdy = difference(c.y, d.y);
    const auto lift = [](const Expansion &x, const Expansion &y) {
        return sum(product(x, x), product(y, y));
    };
    const auto cross = [](const Expansion &ux, const Expansion &uy, const Expansion &vx,
                          const Expansion &vy) { return sum(product(ux, vy), negated(product(vx, uy))); };
    const Expansion aTerm = product(lift(adx, ady), cross(bdx, bdy, cdx, cdy));
    const Expansion bTerm = product(lift(bdx, bdy), cross(cdx, cdy, adx, ady));
    const Expansion cTerm = product(lift(cdx, cdy), cross(adx, ady, bdx, bdy));
    return signOf(sum(sum(aTerm, bTerm), cTerm));
}

} // namespace

int orientation(Point a, Point b, Point c)
{
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double determinant = left - right;
    // Terms of opposite signs (or a zero term) leave no cancellation: the rounded sign is right.
    if ((left > 0.0 && right <= 0.0) || (left < 0.0 && right >= 0.0) || left == 0.0)
        return signOf(determinant);
    // Here both terms have the same sign, so |left + right| equals |left| + |right|, the total
    // magnitude the error bound scales with.
    const double bound = orientationBound * std::fabs(left + right);
    if (std::fabs(determinant) >= bound)
        return signOf(determinant);
    return exactOrientation(a, b, c);
}

int inCircle(Point a, Point b, Point c, Point d)
{
    const double adx = a.x - d.x;
    const double bdx = b.x - d.x;
    const double cdx = c.x - d.x;
    const double ady = a.y - d.y;
    const double bdy = b.y - d.y;
    const double cdy = c.y - d.y;

    const double bdxcdy = bdx * cdy;
    const double cdxbdy = cdx * bdy;
    const double aLift = adx * adx + ady * ady;
    const double cdxady = cdx * ady;
    const double adxcdy = adx * cdy;
    const double bLift = bdx * bdx + bdy * bdy;
    const double adxbdy = adx * bdy;
    const double bdxady = bdx * ady;
    const double cLift = cdx * cdx + cdy * cdy;

    const double determinant =
        aLift * (bdxcdy - cdxbdy) + bLift * (cdxady - adxcdy) + cLift * (adxbdy - bdxady);
    const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * aLift +
                             (std::fabs(cdxady) + std::fabs(adxcdy)) * bLift +
                             (std::fabs(adxbdy) + std::fabs(bdxady)) * cLift;
    // A determinant exactly at the bound is not trusted and goes to the exact evaluation.
    if (std::fabs(determinant) > inCircleBound * permanent)
        return signOf(determinant);
    return exactInCircle(a, b, c, d);
}

} // namespace tarn::exact
