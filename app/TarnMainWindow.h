#pragma once

#include <QMainWindow>
#include <QStringList>

#include <memory>

class CanvasView;
class ExportCommands;
class FileCommands;
class Preview;
class QLabel;
class SceneEditor;

namespace tarn {
class FlowDocument;
} // namespace tarn

namespace Ui {
class TarnMainWindow;
}

// The editor's one window: the button row, the canvas view and the status bar around a document. The
// document holds the arrows and the background and takes every change as an undo step; the scene editor
// shows it and turns mouse gestures into those changes. The window builds the form and wires it to the
// objects that do the work: the file commands, the export commands, the preview and the view modes.
class TarnMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TarnMainWindow(QWidget *parent = nullptr);
    ~TarnMainWindow() override;

    tarn::FlowDocument *document() const { return doc; }
    SceneEditor *sceneEditor() const { return editor; }

    // Opens files as the File menu would: images (with their companion flow fields) and .ff flow fields.
    void openFiles(const QStringList &paths);
    // Puts the window where and as large as it was when last closed; false the first time.
    bool restoreRememberedGeometry();

public slots:
    void quit();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createFileShortcuts();
    void createTopRow();
    void createStatusBarLabels();
    void exportRunningChanged(bool running);
    void updateTitle();
    void updateArrowCount();
    void followArrowBounds();
    void showCursorPosition(const QPointF &scenePoint);
    void showZoom(qreal zoom);
    void showNewBackground();
    void showAbout();

    std::unique_ptr<Ui::TarnMainWindow> ui;
    tarn::FlowDocument *doc = nullptr;
    SceneEditor *editor = nullptr;
    CanvasView *canvas = nullptr;
    FileCommands *files = nullptr;
    ExportCommands *exports = nullptr;
    Preview *preview = nullptr;
    QLabel *positionLabel = nullptr;
    QLabel *arrowCountLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QString productBanner;         // the form's title, after the document's name
    bool closeAfterExport = false; // closing waits for the export the user agreed to stop
};
