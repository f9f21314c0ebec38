// The cost of encoding one direction component, against the floor of reading the component and storing a
// byte computed by a plain, inexact multiply. tarn-bench-encoding runs these again from a program of its own,
// linked in another order: the exact encoding must cost the same wherever the linker puts it.
#include "flowmap/FlowSample.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr std::size_t kComponents = 1 << 20;

std::vector<double> randomComponents()
{
    std::mt19937_64 generator(4);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> values(kComponents);
    for (double &v : values)
        v = unit(generator);
    return values;
}

template <typename Encode> void encodeAll(benchmark::State &state, Encode encode)
{
    const std::vector<double> values = randomComponents();
    std::vector<unsigned char> bytes(values.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < values.size(); ++k)
            bytes[k] = encode(values[k]);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
}

void encodeComponentExact(benchmark::State &state)
{
    encodeAll(state, [](double v) { return tarn::encodeComponent(v); });
}

void encodeComponentPlainMultiply(benchmark::State &state)
{
    encodeAll(state, [](double v) { return static_cast<unsigned char>(int((v + 1.0) * 127.5)); });
}

void encodeComponent16Exact(benchmark::State &state)
{
    const std::vector<double> values = randomComponents();
    std::vector<std::uint16_t> levels(values.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < values.size(); ++k)
            levels[k] = tarn::encodeComponent16(values[k]);
        benchmark::DoNotOptimize(levels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(values.size()));
}

} // namespace

BENCHMARK(encodeComponentPlainMultiply)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(encodeComponentExact)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(encodeComponent16Exact)->Repetitions(3)->ReportAggregatesOnly(true);
