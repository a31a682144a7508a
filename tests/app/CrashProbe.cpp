// A program that installs the crash reporter and then dies the way it is told to, so the
// tests can read the report a real crash leaves behind.
//   ostrel_crash_probe <folder> segfault|terminate

#include "app/CrashReporter.h"

#include <QCoreApplication>

#include <cstring>
#include <stdexcept>

namespace {
// Not checked by UndefinedBehaviorSanitizer: its null check would end the probe before the signal
// the reporter is there to catch.
[[gnu::noinline, gnu::no_sanitize("null")]] void writeThroughNull(volatile int* target) { *target = 42; }
[[gnu::noinline]] void throwNowhere() noexcept(false) { throw std::runtime_error("nobody catches this"); }
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("OstrelTests"));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    if (argc < 3 || !ostrel::CrashReporter::install(QString::fromLocal8Bit(argv[1]))) return 2;
    if (std::strcmp(argv[2], "segfault") == 0) writeThroughNull(nullptr);
    if (std::strcmp(argv[2], "terminate") == 0) throwNowhere();
    return 0;
}
