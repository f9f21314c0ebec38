// The time to write a 4096 x 4096 map in each format and depth, against today's 8-bit PNG in the same run.
// The map is a smooth swirl stored through the same pixel writer as the methods use, so the encoders see
// the kind of data they get from an export.
#include "flowmap/FlowmapPixels.h"
#include "flowmap/FlowmapImage.h"
#include "io/ImageWriting.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QImage swirl(tarn::FlowmapDepth depth)
{
    const int side = 4096;
    QImage image(side, side, tarn::flowmapImageFormat(depth));
    const tarn::FlowmapPixelRun pixels(image, depth);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double angle = 6.0 * std::hypot(x - side / 2, y - side / 2) / side + 0.001 * x;
            pixels.store(std::ptrdiff_t(y) * side + x, {std::cos(angle), std::sin(angle)});
        }
    }
    return image;
}

void writeMap(benchmark::State &state, const char *suffix, tarn::FlowmapDepth depth)
{
    const QImage image = swirl(depth);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.") + QLatin1String(suffix));
    for (auto _ : state) {
        const tarn::Result<tarn::Done> written = tarn::writeImageFile(image, path);
        if (!written.ok())
            state.SkipWithError(qPrintable(written.failure().text));
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}

} // namespace

BENCHMARK_CAPTURE(writeMap, png8, "png", tarn::FlowmapDepth::Bits8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, png16, "png", tarn::FlowmapDepth::Bits16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, jpg8, "jpg", tarn::FlowmapDepth::Bits8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, tga8, "tga", tarn::FlowmapDepth::Bits8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, tif8, "tif", tarn::FlowmapDepth::Bits8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, tif16, "tif", tarn::FlowmapDepth::Bits16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, exrHalf, "exr", tarn::FlowmapDepth::Half)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(writeMap, exrFloat, "exr", tarn::FlowmapDepth::Float)->Unit(benchmark::kMillisecond);
