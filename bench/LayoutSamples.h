/*
 * Turns the seeded arrow layouts of ArrowLayouts.h into Tarn's FlowArrow vectors and flow samples,
 * so every benchmark method gets identical arrows for the same size, count and layout.
 */
#pragma once

#include "ArrowLayouts.h"
#include "flowmap/FlowSample.h"

#include <QSize>
#include <QVector>

namespace tarn::bench {

inline QVector<FlowArrow> layoutArrows(QSize size, int count, Layout layout)
{
    QVector<FlowArrow> arrows;
    // Each arrow keeps its start and end in the order laidOutArrows drew them; that order follows
    // the same seed.
    for (const LaidArrow &arrow : laidOutArrows(size.width(), size.height(), count, layout))
        arrows.append(FlowArrow{QPointF(arrow.startX, arrow.startY), QPointF(arrow.endX, arrow.endY)});
    return arrows;
}

// The samples both natural-neighbour maps take.
inline QVector<FlowSample> layoutSamples(QSize size, int count, Layout layout)
{
    return makeSamples(layoutArrows(size, count, layout), DirectionRule::ZeroBelowUnitLength);
}

} // namespace tarn::bench
