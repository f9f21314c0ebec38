#include "flowmap/NaturalNeighbour.h"

#include <benchmark/benchmark.h>

#include <random>

// The natural-neighbour flow map, literal ring scan against the fast version, on fixed arrow sets spread over
// the image (the same seed for both, so each pair of figures is for the same map).

namespace {

QVector<tarn::FlowSample> spreadArrows(QSize size, int count)
{
    std::mt19937_64 random(quint64(size.width()) * 7919u + quint64(size.height()) * 31u + quint64(count));
    std::uniform_real_distribution<double> column(0.0, size.width() - 1.0);
    std::uniform_real_distribution<double> row(0.0, size.height() - 1.0);
    std::uniform_real_distribution<double> offset(-40.0, 40.0);
    QVector<tarn::FlowArrow> arrows;
    for (int k = 0; k < count; ++k) {
        const QPointF start(column(random), row(random));
        arrows.append(tarn::FlowArrow{start, start + QPointF(offset(random), offset(random))});
    }
    return tarn::makeSamples(arrows, tarn::DirectionRule::ZeroBelowUnitLength);
}

template <tarn::FlowmapResult (*generate)(const QVector<tarn::FlowSample> &, QSize)>
void flowmap(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const QVector<tarn::FlowSample> samples = spreadArrows(size, int(state.range(2)));
    for (auto _ : state) {
        tarn::FlowmapResult result = generate(samples, size);
        benchmark::DoNotOptimize(result.image.constBits());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(size.width()) * size.height(), benchmark::Counter::kIsIterationInvariantRate);
}

void naturalNeighbourReference(benchmark::State &state) { flowmap<tarn::naturalNeighbourFlowmapReference>(state); }
void naturalNeighbourFast(benchmark::State &state) { flowmap<tarn::naturalNeighbourFlowmap>(state); }

} // namespace

// Arguments: width, height, arrows. The literal scan takes minutes at 1024 x 1024, so it runs once per
// repetition there.
BENCHMARK(naturalNeighbourReference)
    ->Args({512, 512, 16})
    ->Args({640, 480, 12})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(naturalNeighbourReference)
    ->Args({1024, 1024, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(naturalNeighbourFast)
    ->Args({512, 512, 16})
    ->Args({640, 480, 12})
    ->Args({1024, 1024, 16})
    ->Args({2048, 2048, 16})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
