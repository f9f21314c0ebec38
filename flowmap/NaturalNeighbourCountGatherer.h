#pragma once

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapProgress.h"
#include "flowmap/NaturalNeighbourDistanceField.h"
#include "flowmap/NaturalNeighbourEdges.h"
#include "flowmap/NaturalNeighbourPasses.h"

#include <QSize>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <emmintrin.h>
#include <immintrin.h>

// The last stage of the fast natural-neighbour map: each pixel's visit counts per sample, gathered for bands
// of rows from the cells whose disc of radius sqrt(D) covers the pixel, restricted to its stopping ring, plus
// the edge rescans; then the pixels.
namespace tarn::naturalneighbour {

// The largest image whose per-row visit counts fit 32 bits (a cell counts at most twice, the own cell four
// times): 2^30 pixels, far beyond the memory of the machines the editor runs on.
constexpr std::int64_t maxCellCount = (std::numeric_limits<std::int32_t>::max() - 3) / 2;

// Minimum over any range of a row of values, in constant time (a sparse table of power-of-two ranges).
class RangeMinimum
{
public:
    void assign(const std::int32_t *values, std::size_t count)
    {
        std::size_t levels = 1;
        while ((std::size_t(1) << levels) <= count)
            ++levels;
        m_count = count;
        m_table.resize(levels * count);
        std::copy(values, values + count, m_table.begin());
        for (std::size_t level = 1; level < levels; ++level) {
            const std::size_t half = std::size_t(1) << (level - 1);
            const std::int64_t *previous = &m_table[(level - 1) * count];
            std::int64_t *current = &m_table[level * count];
            for (std::size_t k = 0; k + 2 * half <= count; ++k)
                current[k] = std::min(previous[k], previous[k + half]);
        }
    }

    // The minimum over [first, last], first <= last.
    std::int64_t operator()(std::int64_t first, std::int64_t last) const
    {
        const auto length = std::uint64_t(last - first + 1);
        const int level = 63 - __builtin_clzll(length);
        const std::int64_t *row = &m_table[std::size_t(level) * m_count];
        return std::min(row[first], row[last - (std::int64_t(1) << level) + 1]);
    }

private:
    std::size_t m_count = 0;
    std::vector<std::int64_t> m_table;
};

// What a row of pixels needs while its counts are gathered: its stopping rings in the forms the claim tests
// use, and the per-sample counts.
struct RowScratch
{
    // Per sample, the differences of its counts along the row (width + 1 entries each), then the counts of
    // the cells within the stopping rings; and per sample the corner visits of each pixel (width entries
    // each). Such a count is at most twice the number of cells plus three, which 32 bits hold for every image
    // small enough to compute (see maxCellCount); half the memory of 64 bits keeps the rows in cache.
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> cornerCounts;
    // Only the samples that receive counts in the row are touched: active lists them (the first activeCount),
    // spanFirst and spanLast hold the stretch of columns where each may have counts (spanLast < 0 for the
    // others). byFirst, byLast and open serve the sweep along the row. All of them are sized per sample.
    std::vector<std::int32_t> active;
    std::size_t activeCount = 0;
    std::vector<std::int32_t> spanFirst;
    std::vector<std::int32_t> spanLast;
    std::vector<std::int32_t> byFirst;
    std::vector<std::int32_t> byLast;
    std::vector<std::int32_t> open;
    const std::int32_t *rings = nullptr; // E(x) of the row
    RangeMinimum ring;                   // minima of E(x) over any stretch of the row
    std::int64_t maxRing = 0;
    // What a cell at column i of a source row av rows away may claim without reaching a pixel beyond its
    // stopping ring. clearRing = min over x of max(|x - i|, E(x)): every pixel within av of the column stops
    // beyond av exactly when av is below it. room: every pixel x of the cell's stretch farther than av stops
    // beyond |x - i| when its reach is at most room. Both also as minima over each block of columns.
    std::vector<std::int32_t> clearRing;
    std::vector<std::int32_t> room;
    std::vector<std::int32_t> blockClearRing;
    std::vector<std::int32_t> blockRoom;
};

// One thread's working memory: a band of rows gathered together, so that each source row is read once for
// the whole band while it is in cache.
struct BandScratch
{
    std::vector<RowScratch> rows;
    // One pixel's counts, including the edge rescans, which may exceed 32 bits.
    SparseCounts pixelCounts;
    // The left and right edges' rescans for the row being written, where those edges have no tables.
    EdgeLines leftEdge;
    EdgeLines rightEdge;
    // This thread's fingers in the lines of each edge (the top and bottom edges' own, the two above).
    EdgeLines::Fingers edgeFingers[4];
};

// The cells of a block of a source row v rows away (v2 = v^2) that claim some pixel of the output row, and
// how far each reaches: floor(sqrt(floor(D) - v2)), at most 2^31 - 1, for the cells with D >= v2.
struct BlockReaches
{
    unsigned claiming;     // mask of the cells with D >= v2 (the others' reaches are garbage)
    std::int64_t maxReach; // the reach of the block's largest distance
};

// Two cells at a time, for any block. Where all distances are below 2^52 in doubles: the rounded root of
// D - v2 is never too small and at most one too large, and since reach^2 + v2 is an exact integer there,
// reach^2 + v2 <= floor(D) exactly when reach^2 + v2 <= D.
inline BlockReaches blockReachesSse2(const double *distances, std::int64_t count, double blockMax,
                                     std::int64_t v2, std::int32_t *reaches)
{
    const __m128d offset = _mm_set1_pd(double(v2));
    unsigned claiming = 0;
    std::int64_t c = 0;
    for (; c + 2 <= count; c += 2)
        claiming |= unsigned(_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(distances + c), offset))) << c;
    for (; c < count; ++c)
        claiming |= unsigned(distances[c] >= double(v2)) << c;
    const std::int64_t maxReach = floorSqrt(std::int64_t(blockMax) - v2);
    if (blockMax >= 4503599627370496.0) { // 2^52
        for (unsigned cells = claiming; cells != 0; cells &= cells - 1) {
            const int cell = __builtin_ctz(cells);
            reaches[cell] = std::int32_t(std::min<std::int64_t>(floorSqrt(std::int64_t(distances[cell]) - v2),
                                                                std::numeric_limits<std::int32_t>::max()));
        }
        return {claiming, maxReach};
    }
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = _mm_set1_pd(1.0);
    for (c = 0; c + 2 <= count; c += 2) {
        const __m128d distance = _mm_loadu_pd(distances + c);
        const __m128d root = _mm_sqrt_pd(_mm_max_pd(_mm_sub_pd(distance, offset), zero));
        __m128d reach = _mm_cvtepi32_pd(_mm_cvttpd_epi32(root));
        const __m128d tooLarge = _mm_cmpgt_pd(_mm_add_pd(_mm_mul_pd(reach, reach), offset), distance);
        reach = _mm_sub_pd(reach, _mm_and_pd(tooLarge, one));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(reaches + c), _mm_cvttpd_epi32(reach));
    }
    for (; c < count; ++c) {
        auto reach = std::int32_t(std::sqrt(std::max(distances[c] - double(v2), 0.0)));
        reach -= std::int32_t(double(reach) * double(reach) + double(v2) > distances[c]);
        reaches[c] = reach;
    }
    return {claiming, maxReach};
}

#if defined(__GNUC__) && defined(__x86_64__)
#define TARN_NATURAL_NEIGHBOUR_AVX2 1

// The same for a whole block whose distances are all below 2^52, four cells at a time: the same operations
// on the same doubles, so the same reaches, at about half the instructions. The claim test and the rounding
// check are the same signalling comparisons. The cells that do not claim get reach -1 (a root of 0, one too
// large), so the largest reach is the largest of all sixteen.
__attribute__((target("avx2"))) inline BlockReaches blockReachesAvx2(const double *distances, std::int64_t v2,
                                                                     std::int32_t *reaches)
{
    const __m256d offset = _mm256_set1_pd(double(v2));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d largest = _mm256_set1_pd(-1.0);
    unsigned claiming = 0;
    for (int c = 0; c < blockSize; c += 4) {
        const __m256d distance = _mm256_loadu_pd(distances + c);
        claiming |= unsigned(_mm256_movemask_pd(_mm256_cmp_pd(distance, offset, _CMP_GE_OS))) << c;
        const __m256d root = _mm256_sqrt_pd(_mm256_max_pd(_mm256_sub_pd(distance, offset), zero));
        __m256d reach = _mm256_round_pd(root, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d tooLarge =
            _mm256_cmp_pd(_mm256_add_pd(_mm256_mul_pd(reach, reach), offset), distance, _CMP_GT_OS);
        reach = _mm256_sub_pd(reach, _mm256_and_pd(tooLarge, one));
        largest = _mm256_max_pd(largest, reach);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(reaches + c), _mm256_cvttpd_epi32(reach));
    }
    const __m128d pairs = _mm_max_pd(_mm256_castpd256_pd128(largest), _mm256_extractf128_pd(largest, 1));
    const double maxReach = std::max(_mm_cvtsd_f64(pairs), _mm_cvtsd_f64(_mm_unpackhi_pd(pairs, pairs)));
    return {claiming, std::int64_t(maxReach)};
}

inline bool avx2Available()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

// The reaches of a block of count cells whose largest distance is blockMax, by the widest kernel the
// processor has.
inline BlockReaches blockReaches(const double *distances, std::int64_t count, double blockMax,
                                 std::int64_t v2, std::int32_t *reaches)
{
#ifdef TARN_NATURAL_NEIGHBOUR_AVX2
    if (count == blockSize && blockMax < 4503599627370496.0 && avx2Available())
        return blockReachesAvx2(distances, v2, reaches);
#endif
    return blockReachesSse2(distances, count, blockMax, v2, reaches);
}

// The counts of bands of rows of pixels, from their stopping rings, and the bands' pixels.
class CountGatherer
{
public:
    CountGatherer(const DistanceField &field, const std::vector<std::int32_t> &stoppingRings,
                  const EdgeCounts (&edgeCounts)[4], const QVector<FlowSample> &samples,
                  const FlowmapProgress *progress)
        : m_field(field), m_stoppingRings(stoppingRings), m_edgeCounts(edgeCounts), m_samples(samples),
          m_progress(progress)
    {
    }

    // As many rows as keep the band's counts within a few megabytes.
    static int bandHeight(QSize size, qsizetype sampleCount)
    {
        const double rowBytes = 8.0 * double(sampleCount) * double(size.width() + 1);
        return int(std::clamp(std::floor(4.0 * 1024 * 1024 / rowBytes), 1.0, 8.0));
    }

    // One thread's scratch. Each row is built in place: with many samples a row's counts take tens of
    // megabytes, and copies of them cost more than the counting.
    BandScratch newScratch() const
    {
        const QSize size(int(m_field.width()), int(m_field.height()));
        const qsizetype sampleCount = m_samples.size();
        BandScratch scratch{std::vector<RowScratch>(std::size_t(bandHeight(size, sampleCount))),
                            SparseCounts(sampleCount),
                            EdgeLines(size.height()),
                            EdgeLines(size.height()),
                            {}};
        for (RowScratch &row : scratch.rows)
            sizeRow(row, size, sampleCount);
        // At most two bytes per pixel for each edge's fingers.
        const std::size_t fingerBytes = 2 * std::size_t(size.width()) * std::size_t(size.height());
        for (int b = 0; b < 2; ++b) {
            if (const EdgeLines *lines = m_edgeCounts[b].lines())
                scratch.edgeFingers[b] = lines->newFingers(fingerBytes);
        }
        scratch.edgeFingers[2] = scratch.leftEdge.newFingers(fingerBytes);
        scratch.edgeFingers[3] = scratch.rightEdge.newFingers(fingerBytes);
        return scratch;
    }

    // Rows firstRow to firstRow + rowCount - 1 (rowCount at most the band height). A band of a large map with
    // few arrows takes seconds, so a cancel is looked for at every source row and every row written; the
    // scratch is then left unusable, as the computation ends.
    void gatherBand(std::int64_t firstRow, std::int64_t rowCount, BandScratch &scratch,
                    const FlowmapPixelRun &pixels) const
    {
        const std::int64_t width = m_field.width();
        std::int64_t reach = 0;
        for (std::int64_t t = 0; t < rowCount; ++t) {
            // The counts are all zero: writePixels clears what it used.
            RowScratch &row = scratch.rows[std::size_t(t)];
            prepareRowTables(&m_stoppingRings[std::size_t((firstRow + t) * width)], row);
            reach = std::max(reach, row.maxRing - 1);
        }
        const std::int64_t lastRow = firstRow + rowCount - 1;
        for (std::int64_t j = std::max<std::int64_t>(firstRow - reach, 0);
             j <= std::min(lastRow + reach, std::int64_t(m_field.height()) - 1); ++j) {
            if (isCancelled(m_progress))
                return;
            for (std::int64_t t = 0; t < rowCount; ++t) {
                const std::int64_t v = j - (firstRow + t);
                const RowScratch &row = scratch.rows[std::size_t(t)];
                if (std::abs(v) < row.maxRing && m_field.rowMax(int(j)) >= double(square(v)))
                    gatherSourceRow(j, v, scratch.rows[std::size_t(t)]);
            }
        }
        for (std::int64_t t = 0; t < rowCount; ++t) {
            if (isCancelled(m_progress))
                return;
            writePixels(firstRow + t, scratch.rows[std::size_t(t)], scratch, pixels + t * width);
        }
    }

private:
    static void sizeRow(RowScratch &row, QSize size, qsizetype sampleCount)
    {
        row.counts.resize(std::size_t(sampleCount) * std::size_t(size.width() + 1));
        row.cornerCounts.resize(std::size_t(sampleCount) * std::size_t(size.width()));
        row.clearRing.resize(std::size_t(size.width()));
        row.room.resize(std::size_t(size.width()));
        row.blockClearRing.resize(std::size_t((size.width() + blockSize - 1) / blockSize));
        row.blockRoom.resize(row.blockClearRing.size());
        row.ring.assign(row.clearRing.data(), row.clearRing.size()); // sized now, filled row by row
        row.active.resize(std::size_t(sampleCount));
        row.spanFirst.assign(std::size_t(sampleCount), std::numeric_limits<std::int32_t>::max());
        row.spanLast.assign(std::size_t(sampleCount), -1);
        row.byFirst.resize(std::size_t(sampleCount));
        row.byLast.resize(std::size_t(sampleCount));
        row.open.resize(std::size_t(sampleCount));
    }

    // Notes that sample k may have counts in columns first to last of the row.
    static void touch(RowScratch &row, std::int32_t k, std::int64_t first, std::int64_t last)
    {
        std::int32_t &spanFirst = row.spanFirst[std::size_t(k)];
        std::int32_t &spanLast = row.spanLast[std::size_t(k)];
        if (spanLast < 0)
            row.active[row.activeCount++] = k;
        spanFirst = std::min(spanFirst, std::int32_t(first));
        spanLast = std::max(spanLast, std::int32_t(last));
    }

    // Turns the differences of the active samples into counts, then sweeps along the row with the samples
    // whose stretch holds the pixel, in sample order, and leaves the row's counts cleared.
    void writePixels(std::int64_t y, RowScratch &row, BandScratch &scratch,
                     const FlowmapPixelRun &pixels) const
    {
        SparseCounts &pixelCounts = scratch.pixelCounts;
        // Edges 0 and 1 are the top and bottom ones, whose lines are the columns, 2 and 3 the left and right
        // ones, whose position along the edge is the row: the row builds their line 0 for itself.
        const EdgeLines *lines[4] = {m_edgeCounts[0].lines(), m_edgeCounts[1].lines(), &scratch.leftEdge,
                                     &scratch.rightEdge};
        for (int b = 2; b < 4; ++b) {
            if (m_edgeCounts[b].sumsCellByCell())
                (b == 2 ? scratch.leftEdge : scratch.rightEdge)
                    .assign(m_field, edges[b], y, row.maxRing - 1, scratch.edgeFingers[b]);
            else
                lines[b] = nullptr;
        }
        const std::int64_t width = m_field.width();
        const std::int64_t stride = width + 1;
        std::int32_t *const active = row.active.data();
        const std::int32_t *const spanFirst = row.spanFirst.data();
        const std::int32_t *const spanLast = row.spanLast.data();
        const auto activeCount = std::ptrdiff_t(row.activeCount);
        for (std::ptrdiff_t n = 0; n < activeCount; ++n) {
            const std::int32_t k = active[n];
            std::int32_t *const ownerCounts = &row.counts[std::size_t(k) * std::size_t(stride)];
            const std::int32_t *const ownerCorners = &row.cornerCounts[std::size_t(k) * std::size_t(width)];
            std::int32_t running = 0;
            for (std::int64_t x = spanFirst[k]; x <= spanLast[k]; ++x) {
                running += ownerCounts[x];
                ownerCounts[x] = running + ownerCorners[x];
            }
        }
        std::int32_t *const byFirst = row.byFirst.data();
        std::int32_t *const byLast = row.byLast.data();
        std::copy(active, active + activeCount, byFirst);
        std::copy(active, active + activeCount, byLast);
        std::sort(byFirst, byFirst + activeCount,
                  [&](std::int32_t l, std::int32_t r) { return spanFirst[l] < spanFirst[r]; });
        std::sort(byLast, byLast + activeCount,
                  [&](std::int32_t l, std::int32_t r) { return spanLast[l] < spanLast[r]; });
        std::int32_t *const open = row.open.data();
        std::ptrdiff_t openCount = 0;
        std::ptrdiff_t opened = 0;
        std::ptrdiff_t closed = 0;
        for (std::int64_t x = 0; x < width; ++x) {
            for (; opened < activeCount && spanFirst[byFirst[opened]] == x; ++opened) {
                const std::int32_t k = byFirst[opened];
                std::int32_t *const at = std::upper_bound(open, open + openCount, k);
                std::copy_backward(at, open + openCount, open + openCount + 1);
                *at = k;
                ++openCount;
            }
            for (std::ptrdiff_t n = 0; n < openCount; ++n) {
                const std::int32_t count =
                    row.counts[std::size_t(open[n]) * std::size_t(stride) + std::size_t(x)];
                if (count != 0)
                    pixelCounts.add(open[n], count);
            }
            // At e = 0 all four scans visit the own cell: three visits more than the one counted above.
            pixelCounts.add(m_field.owner(x, y), 3);
            for (int b = 0; b < 4; ++b) {
                if (!lines[b]) {
                    m_edgeCounts[b].add(x, y, row.rings[x], pixelCounts);
                    continue;
                }
                const std::int64_t firstRing = edges[b].distanceTo(m_field, x, y) + 1;
                if (row.rings[x] - 1 >= firstRing)
                    lines[b]->add(b < 2 ? std::size_t(x) : 0, firstRing, row.rings[x] - 1, pixelCounts,
                                  scratch.edgeFingers[b]);
            }
            pixels.store(x, pixelCounts.takePixel(m_samples));
            for (; closed < activeCount && spanLast[byLast[closed]] == x; ++closed) {
                std::int32_t *const at = std::lower_bound(open, open + openCount, byLast[closed]);
                std::copy(at + 1, open + openCount, at);
                --openCount;
            }
        }
        for (std::ptrdiff_t n = 0; n < activeCount; ++n) {
            const std::int32_t k = active[n];
            std::int32_t *const ownerCounts = &row.counts[std::size_t(k) * std::size_t(stride)];
            std::int32_t *const ownerCorners = &row.cornerCounts[std::size_t(k) * std::size_t(width)];
            std::fill(ownerCounts + spanFirst[k], ownerCounts + spanLast[k] + 2, 0);
            std::fill(ownerCorners + spanFirst[k], ownerCorners + spanLast[k] + 1, 0);
            row.spanFirst[std::size_t(k)] = std::numeric_limits<std::int32_t>::max();
            row.spanLast[std::size_t(k)] = -1;
        }
        row.activeCount = 0;
    }

    // Cell q = (i, j) of source row j = y + v claims the pixels (x, y) with (x - i)^2 + v^2 <= floor(D(q)),
    // an interval of the row, but counts only for those whose stopping ring lies beyond cheb = max(|x - i|,
    // |v|). A cell at a ring's corner (|x - i| = |v| >= 1) is visited by a row scan and by a column scan.
    void gatherSourceRow(std::int64_t j, std::int64_t v, RowScratch &row) const
    {
        const std::int64_t width = m_field.width();
        const std::int64_t stride = width + 1;
        const std::int64_t v2 = square(v);
        const std::int64_t av = std::abs(v);
        for (std::int64_t b = 0; b * blockSize < width; ++b) {
            const double blockMax = m_field.rowBlockMax(j, b);
            if (blockMax < double(v2))
                continue;
            const std::int64_t i0 = b * blockSize;
            const std::int64_t cellCount = std::min<std::int64_t>(width - i0, blockSize);
            const double *const distances = &m_field.distance(i0, j);
            const std::int32_t *const owners = &m_field.ownerRow(j)[i0];
            std::int32_t reaches[blockSize];
            const BlockReaches block = blockReaches(distances, cellCount, blockMax, v2, reaches);
            unsigned claiming = block.claiming;
            // Mostly a block's cells all claim within the stopping rings, and belong to one sample.
            const std::int64_t maxReach = block.maxReach;
            const std::int32_t blockOwner = m_field.rowBlockOwner(j, b);
            if (blockOwner >= 0 && av < row.blockClearRing[std::size_t(b)] &&
                (maxReach < av || maxReach <= row.blockRoom[std::size_t(b)])) {
                if (claiming != 0)
                    touch(row, blockOwner, std::max<std::int64_t>(i0 - maxReach, 0),
                          std::min(i0 + cellCount - 1 + maxReach, width - 1));
                std::int32_t *const ownerCounts = &row.counts[std::size_t(blockOwner * stride)];
                std::int32_t *const ownerCorners = &row.cornerCounts[std::size_t(blockOwner * width)];
                if (i0 - av >= 0 && i0 + cellCount - 1 + av < width) {
                    for (; claiming != 0; claiming &= claiming - 1) {
                        const int c = __builtin_ctz(claiming);
                        countStretch<false>(i0 + c, reaches[c], av, width, ownerCounts, ownerCorners);
                    }
                }
                for (; claiming != 0; claiming &= claiming - 1) {
                    const int c = __builtin_ctz(claiming);
                    countStretch<true>(i0 + c, reaches[c], av, width, ownerCounts, ownerCorners);
                }
                continue;
            }
            while (claiming != 0) {
                const int c = __builtin_ctz(claiming);
                claiming &= claiming - 1;
                const std::int64_t i = i0 + c;
                const std::int64_t reach = reaches[c];
                std::int32_t *const ownerCounts = &row.counts[std::size_t(owners[c] * stride)];
                std::int32_t *const ownerCorners = &row.cornerCounts[std::size_t(owners[c] * width)];
                const std::int64_t first = std::max<std::int64_t>(i - reach, 0);
                const std::int64_t last = std::min(i + reach, width - 1);
                touch(row, owners[c], first, last);
                const bool nearStopBeyond = av < row.clearRing[std::size_t(i)];
                // When the reach is below av, every pixel of the stretch is within av of the column.
                if (reach < av ? nearStopBeyond || row.ring(first, last) > av
                               : nearStopBeyond && reach <= row.room[std::size_t(i)]) {
                    countStretch<true>(i, reach, av, width, ownerCounts, ownerCorners);
                    continue;
                }
                // Some pixels of the stretch stop before reaching q: count the others one by one.
                for (std::int64_t x = first; x <= last; ++x) {
                    if (std::max(av, std::abs(x - i)) < row.rings[x]) {
                        ++ownerCounts[x];
                        --ownerCounts[x + 1];
                    }
                }
                if (av >= 1 && reach >= av) {
                    for (const std::int64_t x : {i - av, i + av}) {
                        if (x >= 0 && x < width && av < row.rings[x])
                            ++ownerCorners[x];
                    }
                }
            }
        }
    }

    // The visits of a cell at column i av rows away whose whole stretch of pixels counts it. Without
    // checkCorners the caller knows both corner columns i - av and i + av lie in the row.
    template <bool checkCorners>
    static void countStretch(std::int64_t i, std::int64_t reach, std::int64_t av, std::int64_t width,
                             std::int32_t *ownerCounts, std::int32_t *ownerCorners)
    {
        ++ownerCounts[std::max<std::int64_t>(i - reach, 0)];
        --ownerCounts[std::min(i + reach, width - 1) + 1];
        if (av >= 1 && reach >= av) {
            if (!checkCorners || i - av >= 0)
                ++ownerCorners[i - av];
            if (!checkCorners || i + av < width)
                ++ownerCorners[i + av];
        }
    }

    void prepareRowTables(const std::int32_t *rings, RowScratch &row) const
    {
        const std::int64_t width = m_field.width();
        row.rings = rings;
        row.ring.assign(rings, std::size_t(width));
        row.maxRing = *std::max_element(rings, rings + width);
        // Pixel x stops too early for every column i >= x + E(x), and for every i <= x - E(x). lastTooEarly
        // and firstTooEarly are the nearest such pixels left and right of column i.
        std::vector<std::int32_t> &lastTooEarly = row.clearRing; // borrowed until clearRing is computed
        std::vector<std::int32_t> &firstTooEarly = row.room;
        std::fill(lastTooEarly.begin(), lastTooEarly.end(), -1);
        std::fill(firstTooEarly.begin(), firstTooEarly.end(), std::int32_t(width));
        for (std::int64_t x = 0; x < width; ++x) {
            if (x + rings[x] < width)
                lastTooEarly[std::size_t(x + rings[x])] =
                    std::max(lastTooEarly[std::size_t(x + rings[x])], std::int32_t(x));
            if (x - rings[x] >= 0)
                firstTooEarly[std::size_t(x - rings[x])] =
                    std::min(firstTooEarly[std::size_t(x - rings[x])], std::int32_t(x));
        }
        for (std::size_t i = 1; i < std::size_t(width); ++i)
            lastTooEarly[i] = std::max(lastTooEarly[i], lastTooEarly[i - 1]);
        for (std::size_t i = std::size_t(width) - 1; i-- > 0;)
            firstTooEarly[i] = std::min(firstTooEarly[i], firstTooEarly[i + 1]);
        // A stretch of reach r from column i holds no such pixel while r < i - lastTooEarly (or the stretch
        // is clamped at 0 first), and likewise on the right.
        for (std::int64_t i = 0; i < width; ++i) {
            const std::int64_t left = lastTooEarly[std::size_t(i)] < 0
                                          ? std::numeric_limits<std::int32_t>::max()
                                          : i - lastTooEarly[std::size_t(i)] - 1;
            const std::int64_t right = firstTooEarly[std::size_t(i)] >= width
                                           ? std::numeric_limits<std::int32_t>::max()
                                           : firstTooEarly[std::size_t(i)] - i - 1;
            row.room[std::size_t(i)] = std::int32_t(std::min(left, right));
        }
        // clearRing(i) is the smallest t with some E(x) <= t within t of i. It moves by at most one from
        // column to column, so two range minima per column find it.
        auto someStopsWithin = [&](std::int64_t i, std::int64_t t) {
            return t >= 1 && row.ring(std::max<std::int64_t>(i - t, 0), std::min(i + t, width - 1)) <= t;
        };
        // At column 0 the condition only turns true as t grows, so it is bisected: beyond the row's width it
        // holds once t reaches the row's smallest ring, which far arrows can put at a billion rings.
        std::int64_t notYet = 0;
        std::int64_t clearRing = std::max<std::int64_t>({row.ring(0, width - 1), width - 1, 1});
        while (clearRing - notYet > 1) {
            const std::int64_t middle = notYet + (clearRing - notYet) / 2;
            (someStopsWithin(0, middle) ? clearRing : notYet) = middle;
        }
        row.clearRing[0] = std::int32_t(clearRing);
        for (std::int64_t i = 1; i < width; ++i) {
            if (someStopsWithin(i, clearRing - 1))
                --clearRing;
            else if (!someStopsWithin(i, clearRing))
                ++clearRing;
            row.clearRing[std::size_t(i)] = std::int32_t(clearRing);
        }
        for (std::size_t b = 0; b < row.blockClearRing.size(); ++b) {
            const auto first = std::ptrdiff_t(b * blockSize);
            const auto last = std::min<std::ptrdiff_t>(first + blockSize, width);
            row.blockClearRing[b] =
                *std::min_element(row.clearRing.begin() + first, row.clearRing.begin() + last);
            row.blockRoom[b] = *std::min_element(row.room.begin() + first, row.room.begin() + last);
        }
    }

    const DistanceField &m_field;
    const std::vector<std::int32_t> &m_stoppingRings;
    const EdgeCounts (&m_edgeCounts)[4];
    const QVector<FlowSample> &m_samples;
    const FlowmapProgress *m_progress;
};

} // namespace tarn::naturalneighbour
