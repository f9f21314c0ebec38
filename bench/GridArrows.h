#pragma once

#include "flowmap/FlowSample.h"

#include <QSize>
#include <QVector>

#include <cmath>

namespace tarn::bench {

// A jittered square grid of arrows over the map, turning a little from one to the next.
inline QVector<FlowArrow> gridArrows(QSize size, int count)
{
    const int side = int(std::ceil(std::sqrt(double(count))));
    QVector<FlowArrow> arrows;
    for (int k = 0; k < count; ++k) {
        const double x = (k % side + 0.5 + 0.1 * std::sin(k)) * size.width() / side;
        const double y = (k / side + 0.5 + 0.1 * std::cos(k)) * size.height() / side;
        const QPointF start(x, y);
        arrows.append(FlowArrow{start, start + 30.0 * QPointF(std::cos(0.4 * k), std::sin(0.4 * k))});
    }
    return arrows;
}

} // namespace tarn::bench
