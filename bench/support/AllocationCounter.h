#pragma once

// Counts heap allocations, all of them: `operator new` and Qt's containers and strings (which call
// malloc directly) alike. A program linked with this counter has its malloc, calloc and realloc
// replaced by ones that count on the calling thread and hand on to the C library's own, so the
// heap itself (and mallinfo2) is unchanged.

#include <cstdint>

namespace ostrel::bench {

// Allocations made by the calling thread since it started.
std::uint64_t allocationsOnThisThread();

} // namespace ostrel::bench
