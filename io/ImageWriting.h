#pragma once

#include <QImage>
#include <QString>

namespace tarn {

// Writes the image in the format named by the file's suffix, all or nothing: the file appears, or replaces an
// existing one, only once the whole image has been encoded and stored; on failure an existing file stays as
// it was, and the writer's own reason is set.
bool writeImageFile(const QImage &image, const QString &path, QString &error);

} // namespace tarn
