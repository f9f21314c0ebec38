#pragma once

#include <QImage>
#include <QString>

#include "flowmap/Result.h"

namespace tarn {

// The most memory one image may take: backgrounds read and maps made. Large artwork is expected, well past
// Qt's default reading limit.
constexpr qint64 maxImageBytes = qint64(2048) * 1024 * 1024;

// True when a 32-bit image of this size stays within maxImageBytes.
constexpr bool imageSizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= maxImageBytes / 4 / height;
}

// Reads a background image, up to maxImageBytes: PNG or JPEG (recognised by content) through Qt, and TGA,
// TIFF, OpenEXR, PSD (the flattened composite) and DDS (the full-size level) through OpenImageIO's module
// (see ImageLibrary.h), shown as 8-bit colour (an EXR's linear light in sRGB). The size is checked before the
// pixels are decoded. An image that its decoder reports as damaged (cut short, failing a checksum, corrupt
// data) is refused, not shown in part; a failure's text is the reason.
Result<QImage> readBackgroundImage(const QString &path);

} // namespace tarn
