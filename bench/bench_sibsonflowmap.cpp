// The smooth natural-neighbour map (Sibson's coordinates): its time against writing the same map as an 8-bit
// PNG, measured in the same run, on the arrow sets of the exact map's benchmarks; and how far its levels lie
// from the exact map's. The exact map's time on the same sets is naturalNeighbourFast (4096 pixels a side with
// TARN_BENCH_LARGE set).
#include "ExportFloor.h"
#include "LayoutSamples.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/SibsonFlowmap.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using namespace tarn::bench;

QSize sideOf(const benchmark::State &state)
{
    return QSize(int(state.range(0)), int(state.range(0)));
}

QVector<tarn::FlowSample> samplesOf(const benchmark::State &state)
{
    return layoutSamples(sideOf(state), int(state.range(1)), Layout(state.range(2)));
}

void sibsonFlowmap(benchmark::State &state)
{
    const QSize size = sideOf(state);
    const QVector<tarn::FlowSample> samples = samplesOf(state);
    for (auto _ : state) {
        const tarn::Result<QImage> result = tarn::sibsonFlowmap(samples, size);
        benchmark::DoNotOptimize(result.value().constBits());
    }
    state.counters["time/pixel"] =
        benchmark::Counter(double(size.width()) * size.height(),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Writing the map the benchmark above makes as an 8-bit PNG with the export's default settings.
void sibsonPngFloor(benchmark::State &state)
{
    const QImage map = tarn::sibsonFlowmap(samplesOf(state), sideOf(state)).value();
    for (auto _ : state)
        benchmark::DoNotOptimize(writePng(map));
}

void mapArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"side", "arrows", "layout"});
    for (const int side : {2048, 4096})
        for (const Layout layout : {Spread, Corner})
            for (const int arrows : {16, 100, 1000, 10000})
                benchmark->Args({side, arrows, layout});
    // Wall time, and the CPU time of all threads.
    benchmark->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// The levels' differences from the exact map, over both channels, as counters: their mean, 99th percentile
// and largest value within 16 pixels of the border, in the interior beyond, and over the pixels whose cell
// stays clear of the border (their smooth map is the same when the map's rectangle grows by half its side on
// every side), where the two maps' ways with the border play no part. The time is of all three maps.
void sibsonAgainstExact(benchmark::State &state)
{
    const QSize size = sideOf(state);
    const QVector<tarn::FlowSample> samples = samplesOf(state);
    constexpr int border = 16;
    const int margin = size.width() / 2;
    QVector<tarn::FlowSample> moved = samples;
    for (tarn::FlowSample &sample : moved)
        sample.position += QPointF(margin, margin);
    for (auto _ : state) {
        const QImage smooth = tarn::sibsonFlowmap(samples, size).value();
        const QImage exact = tarn::naturalNeighbourFlowmap(samples, size).value();
        const QImage widened = tarn::sibsonFlowmap(moved, size + QSize(2 * margin, 2 * margin))
                                   .value()
                                   .copy(QRect(QPoint(margin, margin), size));
        std::vector<int> near;
        std::vector<int> inside;
        std::vector<int> clear;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool nearBorder = std::min({x, y, size.width() - 1 - x, size.height() - 1 - y}) < border;
                const QRgb a = smooth.pixel(x, y);
                const QRgb b = exact.pixel(x, y);
                for (const int difference : {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b))}) {
                    (nearBorder ? near : inside).push_back(difference);
                    if (a == widened.pixel(x, y))
                        clear.push_back(difference);
                }
            }
        for (auto &[name, differences] :
             {std::pair{"border", &near}, std::pair{"inside", &inside}, std::pair{"clear", &clear}}) {
            if (differences->empty())
                continue;
            std::sort(differences->begin(), differences->end());
            double sum = 0;
            for (const int difference : *differences)
                sum += difference;
            const std::string prefix(name);
            state.counters[prefix + "Mean"] = sum / double(differences->size());
            state.counters[prefix + "P99"] = (*differences)[differences->size() * 99 / 100];
            state.counters[prefix + "Max"] = differences->back();
        }
        state.counters["clearShare"] = double(clear.size()) / double(near.size() + inside.size());
    }
}

void differenceArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"side", "arrows", "layout"});
    // The flow view's coarse maps are about 128 pixels across.
    for (const int side : {128, 1024})
        for (const Layout layout : {Spread, Corner})
            for (const int arrows : {16, 100, 1000})
                benchmark->Args({side, arrows, layout});
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace

BENCHMARK(sibsonFlowmap)->Apply(mapArgs);
BENCHMARK(sibsonPngFloor)->Apply(mapArgs);
BENCHMARK(sibsonAgainstExact)->Apply(differenceArgs);
