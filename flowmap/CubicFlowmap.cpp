#include "flowmap/CubicFlowmap.h"

#include "akima/AkimaSurface.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/FlowmapPixels.h"

#include <QImage>

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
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

namespace {

// Rows evaluated between two looks at the cancel flag: about a millisecond of work at 4096 columns.
constexpr int kRowsPerBand = 8;

Result<QImage> outOfMemory(QSize size)
{
    return Failure{
        QStringLiteral("AKIMA"),
        QStringLiteral("There is not enough memory to compute a cubic flow map of %1 x %2 pixels.")
            .arg(size.width())
            .arg(size.height())};
}

Result<QImage> fitAndEncode(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress,
                           FlowmapDepth depth)
{
    const QString title = QStringLiteral("AKIMA");
    if (samples.size() < kCubicMinimumSamples)
        return Failure{
            title, QStringLiteral("AKIMA Cubic Interpolation requires at least 10 points")};

    const int count = int(samples.size());
    std::vector<double> dataX(count), dataY(count), valuesX(count), valuesY(count);
    for (int k = 0; k < count; ++k) {
        dataX[k] = samples[k].position.x();
        dataY[k] = samples[k].position.y();
        valuesX[k] = double(samples[k].direction.x());
        valuesY[k] = double(samples[k].direction.y());
    }

    const int width = std::max(size.width(), 0);
    const int height = std::max(size.height(), 0);
    // The row bands are the units of progress and the points where a cancel is noticed; one more unit
    // stands for the fit.
    const int bandCount = width > 0 ? (height + kRowsPerBand - 1) / kRowsPerBand : 0;
    setTotal(progress, bandCount + 1);

    // One triangulation, neighbour search and location of the grid serve both components.
    const akima::AkimaSurface surface =
        akima::AkimaSurface::fit(dataX.data(), dataY.data(), {valuesX.data(), valuesY.data()}, count);
    advance(progress, 1);
    if (isCancelled(progress))
        return Cancelled();
    if (!surface.isValid())
        return Failure{
            title, QStringLiteral("AKIMA Cubic Interpolation requires the midpoints of the arrows to have at "
                                  "least 10 different positions, not all on one line")};
    if (width == 0 || height == 0)
        return Result<QImage>(QImage());

    QImage image = newFlowmapImage(QSize(width, height), flowmapImageFormat(depth));
    if (image.isNull())
        return outOfMemory(size);
    // Pixel (c, r) takes the value at the scene point (c, r).
    std::vector<double> columns(width);
    std::iota(columns.begin(), columns.end(), 0.0);
    const akima::GridRowLocator locator = surface.columnLocator(columns);

    // Each thread evaluates a row into its own three rows of scratch, then encodes it into the image.
    const std::size_t threads = std::size_t(std::max(omp_get_max_threads(), 1));
    const std::size_t rowLength = std::size_t(width);
    std::vector<std::int32_t> locations(threads * rowLength);
    std::vector<double> rowValues(threads * 2 * rowLength);
    const FlowmapPixelRun pixels(image, depth);

#pragma omp parallel for schedule(dynamic, 1)
    for (int band = 0; band < bandCount; ++band) {
        if (isCancelled(progress))
            continue;
        const std::size_t thread = std::size_t(omp_get_thread_num());
        std::int32_t *const codes = &locations[thread * rowLength];
        double *const xs = &rowValues[thread * 2 * rowLength];
        double *const ys = xs + rowLength;
        double *const outs[2] = {xs, ys};
        const int lastRow = std::min(height, (band + 1) * kRowsPerBand);
        for (int row = band * kRowsPerBand; row < lastRow; ++row) {
            surface.evaluateRow(locator, double(row), codes, outs);
            const FlowmapPixelRun line = pixels + std::ptrdiff_t(row) * width;
            for (std::size_t i = 0; i < rowLength; ++i)
                line.store(std::ptrdiff_t(i), {clampCubicComponent(xs[i]), clampCubicComponent(ys[i])});
        }
        advance(progress, 1);
    }
    if (isCancelled(progress))
        return Cancelled();
    return Result<QImage>(image);
}

} // namespace

Result<QImage> cubicFlowmap(const QVector<FlowSample> &samples, QSize size, FlowmapProgress *progress,
                           FlowmapDepth depth)
{
    try {
        return fitAndEncode(samples, size, progress, depth);
    } catch (const std::bad_alloc &) {
        return outOfMemory(size);
    }
}

} // namespace tarn
