/*
 * Connects the tool bar, the status bar hint and the selection commands to the scene editor and
 * the document. The constructor builds three checkable tool actions in one action group, the two
 * stroke spin boxes seeded from settings, and the window-level commands. It then connects editor,
 * document and clipboard signals to slots that keep the checked tool, the hint and the commands'
 * enabled state in step. Every command reads the editor's selection as indices into the document's
 * arrows and hands the document one named undo step. Clipboard contents go through the flow field
 * writer and reader.
 */
#include "app/ArrowTools.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>

#include "document/FlowDocument.h"
#include "editing/CanvasView.h"
#include "editing/SceneEditor.h"
#include "editing/SelectionFrame.h"
#include "editing/StrokeArrows.h"
#include "io/FlowFieldFile.h"

namespace {

// The spacing key is written only by spacingEdited, so its presence means the user has chosen a
// spacing; backgroundChanged relies on that.
const QString spacingKey = QStringLiteral("stroke/spacing");
const QString arrowLengthKey = QStringLiteral("stroke/arrowLength");
constexpr double defaultArrowLength = 0.75;
// How far a duplicate lies from its original, in screen pixels.
constexpr qreal duplicateOffsetOnScreen = 16;

// Takes the arrows by value and moves both ends of each by the same offset, so every arrow keeps
// its length and direction.
QVector<tarn::FlowArrow> shifted(QVector<tarn::FlowArrow> arrows, QPointF by)
{
    for (tarn::FlowArrow &arrow : arrows)
        arrow = {arrow.start + by, arrow.end + by};
    return arrows;
}

// Null data, a missing Tarn type or bytes the flow field reader rejects all give an empty list, so
// callers only test for empty. Only the Tarn type is read, never the plain binary copy.
QVector<tarn::FlowArrow> arrowsFrom(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(ArrowTools::arrowsMimeType)))
        return {};
    QByteArray bytes = data->data(QLatin1String(ArrowTools::arrowsMimeType));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const tarn::Result<tarn::FlowFieldContent> read = tarn::readFlowField(buffer);
    return read.ok() ? read.value().arrows : QVector<tarn::FlowArrow>();
}

// The same text serves as each tool action's status tip and as the status bar hint set in
// toolChanged.
QString toolHint(SceneEditor::Tool tool)
{
    switch (tool) {
    case SceneEditor::Tool::Arrow:
        return QStringLiteral(
            "Arrow: drag to draw an arrow, drag a handle to reshape it (the middle one moves "
            "it), right-click a handle to delete it. Esc cancels.");
    case SceneEditor::Tool::Stroke:
        return QStringLiteral("Stroke: drag to paint arrows along the path, one per spacing. Esc cancels.");
    case SceneEditor::Tool::Select:
        return QStringLiteral(
            "Select: click or drag a band to select (Shift or Ctrl adds), drag to move, drag "
            "a corner to scale, the knob to rotate (Shift: 15 degree steps).");
    }
    return {};
}

} // namespace

ArrowTools::ArrowTools(QMainWindow *mainWindow, tarn::FlowDocument *doc, SceneEditor *sceneEditor,
                       CanvasView *canvasView)
    : QObject(mainWindow), window(mainWindow), document(doc), editor(sceneEditor), canvas(canvasView),
      bar(new QToolBar(QStringLiteral("Tools"), mainWindow)), hint(new QLabel(mainWindow))
{
    bar->setObjectName(QStringLiteral("toolsToolBar"));
    bar->setMovable(false);
    // Each tool action is added to the window as well as to the bar, so its key works even when
    // the bar is not shown.
    auto *tools = new QActionGroup(this);
    const auto addTool = [&](const char *objectName, const QString &text, Qt::Key key,
                             SceneEditor::Tool tool) {
        QAction *action = tools->addAction(text);
        action->setObjectName(QLatin1String(objectName));
        action->setCheckable(true);
        action->setShortcut(QKeySequence(key));
        action->setToolTip(QStringLiteral("%1 (%2)").arg(text, QKeySequence(key).toString()));
        action->setStatusTip(toolHint(tool));
        // Triggering only asks the editor for the tool; the check marks and hint follow from the
        // editor's toolChanged signal.
        connect(action, &QAction::triggered, editor, [this, tool] { editor->setTool(tool); });
        return action;
    };
    arrowTool = addTool("actionArrowTool", QStringLiteral("Arrow"), Qt::Key_A, SceneEditor::Tool::Arrow);
    strokeTool = addTool("actionStrokeTool", QStringLiteral("Stroke"), Qt::Key_B, SceneEditor::Tool::Stroke);
    selectTool = addTool("actionSelectTool", QStringLiteral("Select"), Qt::Key_V, SceneEditor::Tool::Select);
    arrowTool->setChecked(true);
    bar->addActions(tools->actions());
    window->addActions(tools->actions());

    // Without a stored spacing the default comes from an empty size; backgroundChanged replaces it
    // once a background arrives, unless the user has chosen one.
    const QSettings settings;
    spacingBox = new QDoubleSpinBox(bar);
    spacingBox->setObjectName(QStringLiteral("strokeSpacing"));
    spacingBox->setRange(2, 4096);
    spacingBox->setDecimals(0);
    spacingBox->setSuffix(QStringLiteral(" px"));
    spacingBox->setToolTip(QStringLiteral("Stroke: one arrow per this much path, in background pixels"));
    spacingBox->setValue(settings.value(spacingKey, tarn::defaultStrokeSpacing({})).toDouble());
    lengthBox = new QDoubleSpinBox(bar);
    lengthBox->setObjectName(QStringLiteral("strokeArrowLength"));
    lengthBox->setRange(0.1, 1);
    lengthBox->setSingleStep(0.05);
    lengthBox->setDecimals(2);
    lengthBox->setToolTip(QStringLiteral("Stroke: each arrow's length as a fraction of the spacing"));
    lengthBox->setValue(settings.value(arrowLengthKey, defaultArrowLength).toDouble());
    bar->addWidget(new QLabel(QStringLiteral(" Spacing "), bar));
    bar->addWidget(spacingBox);
    bar->addWidget(new QLabel(QStringLiteral(" Length "), bar));
    bar->addWidget(lengthBox);
    // The editor is told the starting values directly, because the valueChanged connections below
    // do not exist yet.
    editor->setStrokeSpacing(spacingBox->value());
    editor->setStrokeArrowLength(lengthBox->value());
    connect(spacingBox, &QDoubleSpinBox::valueChanged, this, &ArrowTools::spacingEdited);
    connect(lengthBox, &QDoubleSpinBox::valueChanged, this, &ArrowTools::arrowLengthEdited);

    deleteAction =
        addCommand("actionDeleteArrows", QStringLiteral("&Delete"),
                   {QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)}, &ArrowTools::deleteSelection);
    reverseAction = addCommand("actionReverseArrows", QStringLiteral("&Reverse"), {QKeySequence(Qt::Key_R)},
                               &ArrowTools::reverseSelection);
    cutAction =
        addCommand("actionCut", QStringLiteral("Cu&t"), {QKeySequence::Cut}, &ArrowTools::cutSelection);
    copyAction =
        addCommand("actionCopy", QStringLiteral("&Copy"), {QKeySequence::Copy}, &ArrowTools::copySelection);
    pasteAction =
        addCommand("actionPaste", QStringLiteral("&Paste"), {QKeySequence::Paste}, &ArrowTools::paste);
    duplicateAction = addCommand("actionDuplicate", QStringLiteral("D&uplicate"),
                                 {QKeySequence(Qt::CTRL | Qt::Key_D)}, &ArrowTools::duplicateSelection);
    // Select All has no member command, so it passes null and is connected straight to the editor.
    selectAllAction =
        addCommand("actionSelectAll", QStringLiteral("Select &All"), {QKeySequence::SelectAll}, nullptr);
    connect(selectAllAction, &QAction::triggered, editor, &SceneEditor::selectAll);
    escapeAction = addCommand("actionEscape", QStringLiteral("Cancel"), {QKeySequence(Qt::Key_Escape)},
                              &ArrowTools::escape);

    hint->setObjectName(QStringLiteral("toolHint"));
    // A long hint is cut off rather than widening the window.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    window->statusBar()->addWidget(hint, 1);

    // The closing calls set the enabled state of the selection commands and Paste before any
    // signal has arrived.
    connect(editor, &SceneEditor::toolChanged, this, &ArrowTools::toolChanged);
    connect(editor, &SceneEditor::selectionChanged, this, &ArrowTools::selectionChanged);
    connect(editor, &SceneEditor::contextMenuRequested, this, &ArrowTools::showContextMenu);
    connect(editor, &SceneEditor::cursorShapeChanged, canvas, &CanvasView::setToolCursor);
    connect(document, &tarn::FlowDocument::backgroundChanged, this, &ArrowTools::backgroundChanged);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &ArrowTools::clipboardChanged);
    editor->setTool(SceneEditor::Tool::Arrow);
    selectionChanged();
    clipboardChanged();
}

// Commands live on the window, so their keys work while the menu bar stays hidden.
QAction *ArrowTools::addCommand(const char *objectName, const QString &text, const QList<QKeySequence> &keys,
                                void (ArrowTools::*command)())
{
    auto *action = new QAction(text, window);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    if (command)
        connect(action, &QAction::triggered, this, command);
    window->addAction(action);
    return action;
}

// Each check mark is set from the editor's actual tool, so tool changes that start in the editor
// show here too. The tool tip repeats the hint because the label may be cut off.
void ArrowTools::toolChanged()
{
    const SceneEditor::Tool tool = editor->tool();
    arrowTool->setChecked(tool == SceneEditor::Tool::Arrow);
    strokeTool->setChecked(tool == SceneEditor::Tool::Stroke);
    selectTool->setChecked(tool == SceneEditor::Tool::Select);
    hint->setText(toolHint(tool));
    hint->setToolTip(hint->text());
}

void ArrowTools::selectionChanged()
{
    // Only the five commands that need arrows follow the selection; Paste, Select All and Escape
    // do not.
    const bool any = !editor->selection().isEmpty();
    for (QAction *action : {deleteAction, reverseAction, cutAction, copyAction, duplicateAction})
        action->setEnabled(any);
}

void ArrowTools::clipboardChanged()
{
    // Paste is enabled by the presence of the Tarn type alone; bytes that fail to parse make paste
    // do nothing, since arrowsFrom then returns an empty list.
    pasteAction->setEnabled(QApplication::clipboard()->mimeData()->hasFormat(QLatin1String(arrowsMimeType)));
}

// The spacing follows each new background until the user has chosen one.
void ArrowTools::backgroundChanged()
{
    if (QSettings().contains(spacingKey))
        return;
    // The blocker keeps spacingEdited from running, which would store the key and stop later
    // backgrounds from setting the spacing; the editor is therefore told directly.
    const QSignalBlocker quiet(spacingBox);
    spacingBox->setValue(tarn::defaultStrokeSpacing(document->background().size()));
    editor->setStrokeSpacing(spacingBox->value());
}

void ArrowTools::spacingEdited(double spacing)
{
    editor->setStrokeSpacing(spacing);
    // Every change is stored, including each step of the spin box's arrows.
    QSettings().setValue(spacingKey, spacing);
}

void ArrowTools::arrowLengthEdited(double fraction)
{
    editor->setStrokeArrowLength(fraction);
    QSettings().setValue(arrowLengthKey, fraction);
}

// Arrows come out in the selection's order, which reverseSelection relies on to pair them with the
// same indices.
QVector<tarn::FlowArrow> ArrowTools::selectedArrows() const
{
    QVector<tarn::FlowArrow> arrows;
    for (int index : editor->selection())
        arrows.append(document->arrows().at(index));
    return arrows;
}

void ArrowTools::deleteSelection()
{
    const QVector<int> selected = editor->selection();
    document->removeArrows(selected, tarn::arrowsStepName("Delete", selected.size()));
}

void ArrowTools::reverseSelection()
{
    const QVector<int> selected = editor->selection();
    const QVector<tarn::FlowArrow> before = selectedArrows();
    QVector<tarn::FlowArrow> after;
    for (const tarn::FlowArrow &arrow : before)
        after.append({arrow.end, arrow.start});
    document->changeArrows(selected, before, after, tarn::arrowsStepName("Reverse", selected.size()));
}

void ArrowTools::cutSelection()
{
    // Copying must come first: copySelection reads the arrows at the selected indices, which no
    // longer hold them once the removal has run.
    copySelection();
    const QVector<int> selected = editor->selection();
    document->removeArrows(selected, tarn::arrowsStepName("Cut", selected.size()));
}

void ArrowTools::copySelection()
{
    const QVector<tarn::FlowArrow> arrows = selectedArrows();
    // With an empty selection the clipboard is left as it was.
    if (arrows.isEmpty())
        return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    tarn::writeFlowField(buffer, arrows);
    auto *data = new QMimeData;
    data->setData(QLatin1String(arrowsMimeType), buffer.data());
    // The clipboard takes ownership of the QMimeData; it holds the same bytes under the Tarn type
    // and as plain binary data.
    data->setData(QStringLiteral("application/octet-stream"), buffer.data());
    QApplication::clipboard()->setMimeData(data);
}

void ArrowTools::paste()
{
    const QPointF cursor = editor->cursorScenePos();
    // The cursor variable outlives the call, so the pointer stays valid; null means the arrows
    // keep their copied positions.
    pasteCentredAt(editor->isCursorOnCanvas() ? &cursor : nullptr);
}

void ArrowTools::pasteCentredAt(const QPointF *centre)
{
    QVector<tarn::FlowArrow> arrows = arrowsFrom(QApplication::clipboard()->mimeData());
    if (arrows.isEmpty())
        return;
    if (centre)
        arrows = shifted(arrows, *centre - SelectionFrame::boundsOf(arrows).center());
    document->addArrows(arrows, tarn::arrowsStepName("Paste", arrows.size()));
}

void ArrowTools::duplicateSelection()
{
    // A fixed screen offset becomes scene units by dividing by the zoom: at zoom 2 the copies move
    // 8 units right and down, still 16 pixels on screen.
    const qreal offset = duplicateOffsetOnScreen / canvas->zoom();
    const QVector<tarn::FlowArrow> copies = shifted(selectedArrows(), QPointF(offset, offset));
    document->addArrows(copies, tarn::arrowsStepName("Duplicate", copies.size()));
}

void ArrowTools::escape()
{
    // A running gesture is cancelled first; the selection is cleared only when there was no
    // gesture to cancel.
    if (!editor->cancelGesture())
        editor->clearSelection();
}

void ArrowTools::showContextMenu(const QPoint &screenPos, const QPointF &scenePos, bool onArrow)
{
    // A fresh menu is built for each request and deletes itself on close. The arrow menu reuses
    // the shared actions, so their enabled state stays current.
    auto *menu = new QMenu(window);
    menu->setObjectName(onArrow ? QStringLiteral("arrowMenu") : QStringLiteral("canvasMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (onArrow) {
        menu->addActions({deleteAction, reverseAction, duplicateAction, copyAction});
    } else {
        // Paste Here is a separate action bound to the clicked scene position, captured by value.
        // Its enabled state is copied from Paste once, when the menu is built.
        QAction *pasteHere =
            menu->addAction(pasteAction->text(), this, [this, scenePos] { pasteCentredAt(&scenePos); });
        pasteHere->setEnabled(pasteAction->isEnabled());
        menu->addAction(selectAllAction);
    }
    menu->popup(screenPos);
}
