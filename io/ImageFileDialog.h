#pragma once

#include <QFileDialog>
#include <QString>

namespace tarn {

// Asks for an image file under the filter "Images (*.png; *.jpg)". That text separates its patterns with ";
// ", which the file dialog would read as a pattern "*.png;" matching nothing; the dialog keeps showing the
// text while its file list offers PNG and JPEG files (.png, .jpg, .jpeg, in either case). Returns an empty
// string when cancelled. A save dialog asks before an existing file is replaced.
QString askImageFileName(QWidget *parent, const QString &caption, QFileDialog::AcceptMode mode);

} // namespace tarn
