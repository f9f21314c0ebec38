#pragma once

#include <QFileDialog>
#include <QString>

namespace tarn {

// The editor's file dialogs. startPath is where the dialog opens: a folder, or a file whose name it suggests
// (an empty string leaves the dialog's default). A save dialog asks before an existing file is replaced, and
// gives a name typed without a suffix the default one. Each returns an empty string when cancelled.

// Asks for a file under one name filter, such as "Flow field (*.ff)".
QString askFileName(QWidget *parent, const QString &caption, const QString &filter,
                    QFileDialog::AcceptMode mode, const QString &startPath, const QString &defaultSuffix);

// Asks for an image file under the filter "Images (*.png; *.jpg)", first of the image formats that can be
// chosen (TGA, TIFF and OpenEXR; for opening also Photoshop and DDS). That text separates its patterns with
// "; ", which the file dialog would read as a pattern "*.png;" matching nothing; the dialog keeps showing the
// text while its file list offers PNG and JPEG files (.png, .jpg, .jpeg, in either case). A name saved
// without a suffix becomes a PNG file.
QString askImageFileName(QWidget *parent, const QString &caption, QFileDialog::AcceptMode mode,
                         const QString &startPath = QString());

// The name with ".suffix" added when it has no suffix of its own.
QString withDefaultSuffix(const QString &path, const QString &suffix);

} // namespace tarn
