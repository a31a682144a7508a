// The editor frame of a tab whose workflow loops through instant steps (Start -> Counter ->
// Repeat), shown offscreen, with its canvas, toolbar, palette and right pane following the run,
// and a 16 ms timer ticking beside it as an animation would. Reported per run:
//   visits/s          node visits per second, the frame following
//   frame_p99_ms      the frame's work in one turn of the loop (its refresh and the paints it
//   frame_max_ms      causes), 99th percentile and worst
//   refresh_p99_ms    the frame's own refresh alone (mirrors read, toolbar, panes, keys)
//   paint_p99_ms      one repaint of the window, most of it the canvas
//   refreshes         frame refreshes per run (one per turn at most, however many publications)
//   timer_worst_late_ms  how much later than its 16 ms the timer fired, at worst

#include "BenchSamples.h"
#include "LoopDocument.h"

#include "ui/editor/WorkflowView.h"
#include "ui/kit/BrandAnimation.h"
#include "workspace/WorkflowWorkspace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace ostrel;

namespace {

// Times every outermost delivery that belongs to the frame: the model's refresh and any event of
// a widget inside the frame's window. Deliveries of one turn add up to that turn's frame work.
class FrameTimingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth++ > 0 || !watching) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const bool ours = receiver == model || (window && receiver->isWidgetType() &&
                                                static_cast<QWidget*>(receiver)->window() == window);
        const qint64 began = ours ? m_clock.nsecsElapsed() : 0;
        const bool handled = QApplication::notify(receiver, event);
        if (ours) {
            const qint64 took = m_clock.nsecsElapsed() - began;
            if (receiver == model) refreshMs.push_back(took / 1e6);
            else if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) paintMs.push_back(took / 1e6);
            // Deliveries closer together than a millisecond are one turn's work.
            if (began - m_lastEnd < 1'000'000 && !samples.empty()) samples.back() += took / 1e6;
            else samples.push_back(took / 1e6);
            m_lastEnd = began + took;
        }
        --m_depth;
        return handled;
    }

    bool watching = false;
    QObject* model = nullptr;
    QWidget* window = nullptr;
    std::vector<double> samples;
    std::vector<double> refreshMs;
    std::vector<double> paintMs;

private:
    int m_depth = 0;
    qint64 m_lastEnd = 0;
    QElapsedTimer m_clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
};

FrameTimingApplication* timing() { return static_cast<FrameTimingApplication*>(QCoreApplication::instance()); }

void FrameBesideALoop(benchmark::State& state) {
    constexpr qint64 visits = 100001;
    constexpr int tickMs = 16;
    BrandAnimation::setEnabled(true);
    QTemporaryDir folder;
    WorkflowWorkspace::Services services;
    services.workspaceFolder = folder.path();
    const WorkflowWorkspacePtr workspace = WorkflowWorkspace::create(services);
    const WorkflowEditorTabPtr tab = workspace->newTab();
    tab->bloc->load(bench::loopDocument((visits - 1) / 2));

    WorkflowViewServices frameServices;
    frameServices.bloc = tab->bloc;
    frameServices.executor = tab->executor;
    frameServices.workspace = workspace;
    WorkflowView view(frameServices);
    view.resize(1440, 900);
    view.show();
    QCoreApplication::processEvents();
    int refreshes = 0;
    QObject::connect(&view.model(), &WorkflowViewModel::changed, [&] { ++refreshes; });
    timing()->model = &view.model();
    timing()->window = view.window();

    qint64 worstLateMs = 0;
    std::vector<double> frames;
    int refreshCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tab->executor->reset();
        QCoreApplication::processEvents();
        refreshes = 0;
        QElapsedTimer clock;
        qint64 lastTick = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worstLateMs = std::max(worstLateMs, now - lastTick - tickMs);
            lastTick = now;
        });
        timing()->samples.clear();
        timing()->watching = true;
        state.ResumeTiming();

        clock.start();
        ticker.start(tickMs);
        tab->executor->run();
        while (!tab->executor->terminated()) QCoreApplication::processEvents(QEventLoop::AllEvents);

        state.PauseTiming();
        ticker.stop();
        timing()->watching = false;
        frames.insert(frames.end(), timing()->samples.begin(), timing()->samples.end());
        refreshCount += refreshes;
        state.ResumeTiming();
    }
    timing()->model = nullptr;
    timing()->window = nullptr;
    if (tab->executor->stepRuns.value().size() != visits)
        state.SkipWithError("the run did not make the expected number of visits");
    state.counters["visits/s"] = benchmark::Counter(double(visits), benchmark::Counter::kIsIterationInvariantRate);
    if (!frames.empty()) {
        state.counters["frame_p99_ms"] = bench::percentile(frames, 0.99);
        state.counters["frame_max_ms"] = *std::max_element(frames.begin(), frames.end());
    }
    if (!timing()->refreshMs.empty()) state.counters["refresh_p99_ms"] = bench::percentile(timing()->refreshMs, 0.99);
    if (!timing()->paintMs.empty()) state.counters["paint_p99_ms"] = bench::percentile(timing()->paintMs, 0.99);
    state.counters["refreshes"] = benchmark::Counter(double(refreshCount), benchmark::Counter::kAvgIterations);
    state.counters["timer_worst_late_ms"] = double(worstLateMs);
}
BENCHMARK(FrameBesideALoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toLocal8Bit());
    FrameTimingApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OstrelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("OstrelBench"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
