#include "io/ImageWriting.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace tarn {

bool writeImageFile(const QImage &image, const QString &path, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1());
    if (!writer.write(image)) {
        // An encoder stopped by a failed write knows only that it failed; the file knows why.
        error = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        return false;
    }
    // Some encoders do not look at what their writes returned, and the last bytes leave the buffer only on
    // flush: only an image that reached the disk whole may replace the old file.
    if (file.error() != QFileDevice::NoError || !file.flush() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace tarn
