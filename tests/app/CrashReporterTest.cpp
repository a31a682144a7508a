/*
 * Runs a small probe program as a child process, lets it fail in a chosen way and reads what the
 * crash reporter left on disk. The failure needs a process of its own, because a real crash would
 * take the test runner with it. Each test gives the probe a fresh temporary folder, so the reports
 * found there can be counted exactly.
 */
#include "app/CrashReporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace ostrel::test {
namespace {

// The mode is the probe's second argument and also names the test. A signal of 0 means that no
// signal number is looked for, and the cause is text the report must contain.
struct CrashCase {
    const char* mode;
    int signal;
    const char* cause;
};

class CrashReporterTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReporterTest, ACrashingProcessLeavesAReport) {
    const CrashCase c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess probe;
    probe.start(QStringLiteral(OSTREL_CRASH_PROBE), {dir.path(), QString::fromLatin1(c.mode)});
    // This is also false when the probe could not be started, so a missing program ends the test
    // here.
    ASSERT_TRUE(probe.waitForFinished(60000));
    // The process still dies of its signal after the report is written.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    const QDir reports(CrashReporter::reportFolder(dir.path()));
    const QStringList files = reports.entryList({QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << "exactly one report, also when terminate ends in an abort";
    QFile report(reports.filePath(files.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Application: OstrelTests")));
    EXPECT_TRUE(text.contains(QStringLiteral("Version: 9.8.7")));
    EXPECT_TRUE(text.contains(QString::fromLatin1(c.cause))) << text.toStdString();
    if (c.signal) {
        EXPECT_TRUE(text.contains(QStringLiteral("signal %1").arg(c.signal))) << text.toStdString();
    }
    const qsizetype backtrace = text.indexOf(QStringLiteral("Backtrace:\n"));
    // Without the heading the index is -1, and the count below would mean nothing.
    ASSERT_GE(backtrace, 0);
    // The heading's own line break counts as one, so more than 2 means at least two further lines.
    EXPECT_GT(text.mid(backtrace).count(QLatin1Char('\n')), 2) << "frames follow the heading";
    // Only the two read bits are kept: mode 0600 leaves nothing and passes, while 0640 leaves
    // ReadGroup and fails.
    EXPECT_EQ(report.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashReporterTest,
                         ::testing::Values(CrashCase{"segfault", SIGSEGV, "SIGSEGV"},
                                           CrashCase{"terminate", 0, "std::terminate"}),
                         [](const auto& info) { return std::string(info.param.mode); });


// A write past the file-size limit fails and is reported; the process goes on, and no report is
// left, since nothing crashed.
TEST(CrashReporterFileSize, AWritePastTheLimitFailsInsteadOfEndingTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess probe;
    probe.start(QStringLiteral(OSTREL_CRASH_PROBE), {dir.path(), QStringLiteral("oversize")});
    ASSERT_TRUE(probe.waitForFinished(60000));
    // Passing the limit raises SIGXFSZ, which by default ends a process, so a normal exit shows
    // that the signal did not.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    // The probe sets a limit of 16 bytes, writes 100 and prints the system's error text.
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "File too large");
    // A folder that was never created lists as empty too, so this holds either way.
    EXPECT_TRUE(QDir(CrashReporter::reportFolder(dir.path())).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace ostrel::test
