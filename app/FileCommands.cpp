/*
 * Carries out a window's file commands on its FlowDocument: new, load and save of flow-field
 * files, loading a background image with its companion flow field, and opening dropped or passed
 * paths. Each load reads and checks its file first, then asks about unsaved changes, and then
 * swaps the content through replaceDocument(), which emits documentReplaced. Every successful read
 * or write also emits fileUsed and shows a status-bar message. Warnings about skipped records and
 * about arrows outside the image come after the replacement and change nothing.
 */
#include "app/FileCommands.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

#include "app/ImageFileDialog.h"
#include "app/StatusMessage.h"
#include "document/FlowDocument.h"
#include "io/FlowFieldFile.h"
#include "io/ImageLoading.h"

namespace {

const QString flowFieldFilter = QStringLiteral("Flow field (*.ff)");
const QString flowFieldSuffix = QStringLiteral("ff");

QString arrowCount(qsizetype count)
{
    // The singular keeps "1 arrows" out of the status messages.
    return count == 1 ? QStringLiteral("1 arrow") : QStringLiteral("%1 arrows").arg(count);
}

} // namespace

FileCommands::FileCommands(QMainWindow *parentWindow, tarn::FlowDocument *doc)
    : QObject(parentWindow), window(parentWindow), document(doc)
{
}

QString FileCommands::documentFile(const tarn::FlowDocument &doc)
{
    // The flow field's path is preferred to the image's. When both are empty the result is empty,
    // and documentFolder then gives an empty folder for the file dialogs.
    return !doc.flowFieldPath().isEmpty() ? doc.flowFieldPath() : doc.imagePath();
}

QString FileCommands::documentFolder(const tarn::FlowDocument &doc)
{
    const QString file = documentFile(doc);
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

void FileCommands::report(const QString &message)
{
    window->statusBar()->showMessage(message, tarn::statusMessageMs);
}

bool FileCommands::mayClose()
{
    return askAboutUnsavedChanges() != UnsavedChanges::Cancelled;
}

FileCommands::UnsavedChanges FileCommands::askAboutUnsavedChanges()
{
    // An unmodified document loses nothing, so no question is asked.
    if (!document->isModified())
        return UnsavedChanges::Kept;
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        window, QStringLiteral("Unsaved changes"),
        QStringLiteral("The arrows have changed since they were last saved.\nDo you want to save them?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    switch (answer) {
    case QMessageBox::Save:
        // A save that fails, or whose file dialog is cancelled, counts as Cancelled, so the
        // command that asked stops instead of dropping the unsaved arrows.
        return saveFlowField() ? UnsavedChanges::Kept : UnsavedChanges::Cancelled;
    case QMessageBox::Discard:
        return UnsavedChanges::Discarded;
    default:
        return UnsavedChanges::Cancelled;
    }
}

void FileCommands::replaceDocument(const tarn::DocumentContent &replacement, const QString &text,
                                   bool arrowsSaved, UnsavedChanges answer)
{
    // When the user chose Discard, the replacement goes through replaceForgettingHistory, so undo
    // cannot bring back the discarded edits. Otherwise replace() is given the step's text and
    // arrowsSaved.
    if (answer == UnsavedChanges::Discarded)
        document->replaceForgettingHistory(replacement);
    else
        document->replace(replacement, text, arrowsSaved);
    emit documentReplaced();
}

void FileCommands::newFile()
{
    const UnsavedChanges answer = askAboutUnsavedChanges();
    if (answer == UnsavedChanges::Cancelled)
        return;
    // The replacement is a default DocumentContent, passed with arrowsSaved true.
    replaceDocument(tarn::DocumentContent(), QStringLiteral("New"), true, answer);
}

bool FileCommands::saveFlowField()
{
    return document->flowFieldPath().isEmpty() ? saveFlowFieldAs()
                                               : writeFlowField(document->flowFieldPath());
}

bool FileCommands::saveFlowFieldAs()
{
    // The suggestion is the current flow-field path, or else the companion path of the background
    // image, or else nothing.
    QString suggestion = document->flowFieldPath();
    if (suggestion.isEmpty() && !document->imagePath().isEmpty())
        suggestion = tarn::companionFlowFieldPath(document->imagePath());
    const QString path = tarn::askFileName(window, QStringLiteral("Save flow field"), flowFieldFilter,
                                           QFileDialog::AcceptSave, suggestion, flowFieldSuffix);
    // An empty path means the dialog was cancelled, which counts as not saved.
    return !path.isEmpty() && writeFlowField(path);
}

bool FileCommands::writeFlowField(const QString &path)
{
    const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(path, document->arrows());
    if (!saved.ok()) {
        QMessageBox::warning(
            window, QStringLiteral("Save flow field"),
            QStringLiteral("Could not save the flow field to %1:\n%2").arg(path, saved.failure().text));
        return false;
    }
    // Marked saved only after a successful write, so a failed save leaves the document modified
    // and its flow-field path unchanged.
    document->markSaved(path);
    emit fileUsed(path);
    report(QStringLiteral("Saved %1 to %2").arg(arrowCount(document->arrows().size()), path));
    return true;
}

void FileCommands::loadFlowField()
{
    const QString path =
        tarn::askFileName(window, QStringLiteral("Load flow field"), flowFieldFilter, QFileDialog::AcceptOpen,
                          documentFolder(*document), flowFieldSuffix);
    if (!path.isEmpty())
        loadFlowFieldFile(path);
}

namespace {

// Beyond this many pixels from the origin no image reaches: coordinates out there come from bytes that
// were never a flow field.
constexpr double farthestPlausibleCoordinate = 1 << 20;

bool plausibleArrow(const tarn::FlowArrow &arrow)
{
    // A single coordinate beyond plus or minus 2^20 in either endpoint makes the whole arrow
    // implausible.
    for (const double coordinate : {arrow.start.x(), arrow.start.y(), arrow.end.x(), arrow.end.y()})
        if (std::abs(coordinate) > farthestPlausibleCoordinate)
            return false;
    return true;
}

struct RecordCounts
{
    qsizetype total;
    qsizetype unreadable; // not finite, or cut off at the end
    qsizetype faraway;    // read, but far beyond any image
};

RecordCounts countRecords(const tarn::FlowFieldContent &content)
{
    const auto faraway = std::count_if(content.arrows.begin(), content.arrows.end(),
                                       [](const tarn::FlowArrow &arrow) { return !plausibleArrow(arrow); });
    // The total counts skipped records as well as read arrows: 10 arrows read and 3 skipped make
    // 13 records.
    return {content.arrows.size() + content.skippedRecords, content.skippedRecords, faraway};
}

// Most of its records unreadable or far beyond any image: a file of some other kind, or random bytes.
bool looksLikeFlowField(const RecordCounts &counts)
{
    // Bad records must be a strict minority. With 13 records, 3 unreadable and 4 far away, 2 x 7 =
    // 14 is not below 13, so the file is questioned; with 6 bad, 12 < 13 passes. An empty file
    // always passes.
    return 2 * (counts.unreadable + counts.faraway) < counts.total || counts.total == 0;
}

// Reads a flow field for the window: a file that cannot be read, or holds more arrows than the editor
// shows, is reported and gives false, and so does a file that does not look like a flow field unless the
// user still wants it loaded.
bool readFlowFieldReporting(QWidget *parent, const QString &path, tarn::FlowFieldContent &content)
{
    tarn::Result<tarn::FlowFieldContent> read = tarn::loadFlowFieldFile(path);
    QString reason;
    if (!read.ok())
        reason = read.failure().text;
    else if (read.value().arrows.size() > FileCommands::maxArrowsShown)
        reason = QStringLiteral("it holds %L1 arrows, more than the %L2 the editor can show "
                                "(tarn-bake makes maps of it)")
                     .arg(read.value().arrows.size())
                     .arg(FileCommands::maxArrowsShown);
    if (!reason.isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Load flow field"),
                             QStringLiteral("Could not open the flow field %1:\n%2").arg(path, reason));
        return false;
    }
    // The content is filled in before the plausibility check, so that a Load Anyway answer returns
    // arrows that have already been read.
    content = std::move(read).value();
    const RecordCounts counts = countRecords(content);
    if (looksLikeFlowField(counts))
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Load flow field"),
                    QStringLiteral("%1 does not look like a flow field.").arg(path),
                    QMessageBox::Yes | QMessageBox::Cancel, parent);
    box.setInformativeText(
        QStringLiteral("A flow field holds one arrow in every 32 bytes: four finite coordinates, in pixels. "
                       "This file is %1 bytes long: of its %2 records, %3 could not be read and %4 lie more "
                       "than a million pixels away from any image.")
            .arg(QFileInfo(path).size())
            .arg(counts.total)
            .arg(counts.unreadable)
            .arg(counts.faraway));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Load Anyway"));
    // Cancel is the default, so pressing Enter does not load a file that looks wrong.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

// Damage worth a word once the arrows are in; a file that did not look like a flow field at all was asked
// about before loading.
void reportSkippedRecords(QWidget *parent, const QString &path, const tarn::FlowFieldContent &content)
{
    const RecordCounts counts = countRecords(content);
    // Only a file that passed looksLikeFlowField is warned about here. One that failed was loaded
    // only after Load Anyway, and its counts were already shown in that question.
    if (content.skippedRecords > 0 && looksLikeFlowField(counts))
        QMessageBox::warning(parent, QStringLiteral("Load flow field"),
                             QStringLiteral("The flow field %1 is damaged: %2 of its %3 records could not be "
                                            "read (numbers that are not finite, or a record cut off at the "
                                            "end) and were skipped.")
                                 .arg(path)
                                 .arg(content.skippedRecords)
                                 .arg(counts.total));
}

} // namespace

// The file is read before anything is asked or touched, so a file that cannot be read costs the user
// nothing.
void FileCommands::loadFlowFieldFile(const QString &path)
{
    tarn::FlowFieldContent content;
    if (!readFlowFieldReporting(window, path, content))
        return;
    const UnsavedChanges answer = askAboutUnsavedChanges();
    if (answer == UnsavedChanges::Cancelled)
        return;
    // The snapshot keeps the current background and image path; only the arrows and the flow-field
    // path change.
    tarn::DocumentContent replacement = document->snapshot();
    replacement.arrows = content.arrows;
    replacement.flowFieldPath = path;
    // arrowsSaved is true because the new arrows are exactly what the file on disk holds.
    replaceDocument(replacement, QStringLiteral("Load flow field"), true, answer);
    emit fileUsed(path);
    report(QStringLiteral("Loaded %1 from %2").arg(arrowCount(content.arrows.size()), path));
    reportSkippedRecords(window, path, content);
    reportArrowsOutside(path);
}

void FileCommands::loadImage()
{
    const QString path =
        tarn::askImageFileName(window, QStringLiteral("Select image"), documentFolder(*document));
    if (!path.isEmpty())
        loadImageFile(path);
}

// The image and its companion flow field are one step: undo brings back the old background and arrows
// together. Without a readable companion the arrows stay and nothing needs asking.
void FileCommands::loadImageFile(const QString &path)
{
    // The image is read before anything is asked, so an unreadable image leaves the document
    // untouched.
    const tarn::Result<QImage> image = tarn::readBackgroundImage(path);
    if (!image.ok()) {
        QMessageBox::warning(
            window, QStringLiteral("Select image"),
            QStringLiteral("Could not read the image %1:\n%2").arg(path, image.failure().text));
        return;
    }
    tarn::DocumentContent replacement = document->snapshot();
    replacement.background = image.value();
    replacement.imagePath = path;
    const QString companion = tarn::companionFlowFieldPath(path);
    tarn::FlowFieldContent content;
    // A missing companion is not an error. One that exists but cannot be read, or that the user
    // declines, leaves the current arrows in place.
    const bool arrowsReplaced =
        QFileInfo::exists(companion) && readFlowFieldReporting(window, companion, content);
    if (arrowsReplaced) {
        replacement.arrows = content.arrows;
        replacement.flowFieldPath = companion;
    }
    // Only the arrows can hold unsaved edits worth asking about, so the question comes only when
    // the companion replaces them.
    const UnsavedChanges answer = arrowsReplaced ? askAboutUnsavedChanges() : UnsavedChanges::Kept;
    if (answer == UnsavedChanges::Cancelled)
        return;
    // Arrows from the companion already belong to the new image; kept arrows may have been drawn
    // on a background of another size.
    const ArrowPlacing placing = arrowsReplaced ? ArrowPlacing::Kept : askArrowPlacing(image.value().size());
    if (placing == ArrowPlacing::Cancelled)
        return;
    if (placing == ArrowPlacing::Scaled)
        replacement.arrows =
            tarn::scaledArrows(replacement.arrows, document->background().size(), image.value().size());
    replaceDocument(replacement,
                    placing == ArrowPlacing::Scaled ? QStringLiteral("Load image and scale arrows")
                                                    : QStringLiteral("Load image"),
                    arrowsReplaced, answer);
    emit fileUsed(path);
    report(
        arrowsReplaced ? QStringLiteral("Loaded %1 with %2 from %3")
                             .arg(path, arrowCount(content.arrows.size()), companion)
        : placing == ArrowPlacing::Scaled
            ? QStringLiteral("Loaded %1 and scaled %2 to it").arg(path, arrowCount(replacement.arrows.size()))
            : QStringLiteral("Loaded %1").arg(path));
    if (arrowsReplaced) {
        reportSkippedRecords(window, companion, content);
        reportArrowsOutside(companion);
    }
}

// Arrows drawn for another image, or at another scale, would otherwise lie unseen beyond the picture's edges.
void FileCommands::reportArrowsOutside(const QString &path)
{
    // Without a background there is no picture to compare the arrows with.
    const QImage &background = document->background();
    if (background.isNull())
        return;
    const QRectF picture(QPointF(0, 0), QSizeF(background.size()));
    const auto outside = std::count_if(
        document->arrows().begin(), document->arrows().end(), [&](const tarn::FlowArrow &arrow) {
            return !picture.contains(arrow.start) || !picture.contains(arrow.end);
        });
    if (outside == 0)
        return;
    QMessageBox::warning(window, QStringLiteral("Load flow field"),
                         QStringLiteral("%1 of the %2 arrows in %3 lie partly or wholly outside the %4 x %5 "
                                        "image; Fit to Window shows them all.")
                             .arg(outside)
                             .arg(document->arrows().size())
                             .arg(path)
                             .arg(background.width())
                             .arg(background.height()));
}

namespace {

// Two sides of one shape: a 2K proxy and its 4K final, say, even when one side was rounded.
bool sameAspectRatio(QSize a, QSize b)
{
    // Compares the two shapes by cross products: 2048 x 1024 against 4096 x 2049 gives 4196352 /
    // 4194304, about 1.0005, well within the 1% tolerance.
    const double ratio = (double(a.width()) * b.height()) / (double(a.height()) * b.width());
    return std::abs(ratio - 1) < 0.01;
}

} // namespace

// Arrows drawn on a background of another size sit at that background's pixels; a proxy replaced by its
// final texture wants them at the same places of the picture instead.
FileCommands::ArrowPlacing FileCommands::askArrowPlacing(QSize newSize)
{
    const QSize oldSize = document->background().size();
    // Nothing is asked when there are no arrows, no old background, or the size has not changed.
    if (document->arrows().isEmpty() || document->background().isNull() || oldSize == newSize)
        return ArrowPlacing::Kept;
    const bool sameShape = sameAspectRatio(oldSize, newSize);
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Load image"),
        QStringLiteral("The new image is %1 x %2 pixels; the arrows were drawn on one of %3 x %4.\n"
                       "Scale the arrows to the new image?")
            .arg(newSize.width())
            .arg(newSize.height())
            .arg(oldSize.width())
            .arg(oldSize.height()),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window);
    box.setInformativeText(
        sameShape ? QStringLiteral("Scaled, they keep their places on the picture.")
                  : QStringLiteral("The images differ in shape: scaled, the arrows are stretched with it."));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Scale Arrows"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Keep Positions"));
    // The default follows the shape: scaling is offered first when the shapes match, and keeping
    // positions when scaling would stretch the arrows.
    box.setDefaultButton(sameShape ? QMessageBox::Yes : QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return ArrowPlacing::Scaled;
    case QMessageBox::No:
        return ArrowPlacing::Kept;
    // Cancel, or closing the box with Escape, stops the whole load.
    default:
        return ArrowPlacing::Cancelled;
    }
}

void FileCommands::openFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        // The suffix is compared without case, so .FF also loads as a flow field. Every other path
        // is tried as an image, and each path is loaded as a command of its own, with its own
        // questions.
        if (QFileInfo(path).suffix().compare(flowFieldSuffix, Qt::CaseInsensitive) == 0)
            loadFlowFieldFile(path);
        else
            loadImageFile(path);
    }
}

QStringList FileCommands::droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // A single non-local URL refuses the whole drop, and the empty list opens nothing.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}
