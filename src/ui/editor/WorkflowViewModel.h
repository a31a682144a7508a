#pragma once

// The editor frame of one workflow tab, without its widgets: the tab's services, nineteen mirrors
// of the bloc's, the executor's and the simulator's relays, the frame's own values (zoom, lock,
// panes, drawer, sheets, replay pace), the rules of WorkflowEditorState and every action the
// toolbar, the keys, the banners and the sheets call. `WorkflowView` draws it; tests drive it
// with no window.
//
// Refresh: every mirror and every own value that changes asks for one `changed()`, sent on the
// main loop's next turn, so a burst of relay publications costs one redraw per turn. The
// executor's mirrors follow its relays at the pace of frames (state/RxFramePacer.h): a run
// visits hundreds of thousands of nodes a second, and the frame, its canvas and the run monitor
// then take the run's state, all of it from the same moment, once a frame instead of once per
// publication; a run that waits or ends shows its last state on the next turn.
//
// Actions decide on the owners' relays, not on the mirrors, which may lag (they follow through
// the main loop's queue): a key pressed just as a run starts sees the run. No action throws:
// refusals are toasts, failed writes the frame's error alert.
//
// Main thread only. Lives as long as its frame; a frame is made per tab and never handed to
// another, so switching tabs starts these values afresh while the bloc and executor keep theirs.

#include "state/RxFramePacer.h"
#include "state/RxObservedValue.h"
#include "ui/editor/WorkflowEditorState.h"
#include "ui/editor/WorkflowKeyCommands.h"
#include "ui/replay/PNGPreviewSheet.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/model/WorkflowBloc.h"
#include "workspace/WorkflowEditorTab.h"
#include "workspace/WorkflowWorkspace.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class AppBloc;
class BLESimulator;
class LocationService;
class ToastCenter;
class WorkflowDeviceCatalog;

struct WorkflowViewServices {
    std::shared_ptr<WorkflowBloc> bloc;
    std::shared_ptr<WorkflowExecutor> executor;
    std::shared_ptr<AppBloc> appBloc;
    std::shared_ptr<WorkflowDeviceCatalog> catalog;
    WorkflowWorkspacePtr workspace;
    std::shared_ptr<BLESimulator> simulator;
    // None: the application's shared ones.
    std::shared_ptr<ToastCenter> toasts;
    std::shared_ptr<LocationService> location;
    // Where the frame keeps its view (zoom, scroll, overlays) for the next frame of the same tab;
    // none: every frame starts at the defaults.
    std::shared_ptr<WorkflowEditorViewMemory> viewMemory;
};

// What the frame asks of the user outside its own content: where to save, and the error alert.
// The application answers with a save dialog and a message box; tests answer themselves.
class WorkflowEditorPrompts {
public:
    struct SaveRequest {
        QString nameFilter;    // "PNG image (*.png)"
        QString defaultSuffix; // "png"
        QString fileName;      // proposed, with its extension
        QString acceptLabel;   // empty: the dialog's own
        friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
    };
    virtual ~WorkflowEditorPrompts() = default;
    // The chosen path, or none when the user cancelled.
    virtual std::optional<QString> chooseSaveFile(const SaveRequest& request) = 0;
    // A warning with `title` as its message, `message` as its informative text and one "OK";
    // returns once dismissed.
    virtual void showErrorAlert(const QString& title, const QString& message) = 0;
};

class WorkflowViewModel : public QObject {
    Q_OBJECT
public:
    // Frame values that a new frame starts from.
    static constexpr double defaultReplaySecondsPerStep = 1.5;
    // The PNG capture: the drawing grown by this much on every side, then framed.
    static constexpr double captureMargin = 60;
    static constexpr double captureMinWidth = 480;
    static constexpr double captureMinHeight = 320;
    static constexpr double captureMaxAspect = 2.4;

    WorkflowViewModel(WorkflowViewServices services, std::shared_ptr<WorkflowEditorPrompts> prompts,
                      QObject* parent = nullptr);
    ~WorkflowViewModel() override;

    const WorkflowViewServices& services() const { return m_services; }
    WorkflowBloc& bloc() const { return *m_services.bloc; }
    WorkflowExecutor& executor() const { return *m_services.executor; }
    ToastCenter& toasts() const { return *m_toasts; }
    WorkflowEditorPrompts& prompts() const { return *m_prompts; }
    void setPrompts(std::shared_ptr<WorkflowEditorPrompts> prompts);

    // ---- Mirrors ----------------------------------------------------------------------------
    RxObservedValue<WorkflowDocument>& doc() const { return *m_doc; }
    RxObservedValue<std::optional<QUuid>>& selectedNode() const { return *m_selectedNode; }
    RxObservedValue<QSet<QUuid>>& selectedNodes() const { return *m_selectedNodes; }
    RxObservedValue<std::optional<QUuid>>& selectedEdge() const { return *m_selectedEdge; }
    RxObservedValue<QSet<QUuid>>& selectedEdges() const { return *m_selectedEdges; }
    RxObservedValue<bool>& canUndo() const { return *m_canUndo; }
    RxObservedValue<bool>& canRedo() const { return *m_canRedo; }
    // The executor's, taken at the pace of frames.
    RxObservedValue<WorkflowExecutionState>& execState() const { return *m_execState; }
    RxObservedValue<WorkflowRunLog>& stepRuns() const { return *m_stepRuns; }
    RxObservedValue<WorkflowExecutor::NodeResults>& nodeResults() const { return *m_nodeResults; }
    RxObservedValue<qint64>& errorCount() const { return *m_errorCount; }
    RxObservedValue<std::optional<QString>>& currentFile() const { return *m_currentFile; }
    RxObservedValue<bool>& openedFromTemplate() const { return *m_openedFromTemplate; }
    RxObservedValue<bool>& isPaused() const { return *m_isPaused; }
    RxObservedValue<qint64>& pendingStepCount() const { return *m_pendingStepCount; }
    RxObservedValue<bool>& stepMode() const { return *m_stepMode; }
    RxObservedValue<WorkflowExecutor::Variables>& variables() const { return *m_variables; }
    RxObservedValue<QSet<QUuid>>& activeNodeIds() const { return *m_activeNodeIds; }
    RxObservedValue<QSet<QUuid>>& traversedEdgeIds() const { return *m_traversedEdgeIds; }
    RxObservedValue<bool>& simulatorEnabled() const { return *m_simulatorEnabled; }

    // ---- The frame's own values ---------------------------------------------------------------
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool manualLock() const { return m_manualLock; }
    void setManualLock(bool locked);
    bool fullCanvas() const { return m_fullCanvas; }
    void setFullCanvas(bool on);
    bool showRightPane() const { return m_showRightPane; }
    bool showDebug() const { return m_showDebug; }
    bool isTextFieldFocused() const { return m_textFieldFocused; }
    // Stored only when it differs, so an unchanged poll answer costs no redraw.
    void setTextFieldFocused(bool focused);
    bool showReplayExport() const { return m_showReplayExport; }
    double replaySecondsPerStep() const { return m_replaySecondsPerStep; }
    void setReplaySecondsPerStep(double seconds);
    const std::optional<PNGPreviewItem>& pngPreview() const { return m_pngPreview; }

    // ---- Derived ------------------------------------------------------------------------------
    // What the mirrors and own values say: what is drawn.
    WorkflowEditorState state() const;
    // What the owners' relays say now, with the frame's own values: what actions decide on.
    WorkflowEditorState liveState() const;
    bool isLocked() const { return state().isLocked(); }
    QString windowTitle() const { return workflowWindowTitle(m_currentFile->value()); }
    QString suggestedName() const { return workflowSuggestedName(m_currentFile->value()); }
    std::optional<QString> nodeTitle(const QUuid& id) const { return workflowNodeTitle(m_doc->value(), id); }

    // ---- Seams for the run controls and monitor ------------------------------------------------
    // The run action with its pre-run checks. Until one is set, Run and its key stay disabled:
    // nothing here starts a run unchecked.
    void setRunWorkflowAction(std::function<void()> action);
    bool hasRunWorkflowAction() const { return bool(m_runWorkflow); }

    // ---- Actions ------------------------------------------------------------------------------
    void runWorkflow();
    // Stop works while editing is locked, a run or the user's lock; with nothing running it
    // still marks the run cancelled, as the executor does.
    void stop();
    void togglePause();
    void stepOnce();
    void toggleDebugDrawer();
    // The debug drawer's callbacks.
    void setStepMode(bool on);
    void resume();
    void pause();
    void closeDebugDrawer();
    // Shows or hides the drawer alone, leaving the executor's step mode as it is: a tab's frame
    // built again shows the drawer it had.
    void setDebugDrawerShown(bool shown);

    void toggleSimulator();
    void resetZoom() { setZoom(1.0); }
    void toggleInspector();
    // The toolbar's Delete: refused while locked.
    void deleteSelection();
    // A key command, if its rule holds now.
    void perform(WorkflowKeyCommand command);

    // Saves the tab into the workspace; a failure is the alert "Couldn't save workflow".
    void saveToWorkspace();
    // The tab's file, saving it into the workspace first when it has none; none after a failure.
    std::optional<QString> ensureSavedURL();

    // Renders the canvas and opens the preview; nothing for an empty document.
    void capturePNG();
    void cancelPNGPreview();
    // The preview's Save: closes the preview, then asks where to save.
    void exportPNGPreview();
    void savePNG(const QImage& image, const QString& suggestedName);
    // The replay sheet's Save: asks where, copies the video there; true when it is saved.
    bool saveReplay(const QString& videoPath, const QString& suggestedName);
    void openReplayExport();
    void closeReplayExport();

    // The PNG capture's rectangle for a document: its drawing grown by 60 and framed to at least
    // 480 × 320 and at most 2.4 : 1; 600 × 400 at the origin when it has no drawing.
    static QRectF captureBounds(const WorkflowDocument& document);

signals:
    // Something shown changed; sent once per turn of the main loop at most.
    void changed();

private:
    void requestRefresh();
    template <class T>
    std::unique_ptr<RxObservedValue<T>> mirror(const rx::ReadOnlyRelay<T>& relay);
    template <class T>
    std::unique_ptr<RxObservedValue<T>> pacedMirror(const rx::ReadOnlyRelay<T>& relay);
    WorkflowEditorTabPtr findTab() const;
    void duplicateSelectedNode();
    void cutSelection();
    void paste();
    void showToast(const QString& message, const QString& symbol);
    void autosaveFailureChanged();

    WorkflowViewServices m_services;
    std::shared_ptr<WorkflowEditorPrompts> m_prompts;
    std::shared_ptr<ToastCenter> m_toasts;
    std::function<void()> m_runWorkflow;
    bool m_refreshPending = false;
    // Before the mirrors it feeds: they may go first, never it.
    RxFramePacer m_runPacer;

    std::unique_ptr<RxObservedValue<WorkflowDocument>> m_doc;
    std::unique_ptr<RxObservedValue<std::optional<QUuid>>> m_selectedNode;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selectedNodes;
    std::unique_ptr<RxObservedValue<std::optional<QUuid>>> m_selectedEdge;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_selectedEdges;
    std::unique_ptr<RxObservedValue<bool>> m_canUndo;
    std::unique_ptr<RxObservedValue<bool>> m_canRedo;
    std::unique_ptr<RxObservedValue<WorkflowExecutionState>> m_execState;
    std::unique_ptr<RxObservedValue<WorkflowRunLog>> m_stepRuns;
    std::unique_ptr<RxObservedValue<WorkflowExecutor::NodeResults>> m_nodeResults;
    std::unique_ptr<RxObservedValue<qint64>> m_errorCount;
    std::unique_ptr<RxObservedValue<std::optional<QString>>> m_currentFile;
    std::unique_ptr<RxObservedValue<bool>> m_openedFromTemplate;
    std::unique_ptr<RxObservedValue<bool>> m_isPaused;
    std::unique_ptr<RxObservedValue<qint64>> m_pendingStepCount;
    std::unique_ptr<RxObservedValue<bool>> m_stepMode;
    std::unique_ptr<RxObservedValue<WorkflowExecutor::Variables>> m_variables;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_activeNodeIds;
    std::unique_ptr<RxObservedValue<QSet<QUuid>>> m_traversedEdgeIds;
    std::unique_ptr<RxObservedValue<bool>> m_simulatorEnabled;
    std::unique_ptr<RxObservedValue<std::optional<QString>>> m_autosaveFailure;
    bool m_autosaveFailureShown = false;

    double m_zoom = 1.0;
    bool m_manualLock = false;
    bool m_fullCanvas = false;
    bool m_showRightPane = true;
    bool m_showDebug = false;
    bool m_textFieldFocused = false;
    bool m_showReplayExport = false;
    double m_replaySecondsPerStep = defaultReplaySecondsPerStep;
    std::optional<PNGPreviewItem> m_pngPreview;
};

} // namespace ostrel
