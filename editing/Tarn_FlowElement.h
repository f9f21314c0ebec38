#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPointF>

#include <array>

#include "editing/ArrowLook.h"
#include "flowmap/FlowSample.h"

class ArrowLayer;
class QGraphicsScene;
class Tarn_FlowElement;
class Tarn_FlowElementHandle;

// The shaft and head of an arrow, drawn as one item under its handles; its shape is what a press on the
// arrow's line meets.
class Tarn_FlowElementBody : public QGraphicsItem
{
public:
    enum
    {
        Type = QGraphicsItem::UserType + 2
    };

    explicit Tarn_FlowElementBody(Tarn_FlowElement *ownerElement) : owner(ownerElement) {}

    Tarn_FlowElement *getOwner() const { return owner; }
    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    // The arrow or the zoom changed.
    void updateGeometry();

private:
    Tarn_FlowElement *const owner;
    QRectF bounds;
    // Made when a hit test first asks: zooming and dragging change many arrows that no press meets.
    mutable QPainterPath hitShape;
    mutable bool hitShapeStale = true;
};

// One arrow on the scene: its body and three handles. The geometry lives only in the positions of the start
// and end handles; the middle handle and the body follow them. Elements are QObject children of the scene,
// so the scene's children of this class, in creation order, are the arrow set.
class Tarn_FlowElement : public QObject
{
    Q_OBJECT

public:
    explicit Tarn_FlowElement(QGraphicsScene *owningScene);

    Tarn_FlowElementHandle *getStartHandle() const { return startHandle; }
    Tarn_FlowElementHandle *getEndHandle() const { return endHandle; }
    Tarn_FlowElementHandle *getMiddleHandle() const { return middleHandle; }
    Tarn_FlowElementBody *getBody() const { return body; }
    // Start, middle, end: the order in which the handles' items stack, bottom first.
    std::array<const Tarn_FlowElementHandle *, 3> handles() const
    {
        return {startHandle, middleHandle, endHandle};
    }

    QPointF startPos() const;
    QPointF endPos() const;
    QPointF midpoint() const { return arrow().midpoint(); }
    QPointF direction() const { return arrow().direction(); }
    tarn::FlowArrow arrow() const { return tarn::FlowArrow{startPos(), endPos()}; }
    // Puts the ends exactly at the arrow's points.
    void setArrow(const tarn::FlowArrow &arrow);
    // How many screen pixels a scene unit takes in the view (1 by default): the handles, the line and the
    // head keep their size on screen, so they can be seen and grabbed at every zoom.
    qreal viewScale() const { return scale; }
    void setViewScale(qreal scale);

    tarn::arrowlook::ArrowState lookState() const { return state; }
    bool isSelected() const { return state.selected; }
    void setSelected(bool selected);
    void setHovered(bool hovered);

    // Puts the element's items under those of the other element, as if made before it.
    void stackUnder(const Tarn_FlowElement *other);
    // Hands the painting to a layer that paints many arrows at once: the element's items then paint nothing
    // and stay the areas a press meets.
    void paintOnLayer(ArrowLayer *layer);
    // Everything the line and the handles paint, in scene units.
    QRectF paintedArea() const { return area; }
    void paintLine(QPainter *painter) const;
    // Paints the handles at their places; sceneToDevice is the painter's transform for scene units.
    void paintHandles(QPainter *painter, const QTransform &sceneToDevice) const;

    // Takes the element's items off the scene and destroys them; the caller deletes the element next.
    // The destructor leaves the items alone, because at shutdown the scene deletes its items before its
    // child objects.
    void removeFromScene();

public slots:
    void onEndPositionChanged();
    void onMiddlePositionChanged();

private:
    void updateArrow();
    void updateLook();

    QGraphicsScene *scene;
    Tarn_FlowElementHandle *startHandle;
    Tarn_FlowElementHandle *endHandle;
    Tarn_FlowElementHandle *middleHandle;
    Tarn_FlowElementBody *body;
    qreal scale;
    tarn::arrowlook::ArrowState state;
    ArrowLayer *layer = nullptr;
    QRectF area;
};
