#pragma once

#include <QFile>
#include <QString>

namespace tarntest {

// The FLEVEL field of the zlib header that opens a PNG file's first IDAT chunk: 0 for zlib level 1, 2 for the
// default level 6. -1 when the file cannot be read or holds no image data.
inline int pngCompressionLevelField(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const qsizetype chunk = bytes.indexOf("IDAT");
    return chunk < 0 || chunk + 5 >= bytes.size() ? -1 : (uchar(bytes[chunk + 5]) >> 6);
}

} // namespace tarntest
