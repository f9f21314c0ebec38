#include "flowmap/FlowmapMethods.h"

#include "flowmap/CubicFlowmap.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/Tarn_GLWidget.h"

namespace tarn {

namespace {

// The arrows moved from the background's pixel frame to the map's, so that a map of another size covers the
// same texture, and turned over for a map whose green grows up: swapping the ends' y keeps the midpoint and
// negates the direction's y exactly, for every method alike.
QVector<FlowArrow> arrowsInMapFrame(QVector<FlowArrow> arrows, QSize background, QSize map, bool yUp)
{
    const bool rescale = map != background;
    const double scaleX = double(map.width()) / background.width();
    const double scaleY = double(map.height()) / background.height();
    for (FlowArrow &arrow : arrows) {
        if (rescale) {
            arrow.start = QPointF(arrow.start.x() * scaleX, arrow.start.y() * scaleY);
            arrow.end = QPointF(arrow.end.x() * scaleX, arrow.end.y() * scaleY);
        }
        if (yUp) {
            const double startY = arrow.start.y();
            arrow.start.setY(arrow.end.y());
            arrow.end.setY(startY);
        }
    }
    return arrows;
}

} // namespace

FlowmapResult computeFlowmap(FlowmapMethod method, const QVector<FlowArrow> &backgroundArrows,
                             QSize background, Tarn_GLWidget *rasteriser, FlowmapProgress *progress,
                             const FlowmapOptions &options)
{
    const QSize size = options.outputSize.isEmpty() ? background : options.outputSize;
    const QVector<FlowArrow> arrows = (size == background && !options.yUp)
                                          ? backgroundArrows
                                          : arrowsInMapFrame(backgroundArrows, background, size, options.yUp);
    switch (method) {
    case FlowmapMethod::Natural:
        return naturalNeighbourFlowmap(makeSamples(arrows, DirectionRule::ZeroBelowUnitLength), size,
                                       progress, options.depth);
    case FlowmapMethod::Linear: {
        // Short enough to run whole once begun.
        if (isCancelled(progress))
            return FlowmapResult::cancelled();
        if (rasteriser)
            return linearFlowmap(*rasteriser, arrows, size, options.depth);
        Tarn_GLWidget temporary;
        return linearFlowmap(temporary, arrows, size, options.depth);
    }
    case FlowmapMethod::Cubic:
        return cubicFlowmap(makeSamples(arrows, DirectionRule::NormalizeOnly), size, progress, options.depth);
    }
    Q_UNREACHABLE();
}

} // namespace tarn
