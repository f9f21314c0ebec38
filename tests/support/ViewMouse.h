/*
 * Turns scene points into viewport pixels of one QGraphicsView and sends QTest mouse events to its
 * viewport, so callers press, move, click and drag in scene units whatever the view's zoom.
 */
#pragma once

// The mouse on a graphics view, at scene points, as a user moves it.

#include <QGraphicsView>
#include <QTest>

namespace tarntest {

class ViewMouse
{
public:
    explicit ViewMouse(QGraphicsView *graphicsView) : view(graphicsView) {}

    // The result is a whole viewport pixel, so scene points closer together than one screen pixel
    // can land on the same spot.
    QPoint toView(QPointF scenePoint) const { return view->mapFromScene(scenePoint); }
    void press(Qt::MouseButton button, QPointF at, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::mousePress(view->viewport(), button, modifiers, toView(at));
    }
    void move(QPointF to) const { QTest::mouseMove(view->viewport(), toView(to)); }
    void release(Qt::MouseButton button, QPointF at, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::mouseRelease(view->viewport(), button, modifiers, toView(at));
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {}) const
    {
        press(Qt::LeftButton, at, modifiers);
        release(Qt::LeftButton, at, modifiers);
    }
    // The move through the midpoint gives the view a motion event between press and release
    // instead of one jump.
    void drag(QPointF from, QPointF to) const
    {
        press(Qt::LeftButton, from);
        move((from + to) / 2);
        move(to);
        release(Qt::LeftButton, to);
    }

private:
    // Not owned or deleted here; the view must outlive this object.
    QGraphicsView *view;
};

} // namespace tarntest
