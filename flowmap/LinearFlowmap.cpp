#include "flowmap/LinearFlowmap.h"

#include "flowmap/Tarn_GLWidget.h"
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

// Triangulates the arrows' midpoints, hands arrows and triangles to the rasteriser and renders the scene
// rectangle of sourceSize onto targetSize.
FlowmapResult renderLinear(Tarn_GLWidget &rasteriser, const QVector<FlowArrow> &arrows, QSize targetSize,
                           QSize sourceSize, FlowmapDepth depth, int waitMs, const SpeedScale &speed = {})
{
    TriangulationResult triangulation = triangulate(midpointsOf(arrows), waitMs);
    if (!triangulation.ok())
        return FlowmapResult::failure(triangulation.errorTitle, triangulation.errorText);

    rasteriser.setElements(arrows, speed);
    rasteriser.setTriangles(std::move(triangulation.triangles));
    QImage image = rasteriser.renderImage(targetSize, sourceSize, depth);
    if (image.isNull())
        return FlowmapResult::failure(QStringLiteral("OpenGL"), rasteriser.renderError());
    return FlowmapResult::success(std::move(image));
}

} // namespace

FlowmapResult linearFlowmap(Tarn_GLWidget &rasteriser, const QVector<FlowArrow> &arrows, QSize size,
                            FlowmapDepth depth, int waitMs, const SpeedScale &speed)
{
    return renderLinear(rasteriser, arrows, size, size, depth, waitMs, speed);
}

QSize thumbnailSize(QSize sourceSize, QSize targetSize)
{
    if (sourceSize.isEmpty() || targetSize.isEmpty())
        return QSize();
    if (sourceSize.width() <= targetSize.width() && sourceSize.height() <= targetSize.height())
        return sourceSize;
    return sourceSize.scaled(targetSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

FlowmapResult linearFlowmapThumbnail(Tarn_GLWidget &rasteriser, const QVector<FlowArrow> &arrows,
                                     QSize sourceSize, QSize targetSize, int waitMs)
{
    if (sourceSize.isEmpty())
        sourceSize = rasteriser.size();
    return renderLinear(rasteriser, arrows, thumbnailSize(sourceSize, targetSize), sourceSize,
                        FlowmapDepth::Bits8, waitMs);
}

} // namespace tarn
