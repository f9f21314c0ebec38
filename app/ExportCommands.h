#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "flowmap/FlowmapMethods.h"

class ExportOptionsAction;
class QAction;
class QMainWindow;
class QMenu;
class ExportProgress;

namespace tarn {
class ExportJob;
class FlowDocument;
class OffscreenRasteriser;
} // namespace tarn

// The export commands: the export menu (a command for each method, the fast PNG setting and the export
// options) and Repeat Last Export, which repeats the export that the record holds: its file, method and
// options.
//
// An export runs as an ExportJob on a snapshot of the arrows and options while the window goes on, and the
// export commands wait for it. Its progress, with the time left, shows in the status bar beside a Cancel that
// stops it with nothing written; nothing about it is modal.
class ExportCommands : public QObject
{
    Q_OBJECT

public:
    // Fills the export menu. The rasteriser renders the linear maps; the preview shares it.
    ExportCommands(QMainWindow *window, tarn::FlowDocument *document, QMenu *menu,
                   std::shared_ptr<tarn::OffscreenRasteriser> rasteriser);

    void exportWith(tarn::FlowmapMethod method);
    void repeatLastExport();
    bool isRunning() const { return job != nullptr; }
    // Asks the running export to stop; runningChanged(false) follows once it has.
    void cancel();
    // The export options, as remembered and as the user last set them.
    const tarn::FlowmapOptions &options() const;
    // Asks whether to stop the running export so that the window can close, and stops it if so.
    bool stopForClosing();

signals:
    // An export started, or ended and has been reported.
    void runningChanged(bool running);
    void optionsChanged(const tarn::FlowmapOptions &options);

private:
    struct ExportRecord
    {
        QString path;
        tarn::FlowmapMethod method;
        tarn::FlowmapOptions options;
    };

    bool backgroundForExport();
    QString suggestedPath() const;
    bool enoughArrowsFor(tarn::FlowmapMethod method);
    void start(const ExportRecord &record);
    void showProgress(double fraction);
    void finish(const tarn::Result<tarn::Done> &result);
    void setRunning(bool running);

    QMainWindow *const window;
    tarn::FlowDocument *const document;
    const std::shared_ptr<tarn::OffscreenRasteriser> rasteriser;
    QList<QAction *> exportActions;
    QAction *fastPngAction = nullptr;                   // exports write PNG files at zlib level 1
    ExportOptionsAction *exportOptionsAction = nullptr; // opens the export options and keeps them
    std::optional<ExportRecord> lastExport;
    tarn::ExportJob *job = nullptr; // the export running, if any
    ExportProgress *progress = nullptr;
};
