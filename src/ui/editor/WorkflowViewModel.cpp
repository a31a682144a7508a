/*
 * Turns the state of one workflow's bloc and executor into a single value the editor frame can
 * draw, and carries the frame's commands back to them. The constructor mirrors their relays; a
 * changed mirror or own value asks for a refresh, and changed() then tells listeners to read
 * state() again. Commands that must judge the present moment, such as run, stop, delete and the
 * keys, check liveState() or the relays themselves, because a mirror can trail its source. Saves
 * and exports end in the prompts, which supply file names and show failures.
 */
#include "ui/editor/WorkflowViewModel.h"

#include "ble/BLESimulator.h"
#include "replay/CaptureFraming.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/kit/ToastCenter.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QBuffer>
#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

const QString exportFailedTitle = QStringLiteral("Export failed");
const QString replayFailedTitle = QStringLiteral("Replay export failed");
const QString saveFailedTitle = QStringLiteral("Couldn't save workflow");
const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");

} // namespace

// The bloc and the executor must be set, since both are dereferenced here. The simulator and the
// workspace may be null, and the code that uses them checks for that.
WorkflowViewModel::WorkflowViewModel(WorkflowViewServices services, std::shared_ptr<WorkflowEditorPrompts> prompts,
                                     QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_prompts(std::move(prompts)),
      m_toasts(m_services.toasts ? m_services.toasts : ToastCenter::shared()) {
    // Written back so that whoever takes the toast centre from the services gets the one this
    // model shows its toasts in, including when the shared one was the fallback.
    m_services.toasts = m_toasts;
    const WorkflowBloc& b = *m_services.bloc;
    const WorkflowExecutor& e = *m_services.executor;
    m_doc = mirror(b.document);
    m_selectedNode = mirror(b.selectedNodeId);
    m_selectedNodes = mirror(b.selectedNodeIds);
    m_selectedEdge = mirror(b.selectedEdgeId);
    m_selectedEdges = mirror(b.selectedEdgeIds);
    m_canUndo = mirror(b.canUndo);
    m_canRedo = mirror(b.canRedo);
    m_currentFile = mirror(b.currentFileURL);
    m_openedFromTemplate = mirror(b.openedFromTemplate);
    // From here on the executor's values go through m_runPacer, while the bloc's values above are
    // mirrored directly. Both kinds end in requestRefresh.
    m_execState = pacedMirror(e.state);
    m_stepRuns = pacedMirror(e.stepRuns);
    m_nodeResults = pacedMirror(e.nodeResults);
    m_errorCount = pacedMirror(e.errorCount);
    m_isPaused = pacedMirror(e.isPaused);
    m_pendingStepCount = pacedMirror(e.pendingStepCount);
    m_stepMode = pacedMirror(e.stepMode);
    m_variables = pacedMirror(e.variablesObservable);
    m_activeNodeIds = pacedMirror(e.activeNodeIds);
    m_traversedEdgeIds = pacedMirror(e.traversedEdgeIds);
    if (m_services.simulator) {
        m_simulatorEnabled = mirror(m_services.simulator->isEnabled());
    } else {
        // A constant false that never emits stands in for the missing simulator, so state() can
        // read the mirror without a null check.
        m_simulatorEnabled = std::make_unique<RxObservedValue<bool>>(false, rx::Observable<bool>::never());
        connect(m_simulatorEnabled.get(), &RxObservedValueBase::changed, this, &WorkflowViewModel::requestRefresh);
    }
    // Built by hand rather than with mirror(), because a change here must lead to an alert and not
    // to a redraw.
    m_autosaveFailure = std::make_unique<RxObservedValue<std::optional<QString>>>(b.autosaveFailure);
    connect(m_autosaveFailure.get(), &RxObservedValueBase::changed, this, &WorkflowViewModel::autosaveFailureChanged);
    // Called once directly so that a failure already standing when the model is built is reported
    // too, without waiting for the next change.
    autosaveFailureChanged();
}

WorkflowViewModel::~WorkflowViewModel() = default;

// The caller owns the returned mirror and must keep it: destroying it also ends the connection to
// requestRefresh.
template <class T>
std::unique_ptr<RxObservedValue<T>> WorkflowViewModel::mirror(const rx::ReadOnlyRelay<T>& relay) {
    auto value = std::make_unique<RxObservedValue<T>>(relay);
    connect(value.get(), &RxObservedValueBase::changed, this, &WorkflowViewModel::requestRefresh);
    return value;
}

template <class T>
std::unique_ptr<RxObservedValue<T>> WorkflowViewModel::pacedMirror(const rx::ReadOnlyRelay<T>& relay) {
    auto value = m_runPacer.mirror(relay);
    connect(value.get(), &RxObservedValueBase::changed, this, &WorkflowViewModel::requestRefresh);
    return value;
}

// Saves and exports use m_prompts without a null check, so prompts must be in place before any of
// them runs.
void WorkflowViewModel::setPrompts(std::shared_ptr<WorkflowEditorPrompts> prompts) { m_prompts = std::move(prompts); }

// Folds many changes into one signal. If an undo changes the document, canUndo and canRedo in the
// same turn, the first change queues the call and the other two return at the flag, so listeners
// hear changed() once.
void WorkflowViewModel::requestRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QPointer<WorkflowViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before the signal, so a value that a listener changes while handling
            // changed() queues another refresh instead of being swallowed.
            self->m_refreshPending = false;
            emit self->changed();
        },
        Qt::QueuedConnection);
}

// ---- Own values ------------------------------------------------------------------------------

void WorkflowViewModel::setZoom(double zoom) {
    // Clamped before the comparison: zooming in further at the maximum gives the maximum again,
    // equals m_zoom and causes no redraw.
    const double clamped = std::clamp(zoom, CanvasZoom::minimum, CanvasZoom::maximum);
    if (clamped == m_zoom) return;
    m_zoom = clamped;
    requestRefresh();
}

void WorkflowViewModel::setManualLock(bool locked) {
    if (locked == m_manualLock) return;
    m_manualLock = locked;
    requestRefresh();
}

void WorkflowViewModel::setFullCanvas(bool on) {
    if (on == m_fullCanvas) return;
    m_fullCanvas = on;
    requestRefresh();
}

void WorkflowViewModel::setTextFieldFocused(bool focused) {
    // The frame's poll reports focus every 200 ms, so without this check an idle editor would
    // redraw about five times a second.
    if (focused == m_textFieldFocused) return;
    m_textFieldFocused = focused;
    requestRefresh();
}

// Asks for no refresh, because state() does not carry this value.
void WorkflowViewModel::setReplaySecondsPerStep(double seconds) { m_replaySecondsPerStep = seconds; }

// ---- Derived ---------------------------------------------------------------------------------

WorkflowEditorState WorkflowViewModel::state() const {
    // Read from the mirrors and own values alone, so it shows what the last notifications
    // delivered. Use it for drawing; a decision to act belongs on liveState().
    WorkflowEditorState s;
    s.doc = m_doc->value();
    s.selectedNode = m_selectedNode->value();
    s.selectedNodes = m_selectedNodes->value();
    s.selectedEdges = m_selectedEdges->value();
    s.canUndo = m_canUndo->value();
    s.canRedo = m_canRedo->value();
    s.currentFile = m_currentFile->value();
    s.openedFromTemplate = m_openedFromTemplate->value();
    s.execState = m_execState->value();
    s.isPaused = m_isPaused->value();
    s.pendingStepCount = m_pendingStepCount->value();
    s.stepMode = m_stepMode->value();
    s.hasRunSteps = m_stepRuns->value().size() > 0;
    s.simulatorEnabled = m_simulatorEnabled->value();
    s.zoom = m_zoom;
    s.manualLock = m_manualLock;
    s.fullCanvas = m_fullCanvas;
    s.showRightPane = m_showRightPane;
    s.showDebug = m_showDebug;
    s.isTextFieldFocused = m_textFieldFocused;
    s.runActionAvailable = bool(m_runWorkflow);
    return s;
}

WorkflowEditorState WorkflowViewModel::liveState() const {
    const WorkflowBloc& b = *m_services.bloc;
    const WorkflowExecutor& e = *m_services.executor;
    // Starts from state() to pick up the own values, such as zoom, manual lock and the pane flags,
    // then overwrites the bloc's and executor's fields from their relays. hasRunSteps is not among
    // those overwritten and stays as mirrored. A new field that commands depend on has to be added
    // here as well as in state().
    WorkflowEditorState s = state();
    s.doc = b.document.value();
    s.selectedNode = b.selectedNodeId.value();
    s.selectedNodes = b.selectedNodeIds.value();
    s.selectedEdges = b.selectedEdgeIds.value();
    s.canUndo = b.canUndo.value();
    s.canRedo = b.canRedo.value();
    s.currentFile = b.currentFileURL.value();
    s.openedFromTemplate = b.openedFromTemplate.value();
    s.execState = e.state.value();
    s.isPaused = e.isPaused.value();
    s.pendingStepCount = e.pendingStepCount.value();
    s.stepMode = e.stepMode.value();
    if (m_services.simulator) s.simulatorEnabled = m_services.simulator->isEnabled().value();
    return s;
}

// ---- Run controls ----------------------------------------------------------------------------

void WorkflowViewModel::setRunWorkflowAction(std::function<void()> action) {
    m_runWorkflow = std::move(action);
    // state() reports whether an action is set as runActionAvailable, so setting or clearing it
    // has to redraw the controls.
    requestRefresh();
}

void WorkflowViewModel::runWorkflow() {
    const WorkflowEditorState s = liveState();
    // Checked again here although the controls may already be disabled: they were drawn from an
    // earlier state, and a run may have started or the start node gone since.
    if (!m_runWorkflow || s.isLocked() || !s.hasStartNode()) return;
    m_runWorkflow();
}

void WorkflowViewModel::stop() {
    if (!liveState().isLocked()) return;
    m_services.executor->stop();
}

void WorkflowViewModel::togglePause() {
    WorkflowExecutor& e = *m_services.executor;
    // Reads the relay rather than the paced mirror, so a second press soon after the first sees
    // the pause it just made and resumes.
    if (e.isPaused.value()) {
        e.resume();
        return;
    }
    pause();
}

void WorkflowViewModel::stepOnce() { m_services.executor->singleStep(); }

void WorkflowViewModel::toggleDebugDrawer() {
    m_showDebug = !m_showDebug;
    // The drawer and step mode move together here: opening it turns step mode on, closing it turns
    // it off. setStepMode and setDebugDrawerShown each change just one of the two.
    m_services.executor->setStepMode(m_showDebug);
    requestRefresh();
}

void WorkflowViewModel::setStepMode(bool on) { m_services.executor->setStepMode(on); }

void WorkflowViewModel::resume() { m_services.executor->resume(); }

void WorkflowViewModel::pause() {
    WorkflowExecutor& e = *m_services.executor;
    // A terminated executor is left alone, so it is not marked paused with no run to resume.
    // togglePause relies on this check as well.
    if (e.terminated()) return;
    e.setPaused(true);
}

void WorkflowViewModel::closeDebugDrawer() {
    // Leaves step mode; steps already held stay held until Step, Resume or Stop.
    m_showDebug = false;
    m_services.executor->setStepMode(false);
    requestRefresh();
}

void WorkflowViewModel::setDebugDrawerShown(bool shown) {
    if (shown == m_showDebug) return;
    m_showDebug = shown;
    requestRefresh();
}

// ---- Toolbar ---------------------------------------------------------------------------------

void WorkflowViewModel::toggleSimulator() {
    if (!m_services.simulator) return;
    // No refresh is requested here; the mirror of isEnabled brings it when the simulator's value
    // changes.
    m_services.simulator->setEnabled(!m_services.simulator->isEnabled().value());
}

void WorkflowViewModel::toggleInspector() {
    m_showRightPane = !m_showRightPane;
    requestRefresh();
}

void WorkflowViewModel::deleteSelection() {
    // Guards direct callers. The delete keys reach the bloc through perform(), which applies its
    // own rule first.
    if (liveState().isLocked()) return;
    m_services.bloc->deleteSelection();
}

// ---- Keys ------------------------------------------------------------------------------------

void WorkflowViewModel::perform(WorkflowKeyCommand command) {
    // The one gate for all keys, judged on live values, so a shortcut that was enabled when last
    // drawn is still refused if its condition has gone. Cases that call the bloc or executor
    // directly depend on it.
    if (!workflowKeyCommandEnabled(liveState(), command)) return;
    WorkflowBloc& b = *m_services.bloc;
    using C = WorkflowKeyCommand;
    switch (command) {
    case C::undo: b.undo(); break;
    case C::redo: b.redo(); break;
    case C::deleteBackward:
    case C::deleteForward: b.deleteSelection(); break;
    case C::duplicate: duplicateSelectedNode(); break;
    case C::copy: b.copySelection(); break;
    case C::cut: cutSelection(); break;
    case C::paste: paste(); break;
    case C::run: runWorkflow(); break;
    case C::stop: m_services.executor->stop(); break;
    case C::save: saveToWorkspace(); break;
    }
}

void WorkflowViewModel::duplicateSelectedNode() {
    WorkflowBloc& b = *m_services.bloc;
    // Works on the single selected node, not on the selected set. With no such node, or an id the
    // document no longer holds, nothing happens.
    const std::optional<QUuid> id = b.selectedNodeId.value();
    if (!id) return;
    for (const WorkflowNode& node : b.document.value().nodes) {
        if (node.id != *id) continue;
        if (node.config->kind == WorkflowStepKind::start) {
            showToast(QStringLiteral("Start nodes can't be duplicated \u2014 each workflow has exactly one."),
                      warningSymbol);
            return;
        }
        b.duplicateNode(*id);
        // Leaves the loop at once, because duplicateNode changes the document whose nodes are
        // being walked.
        return;
    }
}

void WorkflowViewModel::cutSelection() {
    WorkflowBloc& b = *m_services.bloc;
    // Deletes only after something was copied. A selection from which copySelection takes nothing
    // returns 0 and stays in the document, so a cut can't lose what a paste couldn't bring back.
    if (b.copySelection() > 0) b.deleteSelection();
}

void WorkflowViewModel::paste() {
    const WorkflowPasteOutcome outcome = m_services.bloc->pasteFromPasteboard();
    switch (outcome.kind) {
    case WorkflowPasteOutcome::Kind::pasted: break;
    case WorkflowPasteOutcome::Kind::nothingToPaste:
        showToast(QStringLiteral("Nothing to paste. Copy nodes from the canvas first."),
                  QStringLiteral("doc.on.clipboard"));
        break;
    case WorkflowPasteOutcome::Kind::onlyStartNodes:
        showToast(QStringLiteral("Start node skipped \u2014 this workflow already has one."), warningSymbol);
        break;
    }
}

void WorkflowViewModel::showToast(const QString& message, const QString& symbol) { m_toasts->show(message, symbol); }

// ---- Saving ----------------------------------------------------------------------------------

WorkflowEditorTabPtr WorkflowViewModel::findTab() const {
    if (!m_services.workspace) return nullptr;
    // Tabs are matched by the identity of their bloc, not by file, so a workflow that has no file
    // yet is found too. Null means no workspace or no open tab with this bloc.
    for (const WorkflowEditorTabPtr& tab : m_services.workspace->openTabs.value())
        if (tab && tab->bloc == m_services.bloc) return tab;
    return nullptr;
}

void WorkflowViewModel::saveToWorkspace() {
    const WorkflowEditorTabPtr tab = findTab();
    if (!tab) return;
    const rx::Result<QString> saved = m_services.workspace->save(*tab);
    if (!saved) m_prompts->showErrorAlert(saveFailedTitle, saved.error().message);
}

std::optional<QString> WorkflowViewModel::ensureSavedURL() {
    // An existing path is returned as it is, without writing pending edits. Only a workflow
    // without a file is saved here. An empty result means there was no tab or the save failed, and
    // the user has seen an alert in the second case alone.
    if (auto file = m_services.bloc->currentFileURL.value()) return file;
    const WorkflowEditorTabPtr tab = findTab();
    if (!tab) return std::nullopt;
    const rx::Result<QString> saved = m_services.workspace->save(*tab);
    if (!saved) {
        m_prompts->showErrorAlert(saveFailedTitle, saved.error().message);
        return std::nullopt;
    }
    return saved.value();
}

// Shows one alert per unbroken run of failures. If the values arrive as failure A, failure B,
// none, failure C, the user sees A and C: B finds the flag set, and none clears it.
void WorkflowViewModel::autosaveFailureChanged() {
    const std::optional<QString> failure = m_autosaveFailure->value();
    if (!failure) {
        m_autosaveFailureShown = false;
        return;
    }
    if (m_autosaveFailureShown) return;
    m_autosaveFailureShown = true;
    // After the autosave has returned: the alert waits for the user, the autosave must not.
    QMetaObject::invokeMethod(
        this, [this, reason = *failure] { m_prompts->showErrorAlert(saveFailedTitle, reason); }, Qt::QueuedConnection);
}

// ---- Canvas image and replay -----------------------------------------------------------------

QRectF WorkflowViewModel::captureBounds(const WorkflowDocument& document) {
    const auto bounds = canvasContentBounds(document.nodes, document.edges, document.groups);
    // With nothing to measure, a fixed 600 by 400 area is returned, so callers get a usable
    // rectangle for an empty document.
    if (!bounds) return QRectF(0, 0, 600, 400);
    // The margin goes on all four sides, so content 300 wide becomes 300 plus twice captureMargin
    // before the minimum size and the aspect limit are applied.
    const QRectF grown = bounds->adjusted(-captureMargin, -captureMargin, captureMargin, captureMargin);
    return captureRect(grown, captureMinWidth, captureMinHeight, captureMaxAspect);
}

void WorkflowViewModel::capturePNG() {
    const WorkflowDocument document = m_services.bloc->document.value();
    if (document.nodes.isEmpty()) return;
    WorkflowCanvasSnapshot snapshot;
    snapshot.document = document;
    snapshot.bounds = captureBounds(document);
    // Taken from the executor itself, like the document above from the bloc, so the picture shows
    // both as they are at the moment of capture.
    snapshot.nodeResults = m_services.executor->nodeResults.value();
    const QImage image = snapshot.render(WorkflowCanvasSnapshot::renderScale);
    if (image.isNull()) {
        m_prompts->showErrorAlert(exportFailedTitle, QStringLiteral("Could not render the canvas."));
        return;
    }
    PNGPreviewItem item;
    // A new id per capture marks it as a different item even when the name and the picture are the
    // same as before.
    item.id = QUuid::createUuid();
    item.image = PreviewImage(image);
    item.suggestedName = suggestedName();
    m_pngPreview = std::move(item);
    requestRefresh();
}

void WorkflowViewModel::cancelPNGPreview() {
    if (!m_pngPreview) return;
    m_pngPreview.reset();
    requestRefresh();
}

void WorkflowViewModel::exportPNGPreview() {
    if (!m_pngPreview) return;
    // Moved out before the reset, which would destroy it. The preview is thus gone before the save
    // dialog opens, and a user who cancels there has to capture again.
    const PNGPreviewItem item = std::move(*m_pngPreview);
    m_pngPreview.reset();
    requestRefresh();
    savePNG(item.image.pixels, item.suggestedName);
}

void WorkflowViewModel::savePNG(const QImage& image, const QString& suggestedName) {
    const auto path = m_prompts->chooseSaveFile(
        {QStringLiteral("PNG image (*.png)"), QStringLiteral("png"), suggestedName + QStringLiteral(".png"), {}});
    // Cancelling the dialog gives no path or an empty one; that is a choice and not an error, so
    // no alert follows.
    if (!path || path->isEmpty()) return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The whole PNG is encoded in memory first, so a failed encoding ends here and the chosen file
    // is not touched.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty()) {
        m_prompts->showErrorAlert(exportFailedTitle, QStringLiteral("Could not encode PNG."));
        return;
    }
    // A LocalFileFailure that tests true means the write failed, and it holds the message to show.
    if (const LocalFileFailure failed = safeWrite(absoluteOutsidePath(*path), bytes))
        m_prompts->showErrorAlert(exportFailedTitle, *failed);
}

// Returns true only when the movie is at the chosen place. False covers both a cancelled dialog
// and a failed copy; the alert appears just for the latter. A suggested name of "Ride" is offered
// as "Ride replay.mp4".
bool WorkflowViewModel::saveReplay(const QString& videoPath, const QString& suggestedName) {
    const auto path = m_prompts->chooseSaveFile({QStringLiteral("MPEG-4 movie (*.mp4)"), QStringLiteral("mp4"),
                                                 suggestedName + QStringLiteral(" replay.mp4"),
                                                 QStringLiteral("Export Replay")});
    if (!path || path->isEmpty()) return false;
    // Copied beside the destination and renamed over it only once whole, so a failed copy never
    // costs the file the user chose to replace.
    if (const LocalFileFailure failed = copyFileReplacing(videoPath, absoluteOutsidePath(*path))) {
        m_prompts->showErrorAlert(replayFailedTitle, *failed);
        return false;
    }
    return true;
}

void WorkflowViewModel::openReplayExport() {
    if (m_showReplayExport) return;
    const WorkflowEditorState s = liveState();
    // Uses the toolbar button's own rule on live values, so other ways of opening the sheet are
    // refused whenever the button would be disabled.
    if (workflowToolbarLook(s, WorkflowToolbarItem::replay).enabled == false) return;
    m_showReplayExport = true;
    requestRefresh();
}

void WorkflowViewModel::closeReplayExport() {
    if (!m_showReplayExport) return;
    m_showReplayExport = false;
    requestRefresh();
}

} // namespace ostrel
