#include "app/CrashReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel {

namespace {

// Filled at install time: the handler must not allocate or call into Qt.
char g_folder[4096];
char g_header[512];
std::atomic<bool> g_reporting{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Appends `text` to buf[pos..cap), keeping a terminating NUL; returns the new position.
std::size_t append(char* buf, std::size_t pos, std::size_t cap, const char* text) {
    while (*text && pos + 1 < cap) buf[pos++] = *text++;
    buf[pos] = '\0';
    return pos;
}

std::size_t appendNumber(char* buf, std::size_t pos, std::size_t cap, long long value, int minDigits = 1) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    while (n < minDigits && n < 23) digits[n++] = '0';
    if (negative) pos = append(buf, pos, cap, "-");
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return append(buf, pos, cap, out);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

void writeAll(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= std::size_t(n);
    }
}

// Writes one report; `cause` says what ended the process. Async-signal-safe apart from
// backtrace(), whose library is loaded at install time so that it does not allocate here.
void writeReport(const char* cause, int sig) {
    if (g_reporting.exchange(true)) return; // terminate's abort must not write a second report
    const long long now = static_cast<long long>(::time(nullptr));
    char path[4096 + 64];
    std::size_t p = append(path, 0, sizeof path, g_folder);
    p = append(path, p, sizeof path, "/crash-");
    p = appendNumber(path, p, sizeof path, now);
    p = append(path, p, sizeof path, "-");
    p = appendNumber(path, p, sizeof path, static_cast<long long>(::getpid()));
    append(path, p, sizeof path, ".txt");
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;

    char line[256];
    writeAll(fd, g_header);
    std::size_t l = append(line, 0, sizeof line, "Cause: ");
    l = append(line, l, sizeof line, cause);
    if (sig != 0) {
        l = append(line, l, sizeof line, " ");
        l = append(line, l, sizeof line, signalName(sig));
        l = append(line, l, sizeof line, ", signal ");
        l = appendNumber(line, l, sizeof line, sig);
    }
    append(line, l, sizeof line, "\n");
    writeAll(fd, line);
    l = append(line, 0, sizeof line, "Time: ");
    l = appendNumber(line, l, sizeof line, now);
    l = append(line, l, sizeof line, " (seconds since 1970, UTC)\nProcess: ");
    l = appendNumber(line, l, sizeof line, static_cast<long long>(::getpid()));
    append(line, l, sizeof line, "\nBacktrace:\n");
    writeAll(fd, line);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void onFatalSignal(int sig) {
    writeReport("fatal signal", sig);
    // Let the default action end the process, as it would have without us.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void onTerminate() {
    writeReport("std::terminate (an exception nobody caught, or a broken noexcept)", 0);
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace

QString CrashReporter::reportFolder(const QString& dataFolder) { return dataFolder + QStringLiteral("/CrashReports"); }

bool CrashReporter::install(const QString& dataFolder) {
    static bool installed = false;
    if (installed) return true;
    const QString folder = reportFolder(dataFolder);
    if (!QDir().mkpath(folder)) return false;
    const QByteArray folderBytes = QFile::encodeName(folder);
    if (folderBytes.size() >= int(sizeof g_folder)) return false;
    std::memcpy(g_folder, folderBytes.constData(), std::size_t(folderBytes.size()) + 1);

    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    const QByteArray version = QCoreApplication::applicationVersion().isEmpty()
                                   ? QByteArrayLiteral("unknown")
                                   : QCoreApplication::applicationVersion().toUtf8();
    const QByteArray header = QByteArrayLiteral("Ostrel crash report\nApplication: ") + name.left(100) +
                              QByteArrayLiteral("\nVersion: ") + version.left(100) + '\n';
    std::memcpy(g_header, header.constData(), std::size_t(header.size()) + 1);

    // The first backtrace() loads its unwinder; doing it here keeps the handler from allocating.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);

    // Its own stack, so that a stack overflow can still be reported.
    static char altStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
    // A write past the file-size limit (ulimit -f) is no crash: left to its default, the signal the
    // system sends for it ends the program, and every document not yet saved with it. Ignored, the
    // write fails with "File too large" and the writer says so, as it does for a full disk.
    ::signal(SIGXFSZ, SIG_IGN);
    std::set_terminate(onTerminate);
    installed = true;
    return true;
}

} // namespace ostrel
