#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

#include <QSize>
#include <QVector>


// The linear flow map: the arrows' midpoints are triangulated by qdelaunay, and the rasteriser paints every
// triangle with the encoded directions of its three arrows as vertex colours. Only the convex hull of the
// midpoints is covered; every other pixel is as the outside rule says (opaque black by default).
namespace tarn {

class OffscreenRasteriser;

// The points triangulated for the arrows: arrow k's midpoint is point k, so the triangles' indices name the
// arrows. No image corner or border point is added.
QVector<QPointF> midpointsOf(const QVector<FlowArrow> &arrows);

// How long each wait on qdelaunay may take by default.
constexpr int kTriangulationWaitMs = 30000;

// The image is opaque, at the given depth (see flowmapImageFormat() and OffscreenRasteriser::render()).
// waitMs bounds each wait on qdelaunay. The speed gives the vertex colours' directions their lengths.
Result<QImage> linearFlowmap(OffscreenRasteriser &rasteriser, const QVector<FlowArrow> &arrows, QSize size,
                            FlowmapDepth depth = FlowmapDepth::Bits8, int waitMs = kTriangulationWaitMs,
                            const SpeedScale &speed = {}, OutsideRule outside = OutsideRule::Classic);

// The size of a thumbnail of an image of sourceSize within targetSize: the source's own size when it fits,
// else the largest size of the same aspect ratio that fits. Empty when either size is.
QSize thumbnailSize(QSize sourceSize, QSize targetSize);

// The linear flow map of an image of sourceSize (the arrows lie in its pixel frame), rendered directly at
// thumbnailSize(sourceSize, targetSize) rather than at full size and scaled down. Failures as for
// linearFlowmap().
Result<QImage> linearFlowmapThumbnail(OffscreenRasteriser &rasteriser, const QVector<FlowArrow> &arrows,
                                     QSize sourceSize, QSize targetSize, int waitMs = 30000,
                                     OutsideRule outside = OutsideRule::Classic);

} // namespace tarn
