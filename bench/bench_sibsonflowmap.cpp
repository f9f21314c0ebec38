// The smooth natural-neighbour map (Sibson's coordinates) on the arrow sets of the exact map's benchmarks:
// its time; against writing the same map as an 8-bit PNG, against itself on a larger map or with more arrows,
// and against the exact map (with TARN_BENCH_LARGE set), each pair timed in turn in the same run; and how far
// its levels lie from the exact map's.
#include "ExportFloor.h"
#include "LayoutSamples.h"
#include "flowmap/NaturalNeighbour.h"
#include "flowmap/SibsonFlowmap.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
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

// The wall time of a call, in milliseconds.
template <typename Work> double millisecondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Two pieces of work timed in turn, three times each, so that a change in the machine's load falls on both:
// the medians of their wall times and the ratio of the first to the second, as counters.
template <typename First, typename Second> void alternate(benchmark::State &state, First first, Second second)
{
    constexpr int rounds = 3;
    for (auto _ : state) {
        std::vector<double> firstTimes;
        std::vector<double> secondTimes;
        for (int round = 0; round < rounds; ++round) {
            firstTimes.push_back(millisecondsOf(first));
            secondTimes.push_back(millisecondsOf(second));
        }
        state.counters["firstMs"] = median(firstTimes);
        state.counters["secondMs"] = median(secondTimes);
        state.counters["ratio"] = median(firstTimes) / median(secondTimes);
    }
}

// The map against writing the same map as an 8-bit PNG with the export's default settings.
void sibsonAgainstPng(benchmark::State &state)
{
    const QSize size = sideOf(state);
    const QVector<tarn::FlowSample> samples = samplesOf(state);
    const QImage map = tarn::sibsonFlowmap(samples, size).value();
    alternate(
        state, [&] { benchmark::DoNotOptimize(tarn::sibsonFlowmap(samples, size).value().constBits()); },
        [&] { benchmark::DoNotOptimize(writePng(map)); });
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

void pngArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"side", "arrows", "layout"});
    for (const Layout layout : {Spread, Corner})
        for (const int arrows : {16, 100, 1000, 10000})
            benchmark->Args({4096, arrows, layout});
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// How the cost per pixel grows: the map of twice the side against the map of the side (4096 against 2048,
// the same arrows moved to twice their coordinates), and with ten times the arrows against the arrows (at
// 4096), each pair on the same layout.
void sibsonScaling(benchmark::State &state)
{
    const int arrows = int(state.range(0));
    const Layout layout = Layout(state.range(1));
    const bool tenfoldArrows = state.range(2) != 0;
    const QSize large(4096, 4096);
    const QSize small = tenfoldArrows ? large : QSize(2048, 2048);
    const QVector<tarn::FlowSample> fewer = layoutSamples(small, arrows, layout);
    QVector<tarn::FlowSample> more = fewer;
    if (tenfoldArrows)
        more = layoutSamples(large, 10 * arrows, layout);
    else
        for (tarn::FlowSample &sample : more)
            sample.position *= 2.0;
    alternate(
        state, [&] { benchmark::DoNotOptimize(tarn::sibsonFlowmap(more, large).value().constBits()); },
        [&] { benchmark::DoNotOptimize(tarn::sibsonFlowmap(fewer, small).value().constBits()); });
}

void scalingArgs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"arrows", "layout", "tenfold"});
    for (const Layout layout : {Spread, Corner}) {
        for (const int arrows : {16, 100, 1000, 10000})
            benchmark->Args({arrows, layout, 0});
        for (const int arrows : {16, 100, 1000})
            benchmark->Args({arrows, layout, 1});
    }
    benchmark->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// The exact natural-neighbour map against this one, 4096 pixels a side with 16 arrows: minutes of work, so
// registered only with TARN_BENCH_LARGE set.
void exactAgainstSibson(benchmark::State &state)
{
    const QSize size = sideOf(state);
    const QVector<tarn::FlowSample> samples = samplesOf(state);
    for (auto _ : state) {
        const double exact = millisecondsOf([&] {
            benchmark::DoNotOptimize(tarn::naturalNeighbourFlowmap(samples, size).value().constBits());
        });
        const double smooth = millisecondsOf(
            [&] { benchmark::DoNotOptimize(tarn::sibsonFlowmap(samples, size).value().constBits()); });
        state.counters["exactMs"] = exact;
        state.counters["smoothMs"] = smooth;
        state.counters["ratio"] = exact / smooth;
    }
}

const bool exactRegistered = [] {
    if (!qEnvironmentVariableIsSet("TARN_BENCH_LARGE"))
        return false;
    benchmark::RegisterBenchmark("exactAgainstSibson", exactAgainstSibson)
        ->ArgNames({"side", "arrows", "layout"})
        ->Args({4096, 16, Spread})
        ->Args({4096, 16, Corner})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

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
                const bool nearBorder =
                    std::min({x, y, size.width() - 1 - x, size.height() - 1 - y}) < border;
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
BENCHMARK(sibsonAgainstPng)->Apply(pngArgs);
BENCHMARK(sibsonScaling)->Apply(scalingArgs);
BENCHMARK(sibsonAgainstExact)->Apply(differenceArgs);
