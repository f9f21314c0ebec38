#pragma once

#include <QObject>
#include <QPointF>
#include <QVector>

#include "flowmap/FlowSample.h"

class CanvasView;
class QAction;
class QDoubleSpinBox;
class QLabel;
class QMainWindow;
class QMimeData;
class QToolBar;
class SceneEditor;

namespace tarn {
class FlowDocument;
}

// The arrow tools and the commands on the selection. A tool bar chooses the canvas's tool (Arrow, Stroke,
// Select, also by key) and holds the stroke's spacing and arrow length; the status bar says what the tool
// does. The commands (Delete, Reverse, Cut, Copy, Paste, Duplicate, Select All, Escape) act on the scene
// editor's selection, each as one undo step of the document, by key and from the context menus of arrows
// and of the canvas.
//
// The clipboard carries arrows as flow field bytes under a type of Tarn's own, and the same bytes as plain
// binary data for other programs.
class ArrowTools : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *arrowsMimeType = "application/x-tarn-arrows";

    ArrowTools(QMainWindow *window, tarn::FlowDocument *document, SceneEditor *editor, CanvasView *canvas);

    QToolBar *toolBar() const { return bar; }

    void deleteSelection();
    void reverseSelection();
    void cutSelection();
    void copySelection();
    // At the cursor when it is over the canvas, otherwise where the arrows were copied from.
    void paste();
    void duplicateSelection();
    // Cancels the gesture under way, or else clears the selection.
    void escape();

private:
    QAction *addCommand(const char *objectName, const QString &text, const QList<QKeySequence> &keys,
                        void (ArrowTools::*command)());
    void toolChanged();
    void selectionChanged();
    void clipboardChanged();
    void backgroundChanged();
    void spacingEdited(double spacing);
    void arrowLengthEdited(double fraction);
    void showContextMenu(const QPoint &screenPos, const QPointF &scenePos, bool onArrow);
    void pasteCentredAt(const QPointF *centre);
    QVector<tarn::FlowArrow> selectedArrows() const;

    QMainWindow *const window;
    tarn::FlowDocument *const document;
    SceneEditor *const editor;
    CanvasView *const canvas;
    QToolBar *bar;
    QLabel *hint;
    QDoubleSpinBox *spacingBox;
    QDoubleSpinBox *lengthBox;
    QAction *arrowTool;
    QAction *strokeTool;
    QAction *selectTool;
    QAction *deleteAction;
    QAction *reverseAction;
    QAction *cutAction;
    QAction *copyAction;
    QAction *pasteAction;
    QAction *duplicateAction;
    QAction *selectAllAction;
    QAction *escapeAction;
};
