#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

#include <QPoint>
#include <QSize>
#include <QVector>

// Maps that wrap around their edges, as the tiling textures they drive do: the interpolation sees the arrows
// repeated in the tiles around the map, so the left and right columns, and the top and bottom rows, continue
// each other as neighbouring columns and rows inside do.
namespace tarn {

inline FlowArrow movedBy(const FlowArrow &arrow, QPointF offset)
{
    return FlowArrow{arrow.start + offset, arrow.end + offset};
}

inline FlowSample movedBy(const FlowSample &sample, QPointF offset)
{
    return FlowSample{sample.position + offset, sample.direction};
}

// The items repeated at the offsets origin + (i * width, j * height) for |i| <= reachX and |j| <= reachY. The
// copies of one item stay together, in the items' order, so that a tie between two items still goes to the
// earlier one.
template <typename Item>
QVector<Item> repeatedInTiles(const QVector<Item> &items, QSize tile, int reachX = 1, int reachY = 1,
                              QPoint origin = {})
{
    QVector<Item> copies;
    copies.reserve(items.size() * (2 * reachX + 1) * (2 * reachY + 1));
    for (const Item &item : items)
        for (int j = -reachY; j <= reachY; ++j)
            for (int i = -reachX; i <= reachX; ++i)
                copies.append(movedBy(item, QPointF(double(origin.x()) + double(i) * tile.width(),
                                                    double(origin.y()) + double(j) * tile.height())));
    return copies;
}

// The natural-neighbour map on the torus: the two passes with distances measured around the wrapped map and
// rings that wrap instead of being clamped at its edges. Built from naturalNeighbourFlowmap(), with the same
// progress and cancelling.
Result<QImage> naturalNeighbourTiledFlowmap(const QVector<FlowSample> &samples, QSize size,
                                           FlowmapProgress *progress = nullptr,
                                           FlowmapDepth depth = FlowmapDepth::Bits8);

} // namespace tarn
