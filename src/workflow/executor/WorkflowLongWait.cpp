#include "workflow/executor/WorkflowLongWait.h"

#include <cmath>
#include <limits>
#include <memory>

namespace ostrel {

namespace {

// One day: well inside what every timer underneath can count.
constexpr std::int64_t longestSingleWait = 24LL * 3600 * 1000;
// About 146 million years: far beyond any run, and still safe to add to a clock reading.
constexpr std::int64_t longestWait = std::numeric_limits<std::int64_t>::max() / 2000;

void waitPiece(const rx::SchedulerPtr& scheduler, std::int64_t remaining, const std::shared_ptr<rx::SerialDisposable>& slot,
               const std::function<void()>& work) {
    const std::int64_t piece = remaining > longestSingleWait ? longestSingleWait : remaining;
    std::weak_ptr<rx::Scheduler> weakScheduler = scheduler;
    // The pending piece holds the slot; disposing the slot drops the piece and so the chain.
    slot->set(scheduler->schedule(rx::Duration(piece), [weakScheduler, slot, remaining, piece, work] {
        if (remaining - piece <= 0) {
            work();
            return;
        }
        auto s = weakScheduler.lock();
        if (s && !slot->isDisposed()) waitPiece(s, remaining - piece, slot, work);
    }));
}

} // namespace

rx::Disposable scheduleLongWait(const rx::SchedulerPtr& scheduler, std::int64_t waitMs, std::function<void()> work) {
    if (waitMs <= longestSingleWait) return scheduler->schedule(rx::Duration(waitMs), std::move(work));
    auto slot = std::make_shared<rx::SerialDisposable>();
    waitPiece(scheduler, waitMs, slot, work);
    return rx::Disposable::create([slot] { slot->dispose(); });
}

std::int64_t clampedMilliseconds(double ms) {
    if (!(ms > 0)) return 0; // NaN too
    const double whole = std::trunc(ms);
    if (whole >= static_cast<double>(longestWait)) return longestWait;
    return static_cast<std::int64_t>(whole);
}

} // namespace ostrel
