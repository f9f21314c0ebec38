#include "editing/Tarn_FlowElement.h"

#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QPen>
#include <QVector3D>

#include <cmath>

#include "editing/Tarn_FlowElementHandle.h"
#include "flowmap/ExactVector.h"

namespace {

constexpr qreal handleHalfSize = 3.0;
constexpr qreal headStrokeLength = 10.0;

Tarn_FlowElementHandle *makeHandle(Tarn_FlowElement *owner)
{
    return new Tarn_FlowElementHandle(-handleHalfSize, -handleHalfSize, 2 * handleHalfSize,
                                      2 * handleHalfSize, owner);
}

// Moves a handle without letting it report the move, so a slot that repositions other handles does not
// trigger the slot of the handle it moves.
void setPosMuted(Tarn_FlowElementHandle *handle, const QPointF &pos)
{
    handle->setFlag(QGraphicsItem::ItemSendsGeometryChanges, false);
    handle->setPos(pos);
    handle->setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
}

} // namespace

Tarn_FlowElement::Tarn_FlowElement(QGraphicsScene *owningScene)
    : QObject(owningScene), scene(owningScene), startHandle(makeHandle(this)), endHandle(makeHandle(this)),
      middleHandle(makeHandle(this)), shaftLine(new QGraphicsLineItem), headLine1(new QGraphicsLineItem),
      headLine2(new QGraphicsLineItem), viewScale(1.0)
{
    // Width 0: a cosmetic one-pixel line at any zoom (Qt 6's default pen is one unit wide instead).
    QPen pen(Qt::red);
    pen.setWidth(0);
    for (QGraphicsLineItem *line : {shaftLine, headLine1, headLine2}) {
        scene->addItem(line);
        line->setZValue(-1.0);
    }
    for (QAbstractGraphicsShapeItem *handle : {startHandle, endHandle, middleHandle})
        handle->setPen(pen);
    for (QGraphicsLineItem *line : {shaftLine, headLine1, headLine2})
        line->setPen(pen);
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
    setPosMuted(startHandle, arrow.start);
    setPosMuted(endHandle, arrow.end);
    onEndPositionChanged();
}

void Tarn_FlowElement::setViewScale(qreal scale)
{
    viewScale = scale;
    for (Tarn_FlowElementHandle *handle : {startHandle, endHandle, middleHandle})
        handle->setScale(1.0 / scale);
    updateArrow();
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
    setPosMuted(startHandle, middle + (start - previousMidpoint));
    setPosMuted(endHandle, middle + (end - previousMidpoint));
    updateArrow();
}

void Tarn_FlowElement::updateArrow()
{
    const QPointF start = startPos();
    const QPointF end = endPos();
    shaftLine->setLine(QLineF(start, end));

    // The head strokes are the unit vector from the tip back to the start, rotated 45 degrees either way.
    const QVector3D back =
        tarn::exactNormalized(QVector3D(float(start.x() - end.x()), float(start.y() - end.y()), 0.0f));
    const double k = std::sqrt(2.0) / 2.0;
    const double vx = back.x();
    const double vy = back.y();
    const QPointF stroke1(k * (vx - vy), k * (vx + vy));
    const QPointF stroke2(k * (vx + vy), k * (vy - vx));
    const qreal headLength = headStrokeLength / viewScale;
    headLine1->setLine(QLineF(end, end + headLength * stroke1));
    headLine2->setLine(QLineF(end, end + headLength * stroke2));
}

void Tarn_FlowElement::removeFromScene()
{
    for (QGraphicsItem *item : std::initializer_list<QGraphicsItem *>{startHandle, endHandle, middleHandle,
                                                                      shaftLine, headLine1, headLine2})
        scene->removeItem(item);
    for (QGraphicsItem *item : std::initializer_list<QGraphicsItem *>{shaftLine, headLine1, headLine2,
                                                                      startHandle, endHandle, middleHandle})
        delete item;
}
