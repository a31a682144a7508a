#pragma once

// The process's own memory figures, from /proc/self/status, for benchmarks with a peak-memory
// budget: reset the high-water mark, note what is resident, do the work, read the mark again.

#include <fstream>
#include <string>

namespace ostrel::bench {

// Kilobytes on the `field` line of /proc/self/status ("VmRSS", "VmHWM"); 0 where it is missing.
inline double processStatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = field + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
    return 0;
}

// Starts a new peak: the high-water mark falls back to what is resident now. False where the
// kernel does not allow it, so a benchmark can say its peak is not its own.
inline bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

} // namespace ostrel::bench
