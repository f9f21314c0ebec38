/*
 * Builds the linear flow map: the arrows' midpoints are triangulated, and the rasteriser paints
 * the triangles. The full map and the thumbnail both go through renderLinear and differ only in
 * target size, depth and speed. A failed triangulation comes back as the map's failure, untouched.
 */
#include "flowmap/LinearFlowmap.h"

#include "flowmap/OffscreenRasteriser.h"
#include "flowmap/Triangulation.h"

namespace tarn {

QVector<QPointF> midpointsOf(const QVector<FlowArrow> &arrows)
{
    QVector<QPointF> midpoints;
    midpoints.reserve(arrows.size());
    for (const FlowArrow &arrow : arrows)
        midpoints.append(arrow.midpoint());
    return midpoints;
}

namespace {

// Triangulates the arrows' midpoints and renders the rectangle of sourceSize onto targetSize.
Result<QImage> renderLinear(OffscreenRasteriser &rasteriser, const QVector<FlowArrow> &arrows,
                            QSize targetSize, QSize sourceSize, FlowmapDepth depth, int waitMs,
                            const SpeedScale &speed = {}, OutsideRule outside = OutsideRule::Classic)
{
    // The midpoints keep the arrows' order, so the triangles' indices name arrows; waitMs bounds
    // each wait on the triangulation.
    const Result<TriangleList> triangulation = triangulate(midpointsOf(arrows), waitMs);
    if (!triangulation.ok())
        return triangulation.passOn<QImage>();
    // For the full map, targetSize equals sourceSize, so the rectangle is rendered pixel for
    // pixel.
    return rasteriser.render(arrows, triangulation.value(), targetSize, sourceSize, depth, speed, outside);
}

} // namespace

Result<QImage> linearFlowmap(OffscreenRasteriser &rasteriser, const QVector<FlowArrow> &arrows, QSize size,
                            FlowmapDepth depth, int waitMs, const SpeedScale &speed, OutsideRule outside)
{
    return renderLinear(rasteriser, arrows, size, size, depth, waitMs, speed, outside);
}

QSize thumbnailSize(QSize sourceSize, QSize targetSize)
{
    if (sourceSize.isEmpty() || targetSize.isEmpty())
        return QSize();
    // A source that already fits is never enlarged: 300x200 within 400x400 stays 300x200.
    if (sourceSize.width() <= targetSize.width() && sourceSize.height() <= targetSize.height())
        return sourceSize;
    // For example, 4000x1000 within 256x256 becomes 256x64; a very thin source may scale to zero
    // on one side, which expandedTo raises to one pixel.
    return sourceSize.scaled(targetSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Result<QImage> linearFlowmapThumbnail(OffscreenRasteriser &rasteriser, const QVector<FlowArrow> &arrows,
                                     QSize sourceSize, QSize targetSize, int waitMs, OutsideRule outside)
{
    // Thumbnails are always 8-bit and use the default speed scale.
    return renderLinear(rasteriser, arrows, thumbnailSize(sourceSize, targetSize), sourceSize,
                        FlowmapDepth::Bits8, waitMs, {}, outside);
}

} // namespace tarn
