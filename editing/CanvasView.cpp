#include "editing/CanvasView.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qreal zoomStep = 1.25;
constexpr qreal minimumZoom = 1.0 / 64;
constexpr qreal maximumZoom = 64.0;
// Screen pixels around the points drawn beyond the picture: room for a handle and an arrow's head.
constexpr qreal outlyingMargin = 32.0;
// The scroll bars count screen pixels in an int: at the largest zoom, nothing farther out than this could be
// scrolled to, so the view's reach stops there (an arrow read from a stray file may lie 10^300 pixels away).
constexpr qreal farthestReach = std::numeric_limits<int>::max() / maximumZoom / 4;

bool reachesBeyond(const QRectF &bounds, const QRectF &picture)
{
    return bounds.left() < picture.left() || bounds.top() < picture.top() ||
           bounds.right() > picture.right() || bounds.bottom() > picture.bottom();
}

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
    zoomAboutCentre(zoom() * zoomStep);
}

void CanvasView::zoomOut()
{
    zoomAboutCentre(zoom() / zoomStep);
}

void CanvasView::zoomToFit()
{
    const QRectF whole = content(0);
    // The whole view, without the scroll bars that a fitted picture does not need (and less the margins
    // around what lies beyond it); a hair less than the exact ratio, so that rounding never makes the
    // picture overflow by a fraction and bring them back.
    const qreal margins = whole == picture() ? 0 : 2 * outlyingMargin;
    const QSizeF room = QSizeF(maximumViewportSize()) - QSizeF(margins, margins);
    if (whole.isEmpty() || room.isEmpty())
        return;
    zoomAboutCentre(std::min(room.width() / whole.width(), room.height() / whole.height()) * (1 - 1e-9));
}

void CanvasView::zoomToActualSize()
{
    zoomAboutCentre(1.0);
}

QRectF CanvasView::picture() const
{
    return scene() ? scene()->sceneRect() : QRectF();
}

QRectF CanvasView::content(qreal margin) const
{
    const QRectF shown = picture();
    if (!drawingBounds || !reachesBeyond(*drawingBounds, shown))
        return shown;
    // By hand: QRectF::united() would pass over the bounds of a single point.
    const QRectF around = drawingBounds->adjusted(-margin, -margin, margin, margin);
    return QRectF(
        QPointF(std::min(shown.left(), around.left()), std::min(shown.top(), around.top())),
        QPointF(std::max(shown.right(), around.right()), std::max(shown.bottom(), around.bottom())));
}

// The view stays where it is; only what it can scroll to follows the points drawn.
void CanvasView::setDrawingBounds(std::optional<QRectF> bounds)
{
    const QRectF before = content(0);
    if (bounds) {
        const auto reachable = [](qreal coordinate) {
            return std::clamp(coordinate, -farthestReach, farthestReach);
        };
        bounds = QRectF(QPointF(reachable(bounds->left()), reachable(bounds->top())),
                        QPointF(reachable(bounds->right()), reachable(bounds->bottom())));
    }
    drawingBounds = bounds;
    if (scene() && content(0) != before)
        place(sceneAt(viewportCentre()), viewportCentre(), Fitting::Anchored);
}

void CanvasView::zoomAboutCentre(qreal newZoom)
{
    const QPointF centre = sceneAt(viewportCentre());
    applyZoom(newZoom);
    place(centre, viewportCentre(), Fitting::Centred);
}

void CanvasView::setZoom(qreal newZoom, QPointF viewportAnchor)
{
    const QPointF anchored = sceneAt(viewportAnchor);
    applyZoom(newZoom);
    place(anchored, viewportAnchor, Fitting::Anchored);
}

void CanvasView::applyZoom(qreal newZoom)
{
    newZoom = std::clamp(newZoom, minimumZoom, maximumZoom);
    setTransform(QTransform::fromScale(newZoom, newZoom));
    emit zoomChanged(newZoom);
}

// The view scrolls in whole pixels over its scene rectangle: the picture with what is drawn beyond it (the
// whole), and the area it shows once placed, so that a point of a picture narrower than the view can stay
// under the cursor. Qt truncates the rectangle's edges to pixels; they lie a little beyond the pixel asked
// for, away from zero, to be truncated onto it, and the shown area a little inside the view, so that a
// whole that fits brings no scroll bar.
void CanvasView::place(QPointF scenePoint, QPointF viewportPoint, Fitting fitting)
{
    const qreal scale = zoom();
    const QRectF whole = content(outlyingMargin / scale);
    // The room the viewport will have: less a scroll bar's width where the whole overflows the other way.
    QSizeF room = maximumViewportSize();
    if (whole.height() * scale > room.height())
        room.rwidth() -= verticalScrollBar()->sizeHint().width();
    if (whole.width() * scale > room.width())
        room.rheight() -= horizontalScrollBar()->sizeHint().height();
    const auto offset = [&](qreal point, qreal at, qreal wholeStart, qreal wholeLength, qreal roomLength) {
        if (fitting == Fitting::Centred && wholeLength * scale <= roomLength)
            return qRound((wholeStart + wholeLength / 2) * scale - roomLength / 2);
        return qRound(point * scale - at);
    };
    const int left = offset(scenePoint.x(), viewportPoint.x(), whole.left(), whole.width(), room.width());
    const int top = offset(scenePoint.y(), viewportPoint.y(), whole.top(), whole.height(), room.height());
    constexpr qreal slack = 1.0 / 64;
    const auto edge = [&](int pixel) { return (pixel + (pixel < 0 ? -slack : slack)) / scale; };
    const QRectF shown(QPointF(edge(left), edge(top)),
                       QSizeF(room.width() - 2 * slack, room.height() - 2 * slack) / scale);
    const QScopedValueRollback<bool> nowPlacing(placing, true);
    setSceneRect(whole.united(shown));
    // The scroll bars come and go at once, not on the next pass of the event loop, so the viewport has its
    // new size for whatever follows: setting the policy again lays the view out.
    setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
    horizontalScrollBar()->setValue(left);
    verticalScrollBar()->setValue(top);
}

// The point at the centre stays there, and a picture that fits stays centred, as the window changes size.
// The scroll bars that place() shows or hides resize the viewport too: those leave the view as placed.
void CanvasView::resizeEvent(QResizeEvent *event)
{
    const QPointF centre = sceneAt(QRectF(QPointF(0, 0), QSizeF(event->oldSize())).center());
    QGraphicsView::resizeEvent(event);
    if (!placing && event->oldSize().isValid() && scene())
        place(centre, viewportCentre(), Fitting::Centred);
}

void CanvasView::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // One notch of a wheel (120) zooms by one step; touchpads send smaller deltas for smoother zooming.
    setZoom(zoom() * std::pow(zoomStep, steps / 120.0), event->position());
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
