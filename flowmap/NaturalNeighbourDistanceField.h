#pragma once

#include "flowmap/FlowmapProgress.h"
#include "flowmap/NaturalNeighbourPasses.h"

#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The first stage of the fast natural-neighbour map: the nearest-sample distances and owners, with maxima
// over aligned blocks of rows and columns that let the later stages skip stretches where nothing can claim.
namespace tarn::naturalneighbour {

// Maxima of the distances over aligned stretches of rows and columns let empty stretches be skipped.
constexpr int blockSize = 16;
constexpr int blocksPerSuperBlock = 16;
constexpr int superBlockSize = blockSize * blocksPerSuperBlock;

inline std::int64_t floorSqrt(std::int64_t m)
{
    auto root = std::int64_t(std::sqrt(double(m)));
    while (root * root > m)
        --root;
    while ((root + 1) * (root + 1) <= m)
        ++root;
    return root;
}

inline std::int64_t square(std::int64_t v)
{
    return v * v;
}

// floor(sqrt(floor(D) - t)) for a distance D >= t and an integer t >= 0. Below 2^52 in doubles: the rounded
// root of D - t is never too small and at most one too large, and reach^2 + t is an exact integer there, so
// reach^2 + t <= floor(D) exactly when reach^2 + t <= D.
inline std::int64_t reachBeyond(double distance, std::int64_t t)
{
    if (distance >= 4503599627370496.0) // 2^52
        return floorSqrt(std::int64_t(distance) - t);
    auto reach = std::int64_t(std::sqrt(distance - double(t)));
    reach -= std::int64_t(double(reach * reach + t) > distance);
    return reach;
}

// The nearest-sample distances with what the stages need to skip empty stretches quickly.
class DistanceField
{
public:
    // Once the progress object asks to stop, the remaining rows and blocks are left unset.
    DistanceField(NearestSamples nearest, QSize size, const FlowmapProgress *progress)
        : m_nearest(std::move(nearest)), m_width(size.width()), m_height(size.height()),
          m_blocksPerRow((m_width + blockSize - 1) / blockSize),
          m_blocksPerColumn((m_height + blockSize - 1) / blockSize),
          m_superBlocksPerRow((m_width + superBlockSize - 1) / superBlockSize),
          m_superBlocksPerColumn((m_height + superBlockSize - 1) / superBlockSize),
          m_rowBlockMax(std::size_t(m_height) * std::size_t(m_blocksPerRow)),
          m_columnBlockMax(std::size_t(m_blocksPerColumn) * std::size_t(m_width)),
          m_rowSuperBlockMax(std::size_t(m_height) * std::size_t(m_superBlocksPerRow)),
          m_columnSuperBlockMax(std::size_t(m_superBlocksPerColumn) * std::size_t(m_width)),
          m_rowMax(std::size_t(m_height)), m_columnMax(std::size_t(m_width)),
          m_rowBlockOwner(std::size_t(m_height) * std::size_t(m_blocksPerRow))
    {
#pragma omp parallel for schedule(static)
        for (int j = 0; j < m_height; ++j) {
            if (isCancelled(progress))
                continue;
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
            if (isCancelled(progress))
                continue;
            for (int i = 0; i < m_width; ++i) {
                double blockMax = 0.0;
                for (int j = b * blockSize; j < std::min(m_height, (b + 1) * blockSize); ++j)
                    blockMax = std::max(blockMax, distance(i, j));
                m_columnBlockMax[std::size_t(b) * std::size_t(m_width) + std::size_t(i)] = blockMax;
            }
        }
        for (int j = 0; j < m_height; ++j) {
            if (isCancelled(progress))
                continue;
            for (int b = 0; b < m_blocksPerRow; ++b) {
                double &superMax = m_rowSuperBlockMax[std::size_t(j) * std::size_t(m_superBlocksPerRow) +
                                                      std::size_t(b / blocksPerSuperBlock)];
                superMax = std::max(
                    superMax, m_rowBlockMax[std::size_t(j) * std::size_t(m_blocksPerRow) + std::size_t(b)]);
            }
        }
        for (int b = 0; b < m_blocksPerColumn; ++b) {
            if (isCancelled(progress))
                continue;
            for (int i = 0; i < m_width; ++i) {
                double &superMax =
                    m_columnSuperBlockMax[std::size_t(b / blocksPerSuperBlock) * std::size_t(m_width) +
                                          std::size_t(i)];
                superMax = std::max(superMax,
                                    m_columnBlockMax[std::size_t(b) * std::size_t(m_width) + std::size_t(i)]);
            }
        }
        for (int b = 0; b < m_superBlocksPerColumn; ++b) {
            for (int i = 0; i < m_width; ++i)
                m_columnMax[std::size_t(i)] =
                    std::max(m_columnMax[std::size_t(i)],
                             m_columnSuperBlockMax[std::size_t(b) * std::size_t(m_width) + std::size_t(i)]);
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
        return blockMax(direction, size, line, k0 / size) >= double(t0 + nearestSquare(k0, k1, centre));
    }
    // The largest distance over an aligned block of the given size (16 or 256) of a row or column.
    double blockMax(Direction direction, std::int64_t size, std::int64_t line, std::int64_t block) const
    {
        const bool small = size == blockSize;
        if (direction == AlongRow) {
            const std::int64_t perRow = small ? m_blocksPerRow : m_superBlocksPerRow;
            return (small ? m_rowBlockMax : m_rowSuperBlockMax)[std::size_t(line * perRow + block)];
        }
        return (small ? m_columnBlockMax : m_columnSuperBlockMax)[std::size_t(block * m_width + line)];
    }
    // The largest distance of a row or column.
    double lineMax(Direction direction, std::int64_t line) const
    {
        return (direction == AlongRow ? m_rowMax : m_columnMax)[std::size_t(line)];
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
    std::vector<double> m_columnMax;
    std::vector<std::int32_t> m_rowBlockOwner;
    double m_maxDistance = 0.0;
};

} // namespace tarn::naturalneighbour
