#include "flowmap/FlowmapMethods.h"

#include "flowmap/CubicFlowmap.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/Tarn_GLWidget.h"

namespace tarn {

FlowmapResult computeFlowmap(FlowmapMethod method, const QVector<FlowArrow> &arrows, QSize size,
                             Tarn_GLWidget *rasteriser, FlowmapProgress *progress)
{
    switch (method) {
    case FlowmapMethod::Natural:
        return naturalNeighbourFlowmap(makeSamples(arrows, DirectionRule::ZeroBelowUnitLength), size,
                                       progress);
    case FlowmapMethod::Linear: {
        // Short enough to run whole once begun.
        if (isCancelled(progress))
            return FlowmapResult::cancelled();
        if (rasteriser)
            return linearFlowmap(*rasteriser, arrows, size);
        Tarn_GLWidget temporary;
        return linearFlowmap(temporary, arrows, size);
    }
    case FlowmapMethod::Cubic:
        return cubicFlowmap(makeSamples(arrows, DirectionRule::NormalizeOnly), size, progress);
    }
    Q_UNREACHABLE();
}

} // namespace tarn
