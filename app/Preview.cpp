// The flow map preview: a thumbnail on the preview button after every edit, and the full-size map in place
// of the background while the button is on. Both always use the linear method, the fastest. The thumbnail is
// rendered at its own size; the map is rendered at full size only while the big preview shows it.

#include "app/TarnMainWindow.h"

#include <QPushButton>
#include <QTimer>

#include "document/FlowDocument.h"
#include "editing/SceneEditor.h"
#include "flowmap/LinearFlowmap.h"

// Changes of the document refresh the preview once the event loop is back: a command that makes several
// changes costs one refresh. A mouse release refreshes at once (updatePreview), which settles it.
void TarnMainWindow::previewEdited()
{
    if (previewStale)
        return;
    previewStale = true;
    QTimer::singleShot(0, this, [this] {
        if (previewStale)
            updatePreview();
    });
}

void TarnMainWindow::updatePreview()
{
    previewStale = false;
    QPixmap map;
    if (doc->background().isNull()) {
        // Without a background there is no map size: the thumbnail stays an empty frame.
        map = QPixmap(previewIconSize);
        map.fill(Qt::black);
    } else {
        const QSize size = doc->background().size();
        const tarn::Result<QImage> result =
            previewBtn->isChecked()
                ? tarn::computeFlowmap(tarn::FlowmapMethod::Linear, doc->arrows(), size, rasteriser.get())
                : tarn::linearFlowmapThumbnail(*rasteriser, doc->arrows(), size, previewIconSize);
        if (result.ok())
            map = QPixmap::fromImage(result.value());
        else
            warn(result);
    }
    previewBtn->setIcon(QIcon(map));
    if (previewBtn->isChecked() && !doc->background().isNull() && !map.isNull()) {
        editor->setPicture(map);
        pictureIsPreview = true;
    } else if (pictureIsPreview) {
        showDocumentPicture();
    }
}

// The big preview shows the current map; switching it off shows the document's background as it is now.
void TarnMainWindow::bigPreview(bool on)
{
    if (on)
        updatePreview();
    else
        showDocumentPicture();
}

void TarnMainWindow::showDocumentPicture()
{
    editor->setPicture(QPixmap::fromImage(doc->background()));
    pictureIsPreview = false;
}
