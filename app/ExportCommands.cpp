// The export commands and "Repeat Last Export". The export record lastExport is the chosen file name, a
// semicolon and the method's digit; it is read back from its end, so names holding ";" or digits survive.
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
#include "document/FlowDocument.h"
#include "app/ImageFileDialog.h"
#include "io/ImageWriting.h"

namespace {

const QString exportTitle = QStringLiteral("Save flowmap");

QString methodName(tarn::FlowmapMethod method)
{
    switch (method) {
    case tarn::FlowmapMethod::Natural:
        return QStringLiteral("Natural neighbour");
    case tarn::FlowmapMethod::Linear:
        return QStringLiteral("Linear");
    case tarn::FlowmapMethod::Cubic:
        break;
    }
    return QStringLiteral("Cubic");
}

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
    const QString previous = lastExport.left(lastExport.size() - 2);
    const QString path = tarn::askImageFileName(this, exportTitle, QFileDialog::AcceptSave,
                                                previous.isEmpty() ? documentFolder() : previous);
    if (path.isEmpty())
        return;
    lastExport = path + QLatin1Char(';') + QLatin1Char(char(method));
    lastExportOptions = exportOptionsAction->options();
    writeFlowmap(method, path, lastExportOptions);
}

void TarnMainWindow::expAndSwitch()
{
    if (runningExport)
        return;
    if (lastExport.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Repeat Last Export"),
                             QStringLiteral("You haven't exported the flowmap yet!"), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    if (!backgroundForExport())
        return;
    const QChar digit = lastExport.back();
    const tarn::FlowmapMethod method =
        digit == QLatin1Char(char(tarn::FlowmapMethod::Natural))  ? tarn::FlowmapMethod::Natural
        : digit == QLatin1Char(char(tarn::FlowmapMethod::Linear)) ? tarn::FlowmapMethod::Linear
                                                                  : tarn::FlowmapMethod::Cubic;
    writeFlowmap(method, lastExport.left(lastExport.size() - 2), lastExportOptions);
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
        const tarn::Result<tarn::Done> writable = tarn::checkDepthWritable(path, options.depth);
        if (!writable.ok()) {
            QMessageBox::warning(this, exportTitle,
                                 QStringLiteral("%1\nNothing was written. Choose another depth in "
                                                "Export Options, or another file type.")
                                     .arg(writable.failure().text));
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
        const tarn::Result<tarn::Done> write = tarn::writeImageFile(result.value(), path, compression);
        written = write.ok();
        writeError = write.failure().text;
        return result;
    };
    runningExport = &progress;
    setExportCommandsEnabled(false);
    const tarn::Result<QImage> result = tarn::runInBackground(
        this, statusBar(),
        QStringLiteral("%1 export to %2").arg(methodName(method), QFileInfo(path).fileName()), progress,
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
    QMessageBox::warning(this, result.failure().title, result.failure().text, QMessageBox::Ok, QMessageBox::NoButton);
}
