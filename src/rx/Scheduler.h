#pragma once

#include "rx/Disposable.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ostrel::rx {

using Duration = std::chrono::milliseconds;

// A span of the program's own, given in seconds. A span that comes from outside goes through
// `finiteWait` instead: a large enough one would overflow this count.
inline constexpr Duration seconds(double s) {
    return Duration(static_cast<std::int64_t>(s * 1000.0 + (s >= 0 ? 0.5 : -0.5)));
}

// A wait of `s` seconds that comes from outside (a stored setting, a document, a typed field) in
// whole milliseconds, to the nearest: no time at all for 0, less, or not a number; none for a wait
// too long to count (2^62 ms, some 146 million years, or more, infinity included), which so has
// no end. Every such span passes here before it reaches a timer: a stored 1e308 must mean "never",
// not a count that wrapped round to "at once".
inline std::optional<Duration> finiteWait(double s) {
    if (!(s > 0)) return Duration(0);
    const double ms = s * 1000.0 + 0.5;
    // Half the largest count, so that adding it to any clock reading stays in range.
    if (!(ms < 4611686018427387904.0)) return std::nullopt;
    return Duration(static_cast<std::int64_t>(ms));
}

// Where timed work runs. Every timing rule (timeouts, retries, autosave, debounce, intervals)
// goes through a Scheduler so that tests swap in a VirtualScheduler and advance time by hand.
// Work always runs on the main thread.
class Scheduler : public std::enable_shared_from_this<Scheduler> {
public:
    virtual ~Scheduler() = default;

    // Monotonic time since the scheduler's own epoch.
    virtual Duration now() const = 0;
    // Runs `work` once after `delay` (a zero or negative delay: on a later turn, never inline).
    // Disposing the handle before then cancels it; after disposal the work never runs.
    virtual Disposable schedule(Duration delay, std::function<void()> work) = 0;

    // Runs `work` every `interval` until disposed (first run after one interval).
    Disposable schedulePeriodic(Duration interval, std::function<void()> work);
};

using SchedulerPtr = std::shared_ptr<Scheduler>;

// The real scheduler: precise Qt timers on the main event loop.
SchedulerPtr mainScheduler();

// Time that moves only when a test says so. Work due at the same time runs in the order it was
// scheduled; work scheduled by running work runs in the same advance when it falls due.
class VirtualScheduler final : public Scheduler {
public:
    Disposable schedule(Duration delay, std::function<void()> work) override;

    void advanceBy(Duration d);
    void advanceTo(Duration t);
    // Runs what is due now (work scheduled with no delay).
    void runDue() { advanceBy(Duration::zero()); }
    Duration now() const override { return m_state->now; }
    std::size_t pendingCount() const { return m_state->items.size(); }

private:
    using Key = std::pair<Duration, std::uint64_t>;
    struct State {
        Duration now{0};
        std::uint64_t seq = 0;
        std::map<Key, std::function<void()>> items;
    };
    // Shared so that a handle disposed after the scheduler is gone does nothing.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace ostrel::rx
