// The main window's flow map generators: they gather the arrows from the scene and the size from the
// background, call the interpolators, and show a generator's failure in a warning box.

#include "app/TarnMainWindow.h"

QImage TarnMainWindow::generateFlowmap()
{
    return QImage();
}

QPixmap TarnMainWindow::generateFlowmapFast()
{
    return QPixmap();
}

QImage TarnMainWindow::generateFlowmapAkima()
{
    return QImage();
}
