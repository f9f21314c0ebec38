// The export commands and "Repeat Last Export".

#include "app/TarnMainWindow.h"

void TarnMainWindow::exportFlowmap() {}

void TarnMainWindow::exportFlowmapFast() {}

void TarnMainWindow::exportFlowmapAkima() {}

void TarnMainWindow::expAndSwitch() {}
