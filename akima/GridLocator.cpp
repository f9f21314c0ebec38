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
    if (n.x == 0.0) {
        if (!(n.y * (y - a.y) >= 0.0)) {
            low = INFINITY;
            high = -INFINITY;
        }
        return;
    }
    const double bound = a.x - n.y * (y - a.y) / n.x;
    const double margin = 32 * kEpsilon * (maxAbsX + std::fabs(a.x) + std::fabs(bound - a.x));
    if (n.x > 0.0)
        low = std::max(low, bound - margin);
    else
        high = std::min(high, bound + margin);
}

} // namespace

void locateGridPoints(const std::vector<ConvexRegion> &regions, const std::vector<double> &xs,
                      const std::vector<double> &ys, std::int32_t *codes)
{
    const std::size_t columns = xs.size();
    const std::size_t rows = ys.size();
    std::fill(codes, codes + columns * rows, kUnlocated);
    if (columns == 0 || rows == 0)
        return;

    const std::vector<int> xOrder = sortedOrder(xs);
    const std::vector<int> yOrder = sortedOrder(ys);
    std::vector<double> sortedX(columns);
    std::vector<double> sortedY(rows);
    for (std::size_t k = 0; k < columns; ++k)
        sortedX[k] = xs[xOrder[k]];
    for (std::size_t k = 0; k < rows; ++k)
        sortedY[k] = ys[yOrder[k]];
    const auto xNumbers =
        std::size_t(std::find_if(sortedX.begin(), sortedX.end(), [](double x) { return std::isnan(x); }) -
                    sortedX.begin());
    const auto yNumbers =
        std::size_t(std::find_if(sortedY.begin(), sortedY.end(), [](double y) { return std::isnan(y); }) -
                    sortedY.begin());
    if (xNumbers == 0 || yNumbers == 0)
        return;
    const double maxAbsX = std::max(std::fabs(sortedX.front()), std::fabs(sortedX[xNumbers - 1]));
    const auto xEnd = sortedX.begin() + std::ptrdiff_t(xNumbers);
    const auto yEnd = sortedY.begin() + std::ptrdiff_t(yNumbers);

    for (std::size_t r = 0; r < regions.size(); ++r) {
        const ConvexRegion &region = regions[r];
        std::size_t firstRow = 0;
        std::size_t lastRow = yNumbers;
        if (region.bounded) {
            const double margin = 32 * kEpsilon * (std::fabs(region.minY) + std::fabs(region.maxY));
            firstRow =
                std::size_t(std::lower_bound(sortedY.begin(), yEnd, region.minY - margin) - sortedY.begin());
            lastRow =
                std::size_t(std::upper_bound(sortedY.begin(), yEnd, region.maxY + margin) - sortedY.begin());
        }
        for (std::size_t k = firstRow; k < lastRow; ++k) {
            const double y = sortedY[k];
            double low = -INFINITY;
            double high = INFINITY;
            for (const HalfPlane &side : region.sides)
                narrowRange(side, y, maxAbsX, low, high);
            if (!(low <= high))
                continue;
            const auto begin = std::lower_bound(sortedX.begin(), xEnd, low);
            const auto end = std::upper_bound(begin, xEnd, high);
            std::int32_t *row = codes + std::size_t(yOrder[k]) * columns;
            for (auto it = begin; it != end; ++it) {
                const int column = xOrder[std::size_t(it - sortedX.begin())];
                if (row[column] == kUnlocated && region.holds(PlanePoint{*it, y}))
                    row[column] = std::int32_t(r);
            }
        }
    }
}

} // namespace tarn::akima
