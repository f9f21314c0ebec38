/*
 * Mirrors an arrow list owned elsewhere as Tarn_FlowElement items in the scene, and turns mouse
 * drags on them into signals. The owner feeds arrows in through the insert, remove and set slots,
 * which keep shownElements in step so that element k always shows arrow k. eventFilter passes each
 * press, move and release to pressed, moved and released. These start a gesture by setting one of
 * drawing, draggedIndex, stroke or group, update the items live while the mouse moves, and on
 * release emit one signal with before and after values. Single-shot timers merge many changes into
 * one gestureMoved or selection refresh per pass of the event loop.
 */
#include "editing/SceneEditor.h"

#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QTimer>

#include <cmath>
#include <numeric>
#include <utility>

#include "document/FlowDocument.h"
#include "editing/ArrowLayer.h"
#include "editing/SelectionFrame.h"
#include "editing/StrokeArrows.h"
#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"

namespace {

// A press that moves less than this many screen pixels before its release is a click, which draws nothing.
constexpr qreal minimumStrokeOnScreen = 3.0;
// Turning with Shift held goes in steps of this many degrees.
constexpr qreal rotationStepDegrees = 15.0;

// Shared by the stroke path and the selection band, through gesturePen and the band's translucent
// fill.
const QColor gestureColour(0, 200, 255);

// Whether the segment meets the rectangle: the segment clipped to the rectangle's slabs keeps a part.
bool segmentTouches(const QLineF &segment, const QRectF &rect)
{
    // Clips the segment's parameter t, running from 0 at the start to 1 at the end, against each
    // axis's pair of bounds in turn. For example, segment (0,0)-(10,0) and rect x 5..7, y -1..1:
    // on x, enter=0.5 and leave=0.7, so t is kept in [0.5,0.7]; y has d=0 and p=0 lies within
    // -1..1, so the result is true.
    double from = 0;
    double to = 1;
    const double d[2] = {segment.dx(), segment.dy()};
    const double p[2] = {segment.x1(), segment.y1()};
    const double low[2] = {rect.left(), rect.top()};
    const double high[2] = {rect.right(), rect.bottom()};
    for (int axis = 0; axis < 2; ++axis) {
        // An axis with no motion never crosses its bounds, so the whole segment is in or out on
        // it. A zero-length segment therefore touches only if its point lies inside, with the
        // edges counted as inside.
        if (d[axis] == 0) {
            if (p[axis] < low[axis] || p[axis] > high[axis])
                return false;
            continue;
        }
        double enter = (low[axis] - p[axis]) / d[axis];
        double leave = (high[axis] - p[axis]) / d[axis];
        // A negative d gives the far bound a smaller t, so the two are put back in order.
        if (enter > leave)
            std::swap(enter, leave);
        from = std::max(from, enter);
        to = std::min(to, leave);
        // The t ranges inside the two slabs do not overlap, so no point of the segment is in both
        // at once.
        if (from > to)
            return false;
    }
    return true;
}

QPen gesturePen(Qt::PenStyle style)
{
    // Cosmetic, so the 1.5 width is in screen pixels whatever setViewScale has made of the zoom.
    QPen pen(gestureColour, 1.5, style);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

SceneEditor::SceneEditor(QGraphicsScene *editedScene, QObject *parent)
    : QObject(parent), scene(editedScene), picture(new QGraphicsPixmapItem), frame(new SelectionFrame),
      layer(new ArrowLayer(shownElements))
{
    // Each arrow keeps four items that paint nothing: a spatial index over thousands of them made every frame
    // query and sort them all by stacking order, where without one the scene walks its sorted items once and
    // skips those with no contents. Hit tests, at a point under the cursor, stay cheap enough without it.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    // Stacking order: picture at -2, the arrow layer at -1.5, and the band and the stroke path at
    // 2, above everything else.
    scene->addItem(picture);
    picture->setZValue(-2.0);
    scene->addItem(layer);
    layer->setZValue(-1.5); // over the picture, under the arrows' items, which paint nothing
    scene->addItem(frame);
    frame->setVisible(false);
    // An empty picture still sets a 1x1 scene rect, so the scene never sizes itself from the
    // items.
    setPicture(QPixmap());
    // Installed last, once every item the filter looks at is in place.
    scene->installEventFilter(this);
}

void SceneEditor::insertArrow(int index, const tarn::FlowArrow &arrow)
{
    // Must run before the list changes: cancelling a group restores arrows by their old indices.
    forgetIndexedGestures();
    Tarn_FlowElement *element = makeElement(arrow);
    // Arrows stack in drawing order: one put back in the middle goes under the arrows after it.
    if (index < shownElements.size())
        element->stackUnder(shownElements.at(index));
    // An index equal to the size appends, which is why stackUnder is skipped then. The selection
    // is left as it was.
    shownElements.insert(index, element);
}

void SceneEditor::insertArrows(const QVector<int> &indices, const QVector<tarn::FlowArrow> &inserted)
{
    // Runs before the early return, so even an empty insert ends any gesture that holds indices.
    forgetIndexedGestures();
    if (indices.isEmpty())
        return;
    // Rebuilds everything from the first inserted index onward. For example, shown [A,B,C,D] with
    // indices [1,3] and inserted [X,Y] builds [X,B,Y,C,D], selected [T,F,T,F,F], and gives
    // [A,X,B,Y,C,D].
    const int first = indices.first();
    QVector<tarn::FlowArrow> arrows;
    QVector<bool> selected;
    qsizetype kept = first;
    for (qsizetype k = 0; k < indices.size(); ++k) {
        // Copies the old arrows until the next inserted arrow would land at its final index. The
        // indices are positions in the result, not in the old list.
        for (; first + arrows.size() < indices.at(k); ++kept) {
            arrows.append(shownElements.at(kept)->arrow());
            selected.append(false);
        }
        arrows.append(inserted.at(k));
        selected.append(true);
    }
    for (; kept < shownElements.size(); ++kept) {
        arrows.append(shownElements.at(kept)->arrow());
        selected.append(false);
    }
    // Elements before the first index are kept, so they are deselected here; the inserted arrows
    // then become the whole selection.
    for (qsizetype k = 0; k < first; ++k)
        shownElements.at(k)->setSelected(false);
    rebuildFrom(first, arrows, selected);
    emit selectionChanged();
}

void SceneEditor::rebuildFrom(int first, const QVector<tarn::FlowArrow> &arrows,
                              const QVector<bool> &selected)
{
    // Removes from the end, so the list never holds a destroyed element. selected must be at least
    // as long as arrows.
    while (shownElements.size() > first)
        destroyElement(shownElements.takeLast());
    for (qsizetype k = 0; k < arrows.size(); ++k) {
        Tarn_FlowElement *element = makeElement(arrows.at(k));
        element->setSelected(selected.at(k));
        shownElements.append(element);
    }
    updateFrame();
}

void SceneEditor::removeArrow(int index)
{
    forgetIndexedGestures();
    // Destroying it also clears hovered if that pointed at it.
    Tarn_FlowElement *element = shownElements.takeAt(index);
    const bool wasSelected = element->isSelected();
    destroyElement(element);
    // Only a selected arrow changes the frame's bounds.
    if (wasSelected)
        queueSelectionShown();
}

void SceneEditor::setArrow(int index, const tarn::FlowArrow &arrow)
{
    // Indices do not shift, so a gesture in progress is not cancelled here.
    shownElements.at(index)->setArrow(arrow);
    if (shownElements.at(index)->isSelected())
        queueSelectionShown();
}

// An edit of many arrows arrives one arrow at a time: the frame and the report follow once it is over.
void SceneEditor::queueSelectionShown()
{
    // The first call in a pass of the event loop schedules the refresh, and later ones share it.
    // The timer runs after the whole edit has arrived.
    if (selectionShownQueued)
        return;
    selectionShownQueued = true;
    QTimer::singleShot(0, this, [this] {
        selectionShownQueued = false;
        updateFrame();
        emit selectionChanged();
    });
}

void SceneEditor::setArrows(const QVector<tarn::FlowArrow> &arrows)
{
    forgetIndexedGestures();
    // The rebuild deselects everything, so selectionChanged is emitted only when something was
    // selected before.
    const bool hadSelection = !selection().isEmpty();
    rebuildFrom(0, arrows, QVector<bool>(arrows.size(), false));
    if (hadSelection)
        emit selectionChanged();
}

// An undo during a drag: a gesture that names arrows by their index no longer can. A handle's drag goes on
// without a report; a drag of the selection or a band ends as if it had never begun.
void SceneEditor::forgetIndexedGestures()
{
    // Cleared without restoring or releasing the grab: the handle keeps dragging, but released no
    // longer reports arrowMoved.
    draggedIndex = -1;
    // A stroke holds no indices, so it goes on.
    if (group != Group::None)
        cancelGesture();
}

QVector<tarn::FlowArrow> SceneEditor::shownArrows() const
{
    QVector<tarn::FlowArrow> arrows;
    arrows.reserve(shownElements.size() + 1);
    for (const Tarn_FlowElement *element : shownElements)
        arrows.append(element->arrow());
    // The arrow being drawn only counts once the press has become a drag, the same condition under
    // which released emits arrowDrawn.
    if (drawing && movedFarEnough)
        arrows.append(drawing->arrow());
    return arrows;
}

QVector<int> SceneEditor::selection() const
{
    QVector<int> indices;
    for (qsizetype k = 0; k < shownElements.size(); ++k)
        if (shownElements.at(k)->isSelected())
            indices.append(int(k));
    return indices;
}

void SceneEditor::setSelection(const QVector<int> &indices)
{
    // Emits even when the selection is unchanged. Every index must be in range, because .at is
    // used.
    for (Tarn_FlowElement *element : std::as_const(shownElements))
        element->setSelected(false);
    for (int index : indices)
        shownElements.at(index)->setSelected(true);
    updateFrame();
    emit selectionChanged();
}

void SceneEditor::selectAll()
{
    QVector<int> all(shownElements.size());
    std::iota(all.begin(), all.end(), 0);
    setSelection(all);
}

void SceneEditor::clearSelection()
{
    setSelection({});
}

void SceneEditor::setPicture(const QPixmap &pixmap)
{
    picture->setPixmap(pixmap);
    // The scene rect is the picture's own size, so a drag off the picture cannot grow the drawing
    // area.
    scene->setSceneRect(QRectF(QPointF(0, 0), pixmap.isNull() ? QSizeF(1, 1) : QSizeF(pixmap.size())));
}

void SceneEditor::setViewScale(qreal scale)
{
    viewScale = scale;
    for (Tarn_FlowElement *element : std::as_const(shownElements))
        element->setViewScale(viewScale);
    // The frame is given the new scale as well as the arrows.
    updateFrame();
}

void SceneEditor::setTool(Tool tool)
{
    // Cancelled first, so no half-done gesture of the old tool survives into the new one.
    cancelGesture();
    currentTool = tool;
    if (hovered)
        hovered->setHovered(false);
    hovered = nullptr;
    // The frame is shown only with the Select tool, so switching tools hides or shows it here.
    updateFrame();
    setCursorShape(tool == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
    emit toolChanged(tool);
}

void SceneEditor::setStrokeSpacing(double spacing)
{
    strokeSpacing = spacing;
}

void SceneEditor::setStrokeArrowLength(double fraction)
{
    strokeArrowLength = fraction;
}

Tarn_FlowElement *SceneEditor::makeElement(const tarn::FlowArrow &arrow)
{
    auto *element = new Tarn_FlowElement(scene);
    // Each element paints on the shared layer; its own scene items paint nothing.
    element->paintOnLayer(layer);
    element->setViewScale(viewScale);
    element->setArrow(arrow);
    return element;
}

void SceneEditor::destroyElement(Tarn_FlowElement *element)
{
    // Stops hovered from pointing at a deleted element. The caller still has to reset drawing
    // itself.
    if (element == hovered)
        hovered = nullptr;
    // The arrow being drawn is not in shownElements, so the layer shows it as its extra element.
    if (element == drawing)
        layer->setExtraElement(nullptr);
    element->removeFromScene();
    delete element;
}

// The topmost arrow part under the point: handles lie above every line.
SceneEditor::Hit SceneEditor::hitAt(const QPointF &point) const
{
    // The picture, layer, frame, band and stroke items are skipped; the first handle or line body
    // found wins.
    for (QGraphicsItem *item :
         scene->items(point, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform())) {
        if (item->type() == Tarn_FlowElementHandle::Type)
            return {static_cast<Tarn_FlowElementHandle *>(item)->getOwner(),
                    static_cast<Tarn_FlowElementHandle *>(item)};
        if (item->type() == Tarn_FlowElementBody::Type)
            return {static_cast<Tarn_FlowElementBody *>(item)->getOwner(), nullptr};
    }
    return {};
}

bool SceneEditor::inGesture() const
{
    // Any one of these is enough for a press with the Select or Stroke tool to be ignored.
    return drawing || draggedIndex >= 0 || stroke || group != Group::None;
}

// With the Arrow tool the filter never consumes an event: after it, the scene handles every press and
// release in its standard way. That is what lets a new arrow's tip be dragged out at once: the press that
// created the arrow goes on to the topmost item under the cursor, the new end handle, which takes the mouse
// grab. The other tools move arrows themselves and keep the events from the handles.
bool SceneEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        if (pressed(static_cast<QGraphicsSceneMouseEvent *>(event)))
            return true;
        break;
    case QEvent::GraphicsSceneMouseMove:
        if (moved(static_cast<QGraphicsSceneMouseEvent *>(event)))
            return true;
        break;
    case QEvent::GraphicsSceneMouseRelease:
        if (released(static_cast<QGraphicsSceneMouseEvent *>(event)))
            return true;
        break;
    // The cursor has left the canvas, so any hover highlight is dropped.
    case QEvent::GraphicsSceneLeave:
        cursorOnCanvas = false;
        if (hovered)
            hovered->setHovered(false);
        hovered = nullptr;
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
    // Scheduled rather than emitted, so it fires after the handle's own move has been applied. The
    // check is repeated because the gesture may have ended or been cancelled in the meantime; a
    // band never reports.
    QTimer::singleShot(0, this, [this] {
        gestureMoveQueued = false;
        if (drawing || draggedIndex >= 0 || (group != Group::None && group != Group::Band))
            emit gestureMoved();
    });
}

bool SceneEditor::pressed(QGraphicsSceneMouseEvent *event)
{
    const QPointF point = event->scenePos();
    const Hit hit = hitAt(point);
    if (event->button() == Qt::RightButton) {
        // With the Arrow tool, a right press on a handle is a delete request, and the scene still
        // sees the press.
        if (currentTool == Tool::Arrow && hit.handle) {
            pressedWithArrowTool(event, hit);
            return false;
        }
        // A right press during a drag is swallowed and starts nothing.
        if (inGesture())
            return true;
        // A right press on an unselected arrow makes it the only selected one, so the menu acts on
        // the arrow under the cursor.
        if (hit.element && !hit.element->isSelected())
            setSelection({int(shownElements.indexOf(hit.element))});
        emit contextMenuRequested(event->screenPos(), point, hit.element != nullptr);
        return true;
    }
    switch (currentTool) {
    case Tool::Arrow:
        pressedWithArrowTool(event, hit);
        return false;
    case Tool::Stroke:
        // A stroke starts only when no gesture is running, but the press is consumed either way.
        if (event->button() == Qt::LeftButton && !inGesture()) {
            pressScreenPos = event->screenPos();
            movedFarEnough = false;
            strokePoints = {point};
            stroke = new QGraphicsPathItem;
            stroke->setPen(gesturePen(Qt::SolidLine));
            stroke->setZValue(2.0);
            // The path item is owned by the editor and removed again in endStroke or
            // cancelGesture.
            scene->addItem(stroke);
        }
        return true;
    case Tool::Select:
        if (event->button() == Qt::LeftButton && !inGesture())
            pressedWithSelectTool(event, hit);
        return true;
    }
    return false;
}

void SceneEditor::pressedWithArrowTool(QGraphicsSceneMouseEvent *event, const Hit &hit)
{
    const QPointF point = event->scenePos();
    QGraphicsItem *top = scene->itemAt(point, QTransform());
    // A press whose topmost item is not movable counts as free canvas. The existing arrow stays as
    // it is and a new one starts there.
    const bool onFreeCanvas = !top || !(top->flags() & QGraphicsItem::ItemIsMovable);
    // The check on drawing stops a second press from starting another arrow while one is being
    // drawn.
    if (event->button() == Qt::LeftButton && onFreeCanvas && !drawing) {
        drawing = makeElement(tarn::FlowArrow{point, point});
        layer->setExtraElement(drawing);
        pressScreenPos = event->screenPos();
        movedFarEnough = false;
        // The press is forwarded to the new end handle, so the handle takes the grab and follows
        // the drag.
        drawing->getEndHandle()->mousePressEvent(event);
    } else if (hit.handle) {
        const int index = int(shownElements.indexOf(hit.element));
        // A handle whose owner is not in the list, such as one of the arrow being drawn, is
        // ignored.
        if (index < 0)
            return;
        if (event->button() == Qt::RightButton) {
            draggedIndex = -1;
            // The deletion is only requested: the owner removes the arrow and then calls
            // removeArrow.
            emit arrowDeleteRequested(index);
        } else if (event->button() == Qt::LeftButton) {
            draggedIndex = index;
            // Kept for the arrowMoved report and for cancelGesture to restore.
            draggedBefore = hit.element->arrow();
        }
    }
}

void SceneEditor::pressedWithSelectTool(QGraphicsSceneMouseEvent *event, const Hit &hit)
{
    const QPointF point = event->scenePos();
    pressScreenPos = event->screenPos();
    movedFarEnough = false;
    // Frame parts are tested before arrows, so a corner or the knob over an arrow scales or turns
    // the selection.
    const SelectionFrame::Part part = frame->partAt(point);
    if (part != SelectionFrame::Part::None) {
        startGroup(part == SelectionFrame::Part::Corner ? Group::Scale : Group::Rotate, point);
        return;
    }
    const bool toggles = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    if (hit.element) {
        const int index = int(shownElements.indexOf(hit.element));
        // A toggle click changes only that arrow and starts no drag.
        if (toggles) {
            hit.element->setSelected(!hit.element->isSelected());
            updateFrame();
            emit selectionChanged();
            return;
        }
        selectOnlyOnClick = -1;
        if (!hit.element->isSelected())
            setSelection({index});
        else
            selectOnlyOnClick = index;
        // Started after setSelection, so the newly selected arrow is in groupIndices and the
        // frame's centre is current.
        startGroup(Group::Move, point);
        return;
    }
    // Free canvas: a band, which adds to the selection with Shift or Ctrl and replaces it otherwise.
    if (!toggles && !selection().isEmpty())
        clearSelection();
    // A snapshot taken after any clearing, so a band without modifiers starts from nothing and one
    // with modifiers adds to what was there.
    selectedBeforeBand.clear();
    for (const Tarn_FlowElement *element : std::as_const(shownElements))
        selectedBeforeBand.append(element->isSelected());
    band = new QGraphicsRectItem(QRectF(point, point));
    band->setPen(gesturePen(Qt::DashLine));
    band->setBrush(QColor(0, 200, 255, 40));
    band->setZValue(2.0);
    scene->addItem(band);
    group = Group::Band;
    groupPress = point;
}

void SceneEditor::startGroup(Group kind, const QPointF &point)
{
    group = kind;
    groupPress = point;
    // Only Rotate and Scale use the centre; Move uses only the press point.
    groupCentre = frame->centre();
    groupIndices = selection();
    groupBefore.clear();
    // groupBefore runs in step with groupIndices, entry for entry.
    for (int index : std::as_const(groupIndices))
        groupBefore.append(shownElements.at(index)->arrow());
}

bool SceneEditor::moved(QGraphicsSceneMouseEvent *event)
{
    const QPointF point = event->scenePos();
    lastCursorPos = point;
    cursorOnCanvas = true;
    // Measured in screen pixels from the press and latched once reached. For example, a press at
    // (100,100) and a move to (102,102) gives a length of 2.83, still a click; a move to (103,100)
    // gives 3, a drag.
    if (inGesture() && QLineF(pressScreenPos, event->screenPos()).length() >= minimumStrokeOnScreen)
        movedFarEnough = true;
    bool consumed = false;
    if (stroke) {
        // A repeated point adds nothing to the path.
        if (strokePoints.last() != point)
            strokePoints.append(point);
        QPainterPath path(strokePoints.first());
        for (qsizetype k = 1; k < strokePoints.size(); ++k)
            path.lineTo(strokePoints.at(k));
        stroke->setPath(path);
        consumed = true;
    } else if (group == Group::Band) {
        band->setRect(QRectF(groupPress, point).normalized());
        selectWithBand(point);
        consumed = true;
    } else if (group != Group::None) {
        // Nothing moves before the threshold, so a click does not nudge the selection.
        if (movedFarEnough)
            dragGroup(point, event->modifiers());
        consumed = true;
    }
    const bool groupMoves = group != Group::None && group != Group::Band && movedFarEnough;
    // A handle drag is included because the scene moves the handle after this filter returns.
    if ((drawing && movedFarEnough) || draggedIndex >= 0 || groupMoves)
        queueGestureMoved();
    // Hover follows only when no button is held, so highlights and the cursor stay the same during
    // a drag.
    if (event->buttons() == Qt::NoButton)
        showHover(point);
    emit cursorMoved(point);
    // Arrow drawing and handle drags are not consumed, so the grabbing handle still receives each
    // move.
    return consumed;
}

void SceneEditor::dragGroup(const QPointF &point, Qt::KeyboardModifiers modifiers)
{
    // Each move builds the whole transform from the press point and groupBefore, not step by step,
    // so no error builds up.
    QTransform transform;
    if (group == Group::Move) {
        const QPointF shift = point - groupPress;
        transform.translate(shift.x(), shift.y());
    } else {
        // For example, with the centre at (0,0) and the press at (10,0), a move to (0,10) gives
        // angleTo of 270. rotate(-270) maps (10,0) to (0,10). With Shift held, 100 degrees snaps
        // to 105.
        const QLineF from(groupCentre, groupPress);
        const QLineF to(groupCentre, point);
        transform.translate(groupCentre.x(), groupCentre.y());
        if (group == Group::Rotate) {
            qreal degrees = from.angleTo(to);
            if (modifiers & Qt::ShiftModifier)
                degrees = std::round(degrees / rotationStepDegrees) * rotationStepDegrees;
            transform.rotate(-degrees); // QLineF counts angles anticlockwise, the scene's y points down
        } else if (from.length() > 0) {
            const qreal factor = to.length() / from.length();
            transform.scale(factor, factor);
        }
        // The calls are applied to points in reverse order: shift the centre to the origin, turn
        // or scale, then shift back.
        transform.translate(-groupCentre.x(), -groupCentre.y());
    }
    for (qsizetype k = 0; k < groupIndices.size(); ++k) {
        const tarn::FlowArrow &before = groupBefore.at(k);
        shownElements.at(groupIndices.at(k))
            ->setArrow({transform.map(before.start), transform.map(before.end)});
    }
    updateFrame();
}

void SceneEditor::selectWithBand(const QPointF &corner)
{
    // Only the straight line from start to end is tested. An arrow touched now, or selected before
    // the band, is selected; shrinking the band deselects the others again.
    const QRectF rect = QRectF(groupPress, corner).normalized();
    bool changed = false;
    for (qsizetype k = 0; k < shownElements.size(); ++k) {
        Tarn_FlowElement *element = shownElements.at(k);
        const tarn::FlowArrow arrow = element->arrow();
        const bool selected =
            selectedBeforeBand.at(k) || segmentTouches(QLineF(arrow.start, arrow.end), rect);
        changed = changed || selected != element->isSelected();
        element->setSelected(selected);
    }
    if (changed) {
        updateFrame();
        emit selectionChanged();
    }
}

bool SceneEditor::released(QGraphicsSceneMouseEvent *event)
{
    bool consumed = false;
    // Strokes and groups end only on the left button. Drawing and handle drags end on any release.
    if (event->button() == Qt::LeftButton && stroke) {
        endStroke();
        consumed = true;
    } else if (event->button() == Qt::LeftButton && group != Group::None) {
        endGroup();
        consumed = true;
    } else if (drawing) {
        const tarn::FlowArrow arrow = drawing->arrow();
        // The drag ends properly before the element goes: the scene forgets the handle's drag state, which
        // would otherwise be met again by an item made later at the same address.
        drawing->getEndHandle()->mouseReleaseEvent(event);
        destroyElement(drawing);
        drawing = nullptr;
        // The temporary element is destroyed in both cases; a drawn arrow reappears once the owner
        // calls insertArrow.
        if (movedFarEnough)
            emit arrowDrawn(arrow);
    } else if (draggedIndex >= 0) {
        const int index = draggedIndex;
        draggedIndex = -1;
        // Reported even when nothing moved, with before and after the same.
        emit arrowMoved(index, draggedBefore, shownElements.at(index)->arrow());
    }
    // Emitted on every release, whether or not the editor consumed it.
    emit mouseReleased();
    return consumed;
}

void SceneEditor::endStroke()
{
    // The state is cleared before the signal, so its receivers see no stroke in progress.
    const QVector<QPointF> points = std::exchange(strokePoints, {});
    scene->removeItem(stroke);
    delete std::exchange(stroke, nullptr);
    // A click with the Stroke tool draws nothing.
    if (!movedFarEnough)
        return;
    const QVector<tarn::FlowArrow> arrows = tarn::strokeArrows(points, strokeSpacing, strokeArrowLength);
    if (!arrows.isEmpty())
        emit strokeDrawn(arrows);
}

void SceneEditor::endGroup()
{
    // group is reset first, so gestureMoved and inGesture no longer see the gesture.
    const Group ended = std::exchange(group, Group::None);
    // A band has already applied its selection live; only its item and snapshot are cleared.
    if (ended == Group::Band) {
        scene->removeItem(band);
        delete std::exchange(band, nullptr);
        selectedBeforeBand.clear();
        return;
    }
    // A Rotate or Scale click reports nothing, and a Move click may narrow the selection.
    if (!movedFarEnough) {
        if (ended == Group::Move && selectOnlyOnClick >= 0)
            setSelection({selectOnlyOnClick});
        return;
    }
    QVector<tarn::FlowArrow> after;
    for (int index : std::as_const(groupIndices))
        after.append(shownElements.at(index)->arrow());
    const char *verb = ended == Group::Move ? "Move" : ended == Group::Rotate ? "Rotate" : "Scale";
    // The arrows' positions after the drag are read from the elements themselves, and the step
    // name is built from the verb and the number of arrows.
    emit arrowsTransformed(groupIndices, groupBefore, after, tarn::arrowsStepName(verb, groupIndices.size()));
}

bool SceneEditor::cancelGesture()
{
    // A handle holding the mouse lets it go as on a release, so the scene keeps no drag state for it.
    const auto releaseGrab = [this] {
        // A synthetic left release is sent first, so the handle ends its drag as it would on a
        // real release.
        if (QGraphicsItem *grabber = scene->mouseGrabberItem()) {
            QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
            release.setButton(Qt::LeftButton);
            if (grabber->type() == Tarn_FlowElementHandle::Type)
                static_cast<Tarn_FlowElementHandle *>(grabber)->mouseReleaseEvent(&release);
            grabber->ungrabMouse();
        }
    };
    // Checked in this order, and each branch returns, so one call ends at most one gesture.
    if (drawing) {
        releaseGrab();
        destroyElement(drawing);
        drawing = nullptr;
        return true;
    }
    if (draggedIndex >= 0) {
        releaseGrab();
        // The arrow goes back to where it was when pressed, and nothing is reported.
        shownElements.at(std::exchange(draggedIndex, -1))->setArrow(draggedBefore);
        return true;
    }
    if (stroke) {
        strokePoints.clear();
        scene->removeItem(stroke);
        delete std::exchange(stroke, nullptr);
        return true;
    }
    if (group == Group::Band) {
        for (qsizetype k = 0; k < shownElements.size(); ++k)
            shownElements.at(k)->setSelected(selectedBeforeBand.value(k));
        endGroup();
        updateFrame();
        emit selectionChanged();
        return true;
    }
    if (group != Group::None) {
        // Reset before restoring, and no arrowsTransformed is emitted.
        group = Group::None;
        for (qsizetype k = 0; k < groupIndices.size(); ++k)
            shownElements.at(groupIndices.at(k))->setArrow(groupBefore.at(k));
        updateFrame();
        return true;
    }
    return false;
}

void SceneEditor::showHover(const QPointF &point)
{
    Hit hit = hitAt(point);
    Qt::CursorShape shape = Qt::CrossCursor;
    // Middle handles get a move cursor and end handles a pointing hand.
    if (currentTool == Tool::Arrow) {
        // A press on a line draws a new arrow there; only a handle's arrow is what a press changes.
        if (!hit.handle)
            hit.element = nullptr;
        else if (hit.handle->role() == tarn::arrowlook::HandleRole::Middle)
            shape = Qt::SizeAllCursor;
        else
            shape = Qt::PointingHandCursor;
    } else if (currentTool == Tool::Stroke) {
        // The Stroke tool highlights no arrow.
        hit.element = nullptr;
    } else {
        // Frame parts come first, matching the order pressedWithSelectTool tests them in.
        const SelectionFrame::Part part = frame->partAt(point);
        if (part == SelectionFrame::Part::Corner)
            shape = Qt::SizeFDiagCursor;
        else if (part == SelectionFrame::Part::RotateKnob)
            shape = Qt::OpenHandCursor;
        else if (hit.element)
            shape = hit.element->isSelected() ? Qt::SizeAllCursor : Qt::PointingHandCursor;
        else
            shape = Qt::ArrowCursor;
    }
    if (hovered != hit.element) {
        if (hovered)
            hovered->setHovered(false);
        hovered = hit.element;
        if (hovered)
            hovered->setHovered(true);
    }
    setCursorShape(shape);
}

void SceneEditor::setCursorShape(Qt::CursorShape shape)
{
    // Emits only when the shape changes, however often the mouse moves.
    if (shape == cursorShape)
        return;
    cursorShape = shape;
    emit cursorShapeChanged(shape);
}

void SceneEditor::updateFrame()
{
    QVector<tarn::FlowArrow> selected;
    for (const Tarn_FlowElement *element : std::as_const(shownElements))
        if (element->isSelected())
            selected.append(element->arrow());
    // The bounds are updated only when something is selected, so an empty selection leaves the
    // hidden frame's old bounds in place.
    frame->setVisible(!selected.isEmpty() && currentTool == Tool::Select);
    if (!selected.isEmpty())
        frame->setBounds(SelectionFrame::boundsOf(selected), viewScale);
}
