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

// The position moved by whole tiles into [0, length). The remainder of a division is exact in floating
// point, however far the position is; only adding the length to a small negative remainder can round, up to
// the length itself, which is the tile's start.
double wrapped(double position, int length)
{
    double inside = std::fmod(position, double(length));
    if (inside < 0)
        inside += length;
    return inside >= length ? 0.0 : inside;
}

// The first ring that counts nothing anywhere, plus one for rounding.
qint64 marginFor(double largestDistance)
{
    auto ring = qint64(std::sqrt(largestDistance));
    while (double(ring) * double(ring) <= largestDistance)
        ++ring;
    return ring + 1;
}

} // namespace

Result<QImage> naturalNeighbourTiledFlowmap(const QVector<FlowSample> &samples, QSize size,
                                           FlowmapProgress *progress, FlowmapDepth depth)
{
    // A sample at an infinite or undefined place has no place on the torus: it is farther from every cell
    // than any sample that has one, so it owns no cell there and drops out. Samples that all lack a place
    // give the plane's map, in which they count as far away.
    QVector<FlowSample> inside;
    for (const FlowSample &sample : samples)
        if (std::isfinite(sample.position.x()) && std::isfinite(sample.position.y()))
            inside.append(FlowSample{QPointF(wrapped(sample.position.x(), size.width()),
                                             wrapped(sample.position.y(), size.height())),
                                     sample.direction});
    if (size.isEmpty() || inside.isEmpty())
        return naturalNeighbourFlowmap(samples, size, progress, depth);

    // Every sample now lies in the map, so the largest torus distance, and with it the margin, is at most
    // about half the map's diagonal.
    qint64 margin = 0;
    try {
        const naturalneighbour::NearestSamples nearest =
            naturalneighbour::findNearestSamplesByTiles(repeatedInTiles(inside, size), size, progress);
        if (isCancelled(progress))
            return Cancelled();
        margin = marginFor(*std::max_element(nearest.distance.begin(), nearest.distance.end()));
    } catch (const std::bad_alloc &) {
        return naturalneighbour::outOfMemory(size);
    }

    const int border = int(margin);
    const QSize domain(size.width() + 2 * border, size.height() + 2 * border);
    const auto reach = [border](int length) { return (border + length / 2) / length + 2; };
    Result<QImage> result = naturalNeighbourFlowmap(
        repeatedInTiles(inside, size, reach(size.width()), reach(size.height()), QPoint(border, border)),
        domain, progress, depth);
    if (result.wasCancelled())
        return result;
    if (!result.ok())
        return naturalneighbour::outOfMemory(size);
    return result.value().copy(QRect(QPoint(border, border), size));
}

} // namespace tarn
