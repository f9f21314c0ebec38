#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

// What exporting a flow map costs whatever computes it: the floor that the map benchmarks are measured
// against in the same run. A fresh copy of the finished map stands for filling an image of its size; the PNG
// is written into memory with the export's default settings.
namespace tarn::bench {

inline QImage freshCopy(const QImage &map)
{
    return map.copy();
}

inline qint64 writePng(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return buffer.size();
}

} // namespace tarn::bench
