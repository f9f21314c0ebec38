// The linear flow map at typical export sizes, with its two halves timed alone as the baseline: the qdelaunay
// child process and the OpenGL rendering. At 4096 x 4096 the export is measured against filling and writing
// the same image, and the preview's thumbnail against qdelaunay alone and against rendering at full size and
// scaling down, all in the same run.
#include "ExportFloor.h"
#include "flowmap/LinearFlowmap.h"
#include "flowmap/OffscreenRasteriser.h"
#include "flowmap/Triangulation.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int arrowCount = 60;

// The same arrows on every run: midpoints spread over the image, directions and lengths at random.
QVector<tarn::FlowArrow> fixedArrows(QSize size, int count = arrowCount)
{
    std::mt19937 generator(20261215u);
    std::uniform_real_distribution<double> x(0.0, size.width()), y(0.0, size.height()), step(-40.0, 40.0);
    QVector<tarn::FlowArrow> arrows;
    for (int k = 0; k < count; ++k) {
        const QPointF midpoint(x(generator), y(generator));
        const QPointF half(step(generator), step(generator));
        arrows.append(tarn::FlowArrow{midpoint - half, midpoint + half});
    }
    return arrows;
}

QSize sizeOf(const benchmark::State &state)
{
    return QSize(int(state.range(0)), int(state.range(1)));
}

void linearFlowmap(benchmark::State &state)
{
    const QSize size = sizeOf(state);
    const QVector<tarn::FlowArrow> arrows = fixedArrows(size);
    tarn::OffscreenRasteriser rasteriser;
    // The process's first rendering loads the driver and builds its pipelines; the steady state is timed.
    static_cast<void>(tarn::linearFlowmap(rasteriser, arrows, size));
    for (auto _ : state) {
        const tarn::Result<QImage> result = tarn::linearFlowmap(rasteriser, arrows, size);
        if (!result.ok()) {
            state.SkipWithError(qPrintable(result.failure().text));
            break;
        }
        benchmark::DoNotOptimize(result.value().constBits());
    }
}

void linearTriangulationOnly(benchmark::State &state)
{
    const QVector<QPointF> midpoints = tarn::midpointsOf(fixedArrows(sizeOf(state)));
    for (auto _ : state) {
        const tarn::Result<tarn::TriangleList> result = tarn::triangulate(midpoints);
        if (!result.ok()) {
            state.SkipWithError(qPrintable(result.failure().text));
            break;
        }
        benchmark::DoNotOptimize(result.value().constData());
    }
}

void linearRenderingOnly(benchmark::State &state)
{
    const QSize size = sizeOf(state);
    const QVector<tarn::FlowArrow> arrows = fixedArrows(size);
    const tarn::Result<tarn::TriangleList> triangulation = tarn::triangulate(tarn::midpointsOf(arrows));
    if (!triangulation.ok()) {
        state.SkipWithError(qPrintable(triangulation.failure().text));
        return;
    }
    tarn::OffscreenRasteriser rasteriser;
    static_cast<void>(rasteriser.render(arrows, triangulation.value(), size, size));
    for (auto _ : state) {
        const tarn::Result<QImage> result = rasteriser.render(arrows, triangulation.value(), size, size);
        if (!result.ok()) {
            state.SkipWithError(qPrintable(result.failure().text));
            break;
        }
        benchmark::DoNotOptimize(result.value().constBits());
    }
}

void exportSizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Args({512, 512})->Args({1024, 1024});
    benchmark->ArgNames({"width", "height"});
    // Wall time: the rendering threads and the child process do work the calling thread's CPU time misses.
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

// range(0): side of the square map, range(1): arrows, range(2): also write the PNG.
void linearExport(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    const QVector<tarn::FlowArrow> arrows = fixedArrows(size, int(state.range(1)));
    const bool writePng = state.range(2) != 0;
    tarn::OffscreenRasteriser rasteriser;
    static_cast<void>(tarn::linearFlowmap(rasteriser, arrows, size));
    for (auto _ : state) {
        const tarn::Result<QImage> result = tarn::linearFlowmap(rasteriser, arrows, size);
        benchmark::DoNotOptimize(writePng ? tarn::bench::writePng(result.value())
                                          : qint64(result.value().width()));
    }
}

void linearExportFloor(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    tarn::OffscreenRasteriser rasteriser;
    const QImage map = tarn::linearFlowmap(rasteriser, fixedArrows(size, int(state.range(1))), size).value();
    const bool writePng = state.range(2) != 0;
    for (auto _ : state) {
        const QImage image = tarn::bench::freshCopy(map);
        benchmark::DoNotOptimize(writePng ? tarn::bench::writePng(image) : qint64(image.width()));
    }
}

void exportArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"side", "arrows", "png"})->Args({4096, 200, 0})->Args({4096, 200, 1});
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

// The refresh after a mouse release: qdelaunay and a rendering of the button's 100 x 75 thumbnail.
// range(0): side of the background, range(1): arrows.
void thumbnail(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    const QVector<tarn::FlowArrow> arrows = fixedArrows(size, int(state.range(1)));
    tarn::OffscreenRasteriser rasteriser;
    static_cast<void>(tarn::linearFlowmapThumbnail(rasteriser, arrows, size, QSize(100, 75)));
    for (auto _ : state) {
        const tarn::Result<QImage> result =
            tarn::linearFlowmapThumbnail(rasteriser, arrows, size, QSize(100, 75));
        benchmark::DoNotOptimize(result.value().constBits());
    }
}

// The refresh as it was: the full-size map, scaled down for the button.
void thumbnailFromFullSize(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    const QVector<tarn::FlowArrow> arrows = fixedArrows(size, int(state.range(1)));
    tarn::OffscreenRasteriser rasteriser;
    static_cast<void>(tarn::linearFlowmap(rasteriser, arrows, size));
    for (auto _ : state) {
        const tarn::Result<QImage> result = tarn::linearFlowmap(rasteriser, arrows, size);
        const QImage scaled = result.value().scaled(100, 75, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

void thumbnailTriangulationOnly(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    const QVector<QPointF> midpoints = tarn::midpointsOf(fixedArrows(size, int(state.range(1))));
    for (auto _ : state)
        benchmark::DoNotOptimize(tarn::triangulate(midpoints).value().constData());
}

void thumbnailArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"side", "arrows"});
    for (int side : {1024, 4096})
        for (int arrows : {100, 1000})
            benchmark->Args({side, arrows});
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(linearFlowmap)->Apply(exportSizes);
BENCHMARK(linearTriangulationOnly)->Apply(exportSizes);
BENCHMARK(linearRenderingOnly)->Apply(exportSizes);
BENCHMARK(linearExportFloor)->Apply(exportArgs);
BENCHMARK(linearExport)->Apply(exportArgs);
BENCHMARK(thumbnailTriangulationOnly)->Apply(thumbnailArgs);
BENCHMARK(thumbnail)->Apply(thumbnailArgs);
BENCHMARK(thumbnailFromFullSize)->Apply(thumbnailArgs);
