#include "flowmap/NaturalNeighbour.h"

namespace tarn {

FlowmapResult naturalNeighbourFlowmap(const QVector<FlowSample> &samples, QSize size)
{
    return naturalNeighbourFlowmapReference(samples, size);
}

} // namespace tarn
