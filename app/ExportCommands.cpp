#include "app/ExportCommands.h"

#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <QWidgetAction>

#include "app/ExportJob.h"
#include "app/ExportOptionsDialog.h"
#include "app/FileCommands.h"
#include "app/ImageFileDialog.h"
#include "app/StatusMessage.h"
#include "document/FlowDocument.h"

namespace {

const QString exportTitle = QStringLiteral("Save flowmap");
constexpr int progressDialogDelayMs = 500;
constexpr int progressSteps = 1000;

// A disabled, italic line of text under an export command, saying what the method is good for.
QWidgetAction *makeDescription(QMenu *menu, const QString &text)
{
    auto *action = new QWidgetAction(menu);
    auto *label = new QLabel(text, menu);
    label->setStyleSheet(QStringLiteral("padding-left: 30px; font-style: italic;"));
    action->setEnabled(false);
    action->setDefaultWidget(label);
    return action;
}

} // namespace

ExportCommands::ExportCommands(QMainWindow *parentWindow, tarn::FlowDocument *doc, QMenu *menu,
                               std::shared_ptr<tarn::OffscreenRasteriser> linearRasteriser)
    : QObject(parentWindow), window(parentWindow), document(doc), rasteriser(std::move(linearRasteriser))
{
    for (const tarn::FlowmapMethodInfo &info : tarn::flowmapMethods()) {
        QAction *action = menu->addAction(info.menuText);
        action->setObjectName(info.actionObjectName);
        connect(action, &QAction::triggered, this, [this, method = info.method] { exportWith(method); });
        exportActions << action;
        menu->addAction(makeDescription(menu, info.menuDescription));
    }
    // Writing a large PNG can take longer than computing its map; drafts need not wait for the smallest file.
    menu->addSeparator();
    fastPngAction = menu->addAction(QStringLiteral("Fast PNG Compression (Drafts)"));
    fastPngAction->setObjectName(QStringLiteral("actionFastPng"));
    fastPngAction->setCheckable(true);
    exportOptionsAction = new ExportOptionsAction([doc] { return doc->background().size(); }, window);
    menu->addAction(exportOptionsAction);
    connect(exportOptionsAction, &ExportOptionsAction::optionsChanged, this, &ExportCommands::optionsChanged);
}

// The file is chosen before the map is computed, so a method that refuses does so after the choice; the
// record still takes the new name and method, and a later repeat writes that file.
void ExportCommands::exportWith(tarn::FlowmapMethod method)
{
    if (job || !backgroundForExport())
        return;
    const QString path =
        tarn::askImageFileName(window, exportTitle, QFileDialog::AcceptSave,
                               lastExport ? lastExport->path : FileCommands::documentFolder(*document));
    if (path.isEmpty())
        return;
    lastExport = ExportRecord{path, method, exportOptionsAction->options()};
    start(*lastExport);
}

void ExportCommands::repeatLastExport()
{
    if (job)
        return;
    if (!lastExport) {
        QMessageBox::warning(window, QStringLiteral("Repeat Last Export"),
                             QStringLiteral("You haven't exported the flowmap yet!"), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    if (backgroundForExport())
        start(*lastExport);
}

void ExportCommands::cancel()
{
    if (job)
        job->cancel();
}

// The map takes the background's size, so there is nothing to export without one.
bool ExportCommands::backgroundForExport()
{
    if (!document->background().isNull())
        return true;
    QMessageBox::warning(window, exportTitle,
                         QStringLiteral("There is no background image.\n"
                                        "Load one first: the flow map takes its size."));
    return false;
}

// A fresh map of the arrows and background as they are now, written in the format that the file name's
// suffix names.
void ExportCommands::start(const ExportRecord &record)
{
    const tarn::PngCompression compression =
        fastPngAction->isChecked() ? tarn::PngCompression::Fast : tarn::PngCompression::Standard;
    tarn::ExportRequest request{record.method, document->arrows(), document->background().size(),
                                record.options, record.path, compression,
                                {document->imagePath(), document->flowFieldPath()}};
    job = new tarn::ExportJob(std::move(request), rasteriser, this);
    connect(job, &tarn::ExportJob::progressed, this, &ExportCommands::showProgress);
    connect(job, &tarn::ExportJob::finished, this, &ExportCommands::finish);

    progressLabel = QStringLiteral("%1 export to %2")
                        .arg(tarn::methodInfo(record.method).viewName, QFileInfo(record.path).fileName());
    progressDialog = new QProgressDialog(progressLabel, QStringLiteral("Cancel"), 0, progressSteps, window);
    // The bar is set directly (showProgress): the dialog's own setValue() would process events itself, in
    // the middle of a slot, while the event loop runs anyway.
    progressBar = new QProgressBar(progressDialog);
    progressDialog->setBar(progressBar);
    progressDialog->setRange(0, progressSteps);
    progressDialog->setWindowModality(Qt::WindowModal);
    progressDialog->setMinimumDuration(progressDialogDelayMs);
    progressDialog->setAutoReset(false);
    progressDialog->setAutoClose(false);
    connect(progressDialog, &QProgressDialog::canceled, job, &tarn::ExportJob::cancel);
    progressDialog->setValue(0); // starts the delay after which the dialog shows itself

    setRunning(true);
    job->start();
}

void ExportCommands::showProgress(double fraction)
{
    const int done = int(fraction * progressSteps);
    progressBar->setValue(done);
    window->statusBar()->showMessage(
        QStringLiteral("%1 %2 %").arg(progressLabel).arg(done / (progressSteps / 100)));
}

void ExportCommands::finish(const tarn::Result<tarn::Done> &result)
{
    const QString path = job->request().path;
    job->deleteLater(); // its signal is still being delivered
    job = nullptr;
    delete progressDialog;
    progressDialog = nullptr;
    progressBar = nullptr;
    window->statusBar()->clearMessage();

    if (result.wasCancelled())
        window->statusBar()->showMessage(QStringLiteral("Export cancelled: nothing was written"),
                                         tarn::statusMessageMs);
    else if (!result.ok())
        QMessageBox::warning(window, result.failure().title, result.failure().text, QMessageBox::Ok,
                             QMessageBox::NoButton);
    else
        window->statusBar()->showMessage(QStringLiteral("Exported the flow map to %1").arg(path),
                                         tarn::statusMessageMs);
    setRunning(false);
}

void ExportCommands::setRunning(bool running)
{
    for (QAction *action : std::as_const(exportActions))
        action->setEnabled(!running);
    emit runningChanged(running);
}

const tarn::FlowmapOptions &ExportCommands::options() const
{
    return exportOptionsAction->options();
}
