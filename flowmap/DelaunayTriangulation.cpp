/*
 * Builds a Delaunay triangulation one point at a time. The first three points form the starting
 * triangle. The constructor inserts the rest in Hilbert-curve order so that each locate walk
 * starts close to its target. locate finds the triangle or edge under a point, insert splits it
 * into three or four triangles and queues their far edges in m_pending, and flipUntilDelaunay
 * flips those edges until no circumcircle holds a neighbour's far vertex. Afterwards
 * m_vertexTriangle records one triangle per vertex, which is where neighboursOf starts.
 */
#include "flowmap/DelaunayTriangulation.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tarn::delaunay {

namespace {

// Together with previous, names the other two corners of corner i. Edge i runs from
// vertex[next(i)] to vertex[previous(i)], opposite vertex[i], and neighbour[i] is the triangle
// across that edge.
constexpr int next(int i)
{
    return i == 2 ? 0 : i + 1;
}

constexpr int previous(int i)
{
    return i == 0 ? 2 : i - 1;
}

// The index along a Hilbert curve through a 2^16 x 2^16 grid.
std::uint64_t hilbertIndex(std::uint32_t x, std::uint32_t y)
{
    std::uint64_t index = 0;
    // Each level adds the quadrant number times half squared. The top level weighs 2^30, so the
    // largest index is 3·(2^30+2^28+…+1) = 2^32−1.
    for (std::uint32_t half = 1u << 15; half > 0; half >>= 1) {
        const std::uint32_t rx = (x & half) ? 1 : 0;
        const std::uint32_t ry = (y & half) ? 1 : 0;
        // Quadrants (rx, ry) = (0,0), (0,1), (1,1), (1,0) get numbers 0, 1, 2, 3 in curve order.
        index += std::uint64_t(half) * half * ((3 * rx) ^ ry);
        // In the lower quadrants the remaining bits are reflected and swapped so the sub-curve is
        // oriented to join its neighbours.
        if (ry == 0) {
            if (rx == 1) {
                x = half - 1 - (x & (half - 1));
                y = half - 1 - (y & (half - 1));
            }
            std::swap(x, y);
        }
    }
    return index;
}

// The inner points (all but the first three) in the order of the Hilbert curve over their bounding box.
std::vector<int> insertionOrder(const std::vector<exact::Point> &points)
{
    // Needs at least three points; indices start at 3 because 0–2 are the starting triangle.
    std::vector<int> order(points.size() - 3);
    std::iota(order.begin(), order.end(), 3);
    if (order.empty())
        return order;
    double left = points[3].x;
    double right = left;
    double top = points[3].y;
    double bottom = top;
    for (int vertex : order) {
        left = std::min(left, points[std::size_t(vertex)].x);
        right = std::max(right, points[std::size_t(vertex)].x);
        top = std::min(top, points[std::size_t(vertex)].y);
        bottom = std::max(bottom, points[std::size_t(vertex)].y);
    }
    const auto cellOf = [](double value, double low, double high) {
        // A zero or NaN extent puts every point in cell 0 on that axis. Otherwise, for example, a
        // value halfway across maps to cell 32767.
        if (!(high > low))
            return std::uint32_t(0);
        return std::uint32_t(std::clamp((value - low) / (high - low) * 65535.0, 0.0, 65535.0));
    };
    // Indexed by point index, so the first three slots stay unused.
    std::vector<std::uint64_t> keys(points.size());
    for (int vertex : order) {
        const exact::Point point = points[std::size_t(vertex)];
        keys[std::size_t(vertex)] = hilbertIndex(cellOf(point.x, left, right), cellOf(point.y, top, bottom));
    }
    // Stable, so points in the same cell keep their index order and the result is deterministic.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
    return order;
}

} // namespace

Triangulation::Triangulation(std::vector<exact::Point> points, const FlowmapProgress *progress)
    : m_points(std::move(points)), m_vertexTriangle(m_points.size(), -1)
{
    // Some thousands of insertions take about a millisecond.
    constexpr std::size_t insertionsBetweenChecks = 4096;
    // Each insertion adds exactly two triangles, so n points end with 1 + 2(n−3) triangles, fewer
    // than 2n. For example, 10 points give 15 triangles. Reserving this avoids reallocation during
    // insertion.
    m_triangles.reserve(2 * m_points.size());
    m_triangles.push_back(Triangle{{0, 1, 2}, {-1, -1, -1}});
    const std::vector<int> order = insertionOrder(m_points);
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Checked at k = 0, 4096, 8192, …; a cancelled build keeps the points inserted so far.
        if (k % insertionsBetweenChecks == 0 && isCancelled(progress))
            break;
        insert(order[k]);
    }
    // Later triangles overwrite earlier ones, so each vertex keeps the last triangle holding it. A
    // vertex never inserted keeps −1.
    for (int triangle = 0; triangle < int(m_triangles.size()); ++triangle)
        for (int vertex : m_triangles[std::size_t(triangle)].vertex)
            m_vertexTriangle[std::size_t(vertex)] = triangle;
}

void Triangulation::neighboursOf(int vertex, std::vector<int> &neighbours) const
{
    neighbours.clear();
    const int first = m_vertexTriangle[std::size_t(vertex)];
    if (first < 0)
        return;
    int triangle = first;
    // Each step records the corner after the vertex, then crosses the edge from the vertex to the
    // corner before it. The walk stops on returning to the first triangle or on reaching the outer
    // boundary (−1).
    do {
        const Triangle &around = m_triangles[std::size_t(triangle)];
        const int i = indexOf(triangle, vertex);
        neighbours.push_back(around.vertex[std::size_t(next(i))]);
        triangle = around.neighbour[std::size_t(next(i))];
    } while (triangle != first && triangle >= 0);
}

int Triangulation::indexOf(int triangle, int vertex) const
{
    const Triangle &t = m_triangles[std::size_t(triangle)];
    // Corner 2 is returned whenever the vertex is not corner 0 or 1.
    return t.vertex[0] == vertex ? 0 : t.vertex[1] == vertex ? 1 : 2;
}

void Triangulation::setNeighbour(int triangle, int from, int to)
{
    // −1 stands for the outer boundary, which has no neighbour list to update.
    if (triangle < 0)
        return;
    for (int &neighbour : m_triangles[std::size_t(triangle)].neighbour)
        if (neighbour == from)
            neighbour = to;
}

// A walk across the edges that have the point on their far side, starting at a random one of them: on a
// Delaunay triangulation it cannot cycle, and the random start keeps it from doing so even among cocircular
// points. A walk that somehow grows longer than the triangulation gives way to a search of every triangle.
Triangulation::Location Triangulation::locate(exact::Point point, int start)
{
    // Caps the walk before the exhaustive search takes over.
    const std::size_t longestWalk = 4 * m_triangles.size() + 16;
    int triangle = start;
    for (std::size_t step = 0; step < longestWalk; ++step) {
        const Triangle &t = m_triangles[std::size_t(triangle)];
        // Linear congruential step; the upper bits are used because its low bits repeat with short
        // periods.
        m_walkState = m_walkState * 1664525u + 1013904223u;
        const int first = int((m_walkState >> 16) % 3);
        int across = -1;
        int onEdge = -1;
        int zeros = 0;
        for (int k = 0; k < 3 && across < 0; ++k) {
            const int i = (first + k) % 3;
            const int side =
                exact::orientation(m_points[std::size_t(t.vertex[std::size_t(next(i))])],
                                   m_points[std::size_t(t.vertex[std::size_t(previous(i))])], point);
            if (side < 0) {
                across = t.neighbour[std::size_t(i)];
            } else if (side == 0) {
                onEdge = i;
                ++zeros;
            }
        }
        // No edge has the point on its far side. Zero collinear edges means strictly inside; one
        // means on edge onEdge; two means on a corner, reported as −2.
        if (across < 0)
            return Location{triangle, zeros == 0 ? -1 : zeros == 1 ? onEdge : -2};
        triangle = across;
    }
    // Fallback: the first triangle with the point on no edge's far side.
    for (int candidate = 0; candidate < int(m_triangles.size()); ++candidate) {
        const Triangle &t = m_triangles[std::size_t(candidate)];
        int onEdge = -1;
        int zeros = 0;
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i) {
            const int side =
                exact::orientation(m_points[std::size_t(t.vertex[std::size_t(next(i))])],
                                   m_points[std::size_t(t.vertex[std::size_t(previous(i))])], point);
            inside = side >= 0;
            if (side == 0) {
                onEdge = i;
                ++zeros;
            }
        }
        if (inside)
            return Location{candidate, zeros == 0 ? -1 : zeros == 1 ? onEdge : -2};
    }
    return Location{-1, -2};
}

void Triangulation::insert(int p)
{
    const Location location = locate(m_points[std::size_t(p)], m_lastTriangle);
    // On a vertex: a duplicate, which the caller promised not to give.
    if (location.triangle < 0 || location.edge == -2)
        return;
    std::vector<std::array<int, 2>> &pending = m_pending;
    const int t = location.triangle;
    // Inside case: t keeps corner a's slot for p, and the two new triangles take p in place of b
    // and of c. Outer neighbours nb and nc now face t1 and t2.
    if (location.edge < 0) {
        const Triangle old = m_triangles[std::size_t(t)];
        const auto [a, b, c] = old.vertex;
        const auto [na, nb, nc] = old.neighbour;
        const int t1 = int(m_triangles.size());
        const int t2 = t1 + 1;
        m_triangles[std::size_t(t)] = Triangle{{p, b, c}, {na, t1, t2}};
        m_triangles.push_back(Triangle{{a, p, c}, {t, nb, t2}});
        m_triangles.push_back(Triangle{{a, b, p}, {t, t1, nc}});
        setNeighbour(nb, t, t1);
        setNeighbour(nc, t, t2);
        // Queues each triangle's edge opposite p, which is corner 0, 1 and 2 respectively.
        pending = {{t, 0}, {t1, 1}, {t2, 2}};
    } else {
        const Triangle old = m_triangles[std::size_t(t)];
        const int e = location.edge;
        const int a = old.vertex[std::size_t(e)];
        const int b = old.vertex[std::size_t(next(e))];
        const int c = old.vertex[std::size_t(previous(e))];
        const int u = old.neighbour[std::size_t(e)];
        const int tb = old.neighbour[std::size_t(next(e))];
        const int tc = old.neighbour[std::size_t(previous(e))];
        const Triangle across = m_triangles[std::size_t(u)];
        const int j = across.neighbour[0] == t ? 0 : across.neighbour[1] == t ? 1 : 2;
        const int d = across.vertex[std::size_t(j)];
        const int uc = across.neighbour[std::size_t(next(j))];
        const int ub = across.neighbour[std::size_t(previous(j))];
        const int t1 = int(m_triangles.size());
        const int u1 = t1 + 1;
        m_triangles[std::size_t(t)] = Triangle{{a, b, p}, {u1, t1, tc}};
        m_triangles.push_back(Triangle{{a, p, c}, {u, tb, t}});
        m_triangles[std::size_t(u)] = Triangle{{d, c, p}, {t1, u1, ub}};
        m_triangles.push_back(Triangle{{d, p, b}, {t, uc, u}});
        setNeighbour(tb, t, t1);
        setNeighbour(uc, u, u1);
        // Again each entry is the edge opposite p in one of the four triangles.
        pending = {{t, 2}, {t1, 1}, {u, 2}, {u1, 1}};
    }
    // The next locate starts here, usually close to the next point in Hilbert order.
    m_lastTriangle = t;
    flipUntilDelaunay();
}

// Lawson's flips around the new point: each triangle holding it is checked against the one across its far
// edge, flipped when that one's far vertex lies strictly inside its circle, and the two new triangles are
// checked in turn.
void Triangulation::flipUntilDelaunay()
{
    std::vector<std::array<int, 2>> &pending = m_pending;
    while (!pending.empty()) {
        const auto [t, i] = pending.back();
        pending.pop_back();
        const Triangle near = m_triangles[std::size_t(t)];
        const int u = near.neighbour[std::size_t(i)];
        if (u < 0)
            continue;
        const Triangle far = m_triangles[std::size_t(u)];
        const int j = far.neighbour[0] == t ? 0 : far.neighbour[1] == t ? 1 : 2;
        const int d = far.vertex[std::size_t(j)];
        // Only a positive result flips. Cocircular points are left alone, so equal circles cannot
        // flip back and forth.
        if (exact::inCircle(m_points[std::size_t(near.vertex[0])], m_points[std::size_t(near.vertex[1])],
                            m_points[std::size_t(near.vertex[2])], m_points[std::size_t(d)]) <= 0)
            continue;
        const int p = near.vertex[std::size_t(i)];
        const int x = near.vertex[std::size_t(next(i))];
        const int y = near.vertex[std::size_t(previous(i))];
        const int tx = near.neighbour[std::size_t(next(i))];
        const int ty = near.neighbour[std::size_t(previous(i))];
        const int uy = far.neighbour[std::size_t(next(j))];
        const int ux = far.neighbour[std::size_t(previous(j))];
        // After the flip, edge p–d is shared by both triangles, and p sits at corner 0 in each.
        m_triangles[std::size_t(t)] = Triangle{{p, x, d}, {uy, u, ty}};
        m_triangles[std::size_t(u)] = Triangle{{p, d, y}, {ux, tx, t}};
        setNeighbour(uy, u, t);
        setNeighbour(tx, t, u);
        // Edge 0, now opposite p, faces a triangle that has not yet been checked against the new
        // point.
        pending.push_back({t, 0});
        pending.push_back({u, 0});
    }
}

} // namespace tarn::delaunay
