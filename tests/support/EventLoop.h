#pragma once

#include <functional>

namespace ostrel::test {

// Runs the Qt event loop until `condition` holds or `timeoutMs` passes; returns whether it held.
// The guard is generous on purpose: tests wait for events, never for time.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Runs the event loop until everything already posted has been delivered, including the work
// that the deliveries queue on the main thread in turn.
void processEvents();

} // namespace ostrel::test
