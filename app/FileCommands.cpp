// The window's file commands: New, saving and loading flow field files, loading the background image with
// the flow field file beside it, opening files named on the command line or dropped on the window, and the
// question about unsaved changes that guards every command replacing the arrows.

#include "app/TarnMainWindow.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

#include "document/FlowDocument.h"
#include "io/FlowFieldFile.h"
#include "app/ImageFileDialog.h"
#include "io/ImageLoading.h"

namespace {

const QString flowFieldFilter = QStringLiteral("Flow field (*.ff)");
const QString flowFieldSuffix = QStringLiteral("ff");

QString arrowCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 arrow") : QStringLiteral("%1 arrows").arg(count);
}

} // namespace

TarnMainWindow::UnsavedChanges TarnMainWindow::askAboutUnsavedChanges()
{
    if (!doc->isModified())
        return UnsavedChanges::Kept;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, QStringLiteral("Unsaved changes"),
        QStringLiteral("The arrows have changed since they were last saved.\nDo you want to save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    switch (answer) {
    case QMessageBox::Save:
        return saveFlowField() ? UnsavedChanges::Kept : UnsavedChanges::Cancelled;
    case QMessageBox::Discard:
        return UnsavedChanges::Discarded;
    default:
        return UnsavedChanges::Cancelled;
    }
}

void TarnMainWindow::replaceDocument(const tarn::DocumentContent &replacement, const QString &text,
                                     bool arrowsSaved, UnsavedChanges answer)
{
    if (answer == UnsavedChanges::Discarded)
        doc->replaceForgettingHistory(replacement);
    else
        doc->replace(replacement, text, arrowsSaved);
    updatePreview();
}

QString TarnMainWindow::documentFolder() const
{
    const QString file = !doc->flowFieldPath().isEmpty() ? doc->flowFieldPath() : doc->imagePath();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

void TarnMainWindow::newFile()
{
    const UnsavedChanges answer = askAboutUnsavedChanges();
    if (answer == UnsavedChanges::Cancelled)
        return;
    replaceDocument(tarn::DocumentContent(), QStringLiteral("New"), true, answer);
}

bool TarnMainWindow::saveFlowField()
{
    const QString suggestion = !doc->flowFieldPath().isEmpty() ? doc->flowFieldPath()
                               : !doc->imagePath().isEmpty() ? tarn::companionFlowFieldPath(doc->imagePath())
                                                             : QString();
    const QString path = tarn::askFileName(this, QStringLiteral("Save flow field"), flowFieldFilter,
                                           QFileDialog::AcceptSave, suggestion, flowFieldSuffix);
    if (path.isEmpty())
        return false;
    const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(path, doc->arrows());
    if (!saved.ok()) {
        QMessageBox::warning(
            this, QStringLiteral("Save flow field"),
            QStringLiteral("Could not save the flow field to %1:\n%2").arg(path, saved.failure().text));
        return false;
    }
    doc->markSaved(path);
    statusBar()->showMessage(QStringLiteral("Saved %1 to %2").arg(arrowCount(doc->arrows().size()), path),
                             statusMessageMs);
    return true;
}

void TarnMainWindow::loadFlowField()
{
    const QString path = tarn::askFileName(this, QStringLiteral("Load flow field"), flowFieldFilter,
                                           QFileDialog::AcceptOpen, documentFolder(), flowFieldSuffix);
    if (!path.isEmpty())
        loadFlowFieldFile(path);
}

namespace {

// Reads a flow field for the window: a file that cannot be read is reported and gives false.
bool readFlowFieldReporting(QWidget *parent, const QString &path, tarn::FlowFieldContent &content)
{
    tarn::Result<tarn::FlowFieldContent> read = tarn::loadFlowFieldFile(path);
    if (read.ok()) {
        content = std::move(read).value();
        return true;
    }
    QMessageBox::warning(
        parent, QStringLiteral("Load flow field"),
        QStringLiteral("Could not open the flow field %1:\n%2").arg(path, read.failure().text));
    return false;
}

void reportSkippedRecords(QWidget *parent, const QString &path, const tarn::FlowFieldContent &content)
{
    if (content.skippedRecords > 0)
        QMessageBox::warning(parent, QStringLiteral("Load flow field"),
                             QStringLiteral("The flow field %1 is damaged: %2 of its records were skipped.")
                                 .arg(path)
                                 .arg(content.skippedRecords));
}

} // namespace

// The file is read before anything is asked or touched, so a file that cannot be read costs the user
// nothing.
void TarnMainWindow::loadFlowFieldFile(const QString &path)
{
    tarn::FlowFieldContent content;
    if (!readFlowFieldReporting(this, path, content))
        return;
    const UnsavedChanges answer = askAboutUnsavedChanges();
    if (answer == UnsavedChanges::Cancelled)
        return;
    tarn::DocumentContent replacement = doc->snapshot();
    replacement.arrows = content.arrows;
    replacement.flowFieldPath = path;
    replaceDocument(replacement, QStringLiteral("Load flow field"), true, answer);
    statusBar()->showMessage(QStringLiteral("Loaded %1 from %2").arg(arrowCount(content.arrows.size()), path),
                             statusMessageMs);
    reportSkippedRecords(this, path, content);
}

void TarnMainWindow::loadImage()
{
    const QString path = tarn::askImageFileName(this, QStringLiteral("Select image"), QFileDialog::AcceptOpen,
                                                documentFolder());
    if (!path.isEmpty())
        loadImageFile(path);
}

// The image and its companion flow field are one step: undo brings back the old background and arrows
// together. Without a readable companion the arrows stay and nothing needs asking.
void TarnMainWindow::loadImageFile(const QString &path)
{
    const tarn::Result<QImage> image = tarn::readBackgroundImage(path);
    if (!image.ok()) {
        QMessageBox::warning(
            this, QStringLiteral("Select image"),
            QStringLiteral("Could not read the image %1:\n%2").arg(path, image.failure().text));
        return;
    }
    tarn::DocumentContent replacement = doc->snapshot();
    replacement.background = image.value();
    replacement.imagePath = path;
    const QString companion = tarn::companionFlowFieldPath(path);
    tarn::FlowFieldContent content;
    const bool arrowsReplaced =
        QFileInfo::exists(companion) && readFlowFieldReporting(this, companion, content);
    if (arrowsReplaced) {
        replacement.arrows = content.arrows;
        replacement.flowFieldPath = companion;
    }
    const UnsavedChanges answer = arrowsReplaced ? askAboutUnsavedChanges() : UnsavedChanges::Kept;
    if (answer == UnsavedChanges::Cancelled)
        return;
    replaceDocument(replacement, QStringLiteral("Load image"), arrowsReplaced, answer);
    statusBar()->showMessage(arrowsReplaced ? QStringLiteral("Loaded %1 with %2 from %3")
                                                  .arg(path, arrowCount(content.arrows.size()), companion)
                                            : QStringLiteral("Loaded %1").arg(path),
                             statusMessageMs);
    if (arrowsReplaced)
        reportSkippedRecords(this, companion, content);
}

void TarnMainWindow::openFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QFileInfo(path).suffix().compare(flowFieldSuffix, Qt::CaseInsensitive) == 0)
            loadFlowFieldFile(path);
        else
            loadImageFile(path);
    }
}
