#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapOptions.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/Result.h"

namespace tarn {

class OffscreenRasteriser;

// The ways of spreading the arrows' directions over the map; flowmapMethods() says everything else of each.
enum class FlowmapMethod
{
    Natural,
    Linear,
    Cubic,
    Sibson, // the continuous natural-neighbour map
};

// What a method computes its map from: the arrows already in the map's frame, and how long their directions
// are.
struct MethodInput
{
    const QVector<FlowArrow> &arrows;
    QSize size;
    const SpeedScale &speed;
    const FlowmapOptions &options;
    FlowmapProgress *progress;
    OffscreenRasteriser *rasteriser; // the linear method's; made on the GUI thread
};

// One method, as every place that offers a choice of method shows it. Adding a method is adding a row to
// flowmapMethods().
struct FlowmapMethodInfo
{
    FlowmapMethod method;
    QString commandName;      // tarn-bake's --method, and the editor's record of the last export
    QString menuText;         // the export menu's command
    QString actionObjectName; // that command's object name
    QString menuDescription;  // the line under it, saying what the method is good for
    QString viewName;         // the flow view's Method box: a short word, the menu text in its tool tip
    int fewestArrows;         // below this the method refuses
    bool needsDisplay;        // renders with OpenGL, which needs a display
    bool isDefault;           // tarn-bake's and the flow view's method unless told
    Result<QImage> (*compute)(const MethodInput &input);
};

// Every method, in the export menu's order.
const QVector<FlowmapMethodInfo> &flowmapMethods();
// The same, the default first: as tarn-bake and the flow view list them.
QVector<const FlowmapMethodInfo *> methodsDefaultFirst();
const FlowmapMethodInfo &methodInfo(FlowmapMethod method);
// Null when no method has that command name.
const FlowmapMethodInfo *methodNamed(QStringView commandName);

// The flow map of the arrows, placed on a background of the given size, by the given method: the one entry
// point that the editor and tarn-bake share, so both make the same pixels. The options choose the map's size,
// convention and storage; the defaults give a map of the background's size. The linear method renders with
// the given rasteriser, or, on the GUI thread of a GUI application, with a temporary one. The progress
// object, if given, hears how far the work got and can stop it. Whatever the computation throws (running
// out of memory, say) comes back as a failure.
Result<QImage> computeFlowmap(FlowmapMethod method, const QVector<FlowArrow> &arrows, QSize size,
                              OffscreenRasteriser *rasteriser = nullptr, FlowmapProgress *progress = nullptr,
                              const FlowmapOptions &options = {});

} // namespace tarn
