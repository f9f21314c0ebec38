#pragma once

#include "flowmap/FlowmapProgress.h"
#include "flowmap/NaturalNeighbourDistanceField.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include <emmintrin.h>
#include <omp.h>

// The clamped ring sides of the fast natural-neighbour map: a ring that passes an image edge rescans the edge
// row or column with a threshold that depends only on the position along the edge and on the ring. EdgeRings
// tells the stopping-ring search which rings the rescans keep counting; EdgeCounts gives the counting stage
// the visits the rescans add to a pixel.
namespace tarn::naturalneighbour {

// One image edge as a clamped ring side rescans it: the cells of that edge row or column, addressed by their
// position along it.
struct Edge
{
    enum Side
    {
        Top,
        Bottom,
        Left,
        Right
    };
    Side side;

    std::int64_t length(const DistanceField &field) const
    {
        return side == Top || side == Bottom ? field.width() : field.height();
    }
    std::int64_t column(const DistanceField &field, std::int64_t along) const
    {
        return side == Left ? 0 : side == Right ? field.width() - 1 : along;
    }
    std::int64_t row(const DistanceField &field, std::int64_t along) const
    {
        return side == Top ? 0 : side == Bottom ? field.height() - 1 : along;
    }
    // The pixel's position along the edge and its distance to it: the side is clamped for rings e > distance.
    std::int64_t position(std::int64_t x, std::int64_t y) const
    {
        return side == Top || side == Bottom ? x : y;
    }
    std::int64_t distanceTo(const DistanceField &field, std::int64_t x, std::int64_t y) const
    {
        switch (side) {
        case Top:
            return y;
        case Bottom:
            return field.height() - 1 - y;
        case Left:
            return x;
        case Right:
            break;
        }
        return field.width() - 1 - x;
    }

    // Calls visit(a, reach, owner) for every cell of the edge within maxA of the position that counts in some
    // rescan from there, in order of a: the cell at distance a along the edge counts in the rescans of rings
    // a to reach.
    template <typename Visit>
    void forEachReachingCell(const DistanceField &field, std::int64_t position, std::int64_t maxA,
                             Visit visit) const
    {
        forEachReachableBlock(field, position, maxA, [&](std::int64_t firstA, std::int64_t lastA) {
            for (std::int64_t a = firstA; a <= lastA; ++a) {
                // The cell at the position itself once, the others on both sides.
                for (int sideOf = a == 0 ? 1 : 0; sideOf < 2; ++sideOf) {
                    const std::int64_t along = sideOf == 0 ? position - a : position + a;
                    if (along < 0 || along >= length(field))
                        continue;
                    const double distance = field.distance(column(field, along), row(field, along));
                    if (std::int64_t(distance) >= 2 * a * a)
                        visit(a, reachBeyond(distance, a * a),
                              field.owner(column(field, along), row(field, along)));
                }
            }
        });
    }

    // Calls visitBlock(firstA, lastA) for the aligned blocks of distances along the edge from the position,
    // up to maxA, that may hold a cell counting in some rescan from there. Only a cell with D >= 2 a^2
    // counts, so blocks of a whose cells' blocks hold no such distance are passed over, and the search ends
    // where no distance of the edge is that large: on a long edge near the arrows a position is reached from
    // a few cells around it. A caller that needs only cells with larger distances passes
    // smallestNeeded(firstA, lastA), at least 2 firstA^2, the smallest distance it needs from the cells
    // firstA to lastA along.
    template <typename VisitBlock, typename SmallestNeeded>
    void forEachReachableBlock(const DistanceField &field, std::int64_t position, std::int64_t maxA,
                               VisitBlock visitBlock, SmallestNeeded smallestNeeded) const
    {
        const std::int64_t lastA = std::min(maxA, std::max(position, length(field) - 1 - position));
        const double largest = largestDistance(field);
        for (std::int64_t a = 0; a <= lastA; a += blockSize) {
            if (largest < double(2 * a * a))
                return;
            if (a % superBlockSize == 0 &&
                !mayReach(field, superBlockSize, position, a, smallestNeeded(a, a + superBlockSize - 1))) {
                a += superBlockSize - blockSize;
                continue;
            }
            if (mayReach(field, blockSize, position, a, smallestNeeded(a, a + blockSize - 1)))
                visitBlock(a, std::min(a + blockSize - 1, lastA));
        }
    }
    template <typename VisitBlock>
    void forEachReachableBlock(const DistanceField &field, std::int64_t position, std::int64_t maxA,
                               VisitBlock visitBlock) const
    {
        forEachReachableBlock(field, position, maxA, visitBlock,
                              [](std::int64_t a, std::int64_t) { return 2 * a * a; });
    }

    // The largest distance of the edge's cells.
    double largestDistance(const DistanceField &field) const
    {
        return field.lineMax(direction(), line(field));
    }

private:
    DistanceField::Direction direction() const
    {
        return side == Top || side == Bottom ? DistanceField::AlongRow : DistanceField::AlongColumn;
    }
    std::int64_t line(const DistanceField &field) const
    {
        return side == Top || side == Bottom ? row(field, 0) : column(field, 0);
    }

    // Whether some cell at a distance from a to a + size - 1 along the edge from the position may have
    // D >= smallest, from the maxima of the aligned blocks of that size that hold those cells.
    bool mayReach(const DistanceField &field, std::int64_t size, std::int64_t position, std::int64_t a,
                  std::int64_t smallest) const
    {
        const std::int64_t last = length(field) - 1;
        const auto threshold = double(smallest);
        const std::int64_t stretches[2][2] = {{position - a - (size - 1), position - a},
                                              {position + a, position + a + size - 1}};
        for (const auto &stretch : stretches) {
            const std::int64_t first = std::max<std::int64_t>(stretch[0], 0);
            const std::int64_t end = std::min(stretch[1], last);
            for (std::int64_t block = first / size; first <= end && block <= end / size; ++block) {
                if (field.blockMax(direction(), size, line(field), block) >= threshold)
                    return true;
            }
        }
        return false;
    }
};

constexpr Edge edges[] = {{Edge::Top}, {Edge::Bottom}, {Edge::Left}, {Edge::Right}};

// The rings in which a rescan of an edge counts something, per position along the edge. An edge cell at
// distance a along the edge counts in the rescans of rings a to floor(sqrt(D - a^2)); the runs of such rings
// are kept merged (only where a position has more than one: its first starts at ring 0), with the last such
// ring. Where asked it also keeps, per position, each owner's visits over all the rescans from there: a pixel
// whose clamped rings pass the last counting ring (on a thin map, nearly every pixel) takes those, less the
// few visits of the rings before its own first clamped one.
class EdgeRings
{
public:
    struct Run
    {
        std::int64_t first;
        std::int64_t last;
    };

    // The runs are counted first and stored once their number is known, so that nothing is allocated inside
    // the parallel loops.
    EdgeRings(const DistanceField &field, Edge edge, qsizetype sampleCount, bool keepTotals,
              const FlowmapProgress *progress)
        : m_edge(edge), m_field(field), m_length(edge.length(field)),
          m_firstRun(std::size_t(m_length) + 1, 0), m_lastReach(std::size_t(m_length), -1)
    {
        copyEdge();
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < m_length; ++position) {
            if (isCancelled(progress))
                continue;
            std::size_t runs = 0;
            std::int64_t lastReach = -1;
            forEachRun(position, [&](Run run) {
                ++runs;
                lastReach = std::max(lastReach, run.last);
            });
            // A position's first run starts at ring 0 (its own cell counts there); only the runs of positions
            // with more than one are stored.
            m_firstRun[std::size_t(position) + 1] = runs > 1 ? runs : 0;
            m_lastReach[std::size_t(position)] = lastReach;
        }
        for (std::size_t position = 0; position < std::size_t(m_length); ++position)
            m_firstRun[position + 1] += m_firstRun[position];
        m_runs.resize(m_firstRun.back());
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < m_length; ++position) {
            if (isCancelled(progress) ||
                m_firstRun[std::size_t(position) + 1] == m_firstRun[std::size_t(position)])
                continue;
            Run *next = &m_runs[m_firstRun[std::size_t(position)]];
            forEachRun(position, [&](Run run) { *next++ = run; });
        }
        if (keepTotals && !isCancelled(progress))
            findTotals(sampleCount, progress);
    }

    // The last ring of the run of counting rescans that holds ring e, or -1 when ring e's rescan counts
    // nothing.
    std::int64_t runEnd(std::int64_t position, std::int64_t e) const
    {
        const Run *const first = m_runs.data() + m_firstRun[std::size_t(position)];
        const Run *const last = m_runs.data() + m_firstRun[std::size_t(position) + 1];
        if (first == last) {
            const std::int64_t lastReach = m_lastReach[std::size_t(position)];
            return e <= lastReach ? lastReach : -1;
        }
        const Run *const after =
            std::upper_bound(first, last, e, [](std::int64_t v, Run r) { return v < r.first; });
        if (after == first)
            return -1;
        const Run &run = *(after - 1);
        return e <= run.last ? run.last : -1;
    }

    // The last ring in which a rescan from the position counts, or -1 if none does.
    std::int64_t lastReach(std::int64_t position) const
    {
        return m_lastReach[std::size_t(position)];
    }
    bool hasTotals() const
    {
        return !m_firstTotal.empty();
    }
    // Adds each owner's visits over all the rescans from the position (where hasTotals()).
    void addTotals(std::int64_t position, SparseCounts &counts) const
    {
        for (std::size_t k = m_firstTotal[std::size_t(position)]; k < m_firstTotal[std::size_t(position) + 1];
             ++k)
            counts.add(m_totals[k].owner, m_totals[k].visits);
    }

private:
    struct OwnerVisits
    {
        std::int32_t owner;
        std::int64_t visits;
    };

    void copyEdge()
    {
        // The edge's cells one after another.
        m_distances.resize(std::size_t(m_length));
        m_owners.resize(std::size_t(m_length));
        for (std::int64_t along = 0; along < m_length; ++along) {
            const std::int64_t i = m_edge.column(m_field, along);
            const std::int64_t j = m_edge.row(m_field, along);
            m_distances[std::size_t(along)] = m_field.distance(i, j);
            m_owners[std::size_t(along)] = m_field.owner(i, j);
        }
        // Below 2^52 a distance less a^2 is exact in doubles, and so is its largest over a block.
        m_exactInDoubles = m_edge.largestDistance(m_field) < 4503599627370496.0;
    }

    // The merged runs of rings at a position, in order, handed to take. The cells are taken a block of
    // distances a at a time, both sides at once: where the whole block lies within the run so far, only its
    // largest D - a^2 can lengthen the run, and it takes one root.
    template <typename Take> void forEachRun(std::int64_t position, Take take) const
    {
        Run current{0, -1};
        bool open = false;
        auto merge = [&](std::int64_t a, std::int64_t reach) {
            if (open && a <= current.last + 1) {
                current.last = std::max(current.last, reach);
                return;
            }
            if (open)
                take(current);
            current = Run{a, reach};
            open = true;
        };
        if (!m_exactInDoubles) {
            m_edge.forEachReachingCell(
                m_field, position, m_length,
                [&](std::int64_t a, std::int64_t reach, std::int32_t) { merge(a, reach); });
            if (open)
                take(current);
            return;
        }
        const double *const distances = m_distances.data();
        m_edge.forEachReachableBlock(
            m_field, position, m_length,
            [&](std::int64_t firstA, std::int64_t lastA) {
                // The cells of the block within the edge: firstA + k for k from `from` to below `to` on
                // either side (side 0 towards the start of the edge), the cell at the position on side 1
                // only. A cell's D - a^2 is exact in doubles, and it counts in some rescan when that is at
                // least a^2.
                const std::int64_t cells = lastA - firstA + 1;
                const std::int64_t from[2] = {firstA == 0 ? 1 : 0, 0};
                const std::int64_t to[2] = {std::min(cells, position - firstA + 1),
                                            std::min(cells, m_length - position - firstA)};
                const std::int64_t before = position - firstA;
                const std::int64_t after = position + firstA;
                if (open && lastA <= current.last + 1) {
                    // A cell that does not reach has D - a^2 < a^2 <= (last + 1)^2, so it cannot lengthen the
                    // run.
                    const double largest =
                        std::max(largestRoom(distances, before, -1, firstA, from[0], to[0]),
                                 largestRoom(distances, after, 1, firstA, from[1], to[1]));
                    if (largest >= double(square(current.last + 1)))
                        current.last = reachBeyond(largest, 0);
                    return;
                }
                for (std::int64_t k = 0; k < cells; ++k) {
                    const double aSquared = double(firstA + k) * double(firstA + k);
                    double room = -1.0;
                    if (k >= from[0] && k < to[0])
                        room = distances[before - k] - aSquared;
                    if (k >= from[1] && k < to[1])
                        room = std::max(room, distances[after + k] - aSquared);
                    if (room >= aSquared)
                        merge(firstA + k, reachBeyond(room, 0));
                }
            },
            // Within the run a cell matters only where it lengthens it: D - a^2 >= (last + 1)^2.
            [&](std::int64_t firstA, std::int64_t lastA) {
                return open && lastA <= current.last + 1 ? square(firstA) + square(current.last + 1)
                                                         : 2 * square(firstA);
            });
        if (open)
            take(current);
    }

    // The largest D - a^2 of the cells distances[nearest + step * k] at a = firstA + k, for k from `from` to
    // below `to` (-1 if none), two cells at a time.
    static double largestRoom(const double *distances, std::int64_t nearest, std::int64_t step,
                              std::int64_t firstA, std::int64_t from, std::int64_t to)
    {
        __m128d largest = _mm_set1_pd(-1.0);
        std::int64_t k = from;
        if (k + 2 <= to) {
            // Lane 0 holds the cell at the lower address: on the side towards the start that is the farther.
            const double lower = double(firstA + k + (step < 0 ? 1 : 0));
            __m128d a = _mm_set_pd(lower + double(step), lower);
            const __m128d two = _mm_set1_pd(2.0);
            for (; k + 2 <= to; k += 2) {
                const std::int64_t at = nearest + step * k - (step < 0 ? 1 : 0);
                largest = _mm_max_pd(largest, _mm_sub_pd(_mm_loadu_pd(distances + at), _mm_mul_pd(a, a)));
                a = _mm_add_pd(a, two);
            }
        }
        double result = std::max(_mm_cvtsd_f64(largest), _mm_cvtsd_f64(_mm_unpackhi_pd(largest, largest)));
        for (; k < to; ++k)
            result =
                std::max(result, distances[nearest + step * k] - double(firstA + k) * double(firstA + k));
        return result;
    }

    // Each owner's visits over all rescans from every position, found from the cells rather than from the
    // positions. A cell with D counts for the position a along in rings a to floor(sqrt(floor(D) - a^2)),
    // where 2 a^2 <= floor(D). Counted by ring: each ring e up to c = floor(sqrt(floor(D) / 2)) counts for
    // the positions within e of the cell, which makes a tent of height c + 1 over the positions; each ring
    // e from c + 1 to floor(sqrt(floor(D))) counts for those within floor(sqrt(floor(D) - e^2)) (fewer than
    // e), a stretch per ring. So a cell costs about 0.3 sqrt(D) stretches, however many positions it reaches,
    // and the rings whose stretch covers the whole edge are counted at once.
    void findTotals(qsizetype sampleCount, const FlowmapProgress *progress)
    {
        // The edge's cells by owner, and the positions each owner's cells reach.
        std::vector<std::size_t> firstCell(std::size_t(sampleCount) + 1, 0);
        for (const std::int32_t owner : m_owners)
            ++firstCell[std::size_t(owner) + 1];
        for (std::size_t k = 0; k < std::size_t(sampleCount); ++k)
            firstCell[k + 1] += firstCell[k];
        std::vector<std::int64_t> cellsByOwner(std::size_t(m_length), 0);
        {
            std::vector<std::size_t> next(firstCell.begin(), firstCell.end() - 1);
            for (std::int64_t along = 0; along < m_length; ++along)
                cellsByOwner[next[std::size_t(m_owners[std::size_t(along)])]++] = along;
        }
        std::vector<std::int64_t> spanFirst(std::size_t(sampleCount), m_length);
        std::vector<std::int64_t> spanLast(std::size_t(sampleCount), -1);
        for (std::int64_t along = 0; along < m_length; ++along) {
            const std::int32_t owner = m_owners[std::size_t(along)];
            const std::int64_t reach = reachBeyond(m_distances[std::size_t(along)], 0);
            spanFirst[std::size_t(owner)] =
                std::min(spanFirst[std::size_t(owner)], std::max<std::int64_t>(along - reach, 0));
            spanLast[std::size_t(owner)] =
                std::max(spanLast[std::size_t(owner)], std::min(along + reach, m_length - 1));
        }
        // Each owner's differences along its span, one entry more than its positions: the constant part of
        // its visits and the part that grows with the position.
        std::vector<std::size_t> spanOffset(std::size_t(sampleCount) + 1, 0);
        for (std::size_t k = 0; k < std::size_t(sampleCount); ++k)
            spanOffset[k + 1] =
                spanOffset[k] + std::size_t(std::max<std::int64_t>(spanLast[k] - spanFirst[k] + 2, 0));
        // Owners whose cells reach far beyond their own stretch of the edge take that far again in memory;
        // beyond a few entries per cell, the pixels sum their rescans as before.
        if (spanOffset.back() > 8 * std::size_t(m_length) + 4096)
            return;
        std::vector<std::int64_t> constant(spanOffset.back(), 0);
        std::vector<std::int64_t> slope(spanOffset.back(), 0);
#pragma omp parallel for schedule(dynamic, 1)
        for (std::int64_t owner = 0; owner < std::int64_t(sampleCount); ++owner) {
            if (isCancelled(progress) || spanLast[std::size_t(owner)] < 0)
                continue;
            const std::int64_t first = spanFirst[std::size_t(owner)];
            const std::int64_t last = spanLast[std::size_t(owner)];
            std::int64_t *const constantAt = &constant[spanOffset[std::size_t(owner)]];
            std::int64_t *const slopeAt = &slope[spanOffset[std::size_t(owner)]];
            // Adds value + x * growth at every position x from `from` to `to` (clamped to the span).
            auto addOver = [&](std::int64_t from, std::int64_t to, std::int64_t value, std::int64_t growth) {
                const auto begin = std::size_t(std::max(from, first) - first);
                const auto end = std::size_t(std::min(to, last) + 1 - first);
                if (begin >= end)
                    return;
                constantAt[begin] += value;
                constantAt[end] -= value;
                slopeAt[begin] += growth;
                slopeAt[end] -= growth;
            };
            for (std::size_t n = firstCell[std::size_t(owner)]; n < firstCell[std::size_t(owner) + 1]; ++n) {
                const std::int64_t i = cellsByOwner[n];
                const double distance = m_distances[std::size_t(i)];
                const auto floorDistance = std::int64_t(distance);
                const std::int64_t tentTop = floorSqrt(floorDistance / 2);
                const std::int64_t lastRing = reachBeyond(distance, 0);
                // The tent: c + 1 - |x - i| for |x - i| <= c.
                addOver(i - tentTop, i - 1, tentTop + 1 - i, 1);
                addOver(i, i + tentTop, tentTop + 1 + i, -1);
                // The rings whose stretch holds every position of the edge, at once.
                const std::int64_t farthest = std::max(i, m_length - 1 - i);
                std::int64_t e = tentTop + 1;
                if (floorDistance >= square(farthest)) {
                    const std::int64_t lastWhole =
                        std::min(reachBeyond(distance, square(farthest)), lastRing);
                    if (lastWhole >= e) {
                        addOver(0, m_length - 1, lastWhole - e + 1, 0);
                        e = lastWhole + 1;
                    }
                }
                for (; e <= lastRing; ++e) {
                    const std::int64_t halfWidth = reachBeyond(distance, square(e));
                    ++constantAt[std::size_t(std::max(i - halfWidth, first) - first)];
                    --constantAt[std::size_t(std::min(i + halfWidth, last) + 1 - first)];
                }
            }
        }
        if (isCancelled(progress))
            return;
        // The visits per position, kept for the owners with some there.
        m_firstTotal.assign(std::size_t(m_length) + 1, 0);
        std::vector<std::int64_t> visits(spanOffset.back(), 0);
        for (std::size_t owner = 0; owner < std::size_t(sampleCount); ++owner) {
            std::int64_t runningConstant = 0;
            std::int64_t runningSlope = 0;
            for (std::int64_t x = spanFirst[owner]; x <= spanLast[owner]; ++x) {
                const std::size_t at = spanOffset[owner] + std::size_t(x - spanFirst[owner]);
                runningConstant += constant[at];
                runningSlope += slope[at];
                visits[at] = runningConstant + x * runningSlope;
                if (visits[at] != 0)
                    ++m_firstTotal[std::size_t(x) + 1];
            }
        }
        for (std::size_t position = 0; position < std::size_t(m_length); ++position)
            m_firstTotal[position + 1] += m_firstTotal[position];
        m_totals.resize(m_firstTotal.back());
        std::vector<std::size_t> next(m_firstTotal.begin(), m_firstTotal.end() - 1);
        for (std::size_t owner = 0; owner < std::size_t(sampleCount); ++owner) {
            for (std::int64_t x = spanFirst[owner]; x <= spanLast[owner]; ++x) {
                const std::int64_t value = visits[spanOffset[owner] + std::size_t(x - spanFirst[owner])];
                if (value != 0)
                    m_totals[next[std::size_t(x)]++] = OwnerVisits{std::int32_t(owner), value};
            }
        }
    }

    Edge m_edge;
    const DistanceField &m_field;
    std::int64_t m_length;
    std::vector<double> m_distances;
    std::vector<std::int32_t> m_owners;
    bool m_exactInDoubles = false;
    // Runs of position p, where it has more than one: m_runs[m_firstRun[p]] to m_runs[m_firstRun[p + 1]].
    std::vector<std::size_t> m_firstRun;
    std::vector<Run> m_runs;
    std::vector<std::int64_t> m_lastReach;
    // Visits of position p: m_totals[m_firstTotal[p]] to m_totals[m_firstTotal[p + 1]], if kept.
    std::vector<std::size_t> m_firstTotal;
    std::vector<OwnerVisits> m_totals;
};

// How many of count ascending values are at most t, as std::upper_bound finds it, searched from the hint
// outwards in doubling steps and then by halving the bracket that holds the answer. Any hint gives the same
// answer; one near it makes the search a few steps.
inline std::size_t countUpTo(const std::int32_t *values, std::size_t count, std::int64_t t, std::size_t hint)
{
    const std::size_t from = std::min(hint, count);
    std::size_t low = 0;      // values[low - 1] <= t, or low = 0
    std::size_t high = count; // values[high] > t, or high = count
    if (from < count && values[from] <= t) {
        low = from + 1;
        for (std::size_t step = 1; from + step < count; step *= 2) {
            if (values[from + step] > t) {
                high = from + step;
                break;
            }
            low = from + step + 1;
        }
    } else {
        high = from;
        for (std::size_t step = 1; step <= from; step *= 2) {
            if (values[from - step] <= t) {
                low = from - step + 1;
                break;
            }
            high = from - step;
        }
    }
    return std::size_t(std::upper_bound(values + low, values + high, t) - values);
}

// The rescans of an edge from given positions along it, each for the line of pixels that share the position
// (a row of pixels for the left and right edges, a column for the top and bottom ones). The cells that count
// in some rescan from a position are grouped by owner, with their first and last counting rings sorted and
// summed, so that a pixel's visits come from a few searches per owner whatever its rings. The pixels that
// read a line one after another ask about nearby rings, so each search starts where the reader's previous
// search of that group ended (its finger), and takes the sum there from the finger's where it moved little.
class EdgeLines
{
public:
    // Where one of a reader's searches of a group last ended, the sum of the group's values before that
    // place, and the values on either side of it: while t stays within them the place stays, and the search
    // reads nothing of the line. A new finger knows no such values.
    struct Finger
    {
        std::int64_t sumBefore = 0;
        std::uint32_t at = 0;
        std::int32_t below = std::numeric_limits<std::int32_t>::min(); // the value before the place, if any
        std::int32_t above = std::numeric_limits<std::int32_t>::min(); // the value at the place, if any
    };
    // One reader's fingers: four per group. Readers that run at the same time each need their own.
    using Fingers = std::vector<Finger>;

    // Room for one position at a time, set by assign(), which then allocates nothing.
    explicit EdgeLines(std::int64_t length)
        : m_lineGroups{0, 0}, m_groupStart(std::size_t(length) + 1), m_groups(std::size_t(length)),
          m_first(std::size_t(length)), m_last(std::size_t(length)), m_firstSums(2 * std::size_t(length) + 1),
          m_lastSums(2 * std::size_t(length) + 1), m_scratch(std::size_t(length))
    {
    }

    // Every position p of the edge at once, with the cells within maxA[p] of it; cellOffsets and groupOffsets
    // (one more entry than positions) place each position's cells and owners, as counted beforehand.
    EdgeLines(const DistanceField &field, Edge edge, const std::vector<std::int64_t> &maxA,
              std::vector<std::size_t> cellOffsets, std::vector<std::size_t> groupOffsets,
              const FlowmapProgress *progress)
        : m_lineGroups(std::move(groupOffsets)), m_groupStart(m_lineGroups.back() + 1),
          m_groups(m_lineGroups.back()), m_first(cellOffsets.back()), m_last(cellOffsets.back()),
          m_firstSums(cellOffsets.back() + m_lineGroups.back()),
          m_lastSums(cellOffsets.back() + m_lineGroups.back())
    {
        std::size_t mostCells = 0;
        for (std::size_t position = 0; position + 1 < cellOffsets.size(); ++position)
            mostCells = std::max(mostCells, cellOffsets[position + 1] - cellOffsets[position]);
        m_scratch.resize(mostCells * std::size_t(omp_get_max_threads()));
        const auto length = std::int64_t(cellOffsets.size()) - 1;
#pragma omp parallel for schedule(dynamic, 16)
        for (std::int64_t position = 0; position < length; ++position) {
            if (isCancelled(progress))
                continue;
            std::size_t cellCount = 0;
            fill(field, edge, position, maxA[std::size_t(position)], cellOffsets[std::size_t(position)],
                 m_lineGroups[std::size_t(position)],
                 &m_scratch[mostCells * std::size_t(omp_get_thread_num())], cellCount);
        }
        m_groupStart.back() = cellOffsets.back();
        m_scratch = std::vector<Cell>();
    }

    // The cells within maxA of the position, as line 0; the fingers of its groups restart at their starts.
    void assign(const DistanceField &field, Edge edge, std::int64_t position, std::int64_t maxA,
                Fingers &fingers)
    {
        std::size_t cellCount = 0;
        const std::size_t groups = fill(field, edge, position, maxA, 0, 0, m_scratch.data(), cellCount);
        m_lineGroups[1] = groups;
        m_groupStart[groups] = cellCount;
        if (!fingers.empty())
            std::fill(fingers.begin(), fingers.begin() + std::ptrdiff_t(4 * groups), Finger{});
    }

    // Fingers for every group of every line, all at the groups' starts, or none where they would take more
    // than maxBytes: a line with an owner for nearly every cell, which only far-fetched arrangements make,
    // could otherwise ask for several times the memory of the lines themselves per thread. Without fingers
    // every search starts afresh and gives the same counts.
    Fingers newFingers(std::size_t maxBytes) const
    {
        if (4 * m_groups.size() * sizeof(Finger) > maxBytes)
            return {};
        return Fingers(4 * m_groups.size());
    }

    // Adds the visits of the rescans of rings firstRing to lastRing (firstRing >= 1) from the line's
    // position.
    void add(std::size_t line, std::int64_t firstRing, std::int64_t lastRing, SparseCounts &counts,
             Fingers &fingers) const
    {
        for (std::size_t g = m_lineGroups[line]; g < m_lineGroups[line + 1]; ++g) {
            // Mostly a group's cells all count in rings outside the pixel's.
            if (m_groups[g].firstRing > lastRing || m_groups[g].lastRing < firstRing)
                continue;
            Finger fresh[4];
            Finger *const groupFingers = fingers.empty() ? fresh : &fingers[4 * g];
            const std::int64_t visits =
                visitsUpTo(g, lastRing, groupFingers) - visitsUpTo(g, firstRing - 1, groupFingers + 2);
            if (visits != 0)
                counts.add(m_groups[g].owner, visits);
        }
    }

private:
    // A group's owner and the first and last rings in which any of its cells counts, beside the other groups
    // of the line: mostly a reader needs no more of a group.
    struct Group
    {
        std::int32_t owner;
        std::int32_t firstRing;
        std::int32_t lastRing;
    };

    struct Cell
    {
        std::int32_t owner;
        std::int32_t first; // the cell counts in the rescans of rings first to last
        std::int32_t last;
    };

    // Sorts the position's cells into groups from the given cell and group; returns the number of groups and
    // sets the number of cells. Group g's sums take its cell count plus one entries from m_groupStart[g] + g.
    std::size_t fill(const DistanceField &field, Edge edge, std::int64_t position, std::int64_t maxA,
                     std::size_t cellBegin, std::size_t groupBegin, Cell *cells, std::size_t &count)
    {
        // Reaches stay below 2^31: distances are capped at 2^60.
        edge.forEachReachingCell(field, position, maxA,
                                 [&](std::int64_t a, std::int64_t reach, std::int32_t owner) {
                                     cells[count++] = Cell{owner, std::int32_t(a), std::int32_t(reach)};
                                 });
        std::sort(cells, cells + count, [](const Cell &l, const Cell &r) {
            return l.owner < r.owner || (l.owner == r.owner && l.first < r.first);
        });
        std::size_t group = groupBegin;
        for (std::size_t n = 0; n < count; ++n) {
            if (n == 0 || cells[n].owner != cells[n - 1].owner) {
                m_groupStart[group] = cellBegin + n;
                m_groups[group++].owner = cells[n].owner;
            }
            m_first[cellBegin + n] = cells[n].first;
            m_last[cellBegin + n] = cells[n].last;
        }
        for (std::size_t g = groupBegin; g < group; ++g) {
            const std::size_t begin = m_groupStart[g];
            const std::size_t end = g + 1 < group ? m_groupStart[g + 1] : cellBegin + count;
            std::sort(m_last.begin() + std::ptrdiff_t(begin), m_last.begin() + std::ptrdiff_t(end));
            m_groups[g].firstRing = m_first[begin];
            m_groups[g].lastRing = m_last[end - 1];
            const std::size_t sums = begin + g;
            m_firstSums[sums] = 0;
            m_lastSums[sums] = 0;
            for (std::size_t n = begin; n < end; ++n) {
                m_firstSums[sums + n - begin + 1] = m_firstSums[sums + n - begin] + m_first[n];
                m_lastSums[sums + n - begin + 1] = m_lastSums[sums + n - begin] + m_last[n];
            }
        }
        return group - groupBegin;
    }

    // The visits of group g's cells over the rescans of rings 0 to t: t - first + 1 for each cell with
    // first <= t, less t - last for each with last < t. The searches start from, and move, the two fingers.
    std::int64_t visitsUpTo(std::size_t g, std::int64_t t, Finger *fingers) const
    {
        const std::size_t begin = m_groupStart[g];
        const std::size_t count = m_groupStart[g + 1] - begin;
        const std::size_t sums = begin + g;
        const Finger started = moveFinger(&m_first[begin], &m_firstSums[sums], count, t, fingers[0]);
        const Finger ended = moveFinger(&m_last[begin], &m_lastSums[sums], count, t - 1, fingers[1]);
        return std::int64_t(started.at) * (t + 1) - started.sumBefore -
               (std::int64_t(ended.at) * t - ended.sumBefore);
    }

    // Moves the finger to the number of the count ascending values at most t, with their sum: a move by up to
    // a cache line of values adds or takes off the values the search has just read, a longer one reads the
    // stored sums (count + 1 of them).
    static Finger moveFinger(const std::int32_t *values, const std::int64_t *sums, std::size_t count,
                             std::int64_t t, Finger &finger)
    {
        if (finger.below <= t && t < finger.above)
            return finger;
        constexpr std::size_t nearby = 16;
        const std::size_t from = finger.at;
        const std::size_t to = countUpTo(values, count, t, from);
        std::int64_t sum = finger.sumBefore;
        if (from <= to && to - from <= nearby) {
            for (std::size_t n = from; n < to; ++n)
                sum += values[n];
        } else if (to < from && from - to <= nearby) {
            for (std::size_t n = to; n < from; ++n)
                sum -= values[n];
        } else {
            sum = sums[to];
        }
        // Past the last value the place stays for every t below the largest ring there is.
        finger =
            Finger{sum, std::uint32_t(to), to > 0 ? values[to - 1] : std::numeric_limits<std::int32_t>::min(),
                   to < count ? values[to] : std::numeric_limits<std::int32_t>::max()};
        return finger;
    }

    std::vector<std::size_t> m_lineGroups; // line l: groups m_lineGroups[l] to m_lineGroups[l + 1] - 1
    std::vector<std::size_t> m_groupStart; // group g: cells m_groupStart[g] to m_groupStart[g + 1] - 1
    std::vector<Group> m_groups;
    std::vector<std::int32_t> m_first; // per group, ascending
    std::vector<std::int32_t> m_last;  // per group, ascending
    std::vector<std::int64_t> m_firstSums;
    std::vector<std::int64_t> m_lastSums;
    std::vector<Cell> m_scratch;
};

// The visits per sample of an edge's rescans, for the rings at which a pixel's side is clamped. An edge cell
// at distance a along the edge from the pixel's position counts in the rescans of rings a to floor(sqrt(D -
// a^2)). Per position along the edge a table holds, for the samples owning such cells, the visits summed over
// rings 0 to e; where the tables would take more memory than the image itself the visits come from the edge
// rings' totals where the pixel's rings pass the last counting one, or else are summed cell by cell.
class EdgeCounts
{
public:
    EdgeCounts(const DistanceField &field, Edge edge, const EdgeRings &edgeRings,
               const std::vector<std::int32_t> &stoppingRings, qsizetype sampleCount,
               const FlowmapProgress *progress)
        : m_field(field), m_edge(edge), m_rings(edgeRings), m_length(edge.length(field)),
          m_tables(std::size_t(m_length))
    {
        const std::int64_t width = field.width();
        const std::int64_t height = field.height();
        // The last ring any pixel at each position reaches.
        std::vector<std::int64_t> lastRingNeeded(std::size_t(m_length), 0);
        for (std::int64_t y = 0; y < height; ++y) {
            for (std::int64_t x = 0; x < width; ++x) {
                std::int64_t &last = lastRingNeeded[std::size_t(edge.position(x, y))];
                last = std::max<std::int64_t>(last, stoppingRings[std::size_t(y * width + x)] - 1);
            }
        }
        const std::size_t threads = std::size_t(omp_get_max_threads());
        std::vector<std::int64_t> marks(threads * std::size_t(sampleCount), -1);
        std::vector<std::int32_t> compact(threads * std::size_t(sampleCount));

        // First the ring range of every table; then, where the tables may fit with one owner each, their
        // owners, and once the memory is known, their contents. A reaching cell at a counts in ring a, so
        // a position's line holds at most 2 lastRing + 1 cells.
        std::int64_t lastRing = -1;
        std::size_t rows = 0;
        std::size_t lineCellBound = 0;
        for (std::int64_t position = 0; position < m_length; ++position) {
            Table &table = m_tables[std::size_t(position)];
            table.lastRing = std::min(edgeRings.lastReach(position), lastRingNeeded[std::size_t(position)]);
            lastRing = std::max(lastRing, table.lastRing);
            rows += std::size_t(table.lastRing + 1);
            lineCellBound += std::size_t(2 * std::max<std::int64_t>(table.lastRing, 0) + 1);
        }
        // At most four bytes per pixel for each edge; below ring 30000 the sums, at most (lastRing + 1)^2,
        // fit in 32 bits.
        const std::size_t pixels = std::size_t(width) * std::size_t(height);
        m_useTables = rows <= pixels && lastRing < 30000;
        std::size_t total = 0;
        if (m_useTables) {
#pragma omp parallel for schedule(static)
            for (std::int64_t position = 0; position < m_length; ++position) {
                if (isCancelled(progress))
                    continue;
                std::int64_t *const mark =
                    &marks[std::size_t(omp_get_thread_num()) * std::size_t(sampleCount)];
                Table &table = m_tables[std::size_t(position)];
                m_edge.forEachReachingCell(m_field, position, m_length,
                                           [&](std::int64_t, std::int64_t, std::int32_t owner) {
                                               if (mark[owner] != position) {
                                                   mark[owner] = position;
                                                   ++table.ownerCount;
                                               }
                                           });
            }
            for (Table &table : m_tables) {
                table.offset = total;
                table.ownerOffset = m_ownerCount;
                m_ownerCount += std::size_t(table.ownerCount);
                if (table.lastRing >= 0)
                    total += std::size_t(table.lastRing + 1) * std::size_t(table.ownerCount);
            }
            m_useTables = total <= pixels;
        }
        if (!m_useTables) {
            // Otherwise, for the top and bottom edges, one line per position, while their cells take at most
            // 24 bytes per pixel: far from the arrows a position holds up to the edge's length of cells. The
            // left and right edges need none: every pixel of the row being written shares one position, whose
            // line the row builds for itself. Counting the lines' cells costs about as much as they would
            // hold, so it is done only where they may fit, as on a map at most twice as wide as high.
            const bool positionIsColumn = edge.side == Edge::Top || edge.side == Edge::Bottom;
            if (!positionIsColumn || isCancelled(progress) || lineCellBound > 4 * pixels)
                return;
            std::fill(marks.begin(), marks.end(), -1);
            // The cells and owners each position's line would hold, from one more entry on, summed below.
            std::vector<std::size_t> lineCells(std::size_t(m_length) + 1, 0);
            std::vector<std::size_t> lineOwners(std::size_t(m_length) + 1, 0);
#pragma omp parallel for schedule(static)
            for (std::int64_t position = 0; position < m_length; ++position) {
                if (isCancelled(progress))
                    continue;
                std::int64_t *const mark =
                    &marks[std::size_t(omp_get_thread_num()) * std::size_t(sampleCount)];
                // The cells come in order of a, so an owner is first met at its nearest cell.
                m_edge.forEachReachingCell(m_field, position, lastRingNeeded[std::size_t(position)],
                                           [&](std::int64_t, std::int64_t, std::int32_t owner) {
                                               ++lineCells[std::size_t(position) + 1];
                                               if (mark[owner] != position) {
                                                   mark[owner] = position;
                                                   ++lineOwners[std::size_t(position) + 1];
                                               }
                                           });
            }
            for (std::size_t position = 0; position < std::size_t(m_length); ++position) {
                lineCells[position + 1] += lineCells[position];
                lineOwners[position + 1] += lineOwners[position];
            }
            if (!isCancelled(progress) && lineCells.back() <= pixels)
                m_lines.emplace(field, edge, lastRingNeeded, std::move(lineCells), std::move(lineOwners),
                                progress);
            return;
        }
        m_owners.resize(m_ownerCount);
        m_cumulative.assign(total, 0);
        std::fill(marks.begin(), marks.end(), -1);

#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < m_length; ++position) {
            if (isCancelled(progress))
                continue;
            const std::size_t thread = std::size_t(omp_get_thread_num());
            std::int64_t *const mark = &marks[thread * std::size_t(sampleCount)];
            std::int32_t *const index = &compact[thread * std::size_t(sampleCount)];
            const Table &table = m_tables[std::size_t(position)];
            if (table.lastRing < 0)
                continue;
            std::int32_t *const owners = &m_owners[table.ownerOffset];
            std::int32_t *const rings = &m_cumulative[table.offset];
            const std::int64_t ownerCount = table.ownerCount;
            std::int32_t known = 0;
            m_edge.forEachReachingCell(m_field, position, m_length,
                                       [&](std::int64_t a, std::int64_t reach, std::int32_t owner) {
                                           if (mark[owner] != position) {
                                               mark[owner] = position;
                                               index[owner] = known;
                                               owners[known++] = owner;
                                           }
                                           if (a > table.lastRing)
                                               return;
                                           ++rings[a * ownerCount + index[owner]];
                                           if (reach < table.lastRing)
                                               --rings[(reach + 1) * ownerCount + index[owner]];
                                       });
            // Differences over e, to visits at ring e, to visits summed over rings 0 to e.
            for (int pass = 0; pass < 2; ++pass) {
                for (std::int64_t e = 1; e <= table.lastRing; ++e) {
                    for (std::int64_t k = 0; k < ownerCount; ++k)
                        rings[e * ownerCount + k] += rings[(e - 1) * ownerCount + k];
                }
            }
        }
    }

    // Whether add() sums the visits cell by cell, for want of memory for tables or lines; the caller may
    // then take them from an EdgeLines of its own for a line of pixels.
    bool sumsCellByCell() const
    {
        return !m_useTables && !m_lines;
    }

    // The edge's lines, one per position, where it keeps them instead of tables, or null. The caller takes
    // the visits from them, with fingers of its own, instead of from add(), which sums them cell by cell.
    const EdgeLines *lines() const
    {
        return m_lines ? &*m_lines : nullptr;
    }

    // Adds to the counts the visits of each sample's cells by this edge's rescans for the pixel (x, y)
    // that stops at the given ring, from the tables, or else from the totals or cell by cell (lines() serves
    // faster where set).
    void add(std::int64_t x, std::int64_t y, std::int64_t stoppingRing, SparseCounts &counts) const
    {
        const std::int64_t firstRing = m_edge.distanceTo(m_field, x, y) + 1;
        const std::int64_t lastRing = stoppingRing - 1;
        if (lastRing < firstRing)
            return;
        const std::int64_t position = m_edge.position(x, y);
        if (!m_useTables) {
            if (m_rings.hasTotals() && lastRing >= m_rings.lastReach(position)) {
                // The pixel's rings pass the last counting one: its visits are the position's totals less
                // those of the rescans of rings 0 to firstRing - 1, which only cells nearer than firstRing
                // make.
                m_rings.addTotals(position, counts);
                m_edge.forEachReachingCell(m_field, position, firstRing - 1,
                                           [&](std::int64_t a, std::int64_t reach, std::int32_t owner) {
                                               counts.add(owner, -(std::min(reach, firstRing - 1) - a + 1));
                                           });
                return;
            }
            m_edge.forEachReachingCell(m_field, position, lastRing,
                                       [&](std::int64_t a, std::int64_t reach, std::int32_t owner) {
                                           const std::int64_t from = std::max(a, firstRing);
                                           const std::int64_t to = std::min(reach, lastRing);
                                           if (to >= from)
                                               counts.add(owner, to - from + 1);
                                       });
            return;
        }
        const Table &table = m_tables[std::size_t(position)];
        // Beyond the table's last ring the sums no longer change, or no pixel looks.
        const std::int64_t upTo = std::min(lastRing, table.lastRing);
        const std::int64_t before = std::min(firstRing - 1, table.lastRing);
        if (upTo <= before)
            return;
        const std::int32_t *const last = &m_cumulative[table.offset + std::size_t(upTo * table.ownerCount)];
        const std::int32_t *const first =
            &m_cumulative[table.offset + std::size_t(before * table.ownerCount)];
        const std::int32_t *const owners = &m_owners[table.ownerOffset];
        for (std::int64_t k = 0; k < table.ownerCount; ++k) {
            if (last[k] != first[k])
                counts.add(owners[k], last[k] - first[k]);
        }
    }

private:
    struct Table
    {
        std::size_t offset = 0;      // into m_cumulative: (lastRing + 1) rows of ownerCount sums
        std::size_t ownerOffset = 0; // into m_owners
        std::int64_t ownerCount = 0;
        std::int64_t lastRing = -1;
    };

    const DistanceField &m_field;
    Edge m_edge;
    const EdgeRings &m_rings;
    std::int64_t m_length;
    std::vector<Table> m_tables;
    std::size_t m_ownerCount = 0;
    bool m_useTables = false;
    std::vector<std::int32_t> m_owners;
    std::vector<std::int32_t> m_cumulative;
    std::optional<EdgeLines> m_lines;
};

} // namespace tarn::naturalneighbour
