/*
 * Runs the flow view's map computations on a pool of one thread and takes their results back on
 * the GUI thread through a QFutureWatcher. request and requestFrame queue jobs tagged with the
 * current state number and a rising sequence number; startPending launches the front job, and
 * finished uses those numbers to decide whether its map is still worth showing before it starts
 * the next. Full maps that succeed go into a most-recently-used cache bounded by keptBytesLimit,
 * which request consults before anything is computed.
 */
#include "app/LiveFlowmap.h"

#include <QtConcurrent/QtConcurrentRun>

#include <omp.h>

#include <algorithm>

#include "app/WorkerFailures.h"
#include "flowmap/OffscreenRasteriser.h"

namespace tarn {

namespace {

bool isFullMap(const FlowmapRequest &request)
{
    // A map is full when it has its background's size; any other size is a coarse frame.
    return request.mapSize == request.backgroundSize;
}

// Exactly the same request: QPointF's own comparison forgives small differences, which make other maps.
bool sameRequest(const FlowmapRequest &a, const FlowmapRequest &b)
{
    const auto samePoint = [](QPointF p, QPointF q) { return p.x() == q.x() && p.y() == q.y(); };
    // The four-iterator std::equal also compares the lengths, so lists of different sizes never
    // match.
    return a.method == b.method && a.outside == b.outside && a.backgroundSize == b.backgroundSize &&
           a.mapSize == b.mapSize &&
           std::equal(a.arrows.cbegin(), a.arrows.cend(), b.arrows.cbegin(), b.arrows.cend(),
                      [&](const FlowArrow &x, const FlowArrow &y) {
                          return samePoint(x.start, y.start) && samePoint(x.end, y.end);
                      });
}

} // namespace

LiveFlowmap::LiveFlowmap(QObject *parent)
    : QObject(parent), rasteriser(std::make_unique<OffscreenRasteriser>()),
      fullMapThreads(omp_get_max_threads())
{
    // One computation at a time: a newer one waits for the older to stop, and the rasteriser serves one map.
    worker.setMaxThreadCount(1);
    // The pool's one thread never expires, so every job runs on the same thread.
    worker.setExpiryTimeout(-1);
    // The default computation: the request's map size and outside rule become the options, and the
    // progress object is how cancel reaches it.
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
    // Asks the running job to stop, then waits for it, because it uses the compute function and
    // the rasteriser this object owns.
    if (runningProgress)
        runningProgress->cancel();
    worker.waitForDone();
}

void LiveFlowmap::setCompute(Compute newCompute)
{
    compute = std::move(newCompute);
    kept.clear();
}

void LiveFlowmap::request(const QVector<FlowmapRequest> &steps)
{
    // Everything asked before goes stale first, so a result still running is never shown after the
    // kept map.
    cancel();
    if (!steps.isEmpty() && showKept(steps.back()))
        return;
    enqueue(steps);
}

bool LiveFlowmap::showKept(const FlowmapRequest &request)
{
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [&](const KeptMap &map) { return sameRequest(map.request, request); });
    if (found == kept.end())
        return false;
    // Moves the hit to the front and keeps the others' order: kept A, B, C with C found becomes C,
    // A, B.
    std::rotate(kept.begin(), found, found + 1);
    // A fresh sequence number, so nothing numbered before it can be shown over the kept map.
    shownSequence = ++nextSequence;
    emit mapReady(kept.front().map, request);
    return true;
}

void LiveFlowmap::keep(const FlowmapRequest &request, const QImage &map)
{
    kept.push_front({request, map});
    qint64 bytes = 0;
    for (auto older = kept.begin(); older != kept.end(); ++older) {
        bytes += older->map.sizeInBytes();
        // Drops the map that takes the total past the limit and every older one, but never the
        // newest. With 64 MiB maps the fifth brings the total to 320 MiB, past 256, so four stay.
        if (bytes > keptBytesLimit && older != kept.begin()) {
            kept.erase(older, kept.end());
            break;
        }
    }
}

void LiveFlowmap::cancel()
{
    // Every job made so far, the running one included, now carries an older state; finished still
    // caches a full map it makes.
    ++currentState;
    if (runningProgress)
        runningProgress->cancel();
    pending.clear();
}

void LiveFlowmap::requestFrame(const FlowmapRequest &request)
{
    // A frame keeps the current state, so earlier frames stay valid; enqueue drops only those
    // still waiting.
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
    // A non-null running is what stops enqueue from starting a second job while this one runs.
    running = std::make_unique<Job>(std::move(pending.front()));
    pending.pop_front();
    runningProgress = std::make_shared<FlowmapProgress>();
    // The team size is the worker thread's own setting: it leaves every other thread's alone.
    const int threads = isFullMap(running->request) ? fullMapThreads : 1;
    watcher.setFuture(QtConcurrent::run(
        &worker, [work = compute, request = running->request, progress = runningProgress, threads] {
            omp_set_num_threads(threads);
            // A custom computation may throw: the view reports it as it reports a method that fails.
            return resultCatchingFailures<QImage>(methodInfo(request.method).menuText,
                                                  [&] { return work(request, *progress); });
        }));
    setBusy(true);
}

void LiveFlowmap::finished()
{
    const std::unique_ptr<Job> done = std::move(running);
    runningProgress.reset();
    const Result<QImage> result = watcher.result();
    // Cached even when stale: the same state asked for again later, as after an undo, is then
    // found by showKept.
    if (done && result.ok() && isFullMap(done->request))
        keep(done->request, result.value());
    // Shown only if of the current state, newer than whatever was shown and not stopped: a frame
    // numbered below the sequence a kept map took is dropped.
    if (done && done->state == currentState && done->sequence > shownSequence && !result.wasCancelled()) {
        shownSequence = done->sequence;
        if (result.ok())
            emit mapReady(result.value(), done->request);
        else
            emit failed(result);
    }
    startPending();
    // Busy ends only when nothing was left to start, so a chain of steps reports busy once.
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
