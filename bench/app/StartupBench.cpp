// Launch of the application to its first shown main window, with 100 workflows in the
// workspace: the real program, started as a child process on the offscreen platform with
// fresh folders, quitting once its window is up.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

void writeWorkspace(const QString& dataHome, int count) {
    const QString folder = dataHome + QStringLiteral("/Ostrel/OstrelMac/Workflows");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(folder + QStringLiteral("/Workflow %1.json").arg(i));
        if (!f.open(QIODevice::WriteOnly)) continue;
        f.write(R"({"nodes":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","position":{"x":0,"y":0},"config":{"kind":"start"}}],"edges":[]})");
    }
}

void BM_LaunchToMainWindow(benchmark::State& state) {
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    QDir().mkpath(config + QStringLiteral("/Ostrel"));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile(home.filePath(QStringLiteral("runtime"))).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile conf(config + QStringLiteral("/Ostrel/OstrelMac.conf"));
        if (conf.open(QIODevice::WriteOnly)) conf.write("[General]\nOstrelMac.intro.shown.v1=true\n");
    }
    writeWorkspace(data, 100);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("OSTREL_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess app;
        app.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        app.start(QStringLiteral(OSTREL_PROGRAM), {});
        if (!app.waitForFinished(60000) || app.exitCode() != 0) {
            state.SkipWithError("the application did not start and quit cleanly");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_LaunchToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
