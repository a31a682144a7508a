// A program that installs the crash reporter and then dies the way it is told to, so the
// tests can read the report a real crash leaves behind.
//   ostrel_crash_probe <folder> segfault|terminate|oversize
// "oversize" writes past a file-size limit and prints what the write answered.

#include "app/CrashReporter.h"
#include "storage/SafeFileWriter.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>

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
    if (std::strcmp(argv[2], "oversize") == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto failure =
            ostrel::safeWrite(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/big.txt"), QByteArray(100, 'b'));
        std::printf("%s\n", failure ? qPrintable(*failure) : "written");
    }
    return 0;
}
