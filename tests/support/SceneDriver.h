#pragma once

// Drives the scene editor on its own: the editor on the scene of a plain view, the mouse on that view, and an
// owner of the arrows that takes every reported gesture at once, as the document does minus the undo history.
// Every report is logged in words, so a test compares what the editor said.

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPixmap>
#include <QStringList>
#include <QTest>

#include "editing/SceneEditor.h"
#include "editing/Tarn_FlowElement.h"
#include "editing/Tarn_FlowElementHandle.h"
#include "support/ViewMouse.h"

namespace tarntest {

class SceneDriver : public ViewMouse
{
public:
    SceneDriver() : ViewMouse(&view), editor(&scene)
    {
        // Scene point (0, 0) stays at the view's top left corner, whatever the zoom.
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.setTransformationAnchor(QGraphicsView::NoAnchor);
        view.setScene(&scene);
        view.resize(900, 700);
        QObject::connect(&editor, &SceneEditor::arrowDrawn, &editor, [this](const tarn::FlowArrow &arrow) {
            reports << QStringLiteral("draw ") + text(arrow);
            editor.insertArrow(int(editor.elements().size()), arrow);
        });
        QObject::connect(&editor, &SceneEditor::arrowMoved, &editor,
                         [this](int index, const tarn::FlowArrow &before, const tarn::FlowArrow &after) {
                             reports << QStringLiteral("move %1 from %2 to %3")
                                            .arg(index)
                                            .arg(text(before), text(after));
                         });
        QObject::connect(&editor, &SceneEditor::arrowDeleteRequested, &editor, [this](int index) {
            reports << QStringLiteral("delete %1").arg(index);
            editor.removeArrow(index);
        });
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the view was not shown");
    }

    // A plain picture of the size, as the window shows a background.
    void setPicture(QSize size)
    {
        QPixmap picture(size);
        picture.fill(Qt::darkCyan);
        editor.setPicture(picture);
    }
    // Screen pixels per scene unit, told to the editor as the window tells it.
    void setZoom(qreal zoom)
    {
        view.setTransform(QTransform::fromScale(zoom, zoom));
        editor.setViewScale(zoom);
    }
    const QList<Tarn_FlowElement *> &elements() const { return editor.elements(); }

    // "x,y x,y" with every digit of the doubles.
    static QString text(const tarn::FlowArrow &arrow)
    {
        const auto number = [](double value) { return QString::number(value, 'g', 17); };
        return QStringLiteral("%1,%2 %3,%4")
            .arg(number(arrow.start.x()), number(arrow.start.y()), number(arrow.end.x()),
                 number(arrow.end.y()));
    }

    QGraphicsScene scene;
    QGraphicsView view;
    SceneEditor editor;
    QStringList reports; // what the editor reported, in order
};

} // namespace tarntest
