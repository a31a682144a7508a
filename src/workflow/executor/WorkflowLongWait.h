#pragma once

// Waits of any length on a scheduler. A platform timer holds a limited count of milliseconds, so
// a wait of weeks (an exact-date Timer, a huge Debounce) is made of shorter waits in a row.

#include "rx/Disposable.h"
#include "rx/Scheduler.h"

#include <cstdint>
#include <functional>

namespace ostrel {

// Runs `work` once after `waitMs` milliseconds (0 or less: on a later turn). Disposing the
// handle cancels it.
rx::Disposable scheduleLongWait(const rx::SchedulerPtr& scheduler, std::int64_t waitMs, std::function<void()> work);

// A count of milliseconds from a double: the fraction dropped, NaN and negatives 0, and values
// beyond what a 64-bit count holds (infinity included) clamped to a wait that never ends in
// practice.
std::int64_t clampedMilliseconds(double ms);

} // namespace ostrel
