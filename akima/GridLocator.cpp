/*
 * Sorts the columns by x once, then for each row cuts every region to the x interval its sides
 * allow, binary-searches that interval among the sorted columns and runs the exact holds() test
 * only there. Regions go in list order and a written code is never overwritten, so the first
 * region that holds a column wins.
 */
#include "akima/GridLocator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tarn::akima {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

std::vector<int> sortedOrder(const std::vector<double> &values)
{
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // Grid points that are not numbers go last; no region holds them.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool aNumber = !std::isnan(values[a]);
        const bool bNumber = !std::isnan(values[b]);
        if (aNumber != bNumber)
            return aNumber;
        return aNumber && values[a] < values[b];
    });
    return order;
}

// The x range on the row y where the half-plane may hold, widened by more than the rounding of both this
// bound and of HalfPlane::holds(), so that the exact test afterwards decides.
void narrowRange(const HalfPlane &side, double y, double maxAbsX, double &low, double &high)
{
    const PlanePoint n = side.normal;
    const PlanePoint a = side.anchor;
    // With n.x zero the side ignores x: the whole row passes or the range is emptied.
    if (n.x == 0.0) {
        if (!(n.y * (y - a.y) >= 0.0)) {
            low = INFINITY;
            high = -INFINITY;
        }
        return;
    }
    // Solves the side's equation for x on this row: normal (1, 1), anchor (0, 0) and y = 2 give
    // bound -2, and with n.x > 0 the side holds for x >= -2.
    const double bound = a.x - n.y * (y - a.y) / n.x;
    const double margin = 32 * kEpsilon * (maxAbsX + std::fabs(a.x) + std::fabs(bound - a.x));
    if (n.x > 0.0)
        low = std::max(low, bound - margin);
    else
        high = std::min(high, bound + margin);
}

} // namespace

GridRowLocator::GridRowLocator(const std::vector<ConvexRegion> &regions, std::vector<double> xs)
    : regions_(&regions), xs_(std::move(xs)), xOrder_(sortedOrder(xs_)), sortedX_(xs_.size())
{
    for (std::size_t k = 0; k < xs_.size(); ++k)
        sortedX_[k] = xs_[std::size_t(xOrder_[k])];
    // NaNs sort last, so the position of the first NaN counts the numeric columns.
    xNumbers_ =
        std::size_t(std::find_if(sortedX_.begin(), sortedX_.end(), [](double x) { return std::isnan(x); }) -
                    sortedX_.begin());
    if (xNumbers_ > 0)
        maxAbsX_ = std::max(std::fabs(sortedX_.front()), std::fabs(sortedX_[xNumbers_ - 1]));
}

void GridRowLocator::locateRow(double y, std::int32_t *codes) const
{
    std::fill(codes, codes + xs_.size(), kUnlocated);
    if (xNumbers_ == 0 || std::isnan(y))
        return;
    const auto xEnd = sortedX_.begin() + std::ptrdiff_t(xNumbers_);
    const std::vector<ConvexRegion> &regions = *regions_;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const ConvexRegion &region = regions[r];
        if (region.bounded) {
            // The extent is widened by a margin too, so rounding cannot skip a row the exact test
            // would accept.
            const double margin = 32 * kEpsilon * (std::fabs(region.minY) + std::fabs(region.maxY));
            if (!(y >= region.minY - margin && y <= region.maxY + margin))
                continue;
        }
        double low = -INFINITY;
        double high = INFINITY;
        for (const HalfPlane &side : region.sides)
            narrowRange(side, y, maxAbsX_, low, high);
        if (!(low <= high))
            continue;
        // Only numeric columns are searched, and both ends of the closed interval are included.
        const auto begin = std::lower_bound(sortedX_.begin(), xEnd, low);
        const auto end = std::upper_bound(begin, xEnd, high);
        for (auto it = begin; it != end; ++it) {
            const int column = xOrder_[std::size_t(it - sortedX_.begin())];
            if (codes[column] == kUnlocated && region.holds(PlanePoint{*it, y}))
                codes[column] = std::int32_t(r);
        }
    }
}

} // namespace tarn::akima
