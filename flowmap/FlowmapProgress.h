#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace tarn {

// How far one flow map computation has got, and whether its caller still wants the result. The thread that
// computes and the thread that watches share one object and touch only atomics, so neither waits for the
// other.
//
// An interpolator sets the total amount of work once, adds units as they finish (from any of its threads),
// and checks isCancelled() often enough to stop within about a tenth of a second of work; a cancelled
// computation returns Cancelled(). The watcher polls fraction(), for example from a timer.
class FlowmapProgress
{
public:
    void cancel() noexcept { cancelRequested.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return cancelRequested.load(std::memory_order_relaxed); }

    void setTotal(qint64 units) noexcept
    {
        total.store(std::max<qint64>(units, 1), std::memory_order_relaxed);
    }
    void advance(qint64 units) noexcept { done.fetch_add(units, std::memory_order_relaxed); }

    // The finished share of the work, from 0 to 1.
    double fraction() const noexcept
    {
        const double ratio =
            double(done.load(std::memory_order_relaxed)) / double(total.load(std::memory_order_relaxed));
        return std::clamp(ratio, 0.0, 1.0);
    }

private:
    std::atomic<bool> cancelRequested{false};
    std::atomic<qint64> total{1};
    std::atomic<qint64> done{0};
};

// The same questions for interpolators whose caller may pass no progress object at all.
inline bool isCancelled(const FlowmapProgress *progress)
{
    return progress && progress->isCancelled();
}

inline void setTotal(FlowmapProgress *progress, qint64 units)
{
    if (progress)
        progress->setTotal(units);
}

inline void advance(FlowmapProgress *progress, qint64 units)
{
    if (progress)
        progress->advance(units);
}

} // namespace tarn
