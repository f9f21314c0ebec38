#pragma once

#include <QObject>
#include <QSize>

#include <memory>

#include "flowmap/FlowmapOptions.h"

class QPushButton;
class QWidget;
class SceneEditor;

namespace tarn {
class FlowDocument;
class OffscreenRasteriser;
} // namespace tarn

// The flow map preview: a thumbnail on the preview button after every edit, and the full-size map in place
// of the background while the button is on. Both always use the linear method, the fastest. The thumbnail is
// rendered at its own size; the map is rendered at full size only while the big preview shows it.
class Preview : public QObject
{
    Q_OBJECT

public:
    // The rasteriser is shared with the exports; warnings about a map that fails go to the window.
    Preview(tarn::FlowDocument *document, SceneEditor *editor, QPushButton *button,
            std::shared_ptr<tarn::OffscreenRasteriser> rasteriser, QWidget *window);

    // Renders the preview of the arrows as they are now.
    void refresh();
    // Refreshes once the event loop is back: a command that makes several changes costs one refresh.
    void refreshSoon();
    // The big preview shows the current map; switching it off shows the document's background as it is now.
    void showBig(bool on);
    // The scene shows the document's background.
    void showBackground();
    // What the map holds beyond the arrows' hull, as the exports make it.
    void setOutside(tarn::OutsideRule rule);

private:
    static constexpr QSize iconSize{40, 30};

    tarn::FlowDocument *const document;
    SceneEditor *const editor;
    QPushButton *const button;
    const std::shared_ptr<tarn::OffscreenRasteriser> rasteriser;
    QWidget *const window;
    bool stale = false;
    bool pictureIsPreview = false; // the scene shows the full-size preview, not the background
    tarn::OutsideRule outside = tarn::OutsideRule::Classic;
};
