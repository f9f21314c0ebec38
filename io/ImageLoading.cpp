#include "io/ImageLoading.h"

#include <QImageReader>

namespace tarn {

namespace {
constexpr int backgroundAllocationLimitMiB = 2048;
}

QImage readBackgroundImage(const QString &path, QString &error)
{
    QImageReader::setAllocationLimit(backgroundAllocationLimitMiB);
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        error = reader.errorString();
    return image;
}

} // namespace tarn
