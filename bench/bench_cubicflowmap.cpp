// Speed of the cubic flow map against a baseline of the same size measured in the same run: clamping and
// encoding two ready grids into the image, the part of the work that every pixel needs anyway.
#include "flowmap/CubicFlowmap.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kArrows = 200;

QVector<tarn::FlowSample> randomSamples(int side)
{
    std::mt19937 generator(20261215);
    std::uniform_real_distribution<double> position(0.0, side);
    std::uniform_real_distribution<double> angle(0.0, 2 * M_PI);
    QVector<tarn::FlowArrow> arrows;
    for (int k = 0; k < kArrows; ++k) {
        const QPointF middle(position(generator), position(generator));
        const double a = angle(generator);
        const QPointF half(10 * std::cos(a), 10 * std::sin(a));
        arrows.append(tarn::FlowArrow{middle - half, middle + half});
    }
    return tarn::makeSamples(arrows, tarn::DirectionRule::NormalizeOnly);
}

void cubicFlowmap(benchmark::State &state)
{
    const int side = int(state.range(0));
    const QVector<tarn::FlowSample> samples = randomSamples(side);
    for (auto _ : state) {
        const tarn::FlowmapResult result = tarn::cubicFlowmap(samples, QSize(side, side));
        benchmark::DoNotOptimize(result.image.constBits());
    }
}

void encodeOnly(benchmark::State &state)
{
    const int side = int(state.range(0));
    const std::size_t pixels = std::size_t(side) * std::size_t(side);
    std::vector<double> xs(pixels), ys(pixels);
    for (std::size_t k = 0; k < pixels; ++k) {
        xs[k] = std::sin(0.001 * double(k));
        ys[k] = 1.5 * std::cos(0.002 * double(k));
    }
    for (auto _ : state) {
        QImage image(side, side, QImage::Format_ARGB32);
        for (int j = 0; j < side; ++j) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(j));
            const std::size_t row = std::size_t(j) * std::size_t(side);
            for (int i = 0; i < side; ++i)
                line[i] = tarn::encodePixel(tarn::clampCubicComponent(xs[row + std::size_t(i)]),
                                            tarn::clampCubicComponent(ys[row + std::size_t(i)]));
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(encodeOnly)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(cubicFlowmap)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
