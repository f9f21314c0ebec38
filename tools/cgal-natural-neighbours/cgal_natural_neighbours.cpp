// The smooth natural-neighbour map computed with CGAL's natural_neighbor_coordinates_2, for timing only: the
// same arrows as Tarn's benchmarks (bench/ArrowLayouts.h), the same grid of pixel points, the same average of
// unit directions stored as 8-bit levels, rows in parallel over OpenMP with a triangulation per thread (a
// triangulation's point location keeps a random state of its own) and each row's point location starting
// from the previous pixel's face. Pixels outside the arrows' convex hull, where CGAL's coordinates are not
// defined, come out black. Prints the map's wall time in milliseconds.
//
// Usage: cgal-natural-neighbours SIDE ARROWS LAYOUT (0 spread, 1 corner)
#include "ArrowLayouts.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/natural_neighbor_coordinates_2.h>

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using Structure = CGAL::Triangulation_data_structure_2<VertexBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Structure>;
using Point = Kernel::Point_2;

struct Direction
{
    double x;
    double y;
};

// Unit directions, and none for arrows shorter than a pixel, as Tarn's natural-neighbour maps take them.
Direction directionOf(const tarn::bench::LaidArrow &arrow)
{
    const double x = arrow.endX - arrow.startX;
    const double y = arrow.endY - arrow.startY;
    const double length = std::hypot(x, y);
    return length < 1.0 ? Direction{0.0, 0.0} : Direction{x / length, y / length};
}

std::uint8_t level(double v)
{
    return std::uint8_t(std::floor((v + 1.0) / 2.0 * 255.0));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SIDE ARROWS LAYOUT\n", argv[0]);
        return 2;
    }
    const int side = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const auto layout = tarn::bench::Layout(std::atoi(argv[3]));
    const std::vector<tarn::bench::LaidArrow> arrows = tarn::bench::laidOutArrows(side, side, count, layout);

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::pair<Point, int>> points;
    std::vector<Direction> directions;
    for (const tarn::bench::LaidArrow &arrow : arrows) {
        points.emplace_back(Point((arrow.startX + arrow.endX) / 2, (arrow.startY + arrow.endY) / 2),
                            int(directions.size()));
        directions.push_back(directionOf(arrow));
    }
    const Delaunay shared(points.begin(), points.end());
    std::vector<std::uint8_t> map(std::size_t(side) * std::size_t(side) * 2);
#pragma omp parallel
    {
        const Delaunay triangulation(shared);
        std::vector<std::pair<Delaunay::Vertex_handle, double>> coordinates;
#pragma omp for schedule(dynamic, 16)
        for (int y = 0; y < side; ++y) {
            Delaunay::Face_handle hint;
            for (int x = 0; x < side; ++x) {
                const Point p(x, y);
                hint = triangulation.locate(p, hint);
                coordinates.clear();
                const auto result = CGAL::natural_neighbor_coordinates_2(
                    triangulation, p, std::back_inserter(coordinates),
                    [](const std::pair<Delaunay::Vertex_handle, double> &pair) { return pair; }, hint);
                if (!result.third)
                    continue;
                double sumX = 0.0;
                double sumY = 0.0;
                for (const auto &[vertex, weight] : coordinates) {
                    sumX += weight * directions[std::size_t(vertex->info())].x;
                    sumY += weight * directions[std::size_t(vertex->info())].y;
                }
                const std::size_t pixel = (std::size_t(y) * std::size_t(side) + std::size_t(x)) * 2;
                map[pixel] = level(sumX / result.second);
                map[pixel + 1] = level(sumY / result.second);
            }
        }
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::uint64_t checksum = 0;
    for (const std::uint8_t byte : map)
        checksum = checksum * 31 + byte;
    std::printf("%.0f\n", milliseconds);
    std::fprintf(stderr, "%d threads, checksum %llx\n", omp_get_max_threads(), (unsigned long long)checksum);
    return 0;
}
