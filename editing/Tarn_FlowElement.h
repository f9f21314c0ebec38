#pragma once

#include <QObject>
#include <QPointF>

#include "flowmap/FlowSample.h"

class QGraphicsLineItem;
class QGraphicsScene;
class Tarn_FlowElementHandle;

// One arrow on the scene: a red shaft with a two-stroke head, and three handles. The geometry lives only in
// the positions of the start and end handles; the middle handle and the lines follow them. Elements are
// QObject children of the scene, so the scene's children of this class, in creation order, are the arrow set.
class Tarn_FlowElement : public QObject
{
    Q_OBJECT

public:
    explicit Tarn_FlowElement(QGraphicsScene *owningScene);

    Tarn_FlowElementHandle *getStartHandle() const { return startHandle; }
    Tarn_FlowElementHandle *getEndHandle() const { return endHandle; }

    QPointF startPos() const;
    QPointF endPos() const;
    QPointF midpoint() const { return arrow().midpoint(); }
    QPointF direction() const { return arrow().direction(); }
    tarn::FlowArrow arrow() const { return tarn::FlowArrow{startPos(), endPos()}; }
    // Puts the ends exactly at the arrow's points.
    void setArrow(const tarn::FlowArrow &arrow);
    // How many screen pixels a scene unit takes in the view (1 by default): the handles and the head's
    // strokes keep their size on screen, so they can be seen and grabbed at every zoom.
    void setViewScale(qreal scale);

    // Takes the element's six items off the scene and destroys them; the caller deletes the element next.
    // The destructor leaves the items alone, because at shutdown the scene deletes its items before its
    // child objects.
    void removeFromScene();

public slots:
    void onEndPositionChanged();
    void onMiddlePositionChanged();

private:
    void updateArrow();

    QGraphicsScene *scene;
    Tarn_FlowElementHandle *startHandle;
    Tarn_FlowElementHandle *endHandle;
    Tarn_FlowElementHandle *middleHandle;
    QGraphicsLineItem *shaftLine;
    QGraphicsLineItem *headLine1;
    QGraphicsLineItem *headLine2;
    qreal viewScale;
};
