#pragma once

#include <QPointF>
#include <QSize>
#include <QVector>

#include "flowmap/FlowSample.h"

namespace tarn {

// The arrows a freehand stroke lays: the path is smoothed, so hand jitter makes no crooked arrows, and cut
// into parts of about `spacing` of its length (one part at least); each part gets one arrow, a chord of the
// smoothed path pointing the way it was drawn, centred in its part and `lengthFraction` of the spacing long
// (no longer than its part). Points and spacing are in background pixels. A path without length lays none.
QVector<FlowArrow> strokeArrows(const QVector<QPointF> &path, double spacing, double lengthFraction);

// A spacing that lays a handful of arrows across a background: a sixteenth of its longer side.
double defaultStrokeSpacing(QSize background);

} // namespace tarn
