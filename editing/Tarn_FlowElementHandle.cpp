/*
 * Handles are movable rectangle items that paint their look through arrowlook and report each move
 * through positionChanged, which the owning Tarn_FlowElement connects to its slots. A move made
 * while ItemSendsGeometryChanges is off emits nothing, because itemChange then gets no position
 * changes.
 */
#include "editing/Tarn_FlowElementHandle.h"

#include <QPainter>

#include "editing/Tarn_FlowElement.h"

Tarn_FlowElementHandle::Tarn_FlowElementHandle(qreal x, qreal y, qreal width, qreal height,
                                               Tarn_FlowElement *ownerElement, QGraphicsItem *parent)
    : QGraphicsRectItem(x, y, width, height, parent), owner(ownerElement)
{
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
    setPen(Qt::NoPen); // the rectangle is the grab area alone: paint() draws the handle
}

void Tarn_FlowElementHandle::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // A handle without an owner paints with the default look state.
    tarn::arrowlook::paintHandle(painter, handleRole,
                                 owner ? owner->lookState() : tarn::arrowlook::ArrowState{});
}

void Tarn_FlowElementHandle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsRectItem::mousePressEvent(event);
}

void Tarn_FlowElementHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsRectItem::mouseReleaseEvent(event);
}

QVariant Tarn_FlowElementHandle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // ItemPositionHasChanged arrives after the move, so pos() already holds the new point when the
    // connected slots read it.
    if (change == QGraphicsItem::ItemPositionHasChanged)
        emit positionChanged();
    return QGraphicsRectItem::itemChange(change, value);
}
