#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QVector>

#include "flowmap/FlowSample.h"

class ArrowLayer;
class QGraphicsPathItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;
class SelectionFrame;
class Tarn_FlowElement;
class Tarn_FlowElementHandle;

// The mouse on the canvas, with three tools.
//
// Arrow: a left drag on free canvas draws an arrow, a left drag on a handle reshapes or moves its arrow, a
// right press on a handle deletes it. Stroke: a left drag draws a freehand path that becomes arrows along
// it. Select: a click on an arrow selects it (Shift or Ctrl toggles it), a drag on free canvas selects the
// arrows a band touches, a drag on a selected arrow moves the selection, and the frame around the selection
// scales it (corners) or turns it (the knob above). A right press anywhere else asks for a context menu.
//
// The editor shows arrows and a picture it is given and reports finished gestures as signals; it changes no
// arrow set of its own, so whoever owns the arrows decides what a gesture does (and can undo it). The
// selection is the editor's: it is what it shows, and the window's commands act on it.
//
// Every gesture is reported once, on the release: a whole drag is one change. A handle pressed and released
// in place is still reported as a move, to the same place.
class SceneEditor : public QObject
{
    Q_OBJECT

public:
    enum class Tool
    {
        Arrow,
        Stroke,
        Select,
    };

    explicit SceneEditor(QGraphicsScene *scene, QObject *parent = nullptr);

    // The arrows on show, in drawing order (element k shows arrow k).
    const QList<Tarn_FlowElement *> &elements() const { return shownElements; }
    QGraphicsPixmapItem *pictureItem() const { return picture; }
    // The arrows as the scene shows them now: mid-gesture, the dragged arrows where they are and the arrow
    // being drawn at the end, as they will be once the gesture is reported.
    QVector<tarn::FlowArrow> shownArrows() const;

    Tool tool() const { return currentTool; }
    // The selected arrows' indices, ascending.
    QVector<int> selection() const;
    // Where the mouse was last seen on the canvas, and whether it is still there.
    QPointF cursorScenePos() const { return lastCursorPos; }
    bool isCursorOnCanvas() const { return cursorOnCanvas; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void insertArrow(int index, const tarn::FlowArrow &arrow);
    // Arrows put in by one edit, at ascending indices: they become the selection.
    void insertArrows(const QVector<int> &indices, const QVector<tarn::FlowArrow> &arrows);
    void removeArrow(int index);
    void setArrow(int index, const tarn::FlowArrow &arrow);
    void setArrows(const QVector<tarn::FlowArrow> &arrows);
    // The picture under the arrows (the background or the full-size preview). The drawing area is the
    // picture, whatever lies outside it, so it shrinks with a smaller picture and never grows under a drag.
    void setPicture(const QPixmap &pixmap);
    // How many screen pixels one scene unit takes: handles and arrow heads keep their size on screen.
    void setViewScale(qreal scale);

    void setTool(Tool tool);
    void setSelection(const QVector<int> &indices);
    void selectAll();
    void clearSelection();
    // Ends the gesture in progress as if it had never begun; false when there is none.
    bool cancelGesture();
    // The stroke tool's spacing of arrows, in background pixels, and their length as a fraction of it.
    void setStrokeSpacing(double spacing);
    void setStrokeArrowLength(double fraction);

signals:
    void arrowDrawn(const tarn::FlowArrow &arrow);
    void arrowMoved(int index, const tarn::FlowArrow &before, const tarn::FlowArrow &after);
    void arrowDeleteRequested(int index);
    // The arrows a stroke laid, in the order it laid them.
    void strokeDrawn(const QVector<tarn::FlowArrow> &arrows);
    // The selection moved, turned or scaled: text names the gesture.
    void arrowsTransformed(const QVector<int> &indices, const QVector<tarn::FlowArrow> &before,
                           const QVector<tarn::FlowArrow> &after, const QString &text);
    // A right press: on a selected arrow (the selection is what the menu acts on) or on free canvas.
    void contextMenuRequested(const QPoint &screenPos, const QPointF &scenePos, bool onArrow);
    void selectionChanged();
    void toolChanged(SceneEditor::Tool tool);
    // What a press would do where the mouse is, as a cursor shape.
    void cursorShapeChanged(Qt::CursorShape shape);
    void mouseReleased();
    // The arrows moved under a gesture not yet reported: once per pass of the event loop, however many
    // mouse moves it brought.
    void gestureMoved();
    void cursorMoved(const QPointF &scenePoint);

private:
    enum class Group
    {
        None,
        Move,
        Rotate,
        Scale,
        Band,
    };
    struct Hit
    {
        Tarn_FlowElement *element = nullptr;
        Tarn_FlowElementHandle *handle = nullptr; // null on the line
    };

    Tarn_FlowElement *makeElement(const tarn::FlowArrow &arrow);
    void destroyElement(Tarn_FlowElement *element);
    void forgetIndexedGestures();
    void rebuildFrom(int first, const QVector<tarn::FlowArrow> &arrows, const QVector<bool> &selected);
    Hit hitAt(const QPointF &point) const;
    // Returns whether the event is the editor's alone, kept from the scene's items.
    bool pressed(QGraphicsSceneMouseEvent *event);
    bool moved(QGraphicsSceneMouseEvent *event);
    bool released(QGraphicsSceneMouseEvent *event);
    void pressedWithArrowTool(QGraphicsSceneMouseEvent *event, const Hit &hit);
    void pressedWithSelectTool(QGraphicsSceneMouseEvent *event, const Hit &hit);
    void startGroup(Group kind, const QPointF &point);
    void dragGroup(const QPointF &point, Qt::KeyboardModifiers modifiers);
    void endGroup();
    void selectWithBand(const QPointF &corner);
    void endStroke();
    void showHover(const QPointF &point);
    void updateFrame();
    void queueSelectionShown();
    void setCursorShape(Qt::CursorShape shape);
    void queueGestureMoved();
    bool inGesture() const;

    QGraphicsScene *const scene;
    QGraphicsPixmapItem *picture;
    SelectionFrame *frame;
    QList<Tarn_FlowElement *> shownElements;
    ArrowLayer *layer;
    qreal viewScale = 1.0;
    Tool currentTool = Tool::Arrow;
    double strokeSpacing = 32;
    double strokeArrowLength = 0.75;
    QPointF lastCursorPos;
    bool cursorOnCanvas = false;
    Tarn_FlowElement *hovered = nullptr;
    Qt::CursorShape cursorShape = Qt::ArrowCursor;

    // The gesture in progress.
    Tarn_FlowElement *drawing = nullptr; // a new arrow, not yet reported
    QPointF pressScreenPos;
    bool movedFarEnough = false;
    int draggedIndex = -1;
    tarn::FlowArrow draggedBefore;
    QGraphicsPathItem *stroke = nullptr; // the freehand path being drawn
    QVector<QPointF> strokePoints;
    Group group = Group::None;
    QVector<int> groupIndices;
    QVector<tarn::FlowArrow> groupBefore;
    QPointF groupPress;
    QPointF groupCentre;
    int selectOnlyOnClick = -1; // a press on one of several selected arrows: alone selected, unless dragged
    QGraphicsRectItem *band = nullptr;
    QVector<bool> selectedBeforeBand;
    bool gestureMoveQueued = false;
    bool selectionShownQueued = false;
};
