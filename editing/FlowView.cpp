#include "editing/FlowView.h"

#include <QOpenGLContext>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "editing/CanvasView.h"

FlowView::FlowView(CanvasView *view) : QObject(view), canvas(view)
{
    clock.setTimerType(Qt::PreciseTimer);
    connect(&clock, &QTimer::timeout, this, &FlowView::tick);
    renderThread.setObjectName(QStringLiteral("Flow view frames"));
}

FlowView::~FlowView()
{
    stopFrames();
}

void FlowView::setActive(bool activate)
{
    if (activate == active)
        return;
    active = activate;
    if (active) {
        canvas->setBackgroundPainter(
            [this](QPainter *painter, const QRectF &exposed) { paint(painter, exposed); });
        auto worker = std::make_unique<FlowFrameWorker>();
        if (!worker->initialize()) {
            // Reported once the caller is done: the listener may take the view away again.
            QTimer::singleShot(0, this, [this, reason = worker->error()] { emit renderingFailed(reason); });
            canvas->viewport()->update();
            return;
        }
        software = worker->rendersInSoftware();
        worker->setBackground(background);
        worker->setFlowmap(map);
        connect(worker.get(), &FlowFrameWorker::rendered, this, &FlowView::frameRendered,
                Qt::QueuedConnection);
        if (QOpenGLContext::supportsThreadedOpenGL()) {
            renderThread.start();
            worker->moveToThread(&renderThread);
        }
        frames = std::move(worker);
        requestFrame();
    } else {
        stopFrames();
        canvas->setBackgroundPainter({});
    }
    canvas->viewport()->update();
    updateClock();
}

// Waits for the frame being rendered, if any: the worker's OpenGL objects go in its own thread.
void FlowView::stopFrames()
{
    if (frames) {
        QMetaObject::invokeMethod(frames.get(), &FlowFrameWorker::finish,
                                  frames->thread() == QThread::currentThread() ? Qt::DirectConnection
                                                                               : Qt::BlockingQueuedConnection);
        frames.reset();
    }
    renderThread.quit();
    renderThread.wait();
    frameInFlight = false;
    frameStale = false;
    shownFrame = QImage();
    shownFramePainted = true;
}

void FlowView::setBackground(const QImage &image)
{
    background = image;
    flowLinesStale = true;
    if (frames)
        QMetaObject::invokeMethod(frames.get(), "setBackground", Qt::QueuedConnection,
                                  Q_ARG(QImage, background));
    drawChange();
}

void FlowView::setFlowmap(const QImage &newMap)
{
    map = newMap;
    ++mapSerial;
    flowLinesStale = true;
    if (frames)
        QMetaObject::invokeMethod(frames.get(), "setFlowmap", Qt::QueuedConnection, Q_ARG(QImage, map));
    drawChange();
}

void FlowView::setSpeed(double speed)
{
    cyclesPerSecond = speed;
}

void FlowView::setStrength(double strength)
{
    frame.strength = strength;
    drawChange();
}

void FlowView::setPaused(bool pause)
{
    paused = pause;
    updateClock();
}

void FlowView::setFlowLinesShown(bool shown)
{
    flowLinesShown = shown;
    if (isActive())
        canvas->viewport()->update();
}

void FlowView::setGlyphsShown(bool shown)
{
    glyphsShown = shown;
    if (isActive())
        canvas->viewport()->update();
}

// Yielding starts at once: the frame that would come next waits, so the computation starts alone. The next
// tick comes as long after the last one as the new pace has it, however often computations start and end.
void FlowView::setMapComputing(bool computing)
{
    const bool wasYielding = isYielding();
    mapComputing = computing;
    yieldingChanged(wasYielding);
}

void FlowView::setEditing(bool editing)
{
    const bool wasYielding = isYielding();
    editingUnderWay = editing;
    yieldingChanged(wasYielding);
}

void FlowView::yieldingChanged(bool wasYielding)
{
    if (!clock.isActive() || wasYielding == isYielding())
        return;
    clock.start(std::max(0, tickInterval() - int(sinceTick.elapsed())));
}

bool FlowView::rendersInSoftware() const
{
    return frames && software;
}

bool FlowView::isYielding() const
{
    return (mapComputing || editingUnderWay) && rendersInSoftware();
}

// Twice the last frame's time, within bounds that keep the view moving.
int FlowView::yieldMs() const
{
    return std::clamp(2 * lastFrameMs, frameIntervalMs, longestYieldMs);
}

int FlowView::tickInterval() const
{
    return isYielding() ? yieldMs() : frameIntervalMs;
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

// A tick that comes while the last frame is still being rendered is skipped: the frames come at the
// animation's pace or the renderer's, whichever is slower, and never queue up.
void FlowView::tick()
{
    const double seconds = double(sinceTick.nsecsElapsed()) / 1e9;
    sinceTick.start();
    // Only the phase matters, so the cycle stays in [0, 1) and keeps its precision however long it runs.
    frame.cycle = std::fmod(frame.cycle + seconds * cyclesPerSecond, 1.0);
    if (frame.cycle < 0)
        frame.cycle += 1.0;
    if (!frameInFlight)
        requestFrame();
    clock.setInterval(tickInterval());
}

// The viewport in device pixels, as the canvas shows the scene now.
FlowFrameRequest FlowView::currentGeometry() const
{
    const QWidget *viewport = canvas->viewport();
    const qreal ratio = viewport->devicePixelRatioF();
    FlowFrameRequest geometry;
    geometry.sceneToDevice = canvas->viewportTransform() * QTransform::fromScale(ratio, ratio);
    geometry.deviceSize = (QSizeF(viewport->size()) * ratio).toSize();
    geometry.around = canvas->palette().color(QPalette::Base);
    return geometry;
}

// While the animation runs, its next tick draws the change: the frames keep its pace, yielding included, and
// a new map shows with the next frame. A still view draws it at once.
void FlowView::drawChange()
{
    if (!clock.isActive())
        requestFrame();
}

void FlowView::requestFrame()
{
    if (!frames)
        return;
    if (frameInFlight) {
        frameStale = true;
        return;
    }
    requested = currentGeometry();
    requested.frame = frame;
    requested.serial = ++requestSerial;
    requested.mapSerial = mapSerial;
    frameInFlight = true;
    QMetaObject::invokeMethod(frames.get(), "render", Qt::QueuedConnection,
                              Q_ARG(FlowFrameRequest, requested));
}

// A yielding view waits before the next frame; one asked for meanwhile comes at once.
void FlowView::frameRendered(const QImage &image, const FlowFrameRequest &request, int milliseconds)
{
    if (!frames || request.serial != requestSerial)
        return;
    frameInFlight = false;
    if (!image.isNull())
        showFrame(image, request, milliseconds);
    if (std::exchange(frameStale, false))
        requestFrame();
    else if (isYielding() && clock.isActive())
        clock.start(yieldMs());
}

// Only the background's part of the view changes from frame to frame, while the view stays where it is.
void FlowView::showFrame(const QImage &image, const FlowFrameRequest &request, int milliseconds)
{
    const bool sameView = !shownFrame.isNull() && shownFrame.size() == image.size() &&
                          shownFrameSceneToDevice == request.sceneToDevice;
    const QRect changed = sameView ? canvas->mapFromScene(QRectF(QPointF(0, 0), QSizeF(background.size())))
                                         .boundingRect()
                                         .adjusted(-1, -1, 1, 1)
                                   : canvas->viewport()->rect();
    shownFrame = image;
    shownFrameSceneToDevice = request.sceneToDevice;
    shownFrameMapSerial = request.mapSerial;
    shownFramePainted = false;
    lastFrameMs = milliseconds;
    canvas->viewport()->update(changed);
}

void FlowView::paint(QPainter *painter, const QRectF &exposed)
{
    const FlowFrameRequest now = currentGeometry();
    const bool frameFits = !shownFrame.isNull() && shownFrameSceneToDevice == now.sceneToDevice &&
                           shownFrame.size() == now.deviceSize;
    // A frame for the view as it is covers it all.
    if (!frameFits || background.isNull())
        painter->fillRect(exposed, canvas->palette().brush(QPalette::Base));
    if (background.isNull())
        return;
    if (now.sceneToDevice != requested.sceneToDevice || now.deviceSize != requested.deviceSize)
        requestFrame();
    if (!shownFrame.isNull()) {
        // The frame's pixels are device pixels of the view as it was rendered for: each goes where its
        // scene point is now, one to one while the view has not moved.
        painter->save();
        painter->setTransform(shownFrameSceneToDevice.inverted() * painter->transform());
        painter->drawImage(QPointF(0, 0), shownFrame);
        painter->restore();
        if (!std::exchange(shownFramePainted, true)) {
            paintedMapSerial = shownFrameMapSerial;
            QMetaObject::invokeMethod(this, &FlowView::frameShown, Qt::QueuedConnection);
        }
    }
    if (glyphsShown && !map.isNull())
        paintGlyphs(painter, exposed);
    if (flowLinesShown && !map.isNull())
        paintFlowLines(painter);
}

// A line one screen pixel wide at every zoom and device pixel ratio: a cosmetic pen's width counts device
// pixels, so at ratio 2 a width of 1 would draw half as thick as at ratio 1.
namespace {

QPen screenPixelPen(const QColor &colour, const QPainter &painter)
{
    QPen pen(colour);
    pen.setCosmetic(true);
    pen.setWidthF(painter.device()->devicePixelRatioF());
    return pen;
}

} // namespace

// Traced once per map, in the background's pixels, so the lines follow the texture at every zoom.
void FlowView::paintFlowLines(QPainter *painter)
{
    if (flowLinesStale) {
        flowLines = traceFlowLines();
        flowLinesStale = false;
    }
    const QPen pen = screenPixelPen(QColor(255, 255, 255, 200), *painter);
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
    const QPen pen = screenPixelPen(Qt::white, *painter);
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
