// The main window's flow map generators: they gather the arrows from the scene and the size from the picture
// on show, compute the map, and show a failure in a warning box.

#include "app/TarnMainWindow.h"

#include <QGraphicsPixmapItem>
#include <QMessageBox>

tarn::FlowmapResult TarnMainWindow::generateFlowmap()
{
    return computeAndWarn(tarn::FlowmapMethod::Natural);
}

tarn::FlowmapResult TarnMainWindow::generateFlowmapFast()
{
    return computeAndWarn(tarn::FlowmapMethod::Linear);
}

tarn::FlowmapResult TarnMainWindow::generateFlowmapAkima()
{
    return computeAndWarn(tarn::FlowmapMethod::Cubic);
}

tarn::FlowmapResult TarnMainWindow::generate(tarn::FlowmapMethod method)
{
    switch (method) {
    case tarn::FlowmapMethod::Natural:
        return generateFlowmap();
    case tarn::FlowmapMethod::Linear:
        return generateFlowmapFast();
    case tarn::FlowmapMethod::Cubic:
        break;
    }
    return generateFlowmapAkima();
}

tarn::FlowmapResult TarnMainWindow::computeAndWarn(tarn::FlowmapMethod method)
{
    const tarn::FlowmapResult result =
        tarn::computeFlowmap(method, flowArrows(), pixmapItem->pixmap().size(), glWidget);
    if (!result.ok())
        QMessageBox::warning(this, result.errorTitle, result.errorText, QMessageBox::Ok,
                             QMessageBox::NoButton);
    return result;
}
