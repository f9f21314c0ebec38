/*
 * Builds the Delaunay triangulation with Qhull, keeps its lower-hull facets as counter-clockwise
 * index triangles and traces the border as the one closed loop of unpaired directed edges,
 * refusing anything else with nullopt. removeThinBorderTriangles then peels flat border triangles
 * that have an interior apex, rebuilding the loop on each pass. Directed edges are packed into
 * 64-bit keys for the hash lookups of both steps.
 */
#include "akima/Triangulation.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace tarn::akima {

namespace {

struct FileCloser
{
    void operator()(FILE *file) const { std::fclose(file); }
};

std::uint64_t edgeKey(int from, int to)
{
    // from goes in the high half and to in the low half, so a -> b and b -> a are different keys.
    return (std::uint64_t(std::uint32_t(from)) << 32) | std::uint32_t(to);
}

// Qhull's facets of the lower hull of the lifted points, as counter-clockwise triangles. Facets of zero area
// (which triangulated output may hold for cocircular points) carry no part of the plane and are left out.
std::vector<std::array<int, 3>> qhullTriangles(const std::vector<PlanePoint> &points)
{
    std::vector<coordT> coordinates;
    coordinates.reserve(points.size() * 2);
    for (const PlanePoint &p : points) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
    }

    // Qhull reports precision trouble and its statistics on these files; the caller only wants the result.
    std::unique_ptr<FILE, FileCloser> sink(std::fopen("/dev/null", "w"));
    if (!sink)
        return {};

    qhT context;
    qhT *qh = &context;
    qh_zero(qh, sink.get());
    // Writable, as qh_new_qhull takes a non-const string; "d" asks for a Delaunay triangulation
    // and "Qt" for triangulated facets.
    char options[] = "qhull d Qt Qbb Qc Qz Q12";
    const int exitCode =
        qh_new_qhull(qh, 2, int(points.size()), coordinates.data(), False, options, sink.get(), sink.get());

    std::vector<std::array<int, 3>> triangles;
    if (exitCode == 0) {
        // The Qhull iteration macros expect the names qh, facet, vertex and vertexp.
        facetT *facet;
        FORALLfacets
        {
            if (facet->upperdelaunay)
                continue;
            std::array<int, 3> corner{-1, -1, -1};
            int count = 0;
            vertexT *vertex, **vertexp;
            FOREACHvertex_(facet->vertices)
            {
                // Only three ids are kept; a facet with another vertex count, or with an id
                // outside the input points, is dropped below.
                if (count < 3)
                    corner[count] = qh_pointid(qh, vertex->point);
                ++count;
            }
            if (count != 3)
                continue;
            bool valid = true;
            for (int index : corner)
                valid = valid && index >= 0 && index < int(points.size());
            if (!valid)
                continue;
            const double area = orientation(points[corner[0]], points[corner[1]], points[corner[2]]);
            if (area == 0.0)
                continue;
            if (area < 0.0)
                std::swap(corner[1], corner[2]);
            triangles.push_back(corner);
        }
    }

    // Runs on failure too: the long memory goes first, then the short blocks.
    qh_freeqhull(qh, !qh_ALL);
    int currentLong = 0;
    int totalLong = 0;
    qh_memfreeshort(qh, &currentLong, &totalLong);
    return triangles;
}

// The border edges are the directed triangle edges without a partner in the opposite direction. They must
// chain into one closed loop through distinct vertices; anything else means the triangles do not form a
// disc and the triangulation is refused.
std::optional<std::vector<int>> borderLoop(const std::vector<std::array<int, 3>> &triangles)
{
    std::unordered_set<std::uint64_t> edges;
    for (const auto &t : triangles)
        for (int k = 0; k < 3; ++k)
            edges.insert(edgeKey(t[k], t[(k + 1) % 3]));

    std::unordered_map<int, int> successor;
    for (const auto &t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const int from = t[k];
            const int to = t[(k + 1) % 3];
            if (edges.count(edgeKey(to, from)))
                continue;
            // A vertex that starts two border edges cannot lie on a simple loop.
            if (!successor.emplace(from, to).second)
                return std::nullopt;
        }
    }
    if (successor.size() < 3)
        return std::nullopt;

    // Start at the lowest point index, so the order does not depend on Qhull's facet order.
    int start = successor.begin()->first;
    for (const auto &entry : successor)
        start = std::min(start, entry.first);

    // With counter-clockwise triangles, the loop keeps the data area on its left.
    std::vector<int> loop;
    int current = start;
    do {
        loop.push_back(current);
        const auto next = successor.find(current);
        // The size guard ends a walk caught in a cycle that never returns to start.
        if (next == successor.end() || loop.size() > successor.size())
            return std::nullopt;
        current = next->second;
    } while (current != start);
    // Border edges left over lie on another loop, such as a hole or a second piece.
    if (loop.size() != successor.size())
        return std::nullopt;
    return loop;
}

} // namespace

std::optional<Triangulation> delaunayTriangulation(const std::vector<PlanePoint> &points)
{
    // Fewer than three points, a failed Qhull run, only flat facets or a border that is not one
    // loop each give nullopt.
    if (points.size() < 3)
        return std::nullopt;
    Triangulation result;
    result.triangles = qhullTriangles(points);
    if (result.triangles.empty())
        return std::nullopt;
    auto border = borderLoop(result.triangles);
    if (!border)
        return std::nullopt;
    result.border = std::move(*border);
    return result;
}

void removeThinBorderTriangles(Triangulation &triangulation, const std::vector<PlanePoint> &points)
{
    // Which live triangle has a given directed edge.
    std::unordered_map<std::uint64_t, int> triangleOfEdge;
    // A border segment a -> b looks up the triangle on its left.
    for (int t = 0; t < int(triangulation.triangles.size()); ++t) {
        const auto &v = triangulation.triangles[t];
        for (int k = 0; k < 3; ++k)
            triangleOfEdge[edgeKey(v[k], v[(k + 1) % 3])] = t;
    }
    std::vector<bool> onBorder(points.size(), false);
    for (int vertex : triangulation.border)
        onBorder[vertex] = true;
    std::vector<bool> removed(triangulation.triangles.size(), false);

    // Segments made in a pass are examined only in the next; the passes stop early once one
    // removes nothing.
    for (int pass = 0; pass < kThinTrianglePasses; ++pass) {
        bool changed = false;
        std::vector<int> border;
        border.reserve(triangulation.border.size() * 2);
        const int segments = int(triangulation.border.size());
        for (int s = 0; s < segments; ++s) {
            const int a = triangulation.border[s];
            const int b = triangulation.border[(s + 1) % segments];
            border.push_back(a);
            const auto found = triangleOfEdge.find(edgeKey(a, b));
            if (found == triangleOfEdge.end())
                continue;
            const int triangle = found->second;
            const auto &v = triangulation.triangles[triangle];
            int c = v[0];
            for (int k = 0; k < 3; ++k)
                if (v[k] != a && v[k] != b)
                    c = v[k];
            // An apex already on the border would put it on the loop twice.
            if (onBorder[c])
                continue;
            const PlanePoint pa = points[a];
            const PlanePoint pb = points[b];
            const double base2 = (pb.x - pa.x) * (pb.x - pa.x) + (pb.y - pa.y) * (pb.y - pa.y);
            // orientation is twice the area, so this is height over base: base 2 and height 0.1
            // give 0.2 / 4 = 0.05. A zero base gives NaN, which the negated test keeps.
            const double ratio = orientation(pa, pb, points[c]) / base2;
            if (!(ratio < kThinTriangleRatio))
                continue;
            // With its edges erased, the new segments a -> c and c -> b find the neighbours across
            // them, whose edges are the reverses of the erased ones.
            for (int k = 0; k < 3; ++k)
                triangleOfEdge.erase(edgeKey(v[k], v[(k + 1) % 3]));
            removed[triangle] = true;
            onBorder[c] = true;
            // c goes between a and b, which the next segment pushes.
            border.push_back(c);
            changed = true;
        }
        triangulation.border = std::move(border);
        if (!changed)
            break;
    }

    // The kept triangles stay in order, but their indices shift.
    std::vector<std::array<int, 3>> kept;
    kept.reserve(triangulation.triangles.size());
    for (int t = 0; t < int(triangulation.triangles.size()); ++t)
        if (!removed[t])
            kept.push_back(triangulation.triangles[t]);
    triangulation.triangles = std::move(kept);
}

} // namespace tarn::akima
