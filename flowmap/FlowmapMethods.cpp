#include "flowmap/FlowmapMethods.h"

namespace tarn {

FlowmapResult computeFlowmap(FlowmapMethod, const QVector<FlowArrow> &, QSize, Tarn_GLWidget *)
{
    return FlowmapResult::failure(QStringLiteral("Flow map"),
                                  QStringLiteral("This method is not available."));
}

} // namespace tarn
