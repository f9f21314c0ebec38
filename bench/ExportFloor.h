#pragma once

#include "flowmap/FlowmapImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>

// What exporting a flow map costs whatever computes it: the floor that the map benchmarks are measured
// against in the same run. Copying the finished map into a fresh image, allocated as the maps allocate
// theirs, stands for filling an image of its size; the PNG is written into memory with the export's default
// settings.
namespace tarn::bench {

inline QImage freshCopy(const QImage &map)
{
    QImage image = newFlowmapImage(map.size());
    for (int row = 0; row < map.height(); ++row)
        std::copy_n(map.constScanLine(row), map.bytesPerLine(), image.scanLine(row));
    return image;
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
