#include "editing/Tarn_FlowElementHandle.h"

Tarn_FlowElementHandle::Tarn_FlowElementHandle(qreal x, qreal y, qreal width, qreal height,
                                               Tarn_FlowElement *ownerElement, QGraphicsItem *parent)
    : QGraphicsRectItem(x, y, width, height, parent), owner(ownerElement)
{
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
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
    if (change == QGraphicsItem::ItemPositionHasChanged)
        emit positionChanged();
    return QGraphicsRectItem::itemChange(change, value);
}
