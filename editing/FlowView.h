#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QThread>
#include <QTimer>

#include <memory>

#include "editing/FlowFrameWorker.h"

class CanvasView;
class QPainter;

// The canvas's flow view: the background animated by a flow map, drawn under the scene's items, so the
// arrows stay on top and zoom and pan work as always. A clock moves the phase at the chosen speed, from frame
// to frame.
//
// The frames are rendered with OpenGL into images off the GUI thread (FlowFrameWorker), at most one a tick
// (a new map, say, shows with the next frame), and the canvas keeps its plain viewport: it paints the last frame under the items as the Background mode
// paints the picture, so a dragged handle repaints only around itself, at once, and never waits for a frame.
// Until a frame for a new zoom or scroll arrives, the last one is drawn where its scene points now are.
//
// A software renderer draws with the same processors that compute the view's maps and paint the canvas.
// While a map is being computed or an edit with the mouse is under way, the view then yields: the next frame
// waits twice as long as the last one took, so the computation and the canvas get most of the processors,
// the new map arrives soon and the dragged arrow follows the mouse closely, and the view keeps moving.
class FlowView : public QObject
{
    Q_OBJECT

public:
    explicit FlowView(CanvasView *canvas);
    ~FlowView() override;

    bool isActive() const { return active; }
    void setActive(bool active);

    void setBackground(const QImage &image);
    // The map that moves the background, at any size; null for a still background.
    void setFlowmap(const QImage &map);
    const QImage &flowmap() const { return map; }

    double speed() const { return cyclesPerSecond; }
    void setSpeed(double cyclesPerSecond);
    void setStrength(double strength);
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // Small arrows on a grid over the background, each showing the map's direction where it stands.
    void setGlyphsShown(bool shown);
    // Lines traced through the map from seeds on a grid, showing the flow's course.
    void setFlowLinesShown(bool shown);
    // A map for the view is being computed.
    void setMapComputing(bool computing);
    // An edit with the mouse is under way (a handle dragged, an arrow drawn): the canvas repaints it.
    void setEditing(bool editing);
    // The viewport's OpenGL draws with the processors that also compute the maps.
    bool rendersInSoftware() const;
    // Frames come less often, leaving the processors to a map's computation or the canvas's repaints.
    bool isYielding() const;
    // Counts the maps given; the frame last painted was rendered with map number shownFlowmapSerial().
    quint64 flowmapSerial() const { return mapSerial; }
    quint64 shownFlowmapSerial() const { return paintedMapSerial; }

signals:
    // The OpenGL cannot draw the view; it stays inactive until asked again.
    void renderingFailed(const QString &reason);
    // A frame not painted before has been painted on the canvas.
    void frameShown();

private:
    void paint(QPainter *painter, const QRectF &exposed);
    void paintGlyphs(QPainter *painter, const QRectF &exposed) const;
    void paintFlowLines(QPainter *painter);
    QPainterPath traceFlowLines() const;
    QPointF directionAt(QPointF point) const;
    void tick();
    void updateClock();
    void drawChange();
    void requestFrame();
    FlowFrameRequest currentGeometry() const;
    void frameRendered(const QImage &image, const FlowFrameRequest &request, int milliseconds);
    void showFrame(const QImage &image, const FlowFrameRequest &request, int milliseconds);
    int yieldMs() const;
    int tickInterval() const;
    void yieldingChanged(bool wasYielding);
    void stopFrames();

    static constexpr int frameIntervalMs = 15;
    static constexpr int longestYieldMs = 50; // the longest wait between frames while yielding
    static constexpr double glyphSpacingOnScreen = 40;
    static constexpr int flowLineSeedsPerSide = 16;
    static constexpr int flowLineStepsPerSpacing = 8;

    CanvasView *const canvas;
    bool active = false;
    std::unique_ptr<FlowFrameWorker> frames; // while active, unless its OpenGL failed
    QThread renderThread;
    bool software = false;
    QImage background;
    QImage map;
    tarn::FlowFrame frame;
    double cyclesPerSecond = 0.5;
    bool paused = false;
    bool glyphsShown = false;
    bool flowLinesShown = false;
    bool flowLinesStale = true;
    QPainterPath flowLines; // in the background's pixels
    bool mapComputing = false;
    bool editingUnderWay = false;
    QTimer clock;
    QElapsedTimer sinceTick;
    quint64 mapSerial = 0;
    quint64 requestSerial = 0;
    bool frameInFlight = false;
    bool frameStale = false; // what a frame shows changed while one was in flight
    FlowFrameRequest requested; // the last request made
    QImage shownFrame;
    QTransform shownFrameSceneToDevice;
    quint64 shownFrameMapSerial = 0;
    bool shownFramePainted = true;
    quint64 paintedMapSerial = 0;
    int lastFrameMs = 0; // its rendering
};
