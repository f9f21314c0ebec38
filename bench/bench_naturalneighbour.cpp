#include "LayoutSamples.h"
#include "flowmap/NaturalNeighbour.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

// The natural-neighbour flow map, literal ring scan against the fast version, on fixed arrow sets (the same
// seed for both, so each pair of figures is for the same map). The arrows are spread over the image or
// clustered in one part of it, as an artist drawing without zooming out leaves them.
//
// The maps of 2048 and 4096 pixels a side take tens of seconds each; they run only when TARN_BENCH_LARGE is
// set, and can then be picked with --benchmark_filter, for example 'naturalNeighbourFast/2048'.

namespace {

using namespace tarn::bench;

template <tarn::Result<QImage> (*generate)(const QVector<tarn::FlowSample> &, QSize)>
void flowmap(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const QVector<tarn::FlowSample> samples =
        tarn::bench::layoutSamples(size, int(state.range(2)), Layout(state.range(3)));
    for (auto _ : state) {
        tarn::Result<QImage> result = generate(samples, size);
        benchmark::DoNotOptimize(result.value().constBits());
    }
    state.counters["pixels/s"] = benchmark::Counter(double(size.width()) * size.height(),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void naturalNeighbourReference(benchmark::State &state)
{
    flowmap<tarn::naturalNeighbourFlowmapReference>(state);
}
void naturalNeighbourFast(benchmark::State &state)
{
    flowmap<tarn::naturalNeighbourFlowmap>(state);
}

// Every layout at one size, with 16 and 32 arrows.
void layouts(benchmark::internal::Benchmark *benchmark, int side)
{
    for (const int count : {16, 32})
        for (const Layout layout : {Spread, Corner, Quarter, EdgeBand})
            benchmark->Args({side, side, count, layout});
}

void fastOptions(benchmark::internal::Benchmark *benchmark, int repetitions)
{
    benchmark->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    if (repetitions == 1)
        benchmark->Iterations(1);
}

// The large maps, registered only on request.
const bool largeRegistered = [] {
    if (!qEnvironmentVariableIsSet("TARN_BENCH_LARGE"))
        return false;
    auto *large = benchmark::RegisterBenchmark("naturalNeighbourFast", naturalNeighbourFast);
    layouts(large, 2048);
    layouts(large, 4096);
    for (const int count : {100, 1000})
        large->Args({4096, 4096, count, Spread});
    // A thin map with its arrows along one end: its far pixels stop near ring 8000.
    large->Args({16, 8192, 16, EdgeBand});
    fastOptions(large, 1);
    return true;
}();

} // namespace

// Arguments: width, height, arrows, layout (0 spread, 1 corner, 2 quarter, 3 edge band). The literal scan
// takes minutes at 1024 x 1024, so it runs once per repetition there.
BENCHMARK(naturalNeighbourReference)
    ->Args({512, 512, 16, Spread})
    ->Args({640, 480, 12, Spread})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(naturalNeighbourReference)
    ->Args({1024, 1024, 16, Spread})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// The sides 512 and 1024 (2048 and 4096 with the large maps) and the arrow counts from 4 to 4096, spread.
BENCHMARK(naturalNeighbourFast)
    ->Args({512, 512, 16, Spread})
    ->Args({640, 480, 12, Spread})
    ->Args({1024, 1024, 4, Spread})
    ->Args({1024, 1024, 64, Spread})
    ->Args({1024, 1024, 256, Spread})
    ->Args({1024, 1024, 1024, Spread})
    ->Args({1024, 1024, 4096, Spread})
    ->Apply([](benchmark::internal::Benchmark *benchmark) {
        layouts(benchmark, 1024);
        fastOptions(benchmark, 3);
    });
// Maps one pixel thin against a square one of the same pixel count, with the same number of spread arrows:
// the time should follow the pixels, not the long side. So too on a map 16 pixels thin with its arrows in
// its top 64 rows, whose far pixels lie 8000 pixels from every arrow.
BENCHMARK(naturalNeighbourFast)
    ->Args({141, 141, 16, Spread})
    ->Args({1, 20000, 16, Spread})
    ->Args({20000, 1, 16, Spread})
    ->Args({16, 8192, 16, TopRows})
    ->Apply([](benchmark::internal::Benchmark *benchmark) { fastOptions(benchmark, 3); });
