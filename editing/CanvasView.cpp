#include "editing/CanvasView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal zoomStep = 1.25;
constexpr qreal minimumZoom = 1.0 / 64;
constexpr qreal maximumZoom = 64.0;

} // namespace

CanvasView::CanvasView(QWidget *parent) : QGraphicsView(parent)
{
    // Zooming moves the picture itself (setZoom), so Qt's own anchoring stays out of the way.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // Large backgrounds: only the exposed part of the picture is drawn, from a cached pixmap per item.
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing, true);
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a button reach the scene too: the window shows the cursor's pixel.
    viewport()->setMouseTracking(true);
}

// A viewport put in later (the flow view draws on an OpenGL one) tracks the mouse and shows the cursor too.
void CanvasView::setupViewport(QWidget *widget)
{
    QGraphicsView::setupViewport(widget);
    widget->setMouseTracking(true);
    updateCursor();
}

void CanvasView::drawBackground(QPainter *painter, const QRectF &exposed)
{
    if (backgroundPainter)
        backgroundPainter(painter, exposed);
    else
        QGraphicsView::drawBackground(painter, exposed);
}

void CanvasView::zoomIn()
{
    setZoom(zoom() * zoomStep, viewportCentre());
}

void CanvasView::zoomOut()
{
    setZoom(zoom() / zoomStep, viewportCentre());
}

void CanvasView::zoomToFit()
{
    const QRectF picture = sceneRect();
    const QSize room = viewport()->size();
    if (picture.isEmpty() || room.isEmpty())
        return;
    setZoom(std::min(room.width() / picture.width(), room.height() / picture.height()), viewportCentre());
}

void CanvasView::zoomToActualSize()
{
    setZoom(1.0, viewportCentre());
}

void CanvasView::setZoom(qreal newZoom, QPoint viewportAnchor)
{
    newZoom = std::clamp(newZoom, minimumZoom, maximumZoom);
    const QPointF anchored = mapToScene(viewportAnchor);
    setTransform(QTransform::fromScale(newZoom, newZoom));
    const QPoint drift = mapFromScene(anchored) - viewportAnchor;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + drift.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + drift.y());
    emit zoomChanged(newZoom);
}

void CanvasView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // One notch of a wheel (120) zooms by one step; touchpads send smaller deltas for smoother zooming.
    setZoom(zoom() * std::pow(zoomStep, steps / 120.0), event->position().toPoint());
    event->accept();
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    const bool panStarts = panButton == Qt::NoButton && (event->button() == Qt::MiddleButton ||
                                                         (event->button() == Qt::LeftButton && spaceHeld));
    if (panStarts) {
        panButton = event->button();
        lastPanPos = event->position().toPoint();
        updateCursor();
    }
    // A left press while Space is held belongs to the pan alone; it must not draw.
    if (!(panStarts && panButton == Qt::LeftButton))
        QGraphicsView::mousePressEvent(event);
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (panButton == Qt::NoButton) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPoint position = event->position().toPoint();
    const QPoint delta = position - lastPanPos;
    lastPanPos = position;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
    event->accept();
}

void CanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool panEnds = panButton != Qt::NoButton && event->button() == panButton;
    const bool leftPan = panEnds && panButton == Qt::LeftButton;
    if (panEnds) {
        panButton = Qt::NoButton;
        updateCursor();
    }
    if (!leftPan)
        QGraphicsView::mouseReleaseEvent(event);
}

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    if (!spaceKey(event, true))
        QGraphicsView::keyPressEvent(event);
}

void CanvasView::keyReleaseEvent(QKeyEvent *event)
{
    if (!spaceKey(event, false))
        QGraphicsView::keyReleaseEvent(event);
}

// Space held down arms the left button for panning; its repeats change nothing.
bool CanvasView::spaceKey(QKeyEvent *event, bool down)
{
    if (event->key() != Qt::Key_Space)
        return false;
    if (!event->isAutoRepeat()) {
        spaceHeld = down;
        updateCursor();
    }
    event->accept();
    return true;
}

void CanvasView::focusOutEvent(QFocusEvent *event)
{
    // The Space release goes elsewhere once the focus has left.
    spaceHeld = false;
    updateCursor();
    QGraphicsView::focusOutEvent(event);
}

void CanvasView::setToolCursor(Qt::CursorShape shape)
{
    toolCursor = shape;
    updateCursor();
}

void CanvasView::updateCursor()
{
    if (panButton != Qt::NoButton)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else if (spaceHeld)
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->setCursor(toolCursor);
}
