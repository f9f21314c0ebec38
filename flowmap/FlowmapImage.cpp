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

QImage newFlowmapImage(QSize size)
{
#ifdef __linux__
    const std::size_t bytes = size.isEmpty() ? 0 : std::size_t(size.width()) * std::size_t(size.height()) * 4;
    if (bytes >= kHugePage && size.width() <= std::numeric_limits<int>::max() / 4) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void *pixels = std::aligned_alloc(kHugePage, rounded);
        if (!pixels)
            return QImage();
        // Advice only: where huge pages are not to be had, the memory serves all the same.
        madvise(pixels, rounded, MADV_HUGEPAGE);
        QImage image(static_cast<uchar *>(pixels), size.width(), size.height(), qsizetype(size.width()) * 4,
                     QImage::Format_ARGB32, releasePixels, pixels);
        if (image.isNull())
            std::free(pixels);
        return image;
    }
#endif
    return QImage(size, QImage::Format_ARGB32);
}

} // namespace tarn
