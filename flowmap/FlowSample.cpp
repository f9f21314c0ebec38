#include "flowmap/FlowSample.h"

#include "flowmap/ExactVector.h"

namespace tarn {

FlowSample makeSample(const FlowArrow &arrow, DirectionRule rule)
{
    const QPointF direction = arrow.direction();
    QVector2D prepared(float(direction.x()), float(direction.y()));
    if (rule == DirectionRule::ZeroBelowUnitLength && exactLength(prepared) < 1.0)
        prepared = QVector2D(0.0f, 0.0f);
    return FlowSample{arrow.midpoint(), exactNormalized(prepared)};
}

QVector<FlowSample> makeSamples(const QVector<FlowArrow> &arrows, DirectionRule rule)
{
    QVector<FlowSample> samples;
    samples.reserve(arrows.size());
    for (const FlowArrow &arrow : arrows)
        samples.append(makeSample(arrow, rule));
    return samples;
}

} // namespace tarn
