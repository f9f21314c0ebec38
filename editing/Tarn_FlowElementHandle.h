#pragma once

#include <QGraphicsRectItem>
#include <QObject>

#include "editing/ArrowLook.h"

class Tarn_FlowElement;

// The square the user drags: one at an arrow's start, end and midpoint. Its rectangle is the area a press
// grabs; what it paints inside depends on its role. It reports every move through positionChanged() and
// carries its own item type, so the scene editing code can tell a handle from any other item under the
// cursor and find the arrow it belongs to.
class Tarn_FlowElementHandle : public QObject, public QGraphicsRectItem
{
    Q_OBJECT

public:
    enum
    {
        Type = QGraphicsItem::UserType + 1
    };

    Tarn_FlowElementHandle(qreal x, qreal y, qreal width, qreal height, Tarn_FlowElement *ownerElement,
                           QGraphicsItem *parent = nullptr);

    Tarn_FlowElement *getOwner() const { return owner; }
    tarn::arrowlook::HandleRole role() const { return handleRole; }
    void setRole(tarn::arrowlook::HandleRole role) { handleRole = role; }

    int type() const override { return Type; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Public, so that the press that creates a new arrow can be handed straight to its end handle, and the
    // release that ends it too, before the arrow is taken off the scene.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

signals:
    void positionChanged();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    Tarn_FlowElement *const owner;
    tarn::arrowlook::HandleRole handleRole = tarn::arrowlook::HandleRole::Middle;
};
