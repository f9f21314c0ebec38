/*
 * Shows Qt's own file dialog, whose filter text is only on display while its QFileSystemModel
 * holds the real patterns. The model is looked up as a child of the non-native dialog and set
 * again whenever a filter is chosen.
 */
#include "io/ImageFileDialog.h"

#include <QFileSystemModel>

namespace tarn {

QString askImageFileName(QWidget *parent, const QString &caption, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, caption);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("Images (*.png; *.jpg)"));
    auto *model = dialog.findChild<QFileSystemModel *>();
    const auto offerImages = [model] {
        model->setNameFilters({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                               QStringLiteral("*.PNG"), QStringLiteral("*.JPG"), QStringLiteral("*.JPEG")});
    };
    offerImages();
    // Choosing the filter makes the dialog set the model's patterns from its text again, so the
    // list is applied anew each time.
    QObject::connect(&dialog, &QFileDialog::filterSelected, model, offerImages);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace tarn
