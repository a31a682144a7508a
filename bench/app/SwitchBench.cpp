// Switching what the main window shows, as the user does it: a click, synthesized on the tab or
// the sidebar row, to the frame that shows the new content painted. The whole application shell
// runs (composition root, main window, its screens), over a workspace in a temporary folder and
// a room of advertisers standing in for the Bluetooth side. Run it under Xvfb with
// QT_QPA_PLATFORM=xcb for the figures that count; offscreen otherwise.
//
// Tabs: the Workspace item to an editor tab and back, and one editor tab to another, idle and
// while the first tab runs a workflow that visits a node five times a second. Sections: the
// sidebar's rows in turn (Devices, Workflows, Advertising, Settings) with 9 or 61 devices
// advertising five times a second each.
//
// Each case reports its p50, p95 and worst time in milliseconds as counters, and the same of the
// GUI thread's processor time over the switch ("_cpu").

#include "app/AppContainer.h"
#include "app/AppStyle.h"
#include "app/OstrelAppDelegate.h"
#include "app/OstrelMacApp.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/main/RootView.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/model/WorkflowBloc.h"
#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowTemplate.h"
#include "workspace/WorkflowWorkspace.h"

#include "BenchSamples.h"
#include "BenchWidgetsMain.h"
#include "CrowdBLEDevice.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QWindow>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <time.h>

using namespace ostrel;

namespace {

// Start -> Delay 0.2 s -> Counter -> Repeat, looping back to the delay: five visits a second.
WorkflowDocument fiveHertzDocument() {
    WorkflowDocument document;
    auto add = [&](WorkflowStepKind kind, QPointF at) {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.position = at;
        node.config = WorkflowStepConfig(kind);
        document.nodes.append(node);
        return node.id;
    };
    auto link = [&](const QUuid& from, const QUuid& to) {
        WorkflowEdge edge;
        edge.id = QUuid::createUuid();
        edge.fromNodeId = from;
        edge.toNodeId = to;
        document.edges.append(edge);
    };
    const QUuid start = add(WorkflowStepKind::start, {0, 0});
    const QUuid delay = add(WorkflowStepKind::delay, {260, 0});
    document.nodes.last().config.edit().delaySec = 0.2;
    const QUuid counter = add(WorkflowStepKind::counter, {520, 0});
    document.nodes.last().config.edit().counterName = QStringLiteral("n");
    const QUuid repeat = add(WorkflowStepKind::repeat, {780, 0});
    document.nodes.last().config.edit().repeatTimes = 1'000'000;
    link(start, delay);
    link(delay, counter);
    link(counter, repeat);
    link(repeat, delay);
    return document;
}

// Paint events of the application since `reset`: whether `target` (or anything inside it) was
// painted. A switch may paint before the click returns, so the watch starts before it; each
// paint is looked at once, so the watch costs the switch next to nothing.
class PaintWatch : public QObject {
public:
    PaintWatch() { qApp->installEventFilter(this); }
    void reset() {
        m_before.clear();
        m_target = nullptr;
        m_hit = false;
    }
    void setTarget(QWidget* target) {
        m_target = target;
        for (const QPointer<QWidget>& w : m_before) m_hit = m_hit || (w && covers(w));
        m_before.clear();
    }
    bool hasTarget() const { return m_target; }
    bool painted() const { return m_hit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() || m_hit) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!m_target) m_before.append(w);
        else m_hit = covers(w);
        return false;
    }

private:
    bool covers(QWidget* w) const { return w == m_target || m_target->isAncestorOf(w); }

    QList<QPointer<QWidget>> m_before;
    QPointer<QWidget> m_target;
    bool m_hit = false;
};

// A press and a release at the middle of `on`, delivered as the window system's would be; each
// click stands alone (no double click is made of two in a row).
void click(QWidget* on) {
    const QPointF at = QRectF(on->rect()).center();
    const QPointF global = on->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(on, &press);
    QApplication::sendEvent(on, &release);
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A switch's time stops at the turn that painted its frame, not at whatever else the loop went on
// to do after it.
using bench::runUntil;

// The application shell over a temporary workspace of 20 saved workflows (templates) and a room
// of `devices` advertisers.
struct Shell {
    explicit Shell(int devices) {
        // The application's own style, as its main() sets it before any window is made.
        if (!qobject_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
        const QString workflows = folder.filePath(QStringLiteral("Workflows"));
        const QList<WorkflowTemplate> templates = WorkflowTemplate::all();
        for (int i = 0; i < 20; ++i) {
            const WorkflowTemplate& t = templates[i % templates.size()];
            (void)writeBundle(WorkflowBundleContents{WorkflowTemplate::instantiate(t.buildDocument()),
                                                     WorkflowBundleMetadata::fresh(), {}},
                              workflows + QStringLiteral("/Flow %1.ostrel").arg(i));
        }
        QSettings().clear();
        QSettings().setValue(OstrelMacApp::introShownKey, true);
        OstrelMacApp::Options options;
        options.container.makeCentral = [crowd = crowd] { return crowd; };
        options.container.workspaceFolder = folder.filePath(QStringLiteral("Workflows"));
        app = std::make_unique<OstrelMacApp>(delegate, options);
        app->show();
        window = app->window();
        window->resize(1400, 900);
        runUntil([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); });
        // The room: each device every 200 ms, spread over 20 ms ticks.
        for (int i = 0; i < devices; ++i) macs << crowdMac(i);
        QObject::connect(&room, &QTimer::timeout, [this] {
            if (macs.isEmpty()) return;
            for (int k = 0; k < (macs.size() + 9) / 10; ++k) {
                crowd->advertise(macs[next % macs.size()], -40 - next % 40);
                ++next;
            }
        });
        room.start(20);
        settle(300);
    }
    ~Shell() {
        room.stop();
        app.reset();
        QSettings().clear();
    }

    void settle(int ms) {
        QElapsedTimer t;
        t.start();
        runUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
    }

    // Clicks `on`, then runs the loop until a frame has painted what `shown` returns after the
    // click (and `ready` holds); milliseconds, or negative when that never happened. `cpuMs` gets
    // the GUI thread's processor time over the same span, which a busy machine stretches less.
    double switchTime(QWidget* on, const std::function<QWidget*()>& shown, const std::function<bool()>& ready,
                      double* cpuMs = nullptr) {
        paints.reset();
        const double cpuStart = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        click(on);
        // The new content may come a turn of the loop after the click (a relay delivers on the
        // main loop while a run keeps it busy).
        const bool done = runUntil([&] {
            if (!paints.hasTarget()) {
                QWidget* target = shown();
                if (!target) return false;
                paints.setTarget(target);
            }
            return paints.painted() && ready();
        });
        if (!done) return -1;
        const double ms = clock.nsecsElapsed() / 1e6;
        if (cpuMs) *cpuMs = threadCpuMs() - cpuStart;
        return ms;
    }

    RootView* root() const { return app->rootView(); }

    QTemporaryDir folder;
    std::shared_ptr<CrowdBLEDevice> crowd = std::make_shared<CrowdBLEDevice>();
    OstrelAppDelegate delegate;
    std::unique_ptr<OstrelMacApp> app;
    QPointer<AppWindow> window;
    QStringList macs;
    int next = 0;
    QTimer room;
    PaintWatch paints;
};

void report(benchmark::State& state, const std::map<std::string, std::vector<double>>& cases) {
    using bench::percentile;
    for (const auto& [name, ms] : cases) {
        if (ms.empty()) continue;
        state.counters[name + "_p50_ms"] = percentile(ms, 0.5);
        state.counters[name + "_p95_ms"] = percentile(ms, 0.95);
        state.counters[name + "_max_ms"] = percentile(ms, 1.0);
    }
}

void BM_TabSwitch(benchmark::State& state) {
    const bool running = state.range(0) != 0;
    Shell shell(9);
    RootView* root = shell.root();
    for (SidebarNavRow* row : root->navRows())
        if (row->section() == SidebarSection::workflow) click(row);
    auto* view = qobject_cast<WorkflowWorkspaceView*>(root->currentScreen());
    if (!view) {
        state.SkipWithError("no workspace window");
        return;
    }
    const WorkflowWorkspacePtr workspace = shell.app->container().workflowWorkspace;
    const WorkflowEditorTabPtr first = workspace->newTab();
    first->bloc->load(fiveHertzDocument());
    const QList<WorkflowTemplate> templates = WorkflowTemplate::all();
    const WorkflowEditorTabPtr second = workspace->openTemplate(templates.value(1));
    shell.settle(300);
    if (running) first->executor->run();
    shell.settle(500);

    auto tabItem = [&](const WorkflowEditorTabPtr& tab) -> QWidget* {
        return view->tabBar()->tabFor(QVariant::fromValue(tab->id));
    };
    auto editorOf = [&](const WorkflowEditorTabPtr& tab) {
        return [&, tab]() -> QWidget* { return workspace->activeTabId.value() == tab->id ? view->editor() : nullptr; };
    };
    auto grid = [&]() -> QWidget* { return view->editor() ? nullptr : reinterpret_cast<QWidget*>(view->grid()); };
    auto titled = [&](const QString& title) { return [&, title] { return shell.window->windowTitle().startsWith(title); }; };

    std::map<std::string, std::vector<double>> cases;
    for (auto _ : state) {
        // From the workspace grid to the running tab, back, then between two editor tabs.
        workspace->selectTab(std::nullopt);
        shell.settle(150);
        double cpu[3] = {};
        const double toEditor = shell.switchTime(tabItem(first), editorOf(first), titled(QStringLiteral("Untitled")), &cpu[0]);
        shell.settle(150);
        const double toWorkspace = shell.switchTime(view->workspaceItem(), grid, titled(QStringLiteral("Workspace")), &cpu[1]);
        shell.settle(150);
        (void)shell.switchTime(tabItem(first), editorOf(first), titled(QStringLiteral("Untitled")));
        shell.settle(150);
        const double editorToEditor = shell.switchTime(tabItem(second), editorOf(second), [] { return true; }, &cpu[2]);
        shell.settle(150);
        if (toEditor < 0 || toWorkspace < 0 || editorToEditor < 0) {
            qWarning("to editor %f, to workspace %f, editor to editor %f; title %s", toEditor, toWorkspace,
                     editorToEditor, qPrintable(shell.window->windowTitle()));
            state.SkipWithError("a switch never painted its new content");
            return;
        }
        cases["to_editor"].push_back(toEditor);
        cases["to_workspace"].push_back(toWorkspace);
        cases["editor_to_editor"].push_back(editorToEditor);
        cases["to_editor_cpu"].push_back(cpu[0]);
        cases["to_workspace_cpu"].push_back(cpu[1]);
        cases["editor_to_editor_cpu"].push_back(cpu[2]);
        state.SetIterationTime((toEditor + toWorkspace + editorToEditor) / 3e3);
    }
    if (running && !first->executor->state.value().is(WorkflowExecutionState::Case::running)) state.SkipWithError("the run ended early");
    first->executor->stop();
    report(state, cases);
}
BENCHMARK(BM_TabSwitch)->ArgName("running")->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SectionSwitch(benchmark::State& state) {
    Shell shell(int(state.range(0)));
    RootView* root = shell.root();
    shell.settle(1000); // the list fills
    std::map<SidebarSection, SidebarNavRow*> rows;
    for (SidebarNavRow* row : root->navRows()) rows[row->section()] = row;
    std::map<std::string, std::vector<double>> cases;
    const std::pair<SidebarSection, const char*> order[] = {{SidebarSection::workflow, "to_workflows"},
                                                            {SidebarSection::advertising, "to_advertising"},
                                                            {SidebarSection::settings, "to_settings"},
                                                            {SidebarSection::home, "to_devices"}};
    for (auto _ : state) {
        double sum = 0;
        for (const auto& [section, name] : order) {
            double cpu = 0;
            const double ms = shell.switchTime(
                rows[section], [&] { return root->currentScreen(); }, [&] { return root->shownSection() == section; }, &cpu);
            if (ms < 0) {
                state.SkipWithError("a switch never painted its new content");
                return;
            }
            cases[name].push_back(ms);
            cases[std::string(name) + "_cpu"].push_back(cpu);
            sum += ms;
            shell.settle(150);
        }
        state.SetIterationTime(sum / 4e3);
    }
    report(state, cases);
}
BENCHMARK(BM_SectionSwitch)->ArgName("devices")->Arg(9)->Arg(61)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
