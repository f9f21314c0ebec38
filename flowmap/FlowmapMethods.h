#pragma once

#include <QSize>
#include <QVector>

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

namespace tarn {

class OffscreenRasteriser;

// The three ways of spreading the arrows' directions over the map. The values are the digits of the
// editor's export record.
enum class FlowmapMethod : char
{
    Natural = '1',
    Linear = '2',
    Cubic = '3'
};

// The flow map of the arrows, placed on a background of the given size, by the given method: the one entry
// point that the editor and tarn-bake share, so both make the same pixels. The options choose the map's size,
// convention and storage; the defaults give a map of the background's size. The linear method renders with
// the given rasteriser, or, on the GUI thread of a GUI application, with a temporary one. The progress object, if given,
// hears how far the work got and can stop it.
Result<QImage> computeFlowmap(FlowmapMethod method, const QVector<FlowArrow> &arrows, QSize size,
                             OffscreenRasteriser *rasteriser = nullptr, FlowmapProgress *progress = nullptr,
                             const FlowmapOptions &options = {});

} // namespace tarn
