#include "flowmap/FlowSample.h"

#include "flowmap/ExactVector.h"

#include <algorithm>
#include <cmath>

namespace tarn {

namespace {
// Direction components from 2^100 on are scaled down to below 2^101: far inside float range, squared too.
constexpr int largestDirectionExponent = 100;
} // namespace

QVector<FlowArrow> scaledArrows(QVector<FlowArrow> arrows, QSize from, QSize to)
{
    const double scaleX = double(to.width()) / from.width();
    const double scaleY = double(to.height()) / from.height();
    for (FlowArrow &arrow : arrows) {
        arrow.start = QPointF(arrow.start.x() * scaleX, arrow.start.y() * scaleY);
        arrow.end = QPointF(arrow.end.x() * scaleX, arrow.end.y() * scaleY);
    }
    return arrows;
}

double drawnLength(const FlowArrow &arrow, const SpeedScale &speed)
{
    // From the halves, which never overflow.
    const double halfX = (arrow.end.x() * 0.5 - arrow.start.x() * 0.5) * speed.drawnPerMapX;
    const double halfY = (arrow.end.y() * 0.5 - arrow.start.y() * 0.5) * speed.drawnPerMapY;
    return 2.0 * std::hypot(halfX, halfY);
}

FlowSample makeSample(const FlowArrow &arrow, DirectionRule rule, const SpeedScale &speed)
{
    // Finite points far apart can overflow the midpoint or direction in double, or the direction in float.
    // Halves never overflow, and a power-of-two scale changes no ratio: such an arrow counts as the same
    // arrow made shorter.
    QPointF position = arrow.midpoint();
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        position =
            QPointF(arrow.start.x() * 0.5 + arrow.end.x() * 0.5, arrow.start.y() * 0.5 + arrow.end.y() * 0.5);
    QPointF direction = arrow.direction();
    if (!(std::max(std::abs(direction.x()), std::abs(direction.y())) <
          std::ldexp(1.0, largestDirectionExponent))) {
        const QPointF half(arrow.end.x() * 0.5 - arrow.start.x() * 0.5,
                           arrow.end.y() * 0.5 - arrow.start.y() * 0.5);
        const double largestHalf = std::max(std::abs(half.x()), std::abs(half.y()));
        // An undefined half (from infinite ends) has no exponent to scale by: the direction stays undefined.
        if (!std::isnan(largestHalf)) {
            const int shift = largestDirectionExponent - std::ilogb(largestHalf);
            direction = QPointF(std::ldexp(half.x(), shift), std::ldexp(half.y(), shift));
        }
    }
    QVector2D prepared(float(direction.x()), float(direction.y()));
    if (rule == DirectionRule::ZeroBelowUnitLength && exactLength(prepared) < 1.0)
        prepared = QVector2D(0.0f, 0.0f);
    const QVector2D unit = exactNormalized(prepared);
    if (!(speed.referenceLength > 0))
        return FlowSample{position, unit};
    // A speed of exactly 1 keeps the unit direction's floats as they are.
    const double scale = std::min(1.0, drawnLength(arrow, speed) / speed.referenceLength);
    return FlowSample{position, QVector2D(float(unit.x() * scale), float(unit.y() * scale))};
}

QVector<FlowSample> makeSamples(const QVector<FlowArrow> &arrows, DirectionRule rule, const SpeedScale &speed)
{
    QVector<FlowSample> samples;
    samples.reserve(arrows.size());
    for (const FlowArrow &arrow : arrows)
        samples.append(makeSample(arrow, rule, speed));
    return samples;
}

} // namespace tarn
