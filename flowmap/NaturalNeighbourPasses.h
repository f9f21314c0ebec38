#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapPixels.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

#include <QSize>
#include <QVector>

#include <cstdint>
#include <vector>

// The pieces both natural-neighbour implementations share: the nearest-sample pass, the averaging of the
// counted directions into a pixel, and the failure when the working memory cannot be had.
namespace tarn::naturalneighbour {

// Squared distances are stored at most this large (2^60): a cell more than 2^30 (about 1.07e9) pixels from
// its nearest sample counts as exactly that far. Ring scans then stop by ring 2^30 + 1 and every threshold
// and count fits 64 bits, however far away (even at infinite float distance) the arrows are.
constexpr double distanceCap = 1152921504606846976.0;

// Nearest sample of every pixel, in row-major order. A cell's distance is the squared distance from the
// pixel's top-left corner to its nearest sample as the float differences give it, capped at distanceCap; -1
// and owner -1 mean no sample (there are none).
struct NearestSamples
{
    std::vector<double> distance;
    std::vector<std::int32_t> owner;
};

// Fills both grids (throws std::bad_alloc when they cannot be allocated). Among samples at the same smallest
// distance the first in enumeration order keeps the cell; the cap applies after the choice. Parallel over
// rows with the static schedule.
NearestSamples findNearestSamples(const QVector<FlowSample> &samples, QSize size);

// The same grids, computed tile by tile among only the samples that can be nearest somewhere in the tile.
// Once the progress object asks to stop, the remaining tiles are left unset.
NearestSamples findNearestSamplesByTiles(const QVector<FlowSample> &samples, QSize size,
                                         const FlowmapProgress *progress = nullptr);

// The average of the directions a pixel counted, counts[k * stride] times sample k: the sums are formed in
// long double in sample order, so the result does not depend on the order in which the visits were made.
// Opaque black when nothing was counted.
FlowPixel pixelFromCounts(const std::int64_t *counts, std::ptrdiff_t stride,
                          const QVector<FlowSample> &samples);

// One pixel's visit counts, kept with the list of the samples counted, so that a pixel costs what it counts
// rather than the number of samples. Sized once for all samples, before any parallel region.
class SparseCounts
{
public:
    explicit SparseCounts(qsizetype sampleCount);

    void add(std::int32_t sample, std::int64_t visits)
    {
        if (!m_listed[std::size_t(sample)]) {
            m_listed[std::size_t(sample)] = 1;
            m_samples[m_sampleCount++] = sample;
        }
        m_counts[std::size_t(sample)] += visits;
    }

    // The pixel of the counts, as pixelFromCounts gives it; the counts start again from nothing.
    FlowPixel takePixel(const QVector<FlowSample> &samples);

private:
    std::vector<std::int64_t> m_counts;
    std::vector<unsigned char> m_listed;
    std::vector<std::int32_t> m_samples; // the first m_sampleCount are listed
    std::size_t m_sampleCount = 0;
};

// The literal ring scan of one pixel: adds to counts[k] the visits of sample k's cells, ring by ring until a
// ring counts nothing.
void countRingVisits(const NearestSamples &nearest, QSize size, int x, int y, std::int64_t *counts);

Result<QImage> outOfMemory(QSize size);

} // namespace tarn::naturalneighbour
