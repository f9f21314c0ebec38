#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// The arrow sets of the natural-neighbour benchmarks, in plain C++ so that a program outside Tarn (the
// comparison in tools/) lays out the same arrows: the same seed for every method, spread over the map or
// clustered in one part of it, as an artist drawing without zooming out leaves them.
namespace tarn::bench {

enum Layout
{
    Spread,
    Corner,   // the top-left 60 % x 40 % of the map (600 x 400 pixels of 1024 x 1024)
    Quarter,  // the top-left quarter
    EdgeBand, // a band along the top edge, 5 % of the height
    TopRows,  // the top 64 rows, whatever the height: on a tall thin map the far pixels lie thousands away
};

struct LaidArrow
{
    double startX;
    double startY;
    double endX;
    double endY;
};

inline std::vector<LaidArrow> laidOutArrows(int width, int height, int count, Layout layout)
{
    std::mt19937_64 random(std::uint64_t(width) * 7919u + std::uint64_t(height) * 31u + std::uint64_t(count) +
                           std::uint64_t(layout) * 104729u);
    // Fractions of the width and height; the top rows are a number of rows instead.
    const double extents[][2] = {{1.0, 1.0}, {0.6, 0.4}, {0.5, 0.5}, {1.0, 0.05}, {1.0, 0.0}};
    constexpr int topRows = 64;
    const double lastRow =
        layout == TopRows ? std::min(height, topRows) - 1.0 : (height - 1.0) * extents[layout][1];
    std::uniform_real_distribution<double> column(0.0, (width - 1.0) * extents[layout][0]);
    std::uniform_real_distribution<double> row(0.0, lastRow);
    std::uniform_real_distribution<double> offset(-40.0, 40.0);
    std::vector<LaidArrow> arrows;
    // Each coordinate is drawn after the one below it, which keeps the sets that NaturalNeighbourFast.md's
    // figures were measured on.
    for (int k = 0; k < count; ++k) {
        const double y = row(random);
        const double x = column(random);
        const double offsetY = offset(random);
        const double offsetX = offset(random);
        arrows.push_back(LaidArrow{x, y, x + offsetX, y + offsetY});
    }
    return arrows;
}

} // namespace tarn::bench
