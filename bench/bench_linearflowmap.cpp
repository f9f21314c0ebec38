// The linear flow map at typical export sizes, with its two halves timed alone as the baseline: the qdelaunay
// child process and the OpenGL rendering.
#include "flowmap/LinearFlowmap.h"
#include "flowmap/Tarn_GLWidget.h"
#include "flowmap/Triangulation.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int arrowCount = 60;

// The same arrows on every run: midpoints spread over the image, directions and lengths at random.
QVector<tarn::FlowArrow> fixedArrows(QSize size)
{
    std::mt19937 generator(20261215u);
    std::uniform_real_distribution<double> x(0.0, size.width()), y(0.0, size.height()), step(-40.0, 40.0);
    QVector<tarn::FlowArrow> arrows;
    for (int k = 0; k < arrowCount; ++k) {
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
    Tarn_GLWidget rasteriser;
    // The process's first rendering loads the driver and builds its pipelines; the steady state is timed.
    tarn::linearFlowmap(rasteriser, arrows, size);
    for (auto _ : state) {
        const tarn::FlowmapResult result = tarn::linearFlowmap(rasteriser, arrows, size);
        if (!result.ok()) {
            state.SkipWithError(qPrintable(result.errorText));
            break;
        }
        benchmark::DoNotOptimize(result.image.constBits());
    }
}

void linearTriangulationOnly(benchmark::State &state)
{
    const QVector<QPointF> midpoints = tarn::midpointsOf(fixedArrows(sizeOf(state)));
    for (auto _ : state) {
        const tarn::TriangulationResult result = tarn::triangulate(midpoints);
        if (!result.ok()) {
            state.SkipWithError(qPrintable(result.errorText));
            break;
        }
        benchmark::DoNotOptimize(result.triangles.constData());
    }
}

void linearRenderingOnly(benchmark::State &state)
{
    const QSize size = sizeOf(state);
    const QVector<tarn::FlowArrow> arrows = fixedArrows(size);
    const tarn::TriangulationResult triangulation = tarn::triangulate(tarn::midpointsOf(arrows));
    if (!triangulation.ok()) {
        state.SkipWithError(qPrintable(triangulation.errorText));
        return;
    }
    Tarn_GLWidget rasteriser;
    rasteriser.setElements(arrows);
    rasteriser.setTriangles(triangulation.triangles);
    rasteriser.renderPixmap(size.width(), size.height(), false);
    for (auto _ : state) {
        const QPixmap pixmap = rasteriser.renderPixmap(size.width(), size.height(), false);
        if (pixmap.isNull()) {
            state.SkipWithError(qPrintable(rasteriser.renderError()));
            break;
        }
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
}

void exportSizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Args({512, 512})->Args({1024, 1024});
    benchmark->ArgNames({"width", "height"});
    // Wall time: the rendering threads and the child process do work the calling thread's CPU time misses.
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(linearFlowmap)->Apply(exportSizes);
BENCHMARK(linearTriangulationOnly)->Apply(exportSizes);
BENCHMARK(linearRenderingOnly)->Apply(exportSizes);
