#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

#include <QSize>
#include <QVector>

// The natural-neighbour flow map: every pixel takes the average of the directions held by the cells it would
// take over if it were a sample itself, found by scanning square rings around it until a ring adds nothing.
//
// Callers build the samples with tarn::makeSamples(arrows, tarn::DirectionRule::ZeroBelowUnitLength): arrows
// shorter than one pixel pull the averages toward zero instead of counting as unit directions.
//
// Both functions return an image of the given size at the given depth (Format_ARGB32 for the reference and by
// default; see flowmapImageFormat()) (a null image when the size is empty, opaque
// black when there are no samples), or a failure when the working memory cannot be had. They give the same
// bytes for every input, whatever the number of OpenMP threads.
//
// Arrows far outside the image: a cell's squared distance to its nearest sample is taken as at most 2^60, so
// a sample more than 2^30 (about 1.07 billion) pixels from a cell counts as that far from it. Nearer arrows
// give exactly what the ring scan defines; farther ones, up to single-precision infinity, give a map as if at
// that distance, and the fast version's time does not depend on how far away they are.
namespace tarn {

// The two passes done literally, cell visit by cell visit. Its cost grows with the square of the ring radius
// at which a pixel stops: it is the reference the fast version is tested against, not for interactive use.
Result<QImage> naturalNeighbourFlowmapReference(const QVector<FlowSample> &samples, QSize size);

// The same result at a cost that grows linearly with the ring radius: what the editor and the baker run. It
// reports its progress to, and stops when asked by, the progress object if one is given.
Result<QImage> naturalNeighbourFlowmap(const QVector<FlowSample> &samples, QSize size,
                                      FlowmapProgress *progress, FlowmapDepth depth = FlowmapDepth::Bits8);

// The same without a progress object, with the reference's signature.
inline Result<QImage> naturalNeighbourFlowmap(const QVector<FlowSample> &samples, QSize size)
{
    return naturalNeighbourFlowmap(samples, size, nullptr);
}

} // namespace tarn
