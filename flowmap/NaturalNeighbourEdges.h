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
    // a to reach. Only a cell with D >= 2 a^2 counts, so stretches of a whose blocks hold no such distance
    // are passed over, and the search ends where no distance of the edge is that large: on a long edge near
    // the arrows a position is reached from a few cells around it.
    template <typename Visit>
    void forEachReachingCell(const DistanceField &field, std::int64_t position, std::int64_t maxA,
                             Visit visit) const
    {
        const std::int64_t lastA = std::min(maxA, std::max(position, length(field) - 1 - position));
        const double largest = field.lineMax(direction(), line(field));
        for (std::int64_t a = 0; a <= lastA; ++a) {
            if (a % blockSize == 0) {
                if (largest < double(2 * a * a))
                    return;
                if (a % superBlockSize == 0 && !mayReachFrom(field, superBlockSize, position, a)) {
                    a += superBlockSize - 1;
                    continue;
                }
                if (!mayReachFrom(field, blockSize, position, a)) {
                    a += blockSize - 1;
                    continue;
                }
            }
            // The cell at the position itself once, the others on both sides.
            for (int sideOf = a == 0 ? 1 : 0; sideOf < 2; ++sideOf) {
                const std::int64_t along = sideOf == 0 ? position - a : position + a;
                if (along < 0 || along >= length(field))
                    continue;
                const auto distance = std::int64_t(field.distance(column(field, along), row(field, along)));
                if (distance >= 2 * a * a)
                    visit(a, floorSqrt(distance - a * a),
                          field.owner(column(field, along), row(field, along)));
            }
        }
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
    // D >= 2 a^2, from the maxima of the aligned blocks of that size that hold those cells.
    bool mayReachFrom(const DistanceField &field, std::int64_t size, std::int64_t position,
                      std::int64_t a) const
    {
        const std::int64_t last = length(field) - 1;
        const auto threshold = double(2 * a * a);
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
// are kept merged.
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
    EdgeRings(const DistanceField &field, Edge edge, const FlowmapProgress *progress)
        : m_edge(edge), m_field(field), m_firstRun(std::size_t(edge.length(field)) + 1, 0)
    {
        const std::int64_t length = edge.length(field);
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < length; ++position) {
            if (isCancelled(progress))
                continue;
            std::size_t count = 0;
            forEachRun(position, [&](Run) { ++count; });
            m_firstRun[std::size_t(position) + 1] = count;
        }
        for (std::size_t position = 0; position < std::size_t(length); ++position)
            m_firstRun[position + 1] += m_firstRun[position];
        m_runs.resize(m_firstRun.back());
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < length; ++position) {
            if (isCancelled(progress))
                continue;
            Run *next = &m_runs[m_firstRun[std::size_t(position)]];
            forEachRun(position, [&](Run run) { *next++ = run; });
        }
    }

    // The last ring of the run of counting rescans that holds ring e, or -1 when ring e's rescan counts
    // nothing.
    std::int64_t runEnd(std::int64_t position, std::int64_t e) const
    {
        const Run *const first = m_runs.data() + m_firstRun[std::size_t(position)];
        const Run *const last = m_runs.data() + m_firstRun[std::size_t(position) + 1];
        const Run *const after =
            std::upper_bound(first, last, e, [](std::int64_t v, Run r) { return v < r.first; });
        if (after == first)
            return -1;
        const Run &run = *(after - 1);
        return e <= run.last ? run.last : -1;
    }

private:
    // The merged runs of rings at a position, in order: the reaching cells come in order of their first ring.
    template <typename Take> void forEachRun(std::int64_t position, Take take) const
    {
        Run current{0, -1};
        bool open = false;
        m_edge.forEachReachingCell(m_field, position, m_edge.length(m_field),
                                   [&](std::int64_t a, std::int64_t reach, std::int32_t) {
                                       if (open && a <= current.last + 1) {
                                           current.last = std::max(current.last, reach);
                                           return;
                                       }
                                       if (open)
                                           take(current);
                                       current = Run{a, reach};
                                       open = true;
                                   });
        if (open)
            take(current);
    }

    Edge m_edge;
    const DistanceField &m_field;
    std::vector<std::size_t>
        m_firstRun; // runs of position p: m_runs[m_firstRun[p]] to m_runs[m_firstRun[p + 1]]
    std::vector<Run> m_runs;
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
// rings 0 to e; where the tables would take more memory than the image itself the visits are summed cell by
// cell instead.
class EdgeCounts
{
public:
    EdgeCounts(const DistanceField &field, Edge edge, const std::vector<std::int32_t> &stoppingRings,
               qsizetype sampleCount, const FlowmapProgress *progress)
        : m_field(field), m_edge(edge), m_length(edge.length(field)), m_tables(std::size_t(m_length))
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

        // The cells and owners each position's line would hold, from one more entry on, summed below.
        std::vector<std::size_t> lineCells(std::size_t(m_length) + 1, 0);
        std::vector<std::size_t> lineOwners(std::size_t(m_length) + 1, 0);

        // First the owners and ring range of every table, then, once the memory is known, their contents.
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < m_length; ++position) {
            if (isCancelled(progress))
                continue;
            std::int64_t *const mark = &marks[std::size_t(omp_get_thread_num()) * std::size_t(sampleCount)];
            Table &table = m_tables[std::size_t(position)];
            const std::int64_t lastNeeded = lastRingNeeded[std::size_t(position)];
            std::int64_t lastReach = -1;
            // The cells come in order of a, so an owner is first met at its nearest cell.
            m_edge.forEachReachingCell(m_field, position, m_length,
                                       [&](std::int64_t a, std::int64_t reach, std::int32_t owner) {
                                           lastReach = std::max(lastReach, reach);
                                           if (a <= lastNeeded)
                                               ++lineCells[std::size_t(position) + 1];
                                           if (mark[owner] != position) {
                                               mark[owner] = position;
                                               ++table.ownerCount;
                                               if (a <= lastNeeded)
                                                   ++lineOwners[std::size_t(position) + 1];
                                           }
                                       });
            table.lastRing = std::min(lastReach, lastNeeded);
        }
        std::size_t total = 0;
        std::int64_t lastRing = -1;
        for (Table &table : m_tables) {
            table.offset = total;
            table.ownerOffset = m_ownerCount;
            m_ownerCount += std::size_t(table.ownerCount);
            lastRing = std::max(lastRing, table.lastRing);
            if (table.lastRing >= 0)
                total += std::size_t(table.lastRing + 1) * std::size_t(table.ownerCount);
        }
        // At most four bytes per pixel for each edge; below ring 30000 the sums, at most (lastRing + 1)^2,
        // fit in 32 bits.
        m_useTables = total <= std::size_t(width) * std::size_t(height) && lastRing < 30000;
        if (!m_useTables) {
            for (std::size_t position = 0; position < std::size_t(m_length); ++position) {
                lineCells[position + 1] += lineCells[position];
                lineOwners[position + 1] += lineOwners[position];
            }
            // Otherwise, for the top and bottom edges, one line per position, while their cells take at most
            // 24 bytes per pixel: far from the arrows a position holds up to the edge's length of cells. The
            // left and right edges need none: every pixel of the row being written shares one position, whose
            // line the row builds for itself.
            const bool positionIsColumn = edge.side == Edge::Top || edge.side == Edge::Bottom;
            if (positionIsColumn && !isCancelled(progress) &&
                lineCells.back() <= std::size_t(width) * std::size_t(height))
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
    // that stops at the given ring, from the tables, or else cell by cell (lines() serves faster where set).
    void add(std::int64_t x, std::int64_t y, std::int64_t stoppingRing, SparseCounts &counts) const
    {
        const std::int64_t firstRing = m_edge.distanceTo(m_field, x, y) + 1;
        const std::int64_t lastRing = stoppingRing - 1;
        if (lastRing < firstRing)
            return;
        const std::int64_t position = m_edge.position(x, y);
        if (!m_useTables) {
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
    std::int64_t m_length;
    std::vector<Table> m_tables;
    std::size_t m_ownerCount = 0;
    bool m_useTables = false;
    std::vector<std::int32_t> m_owners;
    std::vector<std::int32_t> m_cumulative;
    std::optional<EdgeLines> m_lines;
};

} // namespace tarn::naturalneighbour
