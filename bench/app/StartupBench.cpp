// Launch of the application to the first painted frame of its window: the real program, started
// as a child process with fresh folders, on the platform this benchmark runs on (offscreen unless
// QT_QPA_PLATFORM says otherwise, e.g. xcb under Xvfb). The program's first-frame probe writes a
// line once the frame is out; the time to that line is the figure, so tearing down is not in it.
//
// Three cases, run in alternation so that they share one window of time on a busy machine:
// the main window over a workspace of 100 workflows, a first run (the welcome screen and its
// movie), and the anchor: a bare Qt main window in a process of its own.
//
// Each case reports its p50 and p95 in milliseconds as counters. OSTREL_BENCH_PROGRAM names
// another build of the program to launch, so that two builds can be compared in alternation.

#include "BenchSamples.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

namespace {

enum class Launch { mainWindow, firstRun, bareWindow };

void writeWorkspace(const QString& dataHome, int count) {
    const QString folder = dataHome + QStringLiteral("/Ostrel/OstrelMac/Workflows");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/Workflow %1.json").arg(i));
        if (!f.open(QIODevice::WriteOnly)) continue;
        f.write(R"({"nodes":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","position":{"x":0,"y":0},"config":{"kind":"start"}}],"edges":[]})");
    }
}

// Fresh folders for one launch: a first run has no preferences at all, the main window's launch
// has the welcome screens done and 100 workflows saved.
struct Home {
    explicit Home(Launch launch) {
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString data = dir.filePath(QStringLiteral("data"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(config + QStringLiteral("/Ostrel"));
        QDir().mkpath(runtime);
        QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (launch == Launch::mainWindow) {
            QFile conf(config + QStringLiteral("/Ostrel/OstrelMac.conf"));
            if (conf.open(QIODevice::WriteOnly)) conf.write("[General]\nOstrelMac.intro.shown.v1=true\n");
            writeWorkspace(data, 100);
        }
        env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("OSTREL_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    }
    QTemporaryDir dir;
    QProcessEnvironment env;
};

// Milliseconds from the start of the process to its "first frame" line; negative on failure.
double launchOnce(Launch launch) {
    Home home(launch);
    QProcess app;
    app.setProcessEnvironment(home.env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    const QString other = qEnvironmentVariable("OSTREL_BENCH_PROGRAM");
    const QString program = launch == Launch::bareWindow ? QStringLiteral(BARE_WINDOW_PROGRAM)
                            : other.isEmpty()            ? QStringLiteral(OSTREL_PROGRAM)
                                                         : other;
    QElapsedTimer clock;
    clock.start();
    app.start(program, {});
    double ms = -1;
    QByteArray out;
    while (app.waitForReadyRead(30000)) {
        out += app.readAllStandardOutput();
        if (out.contains("first frame\n")) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!app.waitForFinished(30000) || app.exitCode() != 0) ms = -1;
    return ms;
}

// One round launches the three in turn, so their figures share one window of time; the
// iteration time is the main window's.
void BM_Launch(benchmark::State& state) {
    std::vector<double> mainWindow, firstRun, bareWindow;
    for (auto _ : state) {
        const double bare = launchOnce(Launch::bareWindow);
        const double main = launchOnce(Launch::mainWindow);
        const double first = launchOnce(Launch::firstRun);
        if (bare < 0 || main < 0 || first < 0) {
            state.SkipWithError("a program did not show its first frame and quit cleanly");
            return;
        }
        bareWindow.push_back(bare);
        mainWindow.push_back(main);
        firstRun.push_back(first);
        state.SetIterationTime(main / 1e3);
    }
    using ostrel::bench::percentile;
    for (const auto& [name, ms] : {std::pair{"main_window", &mainWindow}, std::pair{"first_run", &firstRun},
                                   std::pair{"bare_window", &bareWindow}}) {
        state.counters[std::string(name) + "_p50_ms"] = percentile(*ms, 0.5);
        state.counters[std::string(name) + "_p95_ms"] = percentile(*ms, 0.95);
    }
}
BENCHMARK(BM_Launch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
