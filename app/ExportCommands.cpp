// The export commands and "Repeat Last Export", which repeats the export that lastExport records: its file,
// method and options.
//
// Every map is computed on a worker thread, with progress and Cancel (the linear one renders there with the
// window's rasteriser); the file is written there too, and only when the computation was not cancelled.

#include "app/TarnMainWindow.h"
#include "ui_TarnMainWindow.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

#include "app/BackgroundComputation.h"
#include "app/ExportOptionsDialog.h"
#include "app/FileCommands.h"
#include "document/FlowDocument.h"
#include "app/ImageFileDialog.h"
#include "io/ImageWriting.h"

namespace {

const QString exportTitle = QStringLiteral("Save flowmap");

} // namespace

void TarnMainWindow::exportFlowmap()
{
    exportWith(tarn::FlowmapMethod::Natural);
}

void TarnMainWindow::exportFlowmapFast()
{
    exportWith(tarn::FlowmapMethod::Linear);
}

void TarnMainWindow::exportFlowmapAkima()
{
    exportWith(tarn::FlowmapMethod::Cubic);
}

// The file is chosen before the map is computed, so a generator that refuses does so after the choice; the
// record still takes the new name and method, and a later repeat writes that file.
void TarnMainWindow::exportWith(tarn::FlowmapMethod method)
{
    if (runningExport || !backgroundForExport())
        return;
    const QString path = tarn::askImageFileName(this, exportTitle, QFileDialog::AcceptSave,
                                                lastExport ? lastExport->path : FileCommands::documentFolder(*doc));
    if (path.isEmpty())
        return;
    lastExport = ExportRecord{path, method, exportOptionsAction->options()};
    writeFlowmap(method, path, lastExport->options);
}

void TarnMainWindow::expAndSwitch()
{
    if (runningExport)
        return;
    if (!lastExport) {
        QMessageBox::warning(this, QStringLiteral("Repeat Last Export"),
                             QStringLiteral("You haven't exported the flowmap yet!"), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    if (!backgroundForExport())
        return;
    writeFlowmap(lastExport->method, lastExport->path, lastExport->options);
}

// The map takes the background's size, so there is nothing to export without one.
bool TarnMainWindow::backgroundForExport()
{
    if (!doc->background().isNull())
        return true;
    QMessageBox::warning(this, exportTitle,
                         QStringLiteral("There is no background image.\n"
                                        "Load one first: the flow map takes its size."));
    return false;
}

void TarnMainWindow::cancelRunningExport()
{
    if (runningExport)
        runningExport->cancel();
}

void TarnMainWindow::setExportCommandsEnabled(bool enabled)
{
    for (QAction *action :
         {ui->action_Export_flow_map, ui->action_Export_flow_map_fast, ui->actionExport_flow_map_AKIMA})
        action->setEnabled(enabled);
    ui->expAndSwitchBtn->setEnabled(enabled);
}

// Computes a fresh map from the arrows and background as they are now, and writes it in the format the
// file name's suffix names. Edits made while it runs go to the document, not to this export.
void TarnMainWindow::writeFlowmap(tarn::FlowmapMethod method, const QString &path,
                                  const tarn::FlowmapOptions &options)
{
    // Deeper maps need a format made for them; 8-bit ones go wherever they always went.
    if (options.depth != tarn::FlowmapDepth::Bits8) {
        const QString reason = tarn::unsupportedDepthReason(path, options.depth);
        if (!reason.isEmpty()) {
            QMessageBox::warning(this, exportTitle,
                                 QStringLiteral("%1\nNothing was written. Choose another depth in "
                                                "Export Options, or another file type.")
                                     .arg(reason));
            return;
        }
    }
    const QVector<tarn::FlowArrow> arrows = doc->arrows();
    const QSize size = doc->background().size();
    const tarn::PngCompression compression =
        fastPngAction->isChecked() ? tarn::PngCompression::Fast : tarn::PngCompression::Standard;
    tarn::FlowmapProgress progress;
    QString writeError;
    bool written = false;
    const auto work = [&]() -> tarn::Result<QImage> {
        tarn::Result<QImage> result =
            tarn::computeFlowmap(method, arrows, size, rasteriser.get(), &progress, options);
        if (!result.ok())
            return result;
        if (progress.isCancelled())
            return tarn::Cancelled();
        written = tarn::writeImageFile(result.value(), path, writeError, compression);
        return result;
    };
    runningExport = &progress;
    setExportCommandsEnabled(false);
    const tarn::Result<QImage> result = tarn::runInBackground(
        this, statusBar(),
        QStringLiteral("%1 export to %2").arg(tarn::methodInfo(method).viewName, QFileInfo(path).fileName()), progress,
        work);
    setExportCommandsEnabled(true);
    runningExport = nullptr;

    if (result.wasCancelled())
        statusBar()->showMessage(QStringLiteral("Export cancelled: nothing was written"), statusMessageMs);
    else if (!result.ok())
        warn(result);
    else if (!written)
        QMessageBox::warning(
            this, exportTitle,
            QStringLiteral("Could not write the flow map to %1.\n"
                           "Check that the folder exists and can be written to, and that the "
                           "name ends in .png or .jpg.\n%2")
                .arg(path, writeError));
    else
        statusBar()->showMessage(QStringLiteral("Exported the flow map to %1").arg(path), statusMessageMs);

    if (closeAfterExport) {
        closeAfterExport = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TarnMainWindow::warn(const tarn::Result<QImage> &result)
{
    QMessageBox::warning(this, result.failure().title, result.failure().text, QMessageBox::Ok,
                         QMessageBox::NoButton);
}
