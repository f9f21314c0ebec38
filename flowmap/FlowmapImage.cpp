#include "flowmap/FlowmapImage.h"

#include <cstdlib>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tarn {

#ifdef __linux__
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

void releasePixels(void *pixels)
{
    std::free(pixels);
}

} // namespace
#endif

QImage newFlowmapImage(QSize size, QImage::Format format)
{
#ifdef __linux__
    // Every map format's pixel is a whole number of 32-bit words, so its rows need no padding.
    const int pixelBytes = QImage::toPixelFormat(format).bitsPerPixel() / 8;
    const std::size_t bytes =
        size.isEmpty() ? 0 : std::size_t(size.width()) * std::size_t(size.height()) * std::size_t(pixelBytes);
    if (bytes >= kHugePage && size.width() <= std::numeric_limits<int>::max() / pixelBytes) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void *pixels = std::aligned_alloc(kHugePage, rounded);
        if (!pixels)
            return QImage();
        // Advice only: where huge pages are not to be had, the memory serves all the same.
        madvise(pixels, rounded, MADV_HUGEPAGE);
        QImage image(static_cast<uchar *>(pixels), size.width(), size.height(),
                     qsizetype(size.width()) * pixelBytes, format, releasePixels, pixels);
        if (image.isNull())
            std::free(pixels);
        return image;
    }
#endif
    return QImage(size, format);
}

} // namespace tarn
