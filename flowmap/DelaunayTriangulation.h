#pragma once

#include "flowmap/ExactPredicates.h"
#include "flowmap/FlowmapProgress.h"

#include <array>
#include <vector>

// A Delaunay triangulation built point by point (Lawson's flips after each insertion), every geometric
// decision taken by the exact predicates, so that it is a true Delaunay triangulation of the given doubles
// whatever their arrangement: points on one line, lattices full of cocircular points, near-coincident points.
// Among cocircular points any valid choice of diagonals is kept (an edge is flipped only when the opposite
// point lies strictly inside), which leaves the Voronoi diagram the same.
namespace tarn::delaunay {

struct Triangle
{
    std::array<int, 3> vertex;    // counter-clockwise in a frame whose y grows up
    std::array<int, 3> neighbour; // across the edge opposite vertex[i]; -1 on the outer boundary
};

class Triangulation
{
public:
    // The first three points are the corners of a triangle that holds every other point strictly inside;
    // the others must be distinct. Inserted in an order along a space-filling curve, so that each point is
    // found by a short walk from the last one. Once the progress object, if given, asks to stop, the rest
    // are left out.
    explicit Triangulation(std::vector<exact::Point> points, const FlowmapProgress *progress = nullptr);

    const std::vector<exact::Point> &points() const { return m_points; }
    const std::vector<Triangle> &triangles() const { return m_triangles; }

    // The vertices joined to an inner vertex (not a corner) by an edge, counter-clockwise around it.
    void neighboursOf(int vertex, std::vector<int> &neighbours) const;

private:
    struct Location
    {
        int triangle;
        int edge; // the edge (as the index of its opposite vertex) the point lies on, or -1 inside
    };

    Location locate(exact::Point point, int start);
    void insert(int vertex);
    void flipUntilDelaunay();
    void setNeighbour(int triangle, int from, int to);
    int indexOf(int triangle, int vertex) const;

    std::vector<exact::Point> m_points;
    std::vector<Triangle> m_triangles;
    std::vector<int> m_vertexTriangle;         // one triangle holding each vertex
    std::vector<std::array<int, 2>> m_pending; // triangles to check, with the new point's place in each
    int m_lastTriangle = 0;
    unsigned m_walkState = 0x9e3779b9u;
};

} // namespace tarn::delaunay
