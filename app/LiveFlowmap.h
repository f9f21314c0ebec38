#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QSize>
#include <QThreadPool>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

#include "flowmap/FlowmapMethods.h"

namespace tarn {

class OffscreenRasteriser;

// What a map for the flow view is made from.
struct FlowmapRequest
{
    FlowmapMethod method = FlowmapMethod::Natural;
    QVector<FlowArrow> arrows;
    QSize backgroundSize;
    QSize mapSize; // the map's own size; coarse while the arrows are being dragged
    OutsideRule outside = OutsideRule::Classic; // as the exports have it
};

// Computes the flow view's maps on a worker thread of its own, one at a time, so the window never waits.
//
// Results that no longer match the arrows are dropped. A new state of the arrows (an edit, a new background,
// another method) makes every earlier request stale: the one running is asked to stop and its result, if it
// still comes, is never reported. The frames of one gesture (a handle being dragged) are different: each is
// shown when ready, unless a later frame was shown first, and only the latest frame waiting is kept, so a
// drag always shows where it has got to within a computation or two.
//
// Full maps are kept, by method, outside rule, arrows and size, up to a memory budget: a state of the arrows
// shown before (another method and back again, an undo) shows its kept map at once, computing nothing.
//
// A coarse map (smaller than its background) is computed by one thread: it is small enough that a team
// gains little, and on a machine with few cores a team's threads wait for one another whenever the
// animation and the window take a core, which made small maps several times slower. A full map gets every
// thread.
class LiveFlowmap : public QObject
{
    Q_OBJECT

public:
    using Compute = std::function<Result<QImage>(const FlowmapRequest &, FlowmapProgress &)>;

    explicit LiveFlowmap(QObject *parent = nullptr);
    ~LiveFlowmap() override;

    // Replaces the computation (by default computeFlowmap, with a rasteriser of this object's own). Whatever
    // it throws is reported as a failure. The maps kept so far were made by the other one: they go.
    void setCompute(Compute compute);

    // A new state of the arrows: everything asked before is stale. The maps are computed in the order given
    // (a coarse one first, say), each shown when ready unless a later one was shown first.
    void request(const QVector<FlowmapRequest> &steps);
    // The next frame of the gesture under way.
    void requestFrame(const FlowmapRequest &request);
    // Nothing asked so far is wanted any more.
    void cancel();

    bool isIdle() const { return !running && pending.empty(); }
    // The map being computed, if any, and its finished share, from 0 to 1.
    const FlowmapRequest *runningRequest() const { return running ? &running->request : nullptr; }
    double runningFraction() const { return runningProgress ? runningProgress->fraction() : 0.0; }

    // The full maps kept take at most this many bytes (a 4096 x 4096 map takes 64 MiB).
    static constexpr qint64 keptBytesLimit = qint64(256) << 20;

signals:
    // A computation started with none running, or the last one ended with nothing left to start.
    void busyChanged(bool busy);
    void mapReady(const QImage &map, const tarn::FlowmapRequest &request);
    void failed(const tarn::Result<QImage> &result);

private:
    struct Job
    {
        FlowmapRequest request;
        quint64 state = 0;    // requests of one state of the arrows share it
        quint64 sequence = 0; // the order of requests
    };

    struct KeptMap
    {
        FlowmapRequest request;
        QImage map;
    };

    bool showKept(const FlowmapRequest &request);
    void keep(const FlowmapRequest &request, const QImage &map);
    void enqueue(const QVector<FlowmapRequest> &steps);
    void startPending();
    void finished();
    void setBusy(bool busy);

    Compute compute;
    std::unique_ptr<OffscreenRasteriser> rasteriser; // made here, on the GUI thread; renders on the worker
    QThreadPool worker;
    QFutureWatcher<Result<QImage>> watcher;
    std::shared_ptr<FlowmapProgress> runningProgress;
    std::unique_ptr<Job> running;
    std::deque<Job> pending;
    std::deque<KeptMap> kept; // the most recently used first
    quint64 currentState = 0;
    quint64 nextSequence = 0;
    quint64 shownSequence = 0;
    bool busy = false;
    const int fullMapThreads;
};

} // namespace tarn

Q_DECLARE_METATYPE(tarn::FlowmapRequest)
