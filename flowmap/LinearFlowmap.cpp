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

FlowmapResult linearFlowmap(Tarn_GLWidget &rasteriser, const QVector<FlowArrow> &arrows, QSize size,
                            int waitMs)
{
    TriangulationResult triangulation = triangulate(midpointsOf(arrows), waitMs);
    if (!triangulation.ok())
        return FlowmapResult::failure(triangulation.errorTitle, triangulation.errorText);

    rasteriser.setElements(arrows);
    rasteriser.setTriangles(std::move(triangulation.triangles));
    const QPixmap pixmap = rasteriser.renderPixmap(size.width(), size.height(), false);
    if (pixmap.isNull())
        return FlowmapResult::failure(QStringLiteral("OpenGL"), rasteriser.renderError());
    return FlowmapResult::success(pixmap.toImage().convertToFormat(QImage::Format_ARGB32));
}

} // namespace tarn
