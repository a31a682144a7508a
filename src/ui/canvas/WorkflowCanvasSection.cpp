/*
 * Keeps one canvas, with a palette beside it when wanted, in step with the workspace's active tab.
 * A change of the active tab or of the open tabs leads to showActiveTab, which takes down the old
 * widgets and run subscriptions and builds new ones around the tab's bloc and executor. Zoom,
 * manual lock and full-canvas mode outlive the widgets in m_views, keyed by tab id: the canvas's
 * signals write them and the next build reads them.
 */
#include "ui/canvas/WorkflowCanvasSection.h"

#include <QHBoxLayout>
#include <QTimer>

namespace ostrel {

WorkflowCanvasSection::WorkflowCanvasSection(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)) {
    setWindowTitle(QStringLiteral("Workflow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<WorkflowCanvasSection> self(this);
    const auto& ws = *m_services.workspace;
    m_bag.insert(ws.activeTabId.asObservable().observeOnMain().subscribe([self](const auto&) {
        if (self) self->showActiveTab();
    }));
    m_bag.insert(ws.openTabs.asObservable().observeOnMain().subscribe([self](const auto&) {
        if (self) self->showActiveTab();
    }));
    showActiveTab();
    // Files handed to the section as it opens arrive in this same turn; only afterwards does an
    // empty workspace get a tab of its own.
    QTimer::singleShot(0, this, [self] {
        if (self) self->openTabIfNoneIsOpen();
    });
}

WorkflowCanvasSection::~WorkflowCanvasSection() = default;

void WorkflowCanvasSection::openTabIfNoneIsOpen() {
    if (m_services.workspace->openTabs.value().isEmpty()) m_services.workspace->newTab();
}

WorkflowCanvasView::RunState WorkflowCanvasSection::runStateOf(const WorkflowExecutor& executor) {
    WorkflowCanvasView::RunState run;
    const WorkflowExecutionState state = executor.state.value();
    run.inProgress = state.is(WorkflowExecutionState::Case::running);
    if (state.is(WorkflowExecutionState::Case::failed)) run.failedNodeId = state.nodeId();
    run.activeNodeIds = executor.activeNodeIds.value();
    run.traversedEdgeIds = executor.traversedEdgeIds.value();
    run.nodeResults = executor.nodeResults.value();
    return run;
}

void WorkflowCanvasSection::showActiveTab() {
    const auto& ws = *m_services.workspace;
    const auto active = ws.activeTabId.value();
    const WorkflowEditorTabPtr tab = active ? ws.tab(*active) : nullptr;
    // With no active tab and an expired m_tab both sides are null, so the second test still lets a
    // leftover canvas be removed.
    if (tab == m_tab.lock() && (tab || !m_canvas)) return;

    m_runBag = rx::DisposeBag();
    // Immediate deletion also nulls the QPointers, which showPalette tests to decide whether a
    // palette has to be built.
    delete m_palette.data();
    delete m_canvas.data();
    m_tab = tab;
    if (!tab) return;

    WorkflowCanvasView::Services services{tab->bloc, m_services.appBloc, m_services.catalog, m_services.simulator};
    auto* canvas = new WorkflowCanvasView(std::move(services), this);
    m_canvas = canvas;
    static_cast<QHBoxLayout*>(layout())->addWidget(canvas, 1);

    const QUuid id = tab->id;
    // A tab not seen before gets the defaults: zoom 1, unlocked, palette shown.
    const TabView view = m_views.value(id);
    // Set before the signals are connected, so restoring the values does not write them back.
    canvas->setZoom(view.zoom);
    canvas->setManualLock(view.manualLock);
    canvas->setFullCanvas(view.fullCanvas);
    connect(canvas, &WorkflowCanvasView::zoomChanged, this, [this, id](double z) { m_views[id].zoom = z; });
    connect(canvas, &WorkflowCanvasView::manualLockChanged, this, [this, id](bool l) {
        m_views[id].manualLock = l;
        if (m_palette && m_canvas) m_palette->setLocked(m_canvas->isLocked());
    });
    connect(canvas, &WorkflowCanvasView::fullCanvasChanged, this, [this, id](bool f) {
        m_views[id].fullCanvas = f;
        showPalette(!f);
    });
    showPalette(!view.fullCanvas);

    // The run state, whenever any of its parts is published.
    std::weak_ptr<WorkflowExecutor> weakExecutor = tab->executor;
    QPointer<WorkflowCanvasView> weakCanvas(canvas);
    QPointer<WorkflowCanvasSection> self(this);
    // Whichever value was published, the whole run state is read again. The captures are weak, so
    // a subscription keeps neither the executor nor the widgets alive. The palette follows because
    // a run can change whether the canvas is locked.
    auto refresh = [weakExecutor, weakCanvas, self](const auto&) {
        auto executor = weakExecutor.lock();
        if (!executor || !weakCanvas) return;
        weakCanvas->setRunState(runStateOf(*executor));
        if (self && self->m_palette) self->m_palette->setLocked(weakCanvas->isLocked());
    };
    const WorkflowExecutor& executor = *tab->executor;
    m_runBag.insert(executor.state.asObservable().observeOnMain().subscribe(refresh));
    m_runBag.insert(executor.activeNodeIds.asObservable().observeOnMain().subscribe(refresh));
    m_runBag.insert(executor.traversedEdgeIds.asObservable().observeOnMain().subscribe(refresh));
    m_runBag.insert(executor.nodeResults.asObservable().observeOnMain().subscribe(refresh));
    canvas->show();
}

void WorkflowCanvasSection::showPalette(bool shown) {
    if (!shown) {
        delete m_palette.data();
        return;
    }
    const WorkflowEditorTabPtr tab = m_tab.lock();
    // Repeated calls keep the existing palette, and without a tab and a canvas there is nothing to
    // build one from.
    if (m_palette || !tab || !m_canvas) return;
    m_palette = new WorkflowPaletteView(tab->bloc, m_canvas->isLocked(), this);
    // Index 0 puts the palette ahead of the canvas, which is already in the layout by now.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_palette);
    m_palette->show();
}

} // namespace ostrel
