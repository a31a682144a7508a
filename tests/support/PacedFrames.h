#pragma once

// Waits for what a screen paced by frames (state/RxFramePacer.h) shows next: the event loop runs
// until the pacer has taken every change that waits for it, a frame at most, and until what its
// sample set off has been delivered. A screen that samples only at frames leaves a change that
// came soon after its last sample to a timer, which a loop that is merely quiet does not wait for.

#include "EventLoop.h"

#include "state/RxFramePacer.h"

#include <gtest/gtest.h>

namespace ostrel::test {

inline void processFrame(const RxFramePacer& pacer) {
    processEvents();
    EXPECT_TRUE(waitUntil([&] { return !pacer.samplePending(); })) << "the frame's sample never came";
    processEvents();
}

} // namespace ostrel::test
