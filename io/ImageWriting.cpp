#include "io/ImageWriting.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace tarn {

namespace {

// Qt's PNG writer takes its zlib level from the quality, (100 - quality) * 9 / 91: 85 gives level 1.
constexpr int fastPngQuality = 85;

} // namespace

bool isPngFileName(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
}

QString unsupportedDepthReason(const QString &path, FlowmapDepth depth)
{
    if (depth == FlowmapDepth::Bits8)
        return {};
    return QStringLiteral("%1 cannot hold this depth.").arg(QFileInfo(path).fileName());
}

bool writeImageFile(const QImage &image, const QString &path, QString &error, PngCompression compression)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // The image is encoded in memory first: an encoder stopped by a failed write knows only that it failed
    // (and Qt's PNG encoder then loses a buffer), while a plain write of the encoded bytes says why.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, QFileInfo(path).suffix().toLatin1());
    if (compression == PngCompression::Fast && isPngFileName(path))
        writer.setQuality(fastPngQuality);
    if (!writer.write(image)) {
        error = writer.errorString();
        return false;
    }
    // Only an image that reached the disk whole, flushed, may replace the old file.
    if (file.write(encoded.data()) != encoded.size() || !file.flush() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace tarn
