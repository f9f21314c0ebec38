#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourPasses.h"

#include <QImage>

#include <algorithm>
#include <new>

#include <omp.h>

// The literal second pass: square rings of growing radius around each pixel, every visit of a cell that the
// pixel would claim counted on its own, until a ring counts nothing.
namespace tarn {

using naturalneighbour::NearestSamples;

namespace {

// Visits of one pixel, per sample.
class RingScan
{
public:
    RingScan(const NearestSamples &nearest, int width, std::int64_t *counts)
        : m_nearest(nearest), m_width(width), m_counts(counts)
    {
    }

    // A visit counts when the cell is at least as close to the pixel, by the threshold, as to its own sample.
    void visit(int column, int row, std::int64_t threshold)
    {
        const std::size_t cell = std::size_t(row) * std::size_t(m_width) + std::size_t(column);
        if (m_nearest.distance[cell] >= double(threshold)) {
            ++m_counts[m_nearest.owner[cell]];
            ++m_total;
        }
    }

    std::int64_t total() const { return m_total; }

private:
    const NearestSamples &m_nearest;
    int m_width;
    std::int64_t *m_counts;
    std::int64_t m_total = 0;
};

} // namespace

void naturalneighbour::countRingVisits(const NearestSamples &nearest, QSize size, int x, int y,
                                       std::int64_t *counts)
{
    const int width = size.width();
    const int height = size.height();
    RingScan scan(nearest, width, counts);
    for (std::int64_t e = 0;; ++e) {
        const std::int64_t countedBefore = scan.total();
        // The bounds are clamped to the image; a clamped scan runs along the edge again with e for that axis.
        const int xlo = int(std::max<std::int64_t>(x - e, 0));
        const int xhi = int(std::min<std::int64_t>(x + e, width - 1));
        const int ylo = int(std::max<std::int64_t>(y - e, 0));
        const int yhi = int(std::min<std::int64_t>(y + e, height - 1));
        for (int i = xlo; i <= xhi; ++i) {
            const std::int64_t threshold = std::int64_t(i - x) * (i - x) + e * e;
            scan.visit(i, ylo, threshold);
            scan.visit(i, yhi, threshold);
        }
        for (int j = ylo; j <= yhi; ++j) {
            const std::int64_t threshold = std::int64_t(j - y) * (j - y) + e * e;
            scan.visit(xlo, j, threshold);
            scan.visit(xhi, j, threshold);
        }
        if (scan.total() == countedBefore)
            return;
    }
}

Result<QImage> naturalNeighbourFlowmapReference(const QVector<FlowSample> &samples, QSize size)
{
    if (size.isEmpty())
        return Result<QImage>(QImage());
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull())
        return naturalneighbour::outOfMemory(size);
    try {
        const NearestSamples nearest = naturalneighbour::findNearestSamples(samples, size);
        // Detached here, on the calling thread: the workers only write the pixels of their rows.
        const FlowmapPixelRun pixels(image, FlowmapDepth::Bits8);
        const int width = size.width();
        const std::size_t sampleCount = std::size_t(samples.size());
        // One count per sample for each thread, allocated here: nothing may throw inside the parallel loop.
        std::vector<std::int64_t> threadCounts(sampleCount * std::size_t(omp_get_max_threads()));

#pragma omp parallel for schedule(static)
        for (int y = 0; y < size.height(); ++y) {
            std::int64_t *const counts =
                threadCounts.data() + sampleCount * std::size_t(omp_get_thread_num());
            for (int x = 0; x < width; ++x) {
                std::fill(counts, counts + sampleCount, 0);
                naturalneighbour::countRingVisits(nearest, size, x, y, counts);
                pixels.store(std::ptrdiff_t(y) * width + x,
                             naturalneighbour::pixelFromCounts(counts, 1, samples));
            }
        }
    } catch (const std::bad_alloc &) {
        return naturalneighbour::outOfMemory(size);
    }
    return Result<QImage>(image);
}

} // namespace tarn
