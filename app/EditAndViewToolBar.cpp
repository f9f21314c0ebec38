/*
 * Builds undo and redo actions that follow the undo stack's availability and step names, and four
 * zoom actions connected to the canvas. The window owns all of them, and they are laid out on one
 * fixed tool bar.
 */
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
    // The mnemonic ampersand is stripped for the tip: "Zoom &In" becomes "Zoom In" followed by the
    // shortcut in its native text.
    action->setToolTip(QStringLiteral("%1 (%2)").arg(QString(text).remove(QLatin1Char('&')),
                                                     shortcut.toString(QKeySequence::NativeText)));
    return action;
}

// The step an undo or redo would take is named in the tool tip, never in the button, whose width would
// change with the step's name and move every button after it.
void describeStep(QAction *action, const QString &verb, const QString &step, QKeySequence::StandardKey key)
{
    // An empty step gives just the verb and key, as "Undo (Ctrl+Z)"; a step named "Move" gives
    // "Undo Move (Ctrl+Z)". The key text comes from the standard key's first binding.
    action->setToolTip(QStringLiteral("%1 (%2)").arg(step.isEmpty() ? verb : verb + QLatin1Char(' ') + step,
                                                     QKeySequence(key).toString(QKeySequence::NativeText)));
}

QAction *makeStepAction(QObject *owner, const char *objectName, const QString &text,
                        QKeySequence::StandardKey key)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QLatin1String(objectName));
    // The action takes all of the platform's bindings for the standard key. It starts disabled
    // until the stack's canUndoChanged or canRedoChanged enables it.
    action->setShortcuts(key);
    action->setEnabled(false);
    describeStep(action, QString(text).remove(QLatin1Char('&')), QString(), key);
    return action;
}

} // namespace

QToolBar *makeEditAndViewToolBar(QMainWindow *window, QUndoStack *undoStack, CanvasView *canvas)
{
    QAction *undo = makeStepAction(window, "actionUndo", QStringLiteral("&Undo"), QKeySequence::Undo);
    QObject::connect(undo, &QAction::triggered, undoStack, &QUndoStack::undo);
    QObject::connect(undoStack, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    // Each change of the stack's next step rewrites the tool tip only, leaving the button text
    // fixed.
    QObject::connect(undoStack, &QUndoStack::undoTextChanged, undo, [undo](const QString &step) {
        describeStep(undo, QStringLiteral("Undo"), step, QKeySequence::Undo);
    });
    QAction *redo = makeStepAction(window, "actionRedo", QStringLiteral("&Redo"), QKeySequence::Redo);
    QObject::connect(redo, &QAction::triggered, undoStack, &QUndoStack::redo);
    QObject::connect(undoStack, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    QObject::connect(undoStack, &QUndoStack::redoTextChanged, redo, [redo](const QString &step) {
        describeStep(redo, QStringLiteral("Redo"), step, QKeySequence::Redo);
    });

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
    // Zoom Out comes before Zoom In on the bar.
    toolBar->addActions({zoomOut, zoomIn, fit, actualSize});
    return toolBar;
}
