#include "flowmap/CubicFlowmap.h"

#include "akima/sdsf3p.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tarn {

double clampCubicComponent(double value)
{
    if (value < -1.0)
        return -1.0;
    if (!(value < 1.0))
        return 1.0;
    return value;
}

static FlowmapResult outOfMemory(QSize size)
{
    return FlowmapResult::failure(
        QStringLiteral("AKIMA"),
        QStringLiteral("There is not enough memory to compute a cubic flow map of %1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height()));
}

static FlowmapResult fitAndEncode(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress)
{
    const QString title = QStringLiteral("AKIMA");
    if (samples.size() < kCubicMinimumSamples)
        return FlowmapResult::failure(
            title, QStringLiteral("AKIMA Cubic Interpolation requires at least 10 points"));

    const std::int32_t count = std::int32_t(samples.size());
    std::vector<double> dataX(count), dataY(count), valuesX(count), valuesY(count);
    for (std::int32_t k = 0; k < count; ++k) {
        dataX[k] = samples[k].position.x();
        dataY[k] = samples[k].position.y();
        valuesX[k] = double(samples[k].direction.x());
        valuesY[k] = double(samples[k].direction.y());
    }

    const std::int32_t width = std::max(size.width(), 0);
    const std::int32_t height = std::max(size.height(), 0);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::vector<double> gridX(width), gridY(height);
    for (std::int32_t i = 0; i < width; ++i)
        gridX[i] = i;
    for (std::int32_t j = 0; j < height; ++j)
        gridY[j] = j;

    // The routine writes every element of the result grids, so they start without values.
    const std::unique_ptr<double[]> resultX(new double[pixels]);
    const std::unique_ptr<double[]> resultY(new double[pixels]);
    std::vector<double> realWork(17 * std::size_t(count), 0.0);
    std::vector<std::int32_t> integerWork(25 * std::size_t(count), 0);
    std::vector<std::int32_t> gridWork(pixels, 0);
    std::vector<std::int32_t> work4(count, 0), work5(count, 0);
    std::vector<double> work6(count, 0.0);

    // One fit for each component, then the encoding.
    setTotal(progress, 3);
    const std::int32_t mode = 1;
    std::int32_t error = 0;
    sdsf3p_(&mode, &count, dataX.data(), dataY.data(), valuesX.data(), &width, gridX.data(), &height,
            gridY.data(), resultX.get(), &error, realWork.data(), integerWork.data(), gridWork.data(),
            work4.data(), work5.data(), work6.data());
    advance(progress, 1);
    if (isCancelled(progress))
        return FlowmapResult::cancelled();
    if (error == SDSF3P_OK)
        sdsf3p_(&mode, &count, dataX.data(), dataY.data(), valuesY.data(), &width, gridX.data(), &height,
                gridY.data(), resultY.get(), &error, realWork.data(), integerWork.data(), gridWork.data(),
                work4.data(), work5.data(), work6.data());
    advance(progress, 1);
    if (isCancelled(progress))
        return FlowmapResult::cancelled();
    if (error != SDSF3P_OK)
        return FlowmapResult::failure(
            title, QStringLiteral("AKIMA Cubic Interpolation requires the midpoints of the arrows to have at "
                                  "least 10 different positions, not all on one line"));

    if (pixels == 0)
        return FlowmapResult::success(QImage());
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return outOfMemory(size);
    for (std::int32_t j = 0; j < height; ++j) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(j));
        const std::size_t rowStart = std::size_t(j) * std::size_t(width);
        for (std::int32_t i = 0; i < width; ++i)
            line[i] = encodePixel(clampCubicComponent(resultX[rowStart + std::size_t(i)]),
                                  clampCubicComponent(resultY[rowStart + std::size_t(i)]));
    }
    advance(progress, 1);
    return FlowmapResult::success(image);
}

FlowmapResult cubicFlowmap(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress)
{
    try {
        return fitAndEncode(samples, size, progress);
    } catch (const std::bad_alloc &) {
        return outOfMemory(size);
    }
}

} // namespace tarn
