#pragma once

// The main of a benchmark program that needs widgets: drawn offscreen unless a display is named,
// with preferences kept out of the user's folders. `Application` is QApplication or a subclass
// that watches the event loop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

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

} // namespace ostrel::bench
