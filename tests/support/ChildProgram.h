#pragma once

// A program a test starts and owns (a bus daemon, a mock service). It dies with the test
// program, whatever ends that, and is killed when this object goes.
//
// Started with fork and exec, not QProcess: Qt starts its children with a raw clone() that
// ThreadSanitizer's runtime does not see, and once the test program has threads the runtime
// stops on an internal check in that child. A fork it sees, so tests that start programs this
// way run under ThreadSanitizer too.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ostrel::test {

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram() {
        stop(SIGKILL);
        if (m_output >= 0) ::close(m_output);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    struct Options {
        // Variables set for the child on top of this program's environment ("NAME=value").
        QStringList environment;
        // Where its standard output and error go; empty: its output is read with `readLine`
        // and its errors go where this program's go.
        QString outputFile;
    };

    // Starts `program` (looked up on PATH). Empty on success, else why it did not start.
    QString start(const QString& program, const QStringList& arguments, const Options& options);
    QString start(const QString& program, const QStringList& arguments) { return start(program, arguments, {}); }

    // The next line it printed, without its end; nothing when no whole line came within
    // `timeoutMs` or it closed its output.
    QByteArray readLine(int timeoutMs);
    bool isRunning();
    // Sends `signal` and waits (a few seconds at most) until it has ended.
    void stop(int signal);

private:
    static QString systemReason(const char* what) {
        return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    // Null-terminated pointers into `texts`, for exec.
    static std::vector<char*> pointersTo(std::vector<QByteArray>& texts) {
        std::vector<char*> pointers;
        for (QByteArray& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    QByteArray m_pending;
};

inline QString ChildProgram::start(const QString& program, const QStringList& arguments, const Options& options) {
    if (m_pid > 0) return QStringLiteral("already started");
    // Everything the child needs is made before the fork: between fork and exec it may only
    // make calls that are safe after a fork of a program with threads.
    std::vector<QByteArray> argumentTexts{QFile::encodeName(program)};
    for (const QString& argument : arguments) argumentTexts.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentTexts;
    for (char** variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                          [&](const QString& set) { return set.toLocal8Bit().startsWith(name); });
        if (!replaced) environmentTexts.push_back(entry);
    }
    for (const QString& set : options.environment) environmentTexts.push_back(set.toLocal8Bit());
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    int pipeEnds[2] = {-1, -1};
    int outputFile = -1;
    if (options.outputFile.isEmpty()) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return systemReason("pipe");
    } else {
        outputFile = ::open(QFile::encodeName(options.outputFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outputFile < 0) return systemReason("open the output file");
    }
    // Closed by a successful exec; a failed one writes its errno there first.
    int execStatus[2] = {-1, -1};
    if (::pipe2(execStatus, O_CLOEXEC) != 0) {
        const QString failure = systemReason("pipe");
        for (int fd : {pipeEnds[0], pipeEnds[1], outputFile})
            if (fd >= 0) ::close(fd);
        return failure;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127); // the test program ended before the line above
        if (outputFile >= 0) {
            ::dup2(outputFile, STDOUT_FILENO);
            ::dup2(outputFile, STDERR_FILENO);
        } else {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(execStatus[1], &error, sizeof error);
        ::_exit(127);
    }
    const QString forkFailure = pid < 0 ? systemReason("fork") : QString();
    for (int fd : {pipeEnds[1], outputFile, execStatus[1]})
        if (fd >= 0) ::close(fd);
    if (pid < 0) {
        for (int fd : {pipeEnds[0], execStatus[0]})
            if (fd >= 0) ::close(fd);
        return forkFailure;
    }
    int execError = 0;
    ssize_t got;
    do got = ::read(execStatus[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    ::close(execStatus[0]);
    if (got == ssize_t(sizeof execError)) {
        ::waitpid(pid, nullptr, 0);
        if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
        return QStringLiteral("%1 could not be run: %2").arg(program, QString::fromLocal8Bit(std::strerror(execError)));
    }
    m_pid = pid;
    m_output = pipeEnds[0];
    return {};
}

inline QByteArray ChildProgram::readLine(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!m_pending.contains('\n')) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (m_output < 0 || left <= 0) return {};
        pollfd ready{m_output, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return {};
        char buffer[4096];
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        m_pending.append(buffer, got);
    }
    const qsizetype end = m_pending.indexOf('\n');
    const QByteArray line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    return line;
}

inline bool ChildProgram::isRunning() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_pid = -1;
    return false;
}

inline void ChildProgram::stop(int signal) {
    if (!isRunning()) return;
    ::kill(m_pid, signal);
    QElapsedTimer clock;
    clock.start();
    while (isRunning() && clock.elapsed() < 5000) ::usleep(10000);
    if (!isRunning()) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

} // namespace ostrel::test
