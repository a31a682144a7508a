#include "ui/editor/WorkflowView.h"

#include "ui/canvas/CanvasAccessible.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "ui/editor/SaveToWorkspaceBanner.h"
#include "ui/editor/SimulatorStatusPanel.h"
#include "ui/editor/WorkflowDialogPrompts.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/inspector/WorkflowInspectorPickers.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/StatusViews.h"
#include "ui/replay/PNGPreviewSheet.h"
#include "ui/render/RenderTricks.h"
#include "ui/replay/ReplayExportSheet.h"

#include "rx/MainThread.h"

#include <QAbstractSpinBox>
#include <QMediaPlayer>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// The canvas's run state as the frame's mirrors hold it.
WorkflowCanvasView::RunState canvasRunState(const WorkflowViewModel& model) {
    WorkflowCanvasView::RunState run;
    const WorkflowExecutionState& state = model.execState().value();
    run.inProgress = state.is(WorkflowExecutionState::Case::running);
    if (state.is(WorkflowExecutionState::Case::failed)) run.failedNodeId = state.nodeId();
    run.activeNodeIds = model.activeNodeIds().value();
    run.traversedEdgeIds = model.traversedEdgeIds().value();
    run.nodeResults = model.nodeResults().value();
    return run;
}

bool sameRunState(const WorkflowCanvasView::RunState& a, const WorkflowCanvasView::RunState& b) {
    return a.inProgress == b.inProgress && a.failedNodeId == b.failedNodeId && a.activeNodeIds == b.activeNodeIds &&
           a.traversedEdgeIds == b.traversedEdgeIds && a.nodeResults == b.nodeResults;
}

} // namespace

WorkflowView::WorkflowView(WorkflowViewServices services, WorkflowViewSlots parts,
                           std::shared_ptr<WorkflowEditorPrompts> prompts, QWidget* parent)
    : QWidget(parent), m_slots(std::move(parts)) {
    installCanvasAccessibleFactory();
    if (!prompts) prompts = std::make_shared<WorkflowDialogPrompts>(this);
    m_model = std::make_unique<WorkflowViewModel>(std::move(services), std::move(prompts));
    WorkflowViewModel& model = *m_model;
    const WorkflowViewServices& s = model.services();

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_toolbar = new WorkflowEditorToolbar(model, this);
    m_column->addWidget(m_toolbar);
    connect(m_toolbar, &WorkflowEditorToolbar::commandStarting, this,
            [] { commitTextEntry(QApplication::focusWidget()); });
    if (m_slots.statusBanner) {
        m_statusBanner = m_slots.statusBanner(model, this);
        if (m_statusBanner) m_column->addWidget(m_statusBanner);
    }

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_canvas = new WorkflowCanvasView({s.bloc, s.appBloc, s.catalog, s.simulator}, m_splitter);
    m_canvas->setPickers(std::make_shared<WorkflowInspectorPickers>(s.appBloc, s.simulator, s.catalog));
    m_canvas->setMinimumWidth(canvasMinWidth);
    m_splitter->addWidget(m_canvas);
    m_pane = new QWidget(m_splitter);
    m_pane->setMinimumWidth(paneMinWidth);
    m_pane->setMaximumWidth(paneMaxWidth);
    auto* paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    m_splitter->addWidget(m_pane);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->installEventFilter(this);
    m_column->addWidget(m_splitter, 1);

    if (s.simulator) m_canvas->overlayWidgets().setSimulatorPanel(new SimulatorStatusOverlay(s.simulator, m_canvas));
    connect(m_canvas, &WorkflowCanvasView::zoomChanged, this, [this](double zoom) { m_model->setZoom(zoom); });
    connect(m_canvas, &WorkflowCanvasView::manualLockChanged, this, [this](bool on) { m_model->setManualLock(on); });
    connect(m_canvas, &WorkflowCanvasView::fullCanvasChanged, this, [this](bool on) { m_model->setFullCanvas(on); });

    for (const WorkflowKeyBinding& binding : workflowKeyBindings()) {
        auto* action = new QAction(this);
        action->setShortcut(binding.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        const WorkflowKeyCommand command = binding.command;
        connect(action, &QAction::triggered, this, [this, command] {
            // Save and Run take what is being typed with them.
            if (command == WorkflowKeyCommand::save || command == WorkflowKeyCommand::run)
                commitTextEntry(QApplication::focusWidget());
            m_model->perform(command);
        });
        addAction(action);
        m_keyActions.append(action);
    }

    m_preparePanel.setSingleShot(true);
    connect(&m_preparePanel, &QTimer::timeout, this, &WorkflowView::prepareProgressPanel);

    m_focusPoll.setInterval(focusPollMs);
    m_focusPoll.setTimerType(Qt::PreciseTimer);
    connect(&m_focusPoll, &QTimer::timeout, this, &WorkflowView::checkFocus);
    connect(qApp, &QApplication::focusChanged, this, [this] { checkFocus(); });

    connect(&model, &WorkflowViewModel::changed, this, &WorkflowView::refresh);
    restoreView();
    refresh();
}

void WorkflowView::restoreView() {
    const auto& memory = m_model->services().viewMemory;
    if (!memory || !memory->kept) return;
    m_canvas->setZoom(memory->zoom);
    m_model->setZoom(memory->zoom);
    m_canvas->overlayWidgets().setMinimapMinimized(memory->minimapMinimized);
    m_canvas->setSimulatorMinimized(memory->simulatorMinimized);
    // The drawer comes back as it was left; the executor kept its step mode meanwhile.
    m_model->setDebugDrawerShown(memory->debugDrawerShown);
    // The scroll bars take the offset once the canvas has its size and their ranges.
    m_pendingScroll = memory->scrollOffset;
    m_canvas->installEventFilter(this);
}

void WorkflowView::applyPendingScroll() {
    if (!m_pendingScroll || !m_canvas->isVisible() || m_canvas->viewport()->width() <= 0) return;
    QScrollBar* h = m_canvas->horizontalScrollBar();
    QScrollBar* v = m_canvas->verticalScrollBar();
    h->setValue(int(std::lround(m_pendingScroll->x())));
    v->setValue(int(std::lround(m_pendingScroll->y())));
    m_canvas->setScrollOffset(QPointF(h->value(), v->value()));
    // Held until the ranges can take it whole (the split view shares its width out in turns).
    if (h->value() == std::lround(m_pendingScroll->x()) && v->value() == std::lround(m_pendingScroll->y()))
        m_pendingScroll.reset();
}

void WorkflowView::keepView() {
    const auto& memory = m_model->services().viewMemory;
    if (!memory) return;
    memory->kept = true;
    memory->zoom = m_canvas->zoom();
    // A scroll not yet taken back is still the one to keep.
    memory->scrollOffset = m_pendingScroll.value_or(m_canvas->scrollOffset());
    memory->minimapMinimized = m_canvas->overlayWidgets().minimapMinimized();
    memory->simulatorMinimized = m_canvas->simulatorMinimized();
    memory->debugDrawerShown = m_model->showDebug();
}

WorkflowView::~WorkflowView() {
    if (isVisible()) keepView();
    // Children use the model's mirrors: they go first.
    disconnect(qApp, nullptr, this, nullptr);
    delete m_replaySheet.data();
    delete m_pngSheet.data();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

std::function<rx::Single<rx::Unit>(const ReplayExportRequest&)> WorkflowView::snapshotReplayEncoder() {
    return replayExportEncoder([](const WorkflowDocument& document) {
        auto painter = std::make_shared<WorkflowCanvasSnapshotPainter>(document, ColorScheme::light);
        return ReplayCanvasPainter([painter](QPainter& p, const QRectF& bounds, const ReplayNodeResults& results,
                                             const QSet<QUuid>& active) { painter->paint(p, bounds, results, active); });
    });
}

SaveToWorkspaceBanner* WorkflowView::saveBanner() const { return m_saveBanner; }
QWidget* WorkflowView::statusBanner() const { return m_statusBanner; }
WorkflowPaletteView* WorkflowView::palette() const { return m_palette; }
QWidget* WorkflowView::rightPaneContent() const { return m_paneContent; }
QWidget* WorkflowView::debugDrawer() const { return m_drawer; }
PNGPreviewSheet* WorkflowView::pngPreviewSheet() const { return m_pngSheet; }
ReplayExportSheet* WorkflowView::replayExportSheet() const { return m_replaySheet; }

WorkflowInspectorView* WorkflowView::inspector() const {
    return qobject_cast<WorkflowInspectorView*>(m_paneContent.data());
}

QAction* WorkflowView::keyAction(WorkflowKeyCommand command) const {
    const auto& bindings = workflowKeyBindings();
    for (qsizetype i = 0; i < bindings.size(); ++i)
        if (bindings[i].command == command) return m_keyActions.value(i);
    return nullptr;
}

// ---- Focus -----------------------------------------------------------------------------------

bool WorkflowView::isTextEntry(const QWidget* widget) {
    if (!widget) return false;
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) {
        // The line edit inside a spin or combo box answers for its box.
        if (auto* spin = qobject_cast<const QAbstractSpinBox*>(line->parentWidget())) return !spin->isReadOnly();
        if (auto* combo = qobject_cast<const QComboBox*>(line->parentWidget())) return combo->isEditable();
        return true;
    }
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

void WorkflowView::commitTextEntry(QWidget* widget) {
    if (!widget || !isTextEntry(widget)) return;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        spin->interpretText();
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) widget = combo->lineEdit();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(line->parentWidget())) {
            spin->interpretText();
            return;
        }
        // What leaving the field would report; fields that commit as they are typed ignore it.
        if (line->hasAcceptableInput()) emit line->editingFinished();
    }
}

void WorkflowView::checkFocus() {
    QWidget* focus = QApplication::focusWidget();
    QWidget* active = QApplication::activeWindow();
    m_model->setTextFieldFocused(focus && active && focus->window() == active && isTextEntry(focus));
}

void WorkflowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyPendingScroll();
    m_focusPoll.start();
    checkFocus();
    // Not in the turns that bring the frame's first frames up (a tab switch is waited on until
    // they are painted); a run cannot be asked for sooner than this after the frame shows.
    m_preparePanel.start(preparePanelAfterShowMs);
}

void WorkflowView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    keepView();
    m_focusPoll.stop();
}

// ---- Drawing ---------------------------------------------------------------------------------

void WorkflowView::refresh() {
    const WorkflowEditorState state = m_model->state();
    setWindowTitle(m_model->windowTitle());
    m_toolbar->refresh(state);
    refreshBanners(state);
    refreshPanes(state);
    refreshDrawer(state);
    refreshKeys(state);
    refreshSheets();
    // Locking or unlocking (a run starting or ending) changes the whole frame: the palette dims,
    // the banner moves the panes down and the right pane changes. Its repaint comes next turn,
    // and a run's first steps wait until after it rather than lengthen this turn or the repaint's:
    // a timer due in this turn fires only once the repaint's turn ends, and one due as the repaint
    // begins once the turn after it has delivered what waits.
    //
    // Measured with bench_ui_editor_run's MonitorBesideALoop (how late a 16 ms timer beside the
    // monitor fires at worst, ms), in six alternated rounds, medians, load average 1.8-8.3 from
    // other work; "before" is the program before the trick and the kept looks of the canvas's
    // control bar and the palette's headers:
    //
    //                   before   all on   repaintBeforeSlice off   keptLooks off
    //   1 px a point     15.0     13.0          13.5                   16.0
    //   2 px a point     23.5     23.5          25.0                   28.5
    //
    // An earlier set of four rounds (load 2.6-7.8): all on 11 and 22, the trick off 13.5 and 24.
    // At two pixels a point the lateness is the repaint's turn itself (13-16 ms, the canvas a
    // third of it) and the turn before it, which is now the frame's change alone (3-4.5 ms).
    //
    // Leaving the repaint's turn too, with the palette's titles kept per width, shortened both as
    // a run starts at two pixels a point (the same benchmark, each turn timed with every delivery
    // logged, which lengthens them; medians of 64 starts in four alternated rounds, load 2.5-3.3):
    // the change's turn 3.5 -> 2.4 ms, the repaint's 16.7 -> 15.0 ms (the slice of steps it no
    // longer runs is 1 ms), the two together 20.4 -> 17.5 ms. The lateness itself moved less than
    // its noise at a load of 3-8. Of the repaint, the canvas is still 5 ms where a repaint of the
    // same frame with nothing changed takes 0.8 ms of it (its whole view is painted again, as the
    // banner makes it shorter and the run changes its cards) and the whole window 6.4 ms.
    if (state.isLocked() != m_shownLocked) {
        m_shownLocked = state.isLocked();
        // Off (docs/render-tricks.md): at 2x a timer 13.5 -> 18 ms late, a frame at zoom 1 26.8 -> 32.2 ms.
        if (isVisible() && renderTrickOn(RenderTrick::repaintBeforeSlice)) rx::MainThread::leaveTurnToRepaint(true);
    }
}

void WorkflowView::refreshBanners(const WorkflowEditorState& state) {
    if (state.showsSaveBanner() && !m_saveBanner) {
        m_saveBanner = new SaveToWorkspaceBanner([this] { m_model->saveToWorkspace(); }, this);
        m_column->insertWidget(1, m_saveBanner);
    } else if (!state.showsSaveBanner() && m_saveBanner) {
        delete m_saveBanner.data();
    }
    // The banner's button stays live during a run, unlike the toolbar's Save.
    if (m_saveBanner) m_saveBanner->setSaveEnabled(state.hasNodes());
}

void WorkflowView::refreshPanes(const WorkflowEditorState& state) {
    const bool locked = state.isLocked();
    if (m_canvas->zoom() != state.zoom) m_canvas->setZoom(state.zoom);
    if (m_canvas->manualLock() != state.manualLock) m_canvas->setManualLock(state.manualLock);
    if (m_canvas->fullCanvas() != state.fullCanvas) m_canvas->setFullCanvas(state.fullCanvas);
    WorkflowCanvasView::RunState run = canvasRunState(*m_model);
    if (!sameRunState(run, m_canvas->runState())) m_canvas->setRunState(std::move(run));

    // The palette comes and goes with full-canvas mode, built afresh each time it comes back.
    bool panesChanged = false;
    if (!state.fullCanvas && !m_palette) {
        m_palette = new WorkflowPaletteView(m_model->services().bloc, locked, m_splitter);
        m_palette->setMinimumWidth(paletteMinWidth);
        m_palette->setMaximumWidth(paletteMaxWidth);
        m_palette->setStepAdder([canvas = QPointer(m_canvas)](WorkflowStepKind kind) {
            if (canvas) canvas->addStepInView(kind);
        });
        m_splitter->insertWidget(0, m_palette);
        m_splitter->setStretchFactor(0, 0);
        m_splitter->setStretchFactor(1, 1);
        panesChanged = true;
    } else if (state.fullCanvas && m_palette) {
        delete m_palette.data();
        panesChanged = true;
    }
    if (m_palette) m_palette->setLocked(locked);

    const bool paneShown = !state.fullCanvas && state.showRightPane;
    if (m_pane->isHidden() == paneShown) {
        m_pane->setVisible(paneShown);
        panesChanged = true;
    }
    if (panesChanged) placePanes();
    refreshRightPane(state);
}

void WorkflowView::placePanes() {
    // The canvas is the split view's only stretching part: whatever the palette and the pane do
    // not take is its, now and on every resize. Short of room (the smallest window), the right
    // pane gives first, down to its least width, and the palette last: below its ideal width the
    // longest step names no longer fit on their two lines.
    const int handles = m_splitter->handleWidth() * (m_splitter->count() - 1);
    int palette = m_palette ? paletteIdealWidth : 0;
    int pane = m_pane->isHidden() ? 0 : paneIdealWidth;
    // Before the split view is laid out it is narrower than its parts: they are placed again once
    // it has its width (see keepPaletteWhole).
    m_placePending = m_splitter->width() < (m_palette ? paletteMinWidth : 0) + canvasMinWidth +
                                               (m_pane->isHidden() ? 0 : paneMinWidth) + handles;
    int canvas = m_splitter->width() - palette - pane - handles;
    const auto give = [&](int& from, int least) {
        const int taken = std::clamp(canvasMinWidth - canvas, 0, std::max(0, from - least));
        from -= taken;
        canvas += taken;
    };
    if (pane > 0) give(pane, paneMinWidth);
    if (palette > 0) give(palette, paletteMinWidth);
    QList<int> sizes;
    if (m_palette) sizes << palette;
    sizes << std::max(canvasMinWidth, canvas);
    sizes << pane;
    m_splitter->setSizes(sizes);
}

bool WorkflowView::eventFilter(QObject* watched, QEvent* event) {
    // After the canvas's own handling, which sets its scroll bars' ranges for the new size.
    if (watched == m_canvas && m_pendingScroll && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, [this] { applyPendingScroll(); }, Qt::QueuedConnection);
    // After the split view has shared out a new width by itself (it is laid out after the panes
    // were placed, and again whenever the window changes), the palette is given back what it
    // lacks of its ideal width from the right pane, while the canvas is squeezed to its least.
    if (watched == m_splitter && event->type() == QEvent::Resize && !m_keepPalettePending) {
        m_keepPalettePending = true;
        QMetaObject::invokeMethod(this, [this] { keepPaletteWhole(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void WorkflowView::keepPaletteWhole() {
    m_keepPalettePending = false;
    if (m_placePending) {
        placePanes();
        return;
    }
    if (!m_palette || m_pane->isHidden() || m_splitter->count() != 3) return;
    QList<int> sizes = m_splitter->sizes(); // palette, canvas, pane
    const int lacking = paletteIdealWidth - sizes[0];
    const int spare = sizes[2] - paneMinWidth;
    if (lacking <= 0 || spare <= 0 || sizes[1] > canvasMinWidth) return;
    const int moved = std::min(lacking, spare);
    sizes[0] += moved;
    sizes[2] -= moved;
    m_splitter->setSizes(sizes);
}

QWidget* WorkflowView::makePaneContent(WorkflowRightPane kind) {
    WorkflowViewModel& model = *m_model;
    switch (kind) {
    case WorkflowRightPane::progress:
        return m_slots.progressPanel ? m_slots.progressPanel(model, m_pane) : nullptr;
    case WorkflowRightPane::tabs:
        if (m_slots.rightPaneTabs) return m_slots.rightPaneTabs(model, m_pane);
        return new EmptyStateView(QStringLiteral("slider.horizontal.3"), QStringLiteral("Nothing selected"),
                                  QStringLiteral("Pick a node on the canvas to edit its configuration, or drag from "
                                                 "the palette to add one."),
                                  m_pane);
    case WorkflowRightPane::inspector: {
        WorkflowInspectorServices services;
        services.toasts = model.services().toasts;
        services.location = model.services().location;
        services.appBloc = model.services().appBloc;
        services.simulator = model.services().simulator;
        services.catalog = model.services().catalog;
        QPointer<WorkflowView> self(this);
        services.ensureSavedURL = [self]() -> std::optional<QString> {
            return self ? self->m_model->ensureSavedURL() : std::nullopt;
        };
        if (m_slots.inspectorServices) m_slots.inspectorServices(services);
        return new WorkflowInspectorView(model.services().bloc, &model.doc(), &model.selectedNode(),
                                         std::move(services), m_pane);
    }
    }
    return nullptr;
}

void WorkflowView::refreshRightPane(const WorkflowEditorState& state) {
    WorkflowRightPane kind = workflowRightPane(state);
    // Until the run monitor fills its slot, a run leaves the pane as it would be without one.
    if (kind == WorkflowRightPane::progress && !m_slots.progressPanel)
        kind = state.selectedNode ? WorkflowRightPane::inspector : WorkflowRightPane::tabs;
    if (!m_paneBuilt || kind != m_paneKind) {
        delete m_paneContent.data();
        m_paneKind = kind;
        m_paneBuilt = true;
        if (kind == WorkflowRightPane::progress && m_nextProgressPanel) {
            m_paneContent = m_nextProgressPanel.data();
            m_nextProgressPanel = nullptr;
        } else {
            m_paneContent = makePaneContent(kind);
        }
        if (m_paneContent) {
            m_pane->layout()->addWidget(m_paneContent);
            m_paneContent->show();
        }
        // A zero timer fires once the turn's posted events are done, the repaint with them.
        if (kind != WorkflowRightPane::progress && isVisible()) m_preparePanel.start(0);
    }
    if (auto* panel = inspector()) panel->setLocked(state.isLocked());
}

void WorkflowView::prepareProgressPanel() {
    // One step a turn: a click that comes meanwhile waits for one step at most, not for all of them
    // (once a timer has fired, the main loop lets waiting input in before timers fire again).
    // Each step looks again: nothing is made while a run is shown, nor once one has been asked for
    // and the frame has not shown it yet (that turn is the run's, and the run makes its own panel),
    // nor while the frame is hidden (it starts over when shown).
    if (m_paneKind == WorkflowRightPane::progress || !isVisible() ||
        !m_model->executor().state.value().is(WorkflowExecutionState::Case::idle)) {
        m_prepareStep = PrepareStep::none;
        return;
    }
    switch (m_prepareStep) {
    case PrepareStep::none:
        // A preparation starts only where no panel waits already.
        if (!m_slots.progressPanel || m_nextProgressPanel) return;
        makeNextProgressPanel();
        m_prepareStep = PrepareStep::runFonts;
        break;
    case PrepareStep::runFonts:
        if (m_slots.prepareRun) m_slots.prepareRun();
        m_prepareStep = PrepareStep::runningCards;
        break;
    case PrepareStep::runningCards:
        m_canvas->scene().prepareRun();
        m_prepareStep = PrepareStep::lockedPalette;
        break;
    case PrepareStep::lockedPalette:
        // A run locks the palette: its rows in view are drawn dimmed in the run's first frame.
        if (m_palette) m_palette->prepareLock();
        m_prepareStep = PrepareStep::none;
        return;
    }
    m_preparePanel.start(0);
}

void WorkflowView::makeNextProgressPanel() {
    // The panel a run starts with is a fresh one, as it always was; made beforehand, the turn that
    // starts the run only shows it. It follows the run's values while hidden and catches up as it
    // is shown.
    QWidget* panel = m_slots.progressPanel(*m_model, m_pane);
    if (!panel) return;
    panel->hide();
    // Styled and laid out at the pane's size now: showing it then costs a move, not its first
    // layout (the fonts and text sizes of all its labels).
    panel->ensurePolished();
    panel->resize(m_pane->width() > 0 && m_pane->height() > 0 ? m_pane->size() : QSize(paneIdealWidth, height()));
    if (panel->layout()) panel->layout()->activate();
    m_nextProgressPanel = panel;
}

void WorkflowView::refreshDrawer(const WorkflowEditorState& state) {
    if (!m_slots.debugDrawer) return;
    if (state.showDebug && (!m_drawer || m_drawer->property("ostrelLeaving").toBool())) {
        delete m_drawer.data();
        m_drawer = m_slots.debugDrawer(*m_model, this);
        if (!m_drawer) return;
        m_column->addWidget(m_drawer);
        const int height = m_drawer->sizeHint().height();
        // A frame built for a tab that had its drawer open shows it in place from its first frame.
        if (BrandAnimation::enabled() && isVisible()) {
            m_drawer->setMaximumHeight(0);
            auto* slide = new QPropertyAnimation(m_drawer, "maximumHeight", m_drawer);
            slide->setDuration(drawerSlideMs);
            slide->setEasingCurve(QEasingCurve::OutCubic);
            slide->setStartValue(0);
            slide->setEndValue(height);
            QPointer<QWidget> drawer = m_drawer;
            connect(slide, &QPropertyAnimation::finished, this, [drawer] {
                if (drawer) drawer->setMaximumHeight(QWIDGETSIZE_MAX);
            });
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
        m_drawer->show();
    } else if (!state.showDebug && m_drawer && !m_drawer->property("ostrelLeaving").toBool()) {
        if (!BrandAnimation::enabled()) {
            delete m_drawer.data();
            return;
        }
        m_drawer->setProperty("ostrelLeaving", true);
        auto* slide = new QPropertyAnimation(m_drawer, "maximumHeight", m_drawer);
        slide->setDuration(drawerSlideMs);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->setStartValue(m_drawer->height());
        slide->setEndValue(0);
        QPointer<QWidget> drawer = m_drawer;
        connect(slide, &QPropertyAnimation::finished, this, [drawer] {
            if (drawer) drawer->deleteLater();
        });
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void WorkflowView::refreshKeys(const WorkflowEditorState& state) {
    const auto& bindings = workflowKeyBindings();
    for (qsizetype i = 0; i < bindings.size(); ++i)
        m_keyActions[i]->setEnabled(workflowKeyCommandEnabled(state, bindings[i].command));
}

void WorkflowView::refreshSheets() {
    WorkflowViewModel& model = *m_model;
    const std::optional<PNGPreviewItem>& preview = model.pngPreview();
    if (preview && (!m_pngSheet || m_pngSheetId != preview->id)) {
        if (m_pngSheet) {
            m_pngSheet->hide();
            m_pngSheet->deleteLater();
        }
        QPointer<WorkflowView> self(this);
        auto* sheet = new PNGPreviewSheet(
            preview->image,
            [self] {
                if (self) self->m_model->cancelPNGPreview();
            },
            [self] {
                // Once the sheet's own accept has returned: the export asks where to save in a
                // dialog with an event loop of its own, in which this frame redraws and lets the
                // closed sheet go, which must not happen while the sheet is still in its handler.
                if (!self) return;
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self) self->m_model->exportPNGPreview();
                    },
                    Qt::QueuedConnection);
            },
            this);
        sheet->setWindowModality(Qt::WindowModal);
        m_pngSheet = sheet;
        m_pngSheetId = preview->id;
        sheet->show();
    } else if (!preview && m_pngSheet) {
        PNGPreviewSheet* sheet = m_pngSheet;
        m_pngSheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }

    if (model.showReplayExport() && !m_replaySheet) {
        presentReplayExport();
    } else if (!model.showReplayExport() && m_replaySheet) {
        ReplayExportSheet* sheet = m_replaySheet;
        m_replaySheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

void WorkflowView::presentReplayExport() {
    WorkflowViewModel& model = *m_model;
    const WorkflowExecutor& executor = model.executor();
    ReplayExportSheet::Inputs inputs;
    // Read from the owners as the sheet opens: the run it shows is the one that has just ended.
    inputs.document = model.services().bloc->document.value();
    inputs.steps = executor.stepRuns.value().toList();
    inputs.finalNodeResults = executor.nodeResults.value();
    inputs.suggestedName = model.suggestedName();
    QPointer<WorkflowView> self(this);
    ReplayExportSheet::SecondsPerStep pace{
        [self] { return self ? self->m_model->replaySecondsPerStep() : WorkflowViewModel::defaultReplaySecondsPerStep; },
        [self](double seconds) {
            if (self) self->m_model->setReplaySecondsPerStep(seconds);
        }};
    auto onSave = [self](const QString& video, const QString& name) {
        return self ? self->m_model->saveReplay(video, name) : false;
    };
    auto onClose = [self] {
        if (!self) return;
        if (ReplayExportSheet* sheet = self->m_replaySheet) {
            self->m_replaySheet = nullptr;
            sheet->deleteLater();
        }
        self->m_model->closeReplayExport();
    };
    auto* sheet = new ReplayExportSheet(std::move(inputs), std::move(pace), std::move(onSave), std::move(onClose),
                                        m_slots.replayEncoder ? m_slots.replayEncoder : snapshotReplayEncoder(), this);
    sheet->setWindowModality(Qt::WindowModal);
    m_replaySheet = sheet;
    sheet->show();
}

} // namespace ostrel
