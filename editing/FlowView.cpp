#include "editing/FlowView.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "editing/CanvasView.h"

FlowView::FlowView(CanvasView *view) : QObject(view), canvas(view)
{
    clock.setTimerType(Qt::PreciseTimer);
    connect(&clock, &QTimer::timeout, this, &FlowView::tick);
}

FlowView::~FlowView()
{
    releaseRenderer();
}

void FlowView::setActive(bool active)
{
    if (active == isActive())
        return;
    if (active) {
        surface = new QOpenGLWidget;
        connect(surface, &QOpenGLWidget::frameSwapped, this, &FlowView::frameShown);
        canvas->setViewport(surface);
        // Only whole frames can be drawn on an OpenGL viewport.
        canvas->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        canvas->setBackgroundPainter(
            [this](QPainter *painter, const QRectF &exposed) { paint(painter, exposed); });
    } else {
        releaseRenderer();
        canvas->setBackgroundPainter({});
        canvas->setViewport(new QWidget);
        canvas->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    }
    updateClock();
}

void FlowView::setBackground(const QImage &image)
{
    background = image;
    flowLinesStale = true;
    if (renderer)
        renderer->setBackground(background);
    if (surface)
        surface->update();
}

void FlowView::setFlowmap(const QImage &newMap)
{
    map = newMap;
    flowLinesStale = true;
    if (renderer)
        renderer->setFlowmap(map);
    if (surface)
        surface->update();
}

void FlowView::setSpeed(double speed)
{
    cyclesPerSecond = speed;
}

void FlowView::setPaused(bool pause)
{
    paused = pause;
    updateClock();
}

void FlowView::setFlowLinesShown(bool shown)
{
    flowLinesShown = shown;
    if (surface)
        surface->update();
}

void FlowView::setGlyphsShown(bool shown)
{
    glyphsShown = shown;
    if (surface)
        surface->update();
}

// Yielding starts at once: the frame that would come next waits, so the computation starts alone.
void FlowView::setMapComputing(bool computing)
{
    const bool wasYielding = isYielding();
    mapComputing = computing;
    if (!clock.isActive() || wasYielding == isYielding())
        return;
    clock.start(isYielding() ? yieldMs() : frameIntervalMs);
}

bool FlowView::rendersInSoftware() const
{
    return renderer && renderer->rendersInSoftware();
}

bool FlowView::isYielding() const
{
    return mapComputing && rendersInSoftware();
}

// Twice the last frame's time, within bounds that keep the view moving.
int FlowView::yieldMs() const
{
    return std::clamp(2 * lastFrameMs, frameIntervalMs, longestYieldMs);
}

void FlowView::updateClock()
{
    if (isActive() && !paused) {
        sinceTick.start();
        clock.start(frameIntervalMs);
    } else {
        clock.stop();
    }
}

// The frame is on screen; a yielding view waits before the next. The window also composes frames for its
// other widgets without painting the view: those say nothing about the view's frames.
void FlowView::frameShown()
{
    if (!std::exchange(viewPainted, false))
        return;
    lastFrameMs = int(framePainted.elapsed());
    if (isYielding() && clock.isActive())
        clock.start(yieldMs());
}

void FlowView::tick()
{
    const double seconds = double(sinceTick.nsecsElapsed()) / 1e9;
    sinceTick.start();
    // Only the phase matters, so the cycle stays in [0, 1) and keeps its precision however long it runs.
    frame.cycle = std::fmod(frame.cycle + seconds * cyclesPerSecond, 1.0);
    if (frame.cycle < 0)
        frame.cycle += 1.0;
    if (surface)
        surface->update();
}

void FlowView::paint(QPainter *painter, const QRectF &exposed)
{
    framePainted.start();
    viewPainted = true;
    painter->fillRect(exposed, canvas->palette().brush(QPalette::Base));
    if (background.isNull())
        return;
    painter->beginNativePainting();
    if (!renderer) {
        auto fresh = std::make_unique<tarn::FlowViewRenderer>();
        if (!fresh->initialize()) {
            painter->endNativePainting();
            // Reported once the painting is over: the listener takes the viewport away.
            QTimer::singleShot(0, this, [this, reason = fresh->error()] { emit renderingFailed(reason); });
            return;
        }
        renderer = std::move(fresh);
        // The viewport's context goes with the viewport; its textures must go first.
        connect(QOpenGLContext::currentContext(), &QOpenGLContext::aboutToBeDestroyed, this,
                &FlowView::releaseRenderer, Qt::DirectConnection);
        renderer->setBackground(background);
        renderer->setFlowmap(map);
    }
    // The device transform takes scene points to the framebuffer's own pixels, which the OpenGL viewport
    // spans: device pixels, not the widget's, so the texture lies under the items at any pixel ratio.
    GLint framebuffer[4] = {};
    QOpenGLContext::currentContext()->functions()->glGetIntegerv(GL_VIEWPORT, framebuffer);
    QMatrix4x4 deviceToClip;
    deviceToClip.ortho(0, float(framebuffer[2]), float(framebuffer[3]), 0, -1, 1);
    renderer->paint(deviceToClip * QMatrix4x4(painter->deviceTransform()), background.size(), frame);
    painter->endNativePainting();
    if (glyphsShown && !map.isNull())
        paintGlyphs(painter, exposed);
    if (flowLinesShown && !map.isNull())
        paintFlowLines(painter);
}

// Traced once per map, in the background's pixels, so the lines follow the texture at every zoom.
void FlowView::paintFlowLines(QPainter *painter)
{
    if (flowLinesStale) {
        flowLines = traceFlowLines();
        flowLinesStale = false;
    }
    QPen pen(QColor(255, 255, 255, 200));
    pen.setWidth(0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(flowLines);
    painter->restore();
}

// From seeds on a grid, each line follows the map's direction (at unit speed: the lines show the flow's
// course, the animation its speed) a step at a time, a spacing each way, and stops where the map
// has no direction or at the background's border.
QPainterPath FlowView::traceFlowLines() const
{
    const double spacing = std::max(background.width(), background.height()) / double(flowLineSeedsPerSide);
    const double step = spacing / flowLineStepsPerSpacing;
    const int steps = flowLineStepsPerSpacing;
    const QRectF area(QPointF(0, 0), QSizeF(background.size()));
    QPainterPath lines;
    for (double y = spacing / 2; y < background.height(); y += spacing) {
        for (double x = spacing / 2; x < background.width(); x += spacing) {
            QPolygonF line{QPointF(x, y)};
            for (const double sense : {-1.0, 1.0}) {
                QPointF point(x, y);
                for (int i = 0; i < steps; ++i) {
                    const QPointF direction = directionAt(point);
                    const double length = std::hypot(direction.x(), direction.y());
                    if (length < 1e-3)
                        break;
                    point += direction * (sense * step / length);
                    if (!area.contains(point))
                        break;
                    if (sense < 0)
                        line.prepend(point);
                    else
                        line.append(point);
                }
            }
            if (line.size() > 1)
                lines.addPolygon(line);
        }
    }
    return lines;
}

// The map's direction at a point of the background, decoded from the nearest pixel's colour as the shader
// decodes it: v = 2c - 1.
QPointF FlowView::directionAt(QPointF point) const
{
    const int x = std::clamp(int(point.x() * map.width() / background.width()), 0, map.width() - 1);
    const int y = std::clamp(int(point.y() * map.height() / background.height()), 0, map.height() - 1);
    const QRgb colour = map.pixel(x, y);
    return QPointF(2.0 * qRed(colour) / 255 - 1, 2.0 * qGreen(colour) / 255 - 1);
}

// The glyphs keep their spacing and size on screen at every zoom. Each shows the direction at its centre
// and is as long as the spacing for a unit direction.
void FlowView::paintGlyphs(QPainter *painter, const QRectF &exposed) const
{
    // The canvas's zoom, not the painter's scale, which may count device pixels.
    const qreal spacing = glyphSpacingOnScreen / canvas->zoom();
    const QRectF area = exposed & QRectF(QPointF(0, 0), QSizeF(background.size()));
    QPen pen(Qt::white);
    pen.setWidth(0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    for (qreal y = (std::floor(area.top() / spacing) + 0.5) * spacing; y < area.bottom(); y += spacing) {
        for (qreal x = (std::floor(area.left() / spacing) + 0.5) * spacing; x < area.right(); x += spacing) {
            const QPointF direction = directionAt(QPointF(x, y));
            const QPointF tip = QPointF(x, y) + direction * (0.4 * spacing);
            const QPointF tail = QPointF(x, y) - direction * (0.4 * spacing);
            const QPointF back = (tail - tip) * 0.3;
            const QPointF side(-back.y() * 0.6, back.x() * 0.6);
            painter->drawLine(tail, tip);
            painter->drawLine(tip, tip + back + side);
            painter->drawLine(tip, tip + back - side);
        }
    }
    painter->restore();
}

void FlowView::releaseRenderer()
{
    if (!renderer)
        return;
    if (surface && surface->context()) {
        disconnect(surface->context(), &QOpenGLContext::aboutToBeDestroyed, this, &FlowView::releaseRenderer);
        surface->makeCurrent();
        renderer->release();
        surface->doneCurrent();
    }
    renderer.reset();
}
