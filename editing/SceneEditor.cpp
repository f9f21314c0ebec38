#include "editing/SceneEditor.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QTimer>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

namespace {

// A press that moves less than this many screen pixels before its release is a click, which draws nothing.
constexpr qreal minimumStrokeOnScreen = 3.0;

} // namespace

SceneEditor::SceneEditor(QGraphicsScene *editedScene, QObject *parent)
    : QObject(parent), scene(editedScene), picture(new QGraphicsPixmapItem)
{
    scene->addItem(picture);
    picture->setZValue(-2.0);
    setPicture(QPixmap());
    scene->installEventFilter(this);
}

void SceneEditor::insertArrow(int index, const tarn::FlowArrow &arrow)
{
    draggedIndex = -1; // an undo during a drag: the drag no longer names its arrow
    if (index == shownElements.size()) {
        shownElements.append(makeElement(arrow));
        return;
    }
    // Arrows stack in drawing order and the scene lists its elements in creation order: an arrow put back in
    // the middle rebuilds the elements after it.
    QVector<tarn::FlowArrow> arrows;
    for (const Tarn_FlowElement *element : shownElements)
        arrows.append(element->arrow());
    arrows.insert(index, arrow);
    setArrows(arrows);
}

void SceneEditor::removeArrow(int index)
{
    draggedIndex = -1;
    destroyElement(shownElements.takeAt(index));
}

void SceneEditor::setArrow(int index, const tarn::FlowArrow &arrow)
{
    shownElements.at(index)->setArrow(arrow);
}

void SceneEditor::setArrows(const QVector<tarn::FlowArrow> &arrows)
{
    draggedIndex = -1;
    for (Tarn_FlowElement *element : std::as_const(shownElements))
        destroyElement(element);
    shownElements.clear();
    for (const tarn::FlowArrow &arrow : arrows)
        shownElements.append(makeElement(arrow));
}

QVector<tarn::FlowArrow> SceneEditor::shownArrows() const
{
    QVector<tarn::FlowArrow> arrows;
    arrows.reserve(shownElements.size() + 1);
    for (const Tarn_FlowElement *element : shownElements)
        arrows.append(element->arrow());
    if (drawing && movedFarEnough)
        arrows.append(drawing->arrow());
    return arrows;
}

void SceneEditor::setPicture(const QPixmap &pixmap)
{
    picture->setPixmap(pixmap);
    scene->setSceneRect(QRectF(QPointF(0, 0), pixmap.isNull() ? QSizeF(1, 1) : QSizeF(pixmap.size())));
}

void SceneEditor::setViewScale(qreal scale)
{
    viewScale = scale;
    for (Tarn_FlowElement *element : std::as_const(shownElements))
        element->setViewScale(viewScale);
}

Tarn_FlowElement *SceneEditor::makeElement(const tarn::FlowArrow &arrow)
{
    auto *element = new Tarn_FlowElement(scene);
    element->setViewScale(viewScale);
    element->setArrow(arrow);
    return element;
}

void SceneEditor::destroyElement(Tarn_FlowElement *element)
{
    element->removeFromScene();
    delete element;
}

// The filter never consumes an event: after it, the scene handles every press and release in its standard
// way. That is what lets a new arrow's tip be dragged out at once: the press that created the arrow goes on
// to the topmost item under the cursor, the new end handle, which takes the mouse grab.
bool SceneEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        pressed(static_cast<QGraphicsSceneMouseEvent *>(event));
        break;
    case QEvent::GraphicsSceneMouseMove: {
        auto *mouseEvent = static_cast<QGraphicsSceneMouseEvent *>(event);
        if (drawing && QLineF(pressScreenPos, mouseEvent->screenPos()).length() >= minimumStrokeOnScreen)
            movedFarEnough = true;
        if ((drawing && movedFarEnough) || draggedIndex >= 0)
            queueGestureMoved();
        emit cursorMoved(mouseEvent->scenePos());
        break;
    }
    case QEvent::GraphicsSceneMouseRelease:
        released(static_cast<QGraphicsSceneMouseEvent *>(event));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Reported after the scene has moved the handles for the event at hand.
void SceneEditor::queueGestureMoved()
{
    if (gestureMoveQueued)
        return;
    gestureMoveQueued = true;
    QTimer::singleShot(0, this, [this] {
        gestureMoveQueued = false;
        if (drawing || draggedIndex >= 0)
            emit gestureMoved();
    });
}

void SceneEditor::pressed(QGraphicsSceneMouseEvent *event)
{
    const QPointF point = event->scenePos();
    QGraphicsItem *hit = scene->itemAt(point, QTransform());
    const bool onHandle = hit && hit->type() == Tarn_FlowElementHandle::Type;
    const bool onFreeCanvas = !hit || !(hit->flags() & QGraphicsItem::ItemIsMovable);
    if (event->button() == Qt::LeftButton && onFreeCanvas && !drawing) {
        drawing = makeElement(tarn::FlowArrow{point, point});
        pressScreenPos = event->screenPos();
        movedFarEnough = false;
        drawing->getEndHandle()->mousePressEvent(event);
    } else if (onHandle) {
        Tarn_FlowElement *owner = static_cast<Tarn_FlowElementHandle *>(hit)->getOwner();
        const int index = int(shownElements.indexOf(owner));
        if (index < 0)
            return;
        if (event->button() == Qt::RightButton) {
            draggedIndex = -1;
            emit arrowDeleteRequested(index);
        } else if (event->button() == Qt::LeftButton) {
            draggedIndex = index;
            draggedBefore = owner->arrow();
        }
    }
}

void SceneEditor::released(QGraphicsSceneMouseEvent *event)
{
    if (drawing) {
        const tarn::FlowArrow arrow = drawing->arrow();
        // The drag ends properly before the element goes: the scene forgets the handle's drag state, which
        // would otherwise be met again by an item made later at the same address.
        drawing->getEndHandle()->mouseReleaseEvent(event);
        destroyElement(drawing);
        drawing = nullptr;
        if (movedFarEnough)
            emit arrowDrawn(arrow);
    } else if (draggedIndex >= 0) {
        const int index = draggedIndex;
        draggedIndex = -1;
        emit arrowMoved(index, draggedBefore, shownElements.at(index)->arrow());
    }
    emit mouseReleased();
}
