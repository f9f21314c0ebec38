#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/Result.h"

#include <QSize>
#include <QVector>

#include <vector>

// The continuous natural-neighbour map (Sibson's coordinates). Pixel (x, y) is the point q = (x, y); the map
// covers the rectangle R = [-0.5, W - 0.5] x [-0.5, H - 0.5]. Each sample's weight at q is the area that q's
// Voronoi cell, were q one more sample, takes from the sample's cell, both clipped to R; the pixel is the
// weighted average of the samples' directions. A pixel on a sample's position takes that sample's direction.
// On the torus the cells are those of the periodic diagram, over one period.
//
// Callers build the samples as for the exact natural-neighbour map, with
// makeSamples(arrows, DirectionRule::ZeroBelowUnitLength). Of samples at the same position the first in
// order counts and the others do not, as in that map. SibsonFlowmap.md beside this file gives the definition,
// its conventions and how the map is computed.
namespace tarn {

enum class SibsonSurface
{
    Plane, // the cells clipped to the map's rectangle
    Torus, // the map wraps around its edges: the cells of the periodic diagram
};

// The map at the given depth (a null image for an empty size, opaque black without samples), or a failure
// when the working memory cannot be had, or Cancelled when the progress object asks. The same bytes whatever
// the number of OpenMP threads.
Result<QImage> sibsonFlowmap(const QVector<FlowSample> &samples, QSize size,
                             FlowmapProgress *progress = nullptr, FlowmapDepth depth = FlowmapDepth::Bits8,
                             SibsonSurface surface = SibsonSurface::Plane);

// The weights the map averages with, for checking it against an independent computation on small maps:
// for pixel (x, y) and sample k, entry ((y * W + x) * n + k) is the area taken from sample k's cell (0 for
// samples that do not count). A pixel on a sample's position has the weight 1 for that sample alone.
std::vector<double> sibsonWeights(const QVector<FlowSample> &samples, QSize size,
                                  SibsonSurface surface = SibsonSurface::Plane);

} // namespace tarn
