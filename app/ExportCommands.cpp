#include "app/ExportCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QWidgetAction>

#include "app/ExportJob.h"
#include "app/ExportOptionsDialog.h"
#include "app/ExportProgress.h"
#include "app/FileCommands.h"
#include "app/ImageFileDialog.h"
#include "app/StatusMessage.h"
#include "document/FlowDocument.h"

namespace {

const QString exportTitle = QStringLiteral("Save flowmap");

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

    progress = new ExportProgress(window);
    window->statusBar()->insertPermanentWidget(0, progress);
    connect(progress, &ExportProgress::cancelRequested, this, &ExportCommands::cancel);
}

// A method short of arrows says so before any file is asked for. Other refusals come from the computation,
// after the choice: the record still takes the new name and method, and a later repeat writes that file.
void ExportCommands::exportWith(tarn::FlowmapMethod method)
{
    if (job || !backgroundForExport() || !enoughArrowsFor(method))
        return;
    const tarn::ExportFileChoice choice =
        tarn::askExportFile(window, exportTitle, lastExport ? lastExport->path : suggestedPath(),
                            exportOptionsAction->options().depth);
    if (choice.path.isEmpty())
        return;
    exportOptionsAction->setDepth(choice.depth);
    lastExport = ExportRecord{choice.path, method, exportOptionsAction->options()};
    start(*lastExport);
}

// The document's name, marked as its map, beside the document; the dialog gives it the type's suffix.
QString ExportCommands::suggestedPath() const
{
    const QString file = FileCommands::documentFile(*document);
    if (file.isEmpty())
        return QStringLiteral("flowmap.png");
    const QFileInfo info(file);
    return info.absoluteDir().filePath(info.baseName() + QStringLiteral("_flowmap.png"));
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
    if (backgroundForExport() && enoughArrowsFor(lastExport->method))
        start(*lastExport);
}

void ExportCommands::cancel()
{
    if (job)
        job->cancel();
}

bool ExportCommands::stopForClosing()
{
    if (!job)
        return true;
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Export running"),
        QStringLiteral("%1\nStop the export and quit? Nothing will be written.").arg(progress->text()),
        QMessageBox::Yes | QMessageBox::No, window);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Stop Export and Quit"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Keep Exporting"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes || !job)
        return !job;
    cancel();
    return true;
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

// A method that needs more arrows says so before any file is chosen, under the name the menu gives it.
bool ExportCommands::enoughArrowsFor(tarn::FlowmapMethod method)
{
    const tarn::FlowmapMethodInfo &info = tarn::methodInfo(method);
    const qsizetype count = document->arrows().size();
    if (count >= info.fewestArrows)
        return true;
    QMessageBox::warning(window, info.menuText,
                         QStringLiteral("%1 needs at least %2 arrows; there %3.\nDraw %4 more, or choose "
                                        "another method.")
                             .arg(info.menuText)
                             .arg(info.fewestArrows)
                             .arg(count == 1 ? QStringLiteral("is 1") : QStringLiteral("are %1").arg(count))
                             .arg(info.fewestArrows - count));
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

    progress->begin(QStringLiteral("Exporting %1 (%2)")
                        .arg(QFileInfo(record.path).fileName(), tarn::methodInfo(record.method).menuText));
    setRunning(true);
    job->start();
}

void ExportCommands::showProgress(double fraction)
{
    progress->setFraction(fraction);
}

void ExportCommands::finish(const tarn::Result<tarn::Done> &result)
{
    const QString path = job->request().path;
    job->deleteLater(); // its signal is still being delivered
    job = nullptr;
    progress->end();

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
