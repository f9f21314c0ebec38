#pragma once

#include "flowmap/NaturalNeighbourDistanceField.h"
#include "flowmap/NaturalNeighbourEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

// The second stage of the fast natural-neighbour map: the stopping ring E(p) of every pixel, the first ring
// that counts nothing, found from claiming cells that certify whole stretches of rings at once.
namespace tarn::naturalneighbour {

constexpr std::int64_t maxSlide = 16;
constexpr double infinity = std::numeric_limits<double>::infinity();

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

} // namespace tarn::naturalneighbour
