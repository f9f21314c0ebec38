// The main window's mouse handling on the scene, "New", and its access to the arrow set.

#include "app/TarnMainWindow.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>

#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

// The filter never consumes an event: after it, the scene handles every press and release in its standard
// way. That is what lets a new arrow's tip be dragged out at once: the press that created the arrow goes on
// to the topmost item under the cursor, the new end handle, which takes the mouse grab.
bool TarnMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::GraphicsSceneMouseRelease) {
        updatePreview();
    } else if (event->type() == QEvent::GraphicsSceneMousePress) {
        auto *mouseEvent = static_cast<QGraphicsSceneMouseEvent *>(event);
        const QPointF point = mouseEvent->scenePos();
        QGraphicsItem *hit = scene->itemAt(point, QTransform());
        const bool onFreeCanvas = !hit || !(hit->flags() & QGraphicsItem::ItemIsMovable);
        if (mouseEvent->button() == Qt::LeftButton && onFreeCanvas) {
            addFlowElement(tarn::FlowArrow{point, point})->getEndHandle()->mousePressEvent(mouseEvent);
        } else if (mouseEvent->button() == Qt::RightButton && hit &&
                   hit->type() == Tarn_FlowElementHandle::Type) {
            Tarn_FlowElement *element = static_cast<Tarn_FlowElementHandle *>(hit)->getOwner();
            element->removeFromScene();
            delete element;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TarnMainWindow::newFile()
{
    pixmapItem->setPixmap(QPixmap());
    removeAllFlowElements();
    updatePreview();
}

QList<Tarn_FlowElement *> TarnMainWindow::flowElements() const
{
    return scene->findChildren<Tarn_FlowElement *>();
}

QVector<tarn::FlowArrow> TarnMainWindow::flowArrows() const
{
    QVector<tarn::FlowArrow> arrows;
    for (const Tarn_FlowElement *element : flowElements())
        arrows.append(element->arrow());
    return arrows;
}

Tarn_FlowElement *TarnMainWindow::addFlowElement(const tarn::FlowArrow &arrow)
{
    auto *element = new Tarn_FlowElement(scene);
    element->getStartHandle()->setPos(arrow.start);
    element->getEndHandle()->setPos(arrow.end);
    // Called directly because a point that equals the handles' initial (0, 0) reports no move.
    element->onEndPositionChanged();
    return element;
}

void TarnMainWindow::removeAllFlowElements()
{
    for (Tarn_FlowElement *element : flowElements()) {
        element->removeFromScene();
        delete element;
    }
}
