// The flow map preview: a thumbnail on the preview button after every edit, and the full-size map in place
// of the background while the button is on. Both always use the linear method, the fastest.

#include "app/TarnMainWindow.h"

#include <QGraphicsPixmapItem>
#include <QPushButton>

void TarnMainWindow::updatePreview()
{
    const QPixmap map = QPixmap::fromImage(generateFlowmapFast().image);
    previewBtn->setIconSize(QSize(100, 75));
    previewBtn->setIcon(QIcon(map));
    if (previewBtn->isChecked())
        pixmapItem->setPixmap(map);
}

// Switching on stashes what the scene showed; switching off brings exactly that back, whatever was shown
// in between.
void TarnMainWindow::bigPreview(bool on)
{
    if (on) {
        pixmap = pixmapItem->pixmap();
        pixmapItem->setPixmap(QPixmap::fromImage(generateFlowmapFast().image));
    } else {
        pixmapItem->setPixmap(pixmap);
    }
}
