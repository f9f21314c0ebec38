#pragma once

class CanvasView;
class QMainWindow;
class QToolBar;
class QUndoStack;

// The tool bar of undo and redo, and of the canvas's zoom: in, out, fit to the window and 100 %, each with
// its standard key.
QToolBar *makeEditAndViewToolBar(QMainWindow *window, QUndoStack *undoStack, CanvasView *canvas);
