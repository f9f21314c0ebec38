#include "app/LiveFlowmap.h"

#include <QtConcurrent/QtConcurrentRun>

#include <omp.h>

#include "app/WorkerFailures.h"
#include "flowmap/OffscreenRasteriser.h"

namespace tarn {

LiveFlowmap::LiveFlowmap(QObject *parent)
    : QObject(parent), rasteriser(std::make_unique<OffscreenRasteriser>()),
      fullMapThreads(omp_get_max_threads())
{
    // One computation at a time: a newer one waits for the older to stop, and the rasteriser serves one map.
    worker.setMaxThreadCount(1);
    worker.setExpiryTimeout(-1);
    compute = [this](const FlowmapRequest &request, FlowmapProgress &progress) {
        FlowmapOptions options;
        options.outputSize = request.mapSize;
        options.outside = request.outside;
        return computeFlowmap(request.method, request.arrows, request.backgroundSize, rasteriser.get(),
                              &progress, options);
    };
    connect(&watcher, &QFutureWatcher<Result<QImage>>::finished, this, &LiveFlowmap::finished);
}

LiveFlowmap::~LiveFlowmap()
{
    if (runningProgress)
        runningProgress->cancel();
    worker.waitForDone();
}

void LiveFlowmap::setCompute(Compute newCompute)
{
    compute = std::move(newCompute);
}

void LiveFlowmap::request(const QVector<FlowmapRequest> &steps)
{
    cancel();
    enqueue(steps);
}

void LiveFlowmap::cancel()
{
    ++currentState;
    if (runningProgress)
        runningProgress->cancel();
    pending.clear();
}

void LiveFlowmap::requestFrame(const FlowmapRequest &request)
{
    enqueue({request});
}

// What waits is replaced: only the latest steps are worth computing.
void LiveFlowmap::enqueue(const QVector<FlowmapRequest> &steps)
{
    pending.clear();
    for (const FlowmapRequest &step : steps)
        pending.push_back(Job{step, currentState, ++nextSequence});
    if (!running)
        startPending();
}

void LiveFlowmap::startPending()
{
    if (pending.empty())
        return;
    running = std::make_unique<Job>(std::move(pending.front()));
    pending.pop_front();
    runningProgress = std::make_shared<FlowmapProgress>();
    // The team size is the worker thread's own setting: it leaves every other thread's alone.
    const int threads = running->request.mapSize == running->request.backgroundSize ? fullMapThreads : 1;
    watcher.setFuture(QtConcurrent::run(
        &worker, [work = compute, request = running->request, progress = runningProgress, threads] {
            omp_set_num_threads(threads);
            // A custom computation may throw: the view reports it as it reports a method that fails.
            return resultCatchingFailures<QImage>(methodInfo(request.method).viewName,
                                                  [&] { return work(request, *progress); });
        }));
    setBusy(true);
}

void LiveFlowmap::finished()
{
    const std::unique_ptr<Job> done = std::move(running);
    runningProgress.reset();
    const Result<QImage> result = watcher.result();
    if (done && done->state == currentState && done->sequence > shownSequence && !result.wasCancelled()) {
        shownSequence = done->sequence;
        if (result.ok())
            emit mapReady(result.value(), done->request);
        else
            emit failed(result);
    }
    startPending();
    if (!running)
        setBusy(false);
}

void LiveFlowmap::setBusy(bool nowBusy)
{
    if (busy == nowBusy)
        return;
    busy = nowBusy;
    emit busyChanged(busy);
}

} // namespace tarn
