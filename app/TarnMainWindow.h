#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "flowmap/FlowmapMethods.h"

class CanvasView;
class ExportOptionsAction;
class FileCommands;
class Preview;
class QAction;
class QLabel;
class QPushButton;
class SceneEditor;

namespace tarn {
class FlowDocument;
class FlowmapProgress;
class OffscreenRasteriser;
struct DocumentContent;
} // namespace tarn

namespace Ui {
class TarnMainWindow;
}

// The editor's one window: the button row, the canvas view and the status bar around a document. The
// document holds the arrows and the background and takes every change as an undo step; the scene editor
// shows it and turns mouse gestures into those changes; the window runs the commands: files, exports, the
// preview, navigation.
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

public slots:
    void exportFlowmap();
    void exportFlowmapFast();
    void expAndSwitch();
    void exportFlowmapAkima();
    void quit();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createNavigationAndEditCommands();
    void updateTitle();
    void updateArrowCount();
    void showCursorPosition(const QPointF &scenePoint);
    void showZoom(qreal zoom);
    void showNewBackground();

    void exportWith(tarn::FlowmapMethod method);
    bool backgroundForExport();
    void writeFlowmap(tarn::FlowmapMethod method, const QString &path, const tarn::FlowmapOptions &options);
    void setExportCommandsEnabled(bool enabled);
    void cancelRunningExport();

    void warn(const tarn::Result<QImage> &result);

    static constexpr int statusMessageMs = 5000;

    std::unique_ptr<Ui::TarnMainWindow> ui;
    tarn::FlowDocument *doc = nullptr;
    SceneEditor *editor = nullptr;
    CanvasView *canvas = nullptr;
    std::shared_ptr<tarn::OffscreenRasteriser> rasteriser; // the linear preview's and exports'
    Preview *preview = nullptr;
    FileCommands *files = nullptr;
    QLabel *positionLabel = nullptr;
    QLabel *arrowCountLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QString productBanner; // the form's title, after the document's name
    // The last export's file, method and options, which Repeat Last Export uses again.
    struct ExportRecord
    {
        QString path;
        tarn::FlowmapMethod method;
        tarn::FlowmapOptions options;
    };
    std::optional<ExportRecord> lastExport;
    tarn::FlowmapProgress *runningExport = nullptr; // the export in progress, if any
    QAction *fastPngAction = nullptr;               // exports write PNG files at zlib level 1

    ExportOptionsAction *exportOptionsAction = nullptr; // opens the export options and keeps them
    bool closeAfterExport = false;
};
