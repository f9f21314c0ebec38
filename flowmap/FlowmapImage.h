#pragma once

#include <QImage>
#include <QSize>

#include "flowmap/FlowmapOptions.h"

namespace tarn {

// The image format of a map at each depth:
// - Bits8: Format_ARGB32, the levels floor((v + 1) / 2 * 255) in red and green, blue 0, alpha 255;
// - Bits16: Format_RGBA64, the levels floor((v + 1) / 2 * 65535), blue 0, alpha 65535;
// - Half: Format_RGBA16FPx4 and Float: Format_RGBA32FPx4, (v + 1) / 2 unquantised, blue 0, alpha 1.
inline QImage::Format flowmapImageFormat(FlowmapDepth depth)
{
    switch (depth) {
    case FlowmapDepth::Bits8:
        break;
    case FlowmapDepth::Bits16:
        return QImage::Format_RGBA64;
    case FlowmapDepth::Half:
        return QImage::Format_RGBA16FPx4;
    case FlowmapDepth::Float:
        return QImage::Format_RGBA32FPx4;
    }
    return QImage::Format_ARGB32;
}

// A fresh image of the given format (ARGB32 unless told) for a flow map that is about to be written in full,
// its pixels not yet initialised. Large images get memory that the kernel may back with huge pages: a fresh
// 4096 x 4096 image otherwise takes some 16,000 page faults as it is first written, which can cost as much as
// computing a linear map. Null when there is not enough memory.
QImage newFlowmapImage(QSize size, QImage::Format format = QImage::Format_ARGB32);

} // namespace tarn
