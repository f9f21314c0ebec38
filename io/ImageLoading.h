#pragma once

#include <QImage>
#include <QString>

namespace tarn {

// Reads a background image (PNG or JPEG, recognised by content). Large artwork is expected: images up to
// 2 GiB of pixels are read, well past Qt's default limit. On failure returns a null image and sets the
// reason.
QImage readBackgroundImage(const QString &path, QString &error);

} // namespace tarn
