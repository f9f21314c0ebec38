#include "app/EditAndViewToolBar.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>
#include <QUndoStack>

#include "editing/CanvasView.h"

namespace {

QAction *makeAction(QObject *owner, const char *objectName, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcut(shortcut);
    action->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(QLatin1Char('&')),
                                                     shortcut.toString(QKeySequence::NativeText)));
    return action;
}

} // namespace

QToolBar *makeEditAndViewToolBar(QMainWindow *window, QUndoStack *undoStack, CanvasView *canvas)
{
    QAction *undo = undoStack->createUndoAction(window, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("actionUndo"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction *redo = undoStack->createRedoAction(window, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("actionRedo"));
    redo->setShortcuts(QKeySequence::Redo);

    QAction *zoomIn = makeAction(window, "actionZoomIn", QStringLiteral("Zoom &In"), QKeySequence::ZoomIn);
    // Ctrl+= too: on many keyboards + is = with Shift.
    zoomIn->setShortcuts(QKeySequence::keyBindings(QKeySequence::ZoomIn)
                         << QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QAction *zoomOut =
        makeAction(window, "actionZoomOut", QStringLiteral("Zoom &Out"), QKeySequence::ZoomOut);
    QAction *fit = makeAction(window, "actionFitToWindow", QStringLiteral("&Fit to Window"),
                              QKeySequence(Qt::CTRL | Qt::Key_0));
    QAction *actualSize = makeAction(window, "actionActualSize", QStringLiteral("&Actual Size (100 %)"),
                                     QKeySequence(Qt::CTRL | Qt::Key_1));
    QObject::connect(zoomIn, &QAction::triggered, canvas, &CanvasView::zoomIn);
    QObject::connect(zoomOut, &QAction::triggered, canvas, &CanvasView::zoomOut);
    QObject::connect(fit, &QAction::triggered, canvas, &CanvasView::zoomToFit);
    QObject::connect(actualSize, &QAction::triggered, canvas, &CanvasView::zoomToActualSize);

    auto *toolBar = new QToolBar(QStringLiteral("Edit and view"), window);
    toolBar->setObjectName(QStringLiteral("editAndViewToolBar"));
    toolBar->setMovable(false);
    toolBar->addActions({undo, redo});
    toolBar->addSeparator();
    toolBar->addActions({zoomOut, zoomIn, fit, actualSize});
    return toolBar;
}
