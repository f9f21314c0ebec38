#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "editing/FlowViewRenderer.h"

class CanvasView;
class QOpenGLWidget;
class QPainter;

// The canvas's flow view: the background animated by a flow map, drawn under the scene's items on an
// OpenGL viewport that the canvas takes while the view is active, so the arrows stay on top and zoom and
// pan work as always. A clock moves the phase at the chosen speed, from frame to frame.
//
// A software renderer draws with the same processors that compute the view's maps. While a map is being
// computed, the view then yields: the next frame waits twice as long as the last one took, so the
// computation gets most of the processors and the new map arrives soon (it is painted as soon as it comes),
// and the view keeps moving. The scene's own repaints never wait: a dragged handle is drawn where the mouse
// has taken it at once, and its map follows when ready.
class FlowView : public QObject
{
    Q_OBJECT

public:
    explicit FlowView(CanvasView *canvas);
    ~FlowView() override;

    bool isActive() const { return !surface.isNull(); }
    void setActive(bool active);

    void setBackground(const QImage &image);
    // The map that moves the background, at any size; null for a still background.
    void setFlowmap(const QImage &map);
    const QImage &flowmap() const { return map; }

    double speed() const { return cyclesPerSecond; }
    void setSpeed(double cyclesPerSecond);
    void setStrength(double strength) { frame.strength = strength; }
    void setPaused(bool paused);
    bool isPaused() const { return paused; }
    // Small arrows on a grid over the background, each showing the map's direction where it stands.
    void setGlyphsShown(bool shown);
    // Lines traced through the map from seeds on a grid, showing the flow's course.
    void setFlowLinesShown(bool shown);
    // A map for the view is being computed.
    void setMapComputing(bool computing);
    // The viewport's OpenGL draws with the processors that also compute the maps.
    bool rendersInSoftware() const;
    // Frames come less often, leaving the processors to a map's computation.
    bool isYielding() const;

signals:
    // The OpenGL of the viewport cannot draw the view; it stays inactive until asked again.
    void renderingFailed(const QString &reason);

private:
    void paint(QPainter *painter, const QRectF &exposed);
    void paintGlyphs(QPainter *painter, const QRectF &exposed) const;
    void paintFlowLines(QPainter *painter);
    QPainterPath traceFlowLines() const;
    QPointF directionAt(QPointF point) const;
    void tick();
    void updateClock();
    void frameShown();
    int yieldMs() const;
    void releaseRenderer();

    static constexpr int frameIntervalMs = 15;
    static constexpr int longestYieldMs = 50; // the longest wait between frames while yielding
    static constexpr double glyphSpacingOnScreen = 40;
    static constexpr int flowLineSeedsPerSide = 16;
    static constexpr int flowLineStepsPerSpacing = 8;

    CanvasView *const canvas;
    QPointer<QOpenGLWidget> surface; // the canvas's viewport while active
    std::unique_ptr<tarn::FlowViewRenderer> renderer;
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
    QTimer clock;
    QElapsedTimer sinceTick;
    QElapsedTimer framePainted; // from the start of the last frame's painting
    bool viewPainted = false;   // since the last frame was on screen
    int lastFrameMs = 0;        // from its painting to its being on screen
};
