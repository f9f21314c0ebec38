#pragma once

#include <QImage>
#include <QSize>

namespace tarn {

// A fresh image of the given format (ARGB32 unless told) for a flow map that is about to be written in full,
// its pixels not yet initialised. Large images get memory that the kernel may back with huge pages: a fresh
// 4096 x 4096 image otherwise takes some 16,000 page faults as it is first written, which can cost as much as
// computing a linear map. Null when there is not enough memory.
QImage newFlowmapImage(QSize size, QImage::Format format = QImage::Format_ARGB32);

} // namespace tarn
