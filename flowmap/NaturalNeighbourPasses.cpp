#include "flowmap/NaturalNeighbourPasses.h"

#include <QVector2D>

#include <algorithm>

#include <omp.h>

namespace tarn::naturalneighbour {

namespace {

// The difference along one axis between a sample and a cell: single precision, as double.
double axisDifference(double position, int cell)
{
    return float(position - cell);
}

// The squared distance of a cell from a sample: single-precision differences, squared and summed in double.
double cellDistance(QPointF position, int column, int row)
{
    const double dx = axisDifference(position.x(), column);
    const double dy = axisDifference(position.y(), row);
    return dx * dx + dy * dy;
}

// The smallest and largest square of the differences along one axis over cells first to last: the
// difference only falls as the cell moves on, so the ends bound it.
std::pair<double, double> squaredDifferenceRange(double position, int first, int last)
{
    const double atFirst = axisDifference(position, first);
    const double atLast = axisDifference(position, last);
    const double largest = std::max(atFirst * atFirst, atLast * atLast);
    if (atFirst >= 0.0 && atLast <= 0.0)
        return {0.0, largest};
    return {std::min(atFirst * atFirst, atLast * atLast), largest};
}

} // namespace

NearestSamples findNearestSamples(const QVector<FlowSample> &samples, QSize size)
{
    const int width = size.width();
    const int height = size.height();
    const std::size_t cellCount = std::size_t(width) * std::size_t(height);
    NearestSamples nearest{std::vector<double>(cellCount, -1.0), std::vector<std::int32_t>(cellCount, -1)};
    const int sampleCount = int(samples.size());

#pragma omp parallel for schedule(static)
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::size_t cell = std::size_t(row) * std::size_t(width) + std::size_t(column);
            double &best = nearest.distance[cell];
            for (int k = 0; k < sampleCount; ++k) {
                const double distance = cellDistance(samples[k].position, column, row);
                if (best == -1.0 || distance < best) {
                    best = distance;
                    nearest.owner[cell] = k;
                }
            }
            best = std::min(best, distanceCap);
        }
    }
    return nearest;
}

NearestSamples findNearestSamplesByTiles(const QVector<FlowSample> &samples, QSize size,
                                         const FlowmapProgress *progress)
{
    constexpr int tileSize = 16;
    const int width = size.width();
    const int height = size.height();
    const std::size_t cellCount = std::size_t(width) * std::size_t(height);
    NearestSamples nearest{std::vector<double>(cellCount, -1.0), std::vector<std::int32_t>(cellCount, -1)};
    const int sampleCount = int(samples.size());
    const int tileRows = (height + tileSize - 1) / tileSize;
    // Each thread's bounds and candidates, allocated here: nothing may throw inside the parallel region.
    const std::size_t threadCount = std::size_t(omp_get_max_threads());
    std::vector<double> threadLowest(threadCount * std::size_t(sampleCount));
    std::vector<int> threadCandidates(threadCount * std::size_t(sampleCount));

#pragma omp parallel
    {
        const std::size_t thread = std::size_t(omp_get_thread_num());
        double *const lowest = &threadLowest[thread * std::size_t(sampleCount)];
        int *const candidates = &threadCandidates[thread * std::size_t(sampleCount)];
#pragma omp for schedule(static)
        for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
            if (isCancelled(progress))
                continue;
            const int row0 = tileRow * tileSize;
            const int row1 = std::min(row0 + tileSize, height) - 1;
            for (int column0 = 0; column0 < width; column0 += tileSize) {
                const int column1 = std::min(column0 + tileSize, width) - 1;
                // Bounds of each sample's distance over the tile, exact for the rounded distances since every
                // step of their computation is monotonic. A sample whose lowest distance exceeds some
                // sample's highest is farther at every cell, never nearest and never tied.
                double lowestHighest = 0.0;
                for (int k = 0; k < sampleCount; ++k) {
                    const QPointF position = samples[k].position;
                    const auto [lowX, highX] = squaredDifferenceRange(position.x(), column0, column1);
                    const auto [lowY, highY] = squaredDifferenceRange(position.y(), row0, row1);
                    lowest[k] = lowX + lowY;
                    const double highest = highX + highY;
                    lowestHighest = k == 0 ? highest : std::min(lowestHighest, highest);
                }
                int candidateCount = 0;
                for (int k = 0; k < sampleCount; ++k) {
                    // (A sample without finite bounds is kept, as the cell by cell search would treat it.)
                    if (!(lowest[k] > lowestHighest))
                        candidates[candidateCount++] = k;
                }
                for (int row = row0; row <= row1; ++row) {
                    for (int column = column0; column <= column1; ++column) {
                        const std::size_t cell = std::size_t(row) * std::size_t(width) + std::size_t(column);
                        double &best = nearest.distance[cell];
                        for (int c = 0; c < candidateCount; ++c) {
                            const int k = candidates[c];
                            const double distance = cellDistance(samples[k].position, column, row);
                            if (best == -1.0 || distance < best) {
                                best = distance;
                                nearest.owner[cell] = k;
                            }
                        }
                        best = std::min(best, distanceCap);
                    }
                }
            }
        }
    }
    return nearest;
}

namespace {

// The average direction of sampleCount samples, in increasing order of sample: sampleAt(n) gives the n-th
// sample and countAt(n) its count.
template <typename SampleAt, typename CountAt>
FlowPixel averagePixel(std::size_t sampleCount, SampleAt sampleAt, CountAt countAt,
                       const QVector<FlowSample> &samples)
{
    long double sumX = 0.0L;
    long double sumY = 0.0L;
    std::int64_t total = 0;
    for (std::size_t n = 0; n < sampleCount; ++n) {
        const std::int64_t count = countAt(n);
        // A zero count would add a signed zero, which never changes a sum that starts at +0.
        if (count == 0)
            continue;
        const QVector2D direction = samples[sampleAt(n)].direction;
        sumX += static_cast<long double>(count) * direction.x();
        sumY += static_cast<long double>(count) * direction.y();
        total += count;
    }
    if (total == 0)
        return kBlackFlowPixel;
    const long double divisor = static_cast<long double>(total);
    return {static_cast<double>(sumX / divisor), static_cast<double>(sumY / divisor)};
}

} // namespace

FlowPixel pixelFromCounts(const std::int64_t *counts, std::ptrdiff_t stride,
                          const QVector<FlowSample> &samples)
{
    return averagePixel(
        std::size_t(samples.size()), [](std::size_t n) { return qsizetype(n); },
        [&](std::size_t n) { return counts[std::ptrdiff_t(n) * stride]; }, samples);
}

SparseCounts::SparseCounts(qsizetype sampleCount)
    : m_counts(std::size_t(sampleCount), 0), m_listed(std::size_t(sampleCount), 0),
      m_samples(std::size_t(sampleCount))
{
}

FlowPixel SparseCounts::takePixel(const QVector<FlowSample> &samples)
{
    // The sums are formed in sample order, whatever the order of the visits.
    std::sort(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_sampleCount));
    const FlowPixel pixel = averagePixel(
        m_sampleCount, [&](std::size_t n) { return m_samples[n]; },
        [&](std::size_t n) { return m_counts[std::size_t(m_samples[n])]; }, samples);
    for (std::size_t n = 0; n < m_sampleCount; ++n) {
        m_counts[std::size_t(m_samples[n])] = 0;
        m_listed[std::size_t(m_samples[n])] = 0;
    }
    m_sampleCount = 0;
    return pixel;
}

Result<QImage> outOfMemory(QSize size)
{
    return Failure{
        QStringLiteral("Natural Neighbor Interpolation"),
        QStringLiteral("There is not enough memory to compute a natural-neighbor flow map of %1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height())};
}

} // namespace tarn::naturalneighbour
