/*
 * Builds one arrow on the scene from a body item and three handle items and keeps them in step.
 * Moving an end handle puts the middle handle on the new midpoint, and moving the middle handle
 * shifts both ends by the same offset. Both paths end in updateArrow, which refreshes the body's
 * bounds and the painted area. Repositioning done in these slots goes through setPosMuted, so a
 * handle moved by code does not re-enter a slot. Once a layer is set, repaints are requested from
 * the layer for the element's area instead of from the items.
 */
#include "editing/Tarn_FlowElement.h"

#include <QGraphicsScene>
#include <QPainter>

#include "editing/ArrowLayer.h"
#include "editing/Tarn_FlowElementHandle.h"

namespace {

using tarn::arrowlook::HandleRole;

Tarn_FlowElementHandle *makeHandle(Tarn_FlowElement *owner, HandleRole role)
{
    // A square centred on the handle's origin, so the handle's pos() is the arrow's point itself.
    constexpr qreal half = tarn::arrowlook::handleHitSize / 2;
    auto *handle = new Tarn_FlowElementHandle(-half, -half, 2 * half, 2 * half, owner);
    handle->setRole(role);
    return handle;
}

// Moves a handle without letting it report the move, so a slot that repositions other handles does not
// trigger the slot of the handle it moves.
void setPosMuted(Tarn_FlowElementHandle *handle, const QPointF &pos)
{
    handle->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
    handle->setPos(pos);
    // Turned back on, so drags by the user still reach itemChange and emit positionChanged.
    handle->setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
}

} // namespace

QRectF Tarn_FlowElementBody::boundingRect() const
{
    return bounds;
}

QPainterPath Tarn_FlowElementBody::shape() const
{
    if (hitShapeStale) {
        // Built at the owner's current scale; updateGeometry marks it stale whenever the arrow or
        // the zoom changes.
        hitShape = tarn::arrowlook::arrowShape(owner->arrow(), owner->viewScale());
        hitShapeStale = false;
    }
    return hitShape;
}

void Tarn_FlowElementBody::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    owner->paintLine(painter);
}

void Tarn_FlowElementBody::updateGeometry()
{
    // Called before bounds change, since boundingRect returns them and the scene must update its
    // index.
    prepareGeometryChange();
    bounds = tarn::arrowlook::arrowBounds(owner->arrow(), owner->viewScale());
    hitShapeStale = true;
}

Tarn_FlowElement::Tarn_FlowElement(QGraphicsScene *owningScene)
    : QObject(owningScene), scene(owningScene), startHandle(makeHandle(this, HandleRole::Start)),
      endHandle(makeHandle(this, HandleRole::End)), middleHandle(makeHandle(this, HandleRole::Middle)),
      body(new Tarn_FlowElementBody(this)), scale(1.0)
{
    scene->addItem(body);
    // Below the handles, which keep the default z of 0, so a press where a handle overlaps the
    // line grabs the handle.
    body->setZValue(-1.0);
    // Items of equal z stack in the order they were added: the end handle goes last so that a new arrow's
    // tip is the topmost item under the press that created it.
    scene->addItem(startHandle);
    scene->addItem(middleHandle);
    scene->addItem(endHandle);

    connect(startHandle, &Tarn_FlowElementHandle::positionChanged, this,
            &Tarn_FlowElement::onEndPositionChanged);
    connect(endHandle, &Tarn_FlowElementHandle::positionChanged, this,
            &Tarn_FlowElement::onEndPositionChanged);
    connect(middleHandle, &Tarn_FlowElementHandle::positionChanged, this,
            &Tarn_FlowElement::onMiddlePositionChanged);
}

QPointF Tarn_FlowElement::startPos() const
{
    return startHandle->pos();
}

QPointF Tarn_FlowElement::endPos() const
{
    return endHandle->pos();
}

void Tarn_FlowElement::setArrow(const tarn::FlowArrow &arrow)
{
    // The document confirms every arrow of a drag the scene already shows: thousands, which would all be
    // painted again.
    if (arrow.start == startPos() && arrow.end == endPos())
        return;
    // Both ends move muted and the middle and body are updated once, instead of once per end
    // through its signal.
    setPosMuted(startHandle, arrow.start);
    setPosMuted(endHandle, arrow.end);
    onEndPositionChanged();
}

void Tarn_FlowElement::setViewScale(qreal viewScale)
{
    scale = viewScale;
    for (Tarn_FlowElementHandle *handle : {startHandle, endHandle, middleHandle})
        handle->setScale(1.0 / scale);
    updateArrow();
}

void Tarn_FlowElement::setSelected(bool selected)
{
    // An unchanged state returns early, so repeated hover events repaint nothing.
    if (state.selected == selected)
        return;
    state.selected = selected;
    updateLook();
}

void Tarn_FlowElement::setHovered(bool hovered)
{
    if (state.hovered == hovered)
        return;
    state.hovered = hovered;
    updateLook();
}

void Tarn_FlowElement::updateLook()
{
    if (layer) {
        // With a layer the items paint nothing, so the layer repaints the element's area instead.
        layer->arrowChanged(area);
        return;
    }
    body->update();
    for (Tarn_FlowElementHandle *handle : {startHandle, endHandle, middleHandle})
        handle->update();
}

void Tarn_FlowElement::stackUnder(const Tarn_FlowElement *other)
{
    body->stackBefore(other->body);
    // In their own order, all under the other's lowest handle.
    for (Tarn_FlowElementHandle *handle : {startHandle, middleHandle, endHandle})
        handle->stackBefore(other->startHandle);
}

void Tarn_FlowElement::paintOnLayer(ArrowLayer *paintingLayer)
{
    layer = paintingLayer;
    for (QGraphicsItem *item :
         std::initializer_list<QGraphicsItem *>{body, startHandle, middleHandle, endHandle})
        item->setFlag(QGraphicsItem::ItemHasNoContents, true);
    // Repaints the area from the last updateArrow, so the arrow shows through the layer at once.
    layer->arrowChanged(area);
}

void Tarn_FlowElement::paintLine(QPainter *painter) const
{
    tarn::arrowlook::paintArrow(painter, arrow(), scale, state);
}

void Tarn_FlowElement::paintHandles(QPainter *painter, const QTransform &sceneToDevice) const
{
    for (const Tarn_FlowElementHandle *handle : handles()) {
        const QPointF at = handle->pos();
        // Scales local units by 1/scale, as the handle items are scaled, and moves them to the
        // handle's scene position before mapping to the device. The square painted is the one the
        // item itself would draw.
        painter->setTransform(QTransform(1 / scale, 0, 0, 1 / scale, at.x(), at.y()) * sceneToDevice);
        tarn::arrowlook::paintHandle(painter, handle->role(), state);
    }
}

void Tarn_FlowElement::onEndPositionChanged()
{
    setPosMuted(middleHandle, midpoint());
    updateArrow();
}

void Tarn_FlowElement::onMiddlePositionChanged()
{
    const QPointF start = startPos();
    const QPointF end = endPos();
    const QPointF previousMidpoint = midpoint();
    const QPointF middle = middleHandle->pos();
    // Each end keeps its offset from the old midpoint. Example: start (0, 0) and end (10, 0) give
    // a midpoint of (5, 0); dragging the middle to (7, 3) puts the ends at (2, 3) and (12, 3).
    setPosMuted(startHandle, middle + (start - previousMidpoint));
    setPosMuted(endHandle, middle + (end - previousMidpoint));
    updateArrow();
}

void Tarn_FlowElement::updateArrow()
{
    body->updateGeometry();
    // The old area is invalidated before it is recomputed and the new one after, so the layer
    // clears where the arrow was and paints where it now is.
    if (layer)
        layer->arrowChanged(area);
    // The handles' squares, with their outline's width.
    const qreal reach = (tarn::arrowlook::handleHitSize / 2 + 1) / scale;
    area = body->boundingRect();
    for (const Tarn_FlowElementHandle *handle : {startHandle, endHandle, middleHandle})
        area |= QRectF(handle->pos(), QSizeF()).adjusted(-reach, -reach, reach, reach);
    if (layer)
        layer->arrowChanged(area);
}

void Tarn_FlowElement::removeFromScene()
{
    if (layer)
        layer->arrowChanged(area);
    // All four items leave the scene first and are deleted afterwards, so none is destroyed while
    // still on it.
    const std::initializer_list<QGraphicsItem *> items{startHandle, endHandle, middleHandle, body};
    for (QGraphicsItem *item : items)
        scene->removeItem(item);
    for (QGraphicsItem *item : items)
        delete item;
}
