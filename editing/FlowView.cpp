#include "editing/FlowView.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>

#include <cmath>

#include "editing/CanvasView.h"

FlowView::FlowView(CanvasView *view) : QObject(view), canvas(view)
{
    clock.setTimerType(Qt::PreciseTimer);
    clock.setInterval(frameIntervalMs);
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
    if (renderer)
        renderer->setBackground(background);
    if (surface)
        surface->update();
}

void FlowView::setFlowmap(const QImage &newMap)
{
    map = newMap;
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

void FlowView::updateClock()
{
    if (isActive() && !paused) {
        sinceTick.start();
        clock.start();
    } else {
        clock.stop();
    }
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
    const QPaintDevice *device = painter->device();
    QMatrix4x4 deviceToClip;
    deviceToClip.ortho(0, float(device->width()), float(device->height()), 0, -1, 1);
    renderer->paint(deviceToClip * QMatrix4x4(painter->combinedTransform()), background.size(), frame);
    painter->endNativePainting();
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
