#pragma once

// Crash reports: a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic
// fault, abort) or `std::terminate` writes a short report into "CrashReports" inside the given
// folder: the application's name and version, what ended the process, the time and a
// backtrace. Nothing is sent anywhere. The handler uses only async-signal-safe calls; everything
// it needs (the folder's path, the version text, the backtrace machinery) is prepared when it is
// installed. After writing, the default action of the signal runs, so the process still dies as
// it would have. The signal for a write past the file-size limit is ignored from then on, so that
// such a write fails and is reported instead of ending the program.

#include <QString>

namespace ostrel {

class CrashReporter {
public:
    // Installs the handlers once per process; later calls only change nothing. Creates the
    // report folder. Returns false when the folder cannot be made (nothing is installed then).
    static bool install(const QString& dataFolder);
    // "<dataFolder>/CrashReports".
    static QString reportFolder(const QString& dataFolder);
};

} // namespace ostrel
