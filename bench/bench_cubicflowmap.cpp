// Speed of the cubic flow map against the floor of any export of the same image, measured in the same run:
// filling a fresh image of the size, and filling it and writing it as a PNG.
#include "ExportFloor.h"
#include "flowmap/CubicFlowmap.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <random>

namespace {

QVector<tarn::FlowSample> randomSamples(int side, int arrows)
{
    std::mt19937 generator(20261215);
    std::uniform_real_distribution<double> position(0.0, side);
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    QVector<tarn::FlowArrow> placed;
    for (int k = 0; k < arrows; ++k) {
        const QPointF middle(position(generator), position(generator));
        const double a = angle(generator);
        const QPointF half(10 * std::cos(a), 10 * std::sin(a));
        placed.append(tarn::FlowArrow{middle - half, middle + half});
    }
    return tarn::makeSamples(placed, tarn::DirectionRule::NormalizeOnly);
}

QImage cubicMap(const benchmark::State &state)
{
    const int side = int(state.range(0));
    return tarn::cubicFlowmap(randomSamples(side, int(state.range(1))), QSize(side, side)).value();
}

void cubicFlowmap(benchmark::State &state)
{
    const int side = int(state.range(0));
    const QVector<tarn::FlowSample> samples = randomSamples(side, int(state.range(1)));
    const bool writePng = state.range(2) != 0;
    for (auto _ : state) {
        const tarn::Result<QImage> result = tarn::cubicFlowmap(samples, QSize(side, side));
        benchmark::DoNotOptimize(writePng ? tarn::bench::writePng(result.value())
                                          : qint64(result.value().width()));
    }
}

void cubicFloor(benchmark::State &state)
{
    const QImage map = cubicMap(state);
    const bool writePng = state.range(2) != 0;
    for (auto _ : state) {
        const QImage image = tarn::bench::freshCopy(map);
        benchmark::DoNotOptimize(writePng ? tarn::bench::writePng(image) : qint64(image.width()));
    }
}

void cubicArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"side", "arrows", "png"});
    benchmark->Args({1024, 200, 0})->Args({4096, 200, 0})->Args({4096, 200, 1})->Args({1024, 2000, 0});
    // Wall time, and the CPU time of all threads.
    benchmark->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3);
}

} // namespace

BENCHMARK(cubicFloor)->Apply(cubicArgs);
BENCHMARK(cubicFlowmap)->Apply(cubicArgs);
