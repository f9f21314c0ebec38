#include "flowmap/NaturalNeighbour.h"
#include "flowmap/NaturalNeighbourPasses.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include <emmintrin.h>

#include <omp.h>

// The natural-neighbour map at a cost linear in the ring radius, giving the same bytes as the ring scan.
//
// A pixel p's visit counts split into parts that can each be had without visiting rings cell by cell:
// - Unclamped ring sides visit exactly the image cells at Chebyshev distance e from p, with their true
//   squared distance as threshold. So over the rings before the stopping ring E(p), every cell q with
//   cheb(p, q) < E(p) and D(q) >= |q - p|^2 counts once, corner cells (|dx| = |dy| >= 1) once more, and the
//   own cell three times more (all four scans visit it at e = 0).
// - A clamped side rescans an edge row or column with a threshold that depends only on the position along
//   that edge and on e, not on the distance to the edge.
// The work is done in two stages: first E(p) for every pixel (StoppingRing), then the counts, gathered for
// bands of rows from the cells whose disc of radius sqrt(D) covers the pixel, restricted to cheb < E(p)
// (CountGatherer), plus the edge rescans (EdgeCounts).
//
// All claim tests use integer thresholds t, for which D >= t exactly when floor(D) >= t.
namespace tarn {

using naturalneighbour::NearestSamples;

namespace {

// Maxima of the distances over aligned stretches of rows and columns let empty stretches be skipped.
constexpr int blockSize = 16;
constexpr int blocksPerSuperBlock = 16;
constexpr int superBlockSize = blockSize * blocksPerSuperBlock;
constexpr std::int64_t maxSlide = 16;
constexpr double infinity = std::numeric_limits<double>::infinity();
// The largest image whose per-row visit counts fit 32 bits (a cell counts at most twice, the own cell four
// times): 2^30 pixels, far beyond the memory of the machines the editor runs on.
constexpr std::int64_t maxCellCount = (std::numeric_limits<std::int32_t>::max() - 3) / 2;

std::int64_t floorSqrt(std::int64_t m)
{
    auto root = std::int64_t(std::sqrt(double(m)));
    while (root * root > m)
        --root;
    while ((root + 1) * (root + 1) <= m)
        ++root;
    return root;
}

std::int64_t square(std::int64_t v)
{
    return v * v;
}

// The nearest-sample distances with what the stages need to skip empty stretches quickly.
class DistanceField
{
public:
    DistanceField(NearestSamples nearest, QSize size)
        : m_nearest(std::move(nearest)), m_width(size.width()), m_height(size.height()),
          m_blocksPerRow((m_width + blockSize - 1) / blockSize),
          m_blocksPerColumn((m_height + blockSize - 1) / blockSize),
          m_superBlocksPerRow((m_width + superBlockSize - 1) / superBlockSize),
          m_superBlocksPerColumn((m_height + superBlockSize - 1) / superBlockSize),
          m_rowBlockMax(std::size_t(m_height) * std::size_t(m_blocksPerRow)),
          m_columnBlockMax(std::size_t(m_blocksPerColumn) * std::size_t(m_width)),
          m_rowSuperBlockMax(std::size_t(m_height) * std::size_t(m_superBlocksPerRow)),
          m_columnSuperBlockMax(std::size_t(m_superBlocksPerColumn) * std::size_t(m_width)),
          m_rowMax(std::size_t(m_height)),
          m_rowBlockOwner(std::size_t(m_height) * std::size_t(m_blocksPerRow))
    {
#pragma omp parallel for schedule(static)
        for (int j = 0; j < m_height; ++j) {
            double rowMax = 0.0;
            for (int b = 0; b < m_blocksPerRow; ++b) {
                double blockMax = 0.0;
                for (int i = b * blockSize; i < std::min(m_width, (b + 1) * blockSize); ++i)
                    blockMax = std::max(blockMax, distance(i, j));
                m_rowBlockMax[std::size_t(j) * std::size_t(m_blocksPerRow) + std::size_t(b)] = blockMax;
                const std::int32_t firstOwner = owner(b * blockSize, j);
                bool oneOwner = true;
                for (int i = b * blockSize; i < std::min(m_width, (b + 1) * blockSize); ++i)
                    oneOwner = oneOwner && owner(i, j) == firstOwner;
                m_rowBlockOwner[std::size_t(j) * std::size_t(m_blocksPerRow) + std::size_t(b)] =
                    oneOwner ? firstOwner : -1;
                rowMax = std::max(rowMax, blockMax);
            }
            m_rowMax[std::size_t(j)] = rowMax;
        }
#pragma omp parallel for schedule(static)
        for (int b = 0; b < m_blocksPerColumn; ++b) {
            for (int i = 0; i < m_width; ++i) {
                double blockMax = 0.0;
                for (int j = b * blockSize; j < std::min(m_height, (b + 1) * blockSize); ++j)
                    blockMax = std::max(blockMax, distance(i, j));
                m_columnBlockMax[std::size_t(b) * std::size_t(m_width) + std::size_t(i)] = blockMax;
            }
        }
        for (int j = 0; j < m_height; ++j) {
            for (int b = 0; b < m_blocksPerRow; ++b) {
                double &superMax = m_rowSuperBlockMax[std::size_t(j) * std::size_t(m_superBlocksPerRow) +
                                                      std::size_t(b / blocksPerSuperBlock)];
                superMax = std::max(
                    superMax, m_rowBlockMax[std::size_t(j) * std::size_t(m_blocksPerRow) + std::size_t(b)]);
            }
        }
        for (int b = 0; b < m_blocksPerColumn; ++b) {
            for (int i = 0; i < m_width; ++i) {
                double &superMax =
                    m_columnSuperBlockMax[std::size_t(b / blocksPerSuperBlock) * std::size_t(m_width) +
                                          std::size_t(i)];
                superMax = std::max(superMax,
                                    m_columnBlockMax[std::size_t(b) * std::size_t(m_width) + std::size_t(i)]);
            }
        }
        m_maxDistance = *std::max_element(m_rowMax.begin(), m_rowMax.end());
    }

    int width() const
    {
        return m_width;
    }
    int height() const
    {
        return m_height;
    }
    double maxDistance() const
    {
        return m_maxDistance;
    }
    double rowMax(int j) const
    {
        return m_rowMax[std::size_t(j)];
    }

    std::size_t index(std::int64_t i, std::int64_t j) const
    {
        return std::size_t(j * m_width + i);
    }
    const double &distance(std::int64_t i, std::int64_t j) const
    {
        return m_nearest.distance[index(i, j)];
    }
    std::int32_t owner(std::int64_t i, std::int64_t j) const
    {
        return m_nearest.owner[index(i, j)];
    }
    const std::int32_t *ownerRow(std::int64_t j) const
    {
        return &m_nearest.owner[index(0, j)];
    }
    bool contains(std::int64_t i, std::int64_t j) const
    {
        return i >= 0 && i < m_width && j >= 0 && j < m_height;
    }

    enum Direction
    {
        AlongRow,
        AlongColumn
    };

    // Whether some cell of the row (or column) `line` between positions k0 and k1, which lie in one aligned
    // block of the given size (16 or 256), may reach the threshold t0 + (k - centre)^2.
    bool mayReach(Direction direction, std::int64_t size, std::int64_t line, std::int64_t k0, std::int64_t k1,
                  std::int64_t centre, std::int64_t t0) const
    {
        const bool small = size == blockSize;
        const std::int64_t block = k0 / size;
        double blockMax;
        if (direction == AlongRow) {
            const std::int64_t perRow = small ? m_blocksPerRow : m_superBlocksPerRow;
            blockMax = (small ? m_rowBlockMax : m_rowSuperBlockMax)[std::size_t(line * perRow + block)];
        } else {
            blockMax =
                (small ? m_columnBlockMax : m_columnSuperBlockMax)[std::size_t(block * m_width + line)];
        }
        return blockMax >= double(t0 + nearestSquare(k0, k1, centre));
    }
    // The sample owning every cell of the block, or -1 when its cells have different owners.
    std::int32_t rowBlockOwner(std::int64_t j, std::int64_t b) const
    {
        return m_rowBlockOwner[std::size_t(j * m_blocksPerRow + b)];
    }
    double rowBlockMax(std::int64_t j, std::int64_t b) const
    {
        return m_rowBlockMax[std::size_t(j * m_blocksPerRow + b)];
    }

private:
    // The smallest (k - c)^2 over k in [k0, k1].
    static std::int64_t nearestSquare(std::int64_t k0, std::int64_t k1, std::int64_t c)
    {
        return c < k0 ? square(k0 - c) : c > k1 ? square(c - k1) : 0;
    }

    NearestSamples m_nearest;
    int m_width;
    int m_height;
    int m_blocksPerRow;
    int m_blocksPerColumn;
    int m_superBlocksPerRow;
    int m_superBlocksPerColumn;
    std::vector<double> m_rowBlockMax;
    std::vector<double> m_columnBlockMax;
    std::vector<double> m_rowSuperBlockMax;
    std::vector<double> m_columnSuperBlockMax;
    std::vector<double> m_rowMax;
    std::vector<std::int32_t> m_rowBlockOwner;
    double m_maxDistance = 0.0;
};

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
        const std::int64_t lastA = std::min(maxA, std::max(position, length(field) - 1 - position));
        for (std::int64_t a = 0; a <= lastA; ++a) {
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
    EdgeRings(const DistanceField &field, Edge edge)
        : m_edge(edge), m_field(field), m_firstRun(std::size_t(edge.length(field)) + 1, 0)
    {
        const std::int64_t length = edge.length(field);
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < length; ++position) {
            std::size_t count = 0;
            forEachRun(position, [&](Run) { ++count; });
            m_firstRun[std::size_t(position) + 1] = count;
        }
        for (std::size_t position = 0; position < std::size_t(length); ++position)
            m_firstRun[position + 1] += m_firstRun[position];
        m_runs.resize(m_firstRun.back());
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < length; ++position) {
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

// Finds the stopping ring E(p): the first ring e >= 1 that counts nothing.
class StoppingRing
{
public:
    StoppingRing(const DistanceField &field, const EdgeRings (&edgeRings)[4])
        : m_field(field), m_edgeRings(edgeRings),
          // Rounding margin: a cell passing the certificate lies inside the region closer to p than to every
          // sample by more than the pass-1 rounding can move any distance (relative error below 2^-22).
          m_margin(std::ldexp(field.maxDistance() + 2.0, -21) * 1.01 + 1.0)
    {
    }

    // Leap lengths from the pixel itself, one per outward direction. A pixel's first leaps are close to its
    // neighbour's, so its search starts there; any certain leap is as good as the longest for the result.
    using LeapHints = std::int64_t[4];

    std::int64_t operator()(std::int64_t x, std::int64_t y, LeapHints &hints) const
    {
        // The own cell counts at e = 0, so p is the first witness: a counting cell on ring e - 1.
        Cell witness{x, y};
        bool haveWitness = true;
        std::int64_t e = 1 + leap(witness, x, y, hints);
        for (;;) {
            // Claiming cells of the next ring are mostly next to the witness, else further along its side.
            // The side of ring e found empty on the way: 0 and 1 the rows above and below, 2 and 3 the
            // columns left and right.
            int emptySide = -1;
            if (haveWitness && advance(witness, x, y, e, emptySide))
                continue;
            std::int64_t edgeRunEnd = -1;
            for (int b = 0; b < 4; ++b) {
                if (e > edges[b].distanceTo(m_field, x, y))
                    edgeRunEnd = std::max(edgeRunEnd, m_edgeRings[b].runEnd(edges[b].position(x, y), e));
            }
            if (edgeRunEnd >= e) {
                // The rescans alone keep rings e to edgeRunEnd counting.
                haveWitness = false;
                e = edgeRunEnd + 1;
                continue;
            }
            haveWitness = scanRing(witness, x, y, e, emptySide);
            if (!haveWitness)
                return e;
            ++e;
        }
    }

private:
    struct Cell
    {
        std::int64_t i;
        std::int64_t j;
    };

    // How far the cell's distance to its nearest sample exceeds its squared distance to the pixel (x, y): the
    // cell claims the pixel when this is at least 0.
    double room(std::int64_t i, std::int64_t j, std::int64_t x, std::int64_t y) const
    {
        return m_field.distance(i, j) - double(square(i - x) + square(j - y));
    }

    // A cell that passes this test lies where the real nearest-sample distance exceeds the distance to p by
    // the margin. That region is convex (the difference of squared distances is a minimum of affine
    // functions), so every cell on a straight segment between two such cells claims p.
    bool certainlyClaims(std::int64_t i, std::int64_t j, std::int64_t x, std::int64_t y) const
    {
        const double distance = m_field.distance(i, j);
        return distance * (1.0 - std::ldexp(1.0, -21)) - double(square(i - x) + square(j - y)) >= m_margin;
    }

    // Moves the witness, the pixel itself, straight outward along an axis as far as certain cells reach,
    // mostly the axis where they reach furthest; returns the number of rings passed. Every ring on the way
    // holds a claiming cell.
    std::int64_t leap(Cell &witness, std::int64_t x, std::int64_t y, LeapHints &hints) const
    {
        if (!certainlyClaims(x, y, x, y))
            return 0;
        const double ownRoom = m_field.distance(x, y);
        std::int64_t bestSteps = 0;
        Cell bestStep{0, 0};
        const Cell steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        // The neighbour's longest leap first. While it does not shrink the other axes wait (their hints age);
        // otherwise those that cannot beat the best leap so far are passed over.
        const int first = int(std::max_element(hints, hints + 4) - hints);
        for (int n = 0; n < 4; ++n) {
            const int direction = (first + n) % 4;
            const Cell &step = steps[direction];
            if (!m_field.contains(x + step.i, y + step.j))
                continue;
            // Along a line the room falls at least as fast as over its first step (it is a minimum of affine
            // functions), which bounds the leap.
            const double fall = ownRoom - (m_field.distance(x + step.i, y + step.j) - 1.0);
            if (bestSteps > 0 && fall > 0.0 && ownRoom / fall + 1.0 <= double(bestSteps))
                continue;
            auto certainAt = [&](std::int64_t t) {
                const std::int64_t i = x + t * step.i;
                const std::int64_t j = y + t * step.j;
                return m_field.contains(i, j) && certainlyClaims(i, j, x, y);
            };
            // Gallop from the hint (or from the pixel) to a certain and an uncertain length, then bisect.
            const std::int64_t hint = hints[direction];
            std::int64_t good = 0;
            std::int64_t bad = 1;
            if (hint > 0 && certainAt(hint)) {
                good = hint;
                bad = hint + 1;
                for (std::int64_t stride = 1; certainAt(bad); stride *= 2) {
                    good = bad;
                    bad = good + stride * 2;
                }
            } else if (hint > 0) {
                bad = hint;
                std::int64_t stride = 1;
                while (bad - stride > 0 && !certainAt(bad - stride)) {
                    bad -= stride;
                    stride *= 2;
                }
                good = std::max<std::int64_t>(bad - stride, 0);
            } else {
                while (certainAt(bad)) {
                    good = bad;
                    bad *= 2;
                }
            }
            while (bad - good > 1) {
                const std::int64_t middle = good + (bad - good) / 2;
                (certainAt(middle) ? good : bad) = middle;
            }
            const bool held = n == 0 && hint > 0 && good >= hint;
            hints[direction] = good;
            if (good > bestSteps) {
                bestSteps = good;
                bestStep = step;
            }
            if (held)
                break;
        }
        witness = Cell{x + bestSteps * bestStep.i, y + bestSteps * bestStep.j};
        return bestSteps;
    }

    // Moves the witness (on ring e - 1) to the claiming cell of ring e next to it with most room, then on
    // along the same direction as far as certain cells reach, and sets e to the ring after the witness. Along
    // a straight line the room changes at a constant rate until the line crosses a bend of the region, so the
    // rate from the witness to its successor predicts how far the certain cells go. When no cell next to the
    // witness claims, looks further along its side (slide). Returns false when neither finds one.
    bool advance(Cell &witness, std::int64_t x, std::int64_t y, std::int64_t &e, int &emptySide) const
    {
        Side side;
        const bool onSide = facingSide(witness, x, y, e, side);
        Cell best{0, 0};
        double bestRoom = 0.0;
        if (!(onSide ? nextOnSide(side, best, bestRoom) : nextAround(witness, x, y, e, best, bestRoom))) {
            if (!onSide)
                return false;
            switch (slide(side, witness)) {
            case SideSearch::Found:
                ++e;
                return true;
            case SideSearch::Empty:
                emptySide = side.along.i == 0 ? (side.origin.i < x ? 2 : 3) : (side.origin.j < y ? 0 : 1);
                break;
            case SideSearch::Unknown:
                break;
            }
            return false;
        }
        const Cell step{best.i - witness.i, best.j - witness.j};
        const double witnessRoom = room(witness.i, witness.j, x, y);
        witness = best;
        e += 1 + leapAlong(witness, step, x, y, bestRoom, bestRoom - witnessRoom);
        return true;
    }

    // One side of ring e: the cells origin + k * along for k in [first, last] (those in the image). For the
    // side a witness on ring e - 1 faces, facing is the k of the cell straight outward of it.
    struct Side
    {
        Cell origin;
        Cell along;
        std::int64_t first;
        std::int64_t last;
        std::int64_t facing;
        std::int64_t centre; // the pixel's own k: the threshold of cell k is e^2 + (k - centre)^2
        std::int64_t across; // e^2
        const double *distances;
        std::ptrdiff_t stride; // distance of cell k at distances[k * stride]

        Cell cell(std::int64_t k) const { return Cell{origin.i + k * along.i, origin.j + k * along.j}; }
        double room(std::int64_t k) const
        {
            return distances[k * stride] - double(across + square(k - centre));
        }
    };

    // A row or column (`line`) as a side of ring e around the pixel whose coordinate along it is centre.
    Side sideOfRing(DistanceField::Direction direction, std::int64_t line, std::int64_t centre,
                    std::int64_t e) const
    {
        const bool row = direction == DistanceField::AlongRow;
        const std::int64_t length = row ? m_field.width() : m_field.height();
        return Side{row ? Cell{0, line} : Cell{line, 0},
                    row ? Cell{1, 0} : Cell{0, 1},
                    std::max<std::int64_t>(centre - e, 0),
                    std::min(centre + e, length - 1),
                    centre,
                    centre,
                    square(e),
                    row ? &m_field.distance(0, line) : &m_field.distance(line, 0),
                    row ? 1 : m_field.width()};
    }

    // The side of ring e that the witness, on ring e - 1, faces; false for a corner, the pixel itself or a
    // side outside the image.
    bool facingSide(const Cell &witness, std::int64_t x, std::int64_t y, std::int64_t e, Side &side) const
    {
        const std::int64_t dx = witness.i - x;
        const std::int64_t dy = witness.j - y;
        const std::int64_t ring = e - 1;
        const bool column = std::abs(dx) == ring && std::abs(dy) < ring;
        if (!column && !(std::abs(dy) == ring && std::abs(dx) < ring))
            return false;
        const std::int64_t line = column ? witness.i + (dx > 0 ? 1 : -1) : witness.j + (dy > 0 ? 1 : -1);
        if (line < 0 || line >= (column ? m_field.width() : m_field.height()))
            return false;
        side = sideOfRing(column ? DistanceField::AlongColumn : DistanceField::AlongRow, line, column ? y : x,
                          e);
        side.facing = column ? witness.j : witness.i;
        return true;
    }

    // The claiming cell with most room among the three cells of the side next to the witness.
    static bool nextOnSide(const Side &side, Cell &best, double &bestRoom)
    {
        std::int64_t bestK = 0;
        bool found = false;
        for (std::int64_t k = std::max(side.facing - 1, side.first);
             k <= std::min(side.facing + 1, side.last); ++k) {
            const double room = side.room(k);
            if (room >= 0.0 && (!found || room > bestRoom)) {
                found = true;
                bestK = k;
                bestRoom = room;
            }
        }
        best = side.cell(bestK);
        return found;
    }

    // The claiming cell with most room among the cells of ring e next to the witness, which is the pixel or
    // a corner of ring e - 1.
    bool nextAround(const Cell &witness, std::int64_t x, std::int64_t y, std::int64_t e, Cell &best,
                    double &bestRoom) const
    {
        bool found = false;
        for (std::int64_t j = witness.j - 1; j <= witness.j + 1; ++j) {
            for (std::int64_t i = witness.i - 1; i <= witness.i + 1; ++i) {
                if (!m_field.contains(i, j) || std::max(std::abs(i - x), std::abs(j - y)) != e)
                    continue;
                const double cellRoom = room(i, j, x, y);
                if (cellRoom >= 0.0 && (!found || cellRoom > bestRoom)) {
                    found = true;
                    best = Cell{i, j};
                    bestRoom = cellRoom;
                }
            }
        }
        return found;
    }

    enum class SideSearch
    {
        Found,
        Empty,
        Unknown
    };

    // Looks for a claiming cell along the side when none lies next to the witness: along a straight line the
    // room rises to one peak and falls again (up to rounding), so such a cell lies uphill. Takes the one at
    // the peak, within a few cells. Without a find the side may still be shown empty: the room is a minimum
    // of affine functions up to the rounding of the distances, which the margin covers, so where it falls
    // from one cell to the next by more than the margin to below minus the margin, it keeps falling and no
    // cell further on claims. When that holds beyond the cells seen on both ends, no cell of the side claims.
    SideSearch slide(const Side &side, Cell &witness) const
    {
        const double up = side.facing < side.last ? side.room(side.facing + 1) : -infinity;
        const double down = side.facing > side.first ? side.room(side.facing - 1) : -infinity;
        const std::int64_t direction = up > down ? 1 : -1;
        const std::int64_t end = direction > 0 ? std::min(side.last, side.facing + maxSlide)
                                               : std::max(side.first, side.facing - maxSlide);
        double previous = std::max(up, down);
        std::int64_t found = side.facing;
        std::int64_t k = side.facing + 2 * direction;
        for (; (end - k) * direction >= 0; k += direction) {
            const double room = side.room(k);
            if (room <= previous)
                break;
            if (room >= 0.0)
                found = k;
            previous = room;
        }
        if (found != side.facing) {
            witness = side.cell(found);
            return SideSearch::Found;
        }
        auto fallsAway = [&](double from, double to) { return to < -m_margin && to + m_margin <= from; };
        const std::int64_t behind = side.facing - direction;
        const bool emptyBehind = behind < side.first || behind > side.last ||
                                 fallsAway(side.room(side.facing), std::min(up, down));
        const bool emptyAhead = k < side.first || k > side.last || fallsAway(previous, side.room(k));
        return emptyBehind && emptyAhead ? SideSearch::Empty : SideSearch::Unknown;
    }

    // Moves the witness along the step as far as certain cells reach, given its room and the change of room
    // per step; returns the number of steps.
    std::int64_t leapAlong(Cell &witness, Cell step, std::int64_t x, std::int64_t y, double room,
                           double slope) const
    {
        auto certainAt = [&](std::int64_t t) {
            return certainlyClaims(witness.i + t * step.i, witness.j + t * step.j, x, y);
        };
        if (!certainAt(0))
            return 0;
        // The steps that stay in the image.
        std::int64_t limit = std::numeric_limits<std::int64_t>::max();
        if (step.i != 0)
            limit = std::min(limit, step.i > 0 ? m_field.width() - 1 - witness.i : witness.i);
        if (step.j != 0)
            limit = std::min(limit, step.j > 0 ? m_field.height() - 1 - witness.j : witness.j);
        std::int64_t good = 0;
        std::int64_t bad;
        if (slope < 0.0) {
            const double predicted = std::min((room - m_margin) / -slope, double(limit));
            const auto steps = std::int64_t(predicted);
            if (steps < 1)
                return 0;
            if (certainAt(steps))
                good = steps;
            bad = good == steps ? steps + 1 : steps;
        } else {
            bad = 1;
            while (bad <= limit && certainAt(bad)) {
                good = bad;
                bad *= 2;
            }
            bad = std::min(bad, limit + 1);
        }
        while (bad - good > 1) {
            const std::int64_t middle = good + (bad - good) / 2;
            (certainAt(middle) ? good : bad) = middle;
        }
        witness.i += good * step.i;
        witness.j += good * step.j;
        return good;
    }

    // Scans the unclamped sides of ring e but the one already found empty (numbered as in operator()) for a
    // claiming cell, skipping stretches that cannot reach their smallest threshold. Takes the cell with most
    // room of the first block that has one.
    bool scanRing(Cell &witness, std::int64_t x, std::int64_t y, std::int64_t e, int emptySide) const
    {
        for (int n = 0; n < 2; ++n) {
            const std::int64_t j = n == 0 ? y - e : y + e;
            if (n != emptySide && j >= 0 && j < m_field.height() &&
                scanSide(DistanceField::AlongRow, j, x, e, witness))
                return true;
        }
        for (int n = 2; n < 4; ++n) {
            const std::int64_t i = n == 2 ? x - e : x + e;
            if (n != emptySide && i >= 0 && i < m_field.width() &&
                scanSide(DistanceField::AlongColumn, i, y, e, witness))
                return true;
        }
        return false;
    }

    bool scanSide(DistanceField::Direction direction, std::int64_t line, std::int64_t centre, std::int64_t e,
                  Cell &witness) const
    {
        const Side side = sideOfRing(direction, line, centre, e);
        for (std::int64_t s = side.first / superBlockSize; s <= side.last / superBlockSize; ++s) {
            const std::int64_t s0 = std::max(side.first, s * superBlockSize);
            const std::int64_t s1 = std::min(side.last, s * superBlockSize + superBlockSize - 1);
            if (!m_field.mayReach(direction, superBlockSize, line, s0, s1, side.centre, side.across))
                continue;
            for (std::int64_t b = s0 / blockSize; b <= s1 / blockSize; ++b) {
                const std::int64_t k0 = std::max(s0, b * blockSize);
                const std::int64_t k1 = std::min(s1, b * blockSize + blockSize - 1);
                if (!m_field.mayReach(direction, blockSize, line, k0, k1, side.centre, side.across))
                    continue;
                std::int64_t best = k0 - 1;
                double bestRoom = 0.0;
                for (std::int64_t k = k0; k <= k1; ++k) {
                    const double room = side.room(k);
                    if (room >= 0.0 && (best < k0 || room > bestRoom)) {
                        best = k;
                        bestRoom = room;
                    }
                }
                if (best >= k0) {
                    witness = side.cell(best);
                    return true;
                }
            }
        }
        return false;
    }

    const DistanceField &m_field;
    const EdgeRings (&m_edgeRings)[4];
    double m_margin;
};

} // namespace

namespace {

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

// The visits per sample of an edge's rescans, for the rings at which a pixel's side is clamped. An edge cell
// at distance a along the edge from the pixel's position counts in the rescans of rings a to floor(sqrt(D -
// a^2)). Per position along the edge a table holds, for the samples owning such cells, the visits summed over
// rings 0 to e; where the tables would take more memory than the image itself the visits are summed cell by
// cell instead.
class EdgeCounts
{
public:
    EdgeCounts(const DistanceField &field, Edge edge, const std::vector<std::int32_t> &stoppingRings,
               qsizetype sampleCount)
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

        // First the owners and ring range of every table, then, once the memory is known, their contents.
#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < m_length; ++position) {
            std::int64_t *const mark = &marks[std::size_t(omp_get_thread_num()) * std::size_t(sampleCount)];
            Table &table = m_tables[std::size_t(position)];
            std::int64_t lastReach = -1;
            m_edge.forEachReachingCell(m_field, position, m_length,
                                       [&](std::int64_t, std::int64_t reach, std::int32_t owner) {
                                           lastReach = std::max(lastReach, reach);
                                           if (mark[owner] != position) {
                                               mark[owner] = position;
                                               ++table.ownerCount;
                                           }
                                       });
            table.lastRing = std::min(lastReach, lastRingNeeded[std::size_t(position)]);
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
        if (!m_useTables)
            return;
        m_owners.resize(m_ownerCount);
        m_cumulative.assign(total, 0);
        std::fill(marks.begin(), marks.end(), -1);

#pragma omp parallel for schedule(static)
        for (std::int64_t position = 0; position < m_length; ++position) {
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

    // Adds to counts[k * stride] the visits of sample k's cells by this edge's rescans for the pixel (x, y)
    // that stops at the given ring.
    void add(std::int64_t x, std::int64_t y, std::int64_t stoppingRing, std::int64_t *counts,
             std::int64_t stride) const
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
                                               counts[owner * stride] += to - from + 1;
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
        for (std::int64_t k = 0; k < table.ownerCount; ++k)
            counts[owners[k] * stride] += last[k] - first[k];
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
    // One pixel's counts of all samples, including the edge rescans, which may exceed 32 bits.
    std::vector<std::int64_t> pixelCounts;
};

// The counts of bands of rows of pixels, from their stopping rings, and the bands' pixels.
class CountGatherer
{
public:
    CountGatherer(const DistanceField &field, const std::vector<std::int32_t> &stoppingRings,
                  const EdgeCounts (&edgeCounts)[4], const QVector<FlowSample> &samples)
        : m_field(field), m_stoppingRings(stoppingRings), m_edgeCounts(edgeCounts), m_samples(samples)
    {
    }

    // As many rows as keep the band's counts within a few megabytes.
    static int bandHeight(QSize size, qsizetype sampleCount)
    {
        const double rowBytes = 8.0 * double(sampleCount) * double(size.width() + 1);
        return int(std::clamp(std::floor(4.0 * 1024 * 1024 / rowBytes), 1.0, 8.0));
    }

    static BandScratch scratchFor(QSize size, qsizetype sampleCount)
    {
        RowScratch row;
        row.counts.resize(std::size_t(sampleCount) * std::size_t(size.width() + 1));
        row.cornerCounts.resize(std::size_t(sampleCount) * std::size_t(size.width()));
        row.clearRing.resize(std::size_t(size.width()));
        row.room.resize(std::size_t(size.width()));
        row.blockClearRing.resize(std::size_t((size.width() + blockSize - 1) / blockSize));
        row.blockRoom.resize(row.blockClearRing.size());
        row.ring.assign(row.clearRing.data(), row.clearRing.size()); // sized now, filled row by row
        BandScratch scratch;
        scratch.rows.assign(std::size_t(bandHeight(size, sampleCount)), row);
        scratch.pixelCounts.resize(std::size_t(sampleCount));
        return scratch;
    }

    // Rows firstRow to firstRow + rowCount - 1 (rowCount at most the band height).
    void gatherBand(std::int64_t firstRow, std::int64_t rowCount, BandScratch &scratch, QRgb *pixels) const
    {
        const std::int64_t width = m_field.width();
        std::int64_t reach = 0;
        for (std::int64_t t = 0; t < rowCount; ++t) {
            RowScratch &row = scratch.rows[std::size_t(t)];
            std::fill(row.counts.begin(), row.counts.end(), 0);
            std::fill(row.cornerCounts.begin(), row.cornerCounts.end(), 0);
            prepareRowTables(&m_stoppingRings[std::size_t((firstRow + t) * width)], row);
            reach = std::max(reach, row.maxRing - 1);
        }
        const std::int64_t lastRow = firstRow + rowCount - 1;
        for (std::int64_t j = std::max<std::int64_t>(firstRow - reach, 0);
             j <= std::min(lastRow + reach, std::int64_t(m_field.height()) - 1); ++j) {
            for (std::int64_t t = 0; t < rowCount; ++t) {
                const std::int64_t v = j - (firstRow + t);
                const RowScratch &row = scratch.rows[std::size_t(t)];
                if (std::abs(v) < row.maxRing && m_field.rowMax(j) >= double(square(v)))
                    gatherSourceRow(j, v, scratch.rows[std::size_t(t)]);
            }
        }
        for (std::int64_t t = 0; t < rowCount; ++t)
            writePixels(firstRow + t, scratch.rows[std::size_t(t)], scratch.pixelCounts.data(),
                        pixels + t * width);
    }

private:
    void writePixels(std::int64_t y, RowScratch &row, std::int64_t *pixelCounts, QRgb *pixels) const
    {
        const std::int64_t width = m_field.width();
        const std::int64_t stride = width + 1;
        for (qsizetype k = 0; k < m_samples.size(); ++k) {
            std::int32_t *const ownerCounts = &row.counts[std::size_t(k * stride)];
            const std::int32_t *const ownerCorners = &row.cornerCounts[std::size_t(k * width)];
            std::int32_t running = 0;
            for (std::int64_t x = 0; x < width; ++x) {
                running += ownerCounts[x];
                ownerCounts[x] = running + ownerCorners[x];
            }
        }
        for (std::int64_t x = 0; x < width; ++x) {
            for (qsizetype k = 0; k < m_samples.size(); ++k)
                pixelCounts[k] = row.counts[std::size_t(k * stride + x)];
            // At e = 0 all four scans visit the own cell: three visits more than the one counted above.
            pixelCounts[m_field.owner(x, y)] += 3;
            for (const EdgeCounts &edge : m_edgeCounts)
                edge.add(x, y, row.rings[x], pixelCounts, 1);
            pixels[x] = naturalneighbour::pixelFromCounts(pixelCounts, 1, m_samples);
        }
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
            unsigned claiming = blockReaches(distances, cellCount, blockMax, v2, reaches);
            // Mostly a block's cells all claim within the stopping rings, and belong to one sample.
            const std::int64_t maxReach = floorSqrt(std::int64_t(blockMax) - v2);
            const std::int32_t blockOwner = m_field.rowBlockOwner(j, b);
            if (blockOwner >= 0 && av < row.blockClearRing[std::size_t(b)] &&
                (maxReach < av || maxReach <= row.blockRoom[std::size_t(b)])) {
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

    // floor(sqrt(floor(D) - v2)) for the cells of a block with D >= v2, at most 2^31 - 1; returns the mask of
    // those cells (the others get garbage). Where all distances are below 2^52, two at a time in doubles: the
    // rounded root of D - v2 is never too small and at most one too large, and since reach^2 + v2 is an
    // exact integer there, reach^2 + v2 <= floor(D) exactly when reach^2 + v2 <= D.
    static unsigned blockReaches(const double *distances, std::int64_t count, double blockMax,
                                 std::int64_t v2, std::int32_t *reaches)
    {
        const __m128d offset = _mm_set1_pd(double(v2));
        unsigned claiming = 0;
        std::int64_t c = 0;
        for (; c + 2 <= count; c += 2)
            claiming |= unsigned(_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(distances + c), offset))) << c;
        for (; c < count; ++c)
            claiming |= unsigned(distances[c] >= double(v2)) << c;
        if (blockMax >= 4503599627370496.0) { // 2^52
            for (unsigned cells = claiming; cells != 0; cells &= cells - 1) {
                const int cell = __builtin_ctz(cells);
                reaches[cell] = std::int32_t(std::min<std::int64_t>(
                    floorSqrt(std::int64_t(distances[cell]) - v2), std::numeric_limits<std::int32_t>::max()));
            }
            return claiming;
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
        return claiming;
    }

    const DistanceField &m_field;
    const std::vector<std::int32_t> &m_stoppingRings;
    const EdgeCounts (&m_edgeCounts)[4];
    const QVector<FlowSample> &m_samples;
};

} // namespace

FlowmapResult naturalNeighbourFlowmap(const QVector<FlowSample> &samples, QSize size,
                                      FlowmapProgress *progress)
{
    if (size.isEmpty())
        return FlowmapResult::success(QImage());
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull() || std::int64_t(size.width()) * size.height() > maxCellCount)
        return naturalneighbour::outOfMemory(size);
    if (samples.isEmpty()) {
        image.fill(qRgba(0, 0, 0, 255));
        return FlowmapResult::success(image);
    }
    try {
        const DistanceField field(naturalneighbour::findNearestSamplesByTiles(samples, size), size);
        const EdgeRings edgeRings[4] = {
            {field, edges[0]}, {field, edges[1]}, {field, edges[2]}, {field, edges[3]}};
        const int width = size.width();
        const int height = size.height();
        // Both stages cost about the same per row.
        setTotal(progress, 2 * qint64(height));

        std::vector<std::int32_t> stoppingRings(std::size_t(width) * std::size_t(height));
        const StoppingRing stoppingRing(field, edgeRings);
        // Rows differ much in cost; each row's result is the same whichever thread computes it.
#pragma omp parallel for schedule(dynamic, 4)
        for (int y = 0; y < height; ++y) {
            if (isCancelled(progress))
                continue;
            StoppingRing::LeapHints hints = {0, 0, 0, 0};
            for (int x = 0; x < width; ++x)
                stoppingRings[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    std::int32_t(stoppingRing(x, y, hints));
            advance(progress, 1);
        }
        if (isCancelled(progress))
            return FlowmapResult::cancelled();

        std::vector<BandScratch> scratch(std::size_t(omp_get_max_threads()),
                                         CountGatherer::scratchFor(size, samples.size()));
        const EdgeCounts edgeCounts[4] = {{field, edges[0], stoppingRings, samples.size()},
                                          {field, edges[1], stoppingRings, samples.size()},
                                          {field, edges[2], stoppingRings, samples.size()},
                                          {field, edges[3], stoppingRings, samples.size()}};
        const CountGatherer gatherer(field, stoppingRings, edgeCounts, samples);
        QRgb *const pixels = reinterpret_cast<QRgb *>(image.bits());
        const int bandHeight = CountGatherer::bandHeight(size, samples.size());
#pragma omp parallel for schedule(dynamic, 1)
        for (int y = 0; y < height; y += bandHeight) {
            if (isCancelled(progress))
                continue;
            const int rows = std::min(bandHeight, height - y);
            gatherer.gatherBand(y, rows, scratch[std::size_t(omp_get_thread_num())],
                                pixels + std::size_t(y) * std::size_t(width));
            advance(progress, rows);
        }
        if (isCancelled(progress))
            return FlowmapResult::cancelled();
    } catch (const std::bad_alloc &) {
        return naturalneighbour::outOfMemory(size);
    }
    return FlowmapResult::success(image);
}

} // namespace tarn
