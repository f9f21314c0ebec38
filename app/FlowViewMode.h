#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "app/LiveFlowmap.h"

class CanvasView;
class FlowView;
class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QToolBar;
class SceneEditor;

namespace tarn {
class FlowDocument;
}

// The three ways the canvas shows the document, chosen on a tool bar of their own: the background, the
// flow map's colours (the preview button checked) and the flow view, the background animated by the map of
// a chosen method, with its speed, strength and pause.
//
// While the flow view shows, its map follows the arrows off the GUI thread: a coarse map, a quarter of the
// side at most, while a handle is dragged or an arrow drawn, and the full map once the gesture is over; any
// other change shows its coarse map first and then the full one; a label in the status bar says which map
// shows and how far the full one has got. A method that fails says so in the status bar, and the view keeps
// the last map that succeeded.
class FlowViewMode : public QObject
{
    Q_OBJECT

public:
    FlowViewMode(QMainWindow *window, tarn::FlowDocument *document, SceneEditor *editor, CanvasView *canvas,
                 QPushButton *previewButton);

    QToolBar *toolBar() const { return bar; }
    FlowView *view() const { return flowView; }
    tarn::LiveFlowmap *maps() const { return liveMaps; }

    // The coarse map's size for a background: a quarter of the side, and no side longer than 128 pixels. A
    // map's cost grows faster than its area: on two cores a 256-pixel map takes two frames of the animation
    // by itself, a 128-pixel one a fraction of a frame.
    static QSize coarseSize(QSize background);

    // What the maps hold beyond the arrows' hull, as the exports make them.
    void setOutside(tarn::OutsideRule rule);

private:
    void showBackground();
    void showFlowmapColours();
    void showFlowView();
    void leaveFlowView();
    void previewToggled(bool on);
    void backgroundChanged();
    void arrowsEdited();
    void gestureMoved();
    void gestureEnded();
    void requestFullMap();
    void mapFailed(const tarn::Result<QImage> &result);
    void renderingFailed(const QString &reason);
    void disableFlowView(const QString &reason);
    tarn::FlowmapMethod method() const;
    void setControlsEnabled(bool enabled);
    void updateMapState();

    QMainWindow *const window;
    tarn::FlowDocument *const document;
    SceneEditor *const editor;
    QPushButton *const previewButton;
    FlowView *flowView;
    tarn::LiveFlowmap *liveMaps;
    QToolBar *bar;
    QAction *backgroundAction;
    QAction *coloursAction;
    QAction *flowViewAction;
    QAction *pauseAction;
    QAction *glyphsAction;
    QAction *flowLinesAction;
    QDoubleSpinBox *speedBox;
    QDoubleSpinBox *strengthBox;
    QComboBox *methodBox;
    QLabel *mapStateLabel;
    QTimer mapStateTimer;   // follows the full map's progress while one is computed
    bool inGesture = false; // the maps asked for are the coarse frames of a gesture
    tarn::OutsideRule outside = tarn::OutsideRule::Classic;
};
