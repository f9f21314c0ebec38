#include "flowmap/TiledFlowmap.h"

#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourPasses.h"

#include <algorithm>
#include <cmath>
#include <new>

// The torus map is the ring scan on the plane covered by copies of the map: every cell holds the squared
// distance to the nearest copy of any sample (ties to the earliest sample), and a pixel's rings run
// unclamped over the copies' cells until a ring counts nothing. It is computed as the ordinary map of a
// larger domain, the map with a margin of m cells on every side, filled with enough copies of the samples,
// of which the centre is kept. That crop equals the torus map when
// - every domain cell holds its torus distance: the copies reach half a map beyond the domain, and the
//   nearest copy of a sample lies within half a map of a cell along each axis;
// - no centre pixel's ring is clamped before it stops. A ring of radius e counts a cell only if the cell's
//   distance is at least e^2, so no pixel's rings go beyond the first e with e^2 > Dmax, the largest torus
//   distance of any cell. A margin of that many cells keeps every ring of the centre pixels inside.
// Dmax comes from the nearest-sample pass over the map alone with its eight neighbouring copies, which is
// enough there: a wrapped sample's nearest copy to a cell of the map lies in the map or a neighbouring tile.
// Positions moved by whole tiles can round in their last bit; the margin keeps one more ring for that.
namespace tarn {

namespace {

// The position moved by whole tiles into [0, length).
double wrapped(double position, int length)
{
    if (!std::isfinite(position))
        return position;
    const double inside = position - std::floor(position / length) * length;
    return inside >= length ? 0.0 : inside;
}

// The first ring that counts nothing anywhere, plus one for rounding.
int marginFor(double largestDistance)
{
    int ring = int(std::sqrt(largestDistance));
    while (double(ring) * ring <= largestDistance)
        ++ring;
    return ring + 1;
}

} // namespace

Result<QImage> naturalNeighbourTiledFlowmap(const QVector<FlowSample> &samples, QSize size,
                                           FlowmapProgress *progress, FlowmapDepth depth)
{
    if (size.isEmpty() || samples.isEmpty())
        return naturalNeighbourFlowmap(samples, size, progress, depth);

    QVector<FlowSample> inside = samples;
    for (FlowSample &sample : inside)
        sample.position =
            QPointF(wrapped(sample.position.x(), size.width()), wrapped(sample.position.y(), size.height()));

    int margin = 0;
    try {
        const naturalneighbour::NearestSamples nearest =
            naturalneighbour::findNearestSamplesByTiles(repeatedInTiles(inside, size), size, progress);
        if (isCancelled(progress))
            return Cancelled();
        margin = marginFor(*std::max_element(nearest.distance.begin(), nearest.distance.end()));
    } catch (const std::bad_alloc &) {
        return naturalneighbour::outOfMemory(size);
    }

    const QSize domain(size.width() + 2 * margin, size.height() + 2 * margin);
    const auto reach = [margin](int length) { return (margin + length / 2) / length + 2; };
    Result<QImage> result = naturalNeighbourFlowmap(
        repeatedInTiles(inside, size, reach(size.width()), reach(size.height()), QPoint(margin, margin)),
        domain, progress, depth);
    if (result.wasCancelled())
        return result;
    if (!result.ok())
        return naturalneighbour::outOfMemory(size);
    return Result<QImage>(result.value().copy(QRect(QPoint(margin, margin), size)));
}

} // namespace tarn
