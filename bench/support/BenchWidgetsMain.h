#pragma once

// The main of a benchmark program that needs widgets: drawn offscreen unless a display is named,
// with preferences kept out of the user's folders. `Application` is QApplication or a subclass
// that watches the event loop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace ostrel::bench {

template <class Application = QApplication>
int runWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toLocal8Bit());
    Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OstrelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("OstrelBench"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Shows `widget` and waits (at most two seconds) until the window system has exposed its
// window: until then a repaint paints nothing, and a sample would time an empty call.
inline void showExposed(QWidget& widget) {
    widget.show();
    QElapsedTimer waited;
    waited.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// Runs the loop a turn at a time, waiting for events as the application's own loop does, until
// `done` holds; false when `guardMs` passed first. A timer wakes the loop every `wakeMs` when
// nothing else does. A benchmark that counts the application's processor time while it waits
// gives a long one and a `done` that events of the application make true: each wake-up of its own
// would be counted as the application's.
inline bool runUntil(const std::function<bool()>& done, int guardMs = 10000, int wakeMs = 20) {
    QElapsedTimer guard;
    guard.start();
    QTimer wake;
    wake.start(wakeMs);
    while (!done()) {
        if (guard.elapsed() > guardMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for `ms` with nothing else to do, as it does while a user looks at what
// a window shows before acting on it.
inline void idleFor(int ms) {
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace ostrel::bench
