// The flow map preview: a thumbnail on the preview button, and the full-size map while the button is on.

#include "app/TarnMainWindow.h"

void TarnMainWindow::updatePreview() {}

void TarnMainWindow::bigPreview(bool) {}
