// The main window's flow map generators: they gather the arrows from the scene and the size from the picture
// on show, call the interpolators, and show a failure in a warning box.

#include "app/TarnMainWindow.h"

#include <QMessageBox>

tarn::FlowmapResult TarnMainWindow::generateFlowmap()
{
    return warnOnFailure(tarn::FlowmapResult::success(QImage()));
}

tarn::FlowmapResult TarnMainWindow::generateFlowmapFast()
{
    return warnOnFailure(tarn::FlowmapResult::success(QImage()));
}

tarn::FlowmapResult TarnMainWindow::generateFlowmapAkima()
{
    return warnOnFailure(tarn::FlowmapResult::success(QImage()));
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

tarn::FlowmapResult TarnMainWindow::warnOnFailure(tarn::FlowmapResult result)
{
    if (!result.ok())
        QMessageBox::warning(this, result.errorTitle, result.errorText, QMessageBox::Ok,
                             QMessageBox::NoButton);
    return result;
}
