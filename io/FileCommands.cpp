// The main window's file commands: saving and loading flow field files, and loading the background image
// together with the flow field file beside it.

#include "app/TarnMainWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QMessageBox>

#include "io/FlowFieldFile.h"
#include "io/ImageFileDialog.h"
#include "io/ImageLoading.h"

namespace {

// Shared by the save and load dialogs, so both offer the same pattern.
const QString flowFieldFilter = QStringLiteral("Flow field (*.ff)");

} // namespace

void TarnMainWindow::saveFlowField()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save flow field"), QString(), flowFieldFilter);
    // An empty path means the dialog was cancelled: nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    // On failure the arrows in the window are left as they are; the message gives the path and the
    // reason.
    if (!tarn::saveFlowFieldFile(path, flowArrows(), error))
        QMessageBox::warning(this, QStringLiteral("Save flow field"),
                             QStringLiteral("Could not save the flow field to %1:\n%2").arg(path, error));
}

void TarnMainWindow::loadFlowField()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Load flow field"), QString(), flowFieldFilter);
    // Cancelling the dialog leaves the current arrows in place.
    if (path.isEmpty())
        return;
    loadFlowFieldFile(path);
}

// The file is opened before the arrows are touched, so a file that cannot be read costs the user nothing.
void TarnMainWindow::loadFlowFieldFile(const QString &path)
{
    tarn::FlowFieldReadResult content;
    QString error;
    if (!tarn::loadFlowFieldFile(path, content, error)) {
        QMessageBox::warning(this, QStringLiteral("Load flow field"),
                             QStringLiteral("Could not open the flow field %1:\n%2").arg(path, error));
        return;
    }
    // The old arrows are removed only after a successful read, and the new ones are added in file
    // order.
    removeAllFlowElements();
    for (const tarn::FlowArrow &arrow : content.arrows)
        addFlowElement(arrow);
    // The preview is rebuilt once, after every arrow is in, not once per arrow.
    updatePreview();
    // Good records are shown even from a damaged file. For example, 3 good records followed by 10
    // stray bytes give 3 arrows and a warning that 1 record was skipped.
    if (content.skippedRecords > 0)
        QMessageBox::warning(this, QStringLiteral("Load flow field"),
                             QStringLiteral("The flow field %1 is damaged: %2 of its records were skipped.")
                                 .arg(path)
                                 .arg(content.skippedRecords));
}

void TarnMainWindow::loadImage()
{
    const QString path =
        tarn::askImageFileName(this, QStringLiteral("Select image"), QFileDialog::AcceptOpen);
    if (path.isEmpty())
        return;
    QString error;
    const QImage image = tarn::readBackgroundImage(path, error);
    // A null image is a failed read: the background and the arrows stay as they were.
    if (image.isNull()) {
        QMessageBox::warning(this, QStringLiteral("Select image"),
                             QStringLiteral("Could not read the image %1:\n%2").arg(path, error));
        return;
    }
    pixmapItem->setPixmap(QPixmap::fromImage(image));
    // The background is replaced first, then the flow field beside it is loaded if it exists. For
    // example, /art/river.v2.png looks for /art/river.ff. Without that file, the current arrows
    // are kept.
    const QString companion = tarn::companionFlowFieldPath(path);
    if (QFileInfo::exists(companion))
        loadFlowFieldFile(companion);
}
