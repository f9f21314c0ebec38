#include "app/ExportJob.h"
#include "bench/GridArrows.h"
#include "flowmap/FlowmapMethods.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>

// How long the GUI event loop goes unserved while the editor exports a natural-neighbour map: the export runs
// as the window runs it (an export job: the map computed and its file written on a worker thread, its
// progress polled on the GUI thread), while a 1 ms timer on the GUI thread records the longest time between
// two of its ticks. Counters: the longest gap and the export's
// own duration in the same run, and their ratio. The goal is a gap under 50 ms however long the export.
// A gap is the GUI thread's own doing only if it ran meanwhile: the longest stretch of the GUI thread's CPU
// time between two ticks is counted apart, since on a shared machine a gap can also be time in which the
// system ran nothing of this process at all.

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void exportEventLoopGap(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(0)));
    const QVector<tarn::FlowArrow> arrows = tarn::bench::gridArrows(size, int(state.range(1)));
    double longestGapMs = 0;
    double longestBusyMs = 0;
    double exportMs = 0;
    const QTemporaryDir folder;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        qint64 longestGapNs = 0;
        qint64 longestBusyNs = 0;
        qint64 cpuAtTick = threadCpuNs();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
            const qint64 cpu = threadCpuNs();
            longestBusyNs = std::max(longestBusyNs, cpu - cpuAtTick);
            cpuAtTick = cpu;
        });
        tarn::ExportJob job({tarn::FlowmapMethod::Natural, arrows, size, {},
                             folder.filePath(QStringLiteral("map.png")), tarn::PngCompression::Standard, {}},
                            nullptr);
        bool written = false;
        QEventLoop loop; // the application's loop, which the window would be running
        QObject::connect(&job, &tarn::ExportJob::finished, &loop,
                         [&](const tarn::Result<tarn::Done> &result) {
                             written = result.ok();
                             loop.quit();
                         });
        QElapsedTimer duration;
        duration.start();
        sinceTick.start();
        ticker.start();
        job.start();
        loop.exec();
        ticker.stop();
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        if (!written)
            state.SkipWithError("the export failed");
        longestGapMs = std::max(longestGapMs, double(longestGapNs) / 1e6);
        longestBusyMs = std::max(longestBusyMs, double(longestBusyNs) / 1e6);
        exportMs = double(duration.nsecsElapsed()) / 1e6;
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["gui_busy_ms"] = longestBusyMs;
    state.counters["export_ms"] = exportMs;
    state.counters["gap/export"] = longestGapMs / exportMs;
}

} // namespace

// 16 arrows; the 4096 x 4096 case is the one the goal is set for.
BENCHMARK(exportEventLoopGap)
    ->Args({1024, 16})
    ->Args({4096, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
