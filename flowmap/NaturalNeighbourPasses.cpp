#include "flowmap/NaturalNeighbourPasses.h"

#include <QVector2D>

namespace tarn::naturalneighbour {

NearestSamples findNearestSamples(const QVector<FlowSample> &samples, QSize size)
{
    const int width = size.width();
    const int height = size.height();
    const std::size_t cellCount = std::size_t(width) * std::size_t(height);
    NearestSamples nearest{std::vector<double>(cellCount, -1.0), std::vector<std::int32_t>(cellCount, -1)};
    const int sampleCount = int(samples.size());

#pragma omp parallel for schedule(static)
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::size_t cell = std::size_t(row) * std::size_t(width) + std::size_t(column);
            double &best = nearest.distance[cell];
            for (int k = 0; k < sampleCount; ++k) {
                const QPointF position = samples[k].position;
                // Single-precision differences, squared and summed in double.
                const double dx = float(position.x() - column);
                const double dy = float(position.y() - row);
                const double distance = dx * dx + dy * dy;
                if (best == -1.0 || distance < best) {
                    best = distance;
                    nearest.owner[cell] = k;
                }
            }
        }
    }
    return nearest;
}

QRgb pixelFromCounts(const std::int64_t *counts, std::ptrdiff_t stride, const QVector<FlowSample> &samples)
{
    long double sumX = 0.0L;
    long double sumY = 0.0L;
    std::int64_t total = 0;
    for (qsizetype k = 0; k < samples.size(); ++k) {
        const std::int64_t count = counts[k * stride];
        // A zero count would add a signed zero, which never changes a sum that starts at +0.
        if (count == 0)
            continue;
        const QVector2D direction = samples[k].direction;
        sumX += static_cast<long double>(count) * direction.x();
        sumY += static_cast<long double>(count) * direction.y();
        total += count;
    }
    if (total == 0)
        return qRgba(0, 0, 0, 255);
    const long double divisor = static_cast<long double>(total);
    return encodePixel(static_cast<double>(sumX / divisor), static_cast<double>(sumY / divisor));
}

FlowmapResult outOfMemory(QSize size)
{
    return FlowmapResult::failure(
        QStringLiteral("Natural Neighbor Interpolation"),
        QStringLiteral(
            "There is not enough memory to compute a natural-neighbour flow map of %1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height()));
}

} // namespace tarn::naturalneighbour
