#include "app/ImageFileDialog.h"

#include <QFileInfo>
#include <QFileSystemModel>

#include <functional>

namespace tarn {

namespace {

QString runDialog(QWidget *parent, const QString &caption, const QString &filter,
                  QFileDialog::AcceptMode mode, const QString &startPath, const QString &defaultSuffix,
                  const std::function<void(QFileDialog &)> &adjust)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    if (mode == QFileDialog::AcceptSave)
        dialog.setDefaultSuffix(defaultSuffix);
    const QFileInfo start(startPath);
    if (!startPath.isEmpty() && start.isDir()) {
        dialog.setDirectory(startPath);
    } else if (!startPath.isEmpty()) {
        dialog.setDirectory(start.absolutePath());
        if (mode == QFileDialog::AcceptSave || start.exists())
            dialog.selectFile(start.fileName());
    }
    if (adjust)
        adjust(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString chosen = dialog.selectedFiles().constFirst();
    return mode == QFileDialog::AcceptSave ? withDefaultSuffix(chosen, defaultSuffix) : chosen;
}

} // namespace

QString askFileName(QWidget *parent, const QString &caption, const QString &filter,
                    QFileDialog::AcceptMode mode, const QString &startPath, const QString &defaultSuffix)
{
    return runDialog(parent, caption, filter, mode, startPath, defaultSuffix, {});
}

QString askImageFileName(QWidget *parent, const QString &caption, QFileDialog::AcceptMode mode,
                         const QString &startPath)
{
    const QString images = QStringLiteral("Images (*.png; *.jpg)");
    // Maps are written as TGA, TIFF and OpenEXR too; backgrounds are also read from Photoshop and DDS files.
    QStringList filters = {images, QStringLiteral("TGA (*.tga)"), QStringLiteral("TIFF (*.tif *.tiff)"),
                           QStringLiteral("OpenEXR (*.exr)")};
    if (mode == QFileDialog::AcceptOpen)
        filters << QStringLiteral("Photoshop (*.psd)") << QStringLiteral("DDS (*.dds)");
    return runDialog(parent, caption, filters.join(QLatin1String(";;")), mode, startPath,
                     QStringLiteral("png"), [images](QFileDialog &dialog) {
                         auto *model = dialog.findChild<QFileSystemModel *>();
                         const auto offerImages = [model, images](const QString &filter) {
                             if (filter != images)
                                 return;
                             model->setNameFilters({QStringLiteral("*.png"), QStringLiteral("*.jpg"),
                                                    QStringLiteral("*.jpeg"), QStringLiteral("*.PNG"),
                                                    QStringLiteral("*.JPG"), QStringLiteral("*.JPEG")});
                         };
                         offerImages(images);
                         QObject::connect(&dialog, &QFileDialog::filterSelected, model, offerImages);
                     });
}

QString withDefaultSuffix(const QString &path, const QString &suffix)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

} // namespace tarn
