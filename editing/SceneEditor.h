#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QVector>

#include "flowmap/FlowSample.h"

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;
class Tarn_FlowElement;

// The mouse on the canvas: a left drag on free canvas draws an arrow, a left drag on a handle reshapes or
// moves its arrow, a right press on a handle deletes it. The editor shows arrows and a picture it is given
// and reports finished gestures as signals; it changes no arrow set of its own, so whoever owns the arrows
// decides what a gesture does (and can undo it).
//
// Every gesture is reported once, on the release: a whole drag is one change. A handle pressed and released
// in place is still reported as a move, to the same place.
class SceneEditor : public QObject
{
    Q_OBJECT

public:
    explicit SceneEditor(QGraphicsScene *scene, QObject *parent = nullptr);

    // The arrows on show, in drawing order (element k shows arrow k).
    const QList<Tarn_FlowElement *> &elements() const { return shownElements; }
    QGraphicsPixmapItem *pictureItem() const { return picture; }
    // The arrows as the scene shows them now: mid-gesture, the dragged arrow where it is and the arrow being
    // drawn at the end, as they will be once the gesture is reported.
    QVector<tarn::FlowArrow> shownArrows() const;

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void insertArrow(int index, const tarn::FlowArrow &arrow);
    void removeArrow(int index);
    void setArrow(int index, const tarn::FlowArrow &arrow);
    void setArrows(const QVector<tarn::FlowArrow> &arrows);
    // The picture under the arrows (the background or the full-size preview). The drawing area is the
    // picture, whatever lies outside it, so it shrinks with a smaller picture and never grows under a drag.
    void setPicture(const QPixmap &pixmap);
    // How many screen pixels one scene unit takes: handles and arrow heads keep their size on screen.
    void setViewScale(qreal scale);

signals:
    void arrowDrawn(const tarn::FlowArrow &arrow);
    void arrowMoved(int index, const tarn::FlowArrow &before, const tarn::FlowArrow &after);
    void arrowDeleteRequested(int index);
    void mouseReleased();
    // The arrows moved under a gesture not yet reported: once per pass of the event loop, however many
    // mouse moves it brought.
    void gestureMoved();
    void cursorMoved(const QPointF &scenePoint);

private:
    Tarn_FlowElement *makeElement(const tarn::FlowArrow &arrow);
    void destroyElement(Tarn_FlowElement *element);
    void pressed(QGraphicsSceneMouseEvent *event);
    void released(QGraphicsSceneMouseEvent *event);
    void queueGestureMoved();

    QGraphicsScene *const scene;
    QGraphicsPixmapItem *picture;
    QList<Tarn_FlowElement *> shownElements;
    qreal viewScale = 1.0;

    // The gesture in progress.
    Tarn_FlowElement *drawing = nullptr; // a new arrow, not yet reported
    QPointF pressScreenPos;
    bool movedFarEnough = false;
    int draggedIndex = -1;
    tarn::FlowArrow draggedBefore;
    bool gestureMoveQueued = false;
};
