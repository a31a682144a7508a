#pragma once

// The editor frame of one open workflow tab. From top to bottom: its toolbar; the save banner
// of a template copy with no file yet; the run status banner; a split view of the step palette,
// the canvas and the right pane (run progress while a run is shown, else the inspector of the
// selected node, else the right-pane tabs); and, while open, the debug drawer, which slides up in
// 0.18 s. Eleven window shortcuts carry the editor's keys. It presents the canvas PNG preview and
// the replay export sheet as window-modal dialogs.
//
// Everything it shows comes from its `WorkflowViewModel` (mirrors, own values, rules); it
// redraws once per main-loop turn when the model says something changed. A frame belongs to one
// tab: a host builds a new frame for each tab it shows (the workspace window builds one per
// active tab through a factory), so zoom, lock, panes and sheets start afresh while the tab's
// bloc and executor keep their state.
//
// Keyboard focus: `QApplication::focusChanged` and a 0.2 s poll (running while the frame is
// shown) tell the model whether a text field, text view or editable spin or combo box of the
// active window has focus; the keys that text fields answer (undo, redo, copy, cut, paste, the
// two deletes) are then off. Save and Run first commit the field being edited.
//
// What libraries built on the editor add comes in through `WorkflowViewSlots`: the run status
// banner, the run progress panel and the debug drawer of the run monitor (RunMonitorSlots.h), and
// the right-pane tabs of the run checks (WorkflowRunChecksInFrame.h). Where a slot is empty the
// frame shows what it has: no banner or drawer, the inspector or an empty state in the pane.
//
// Main thread only.

#include "replay/WorkflowReplayEncoder.h"
#include "ui/editor/WorkflowViewModel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QSplitter;
class QVBoxLayout;

namespace ostrel {

class SaveToWorkspaceBanner;
class WorkflowCanvasView;
class WorkflowEditorToolbar;
class WorkflowInspectorView;
struct WorkflowInspectorServices;
class WorkflowPaletteView;
class PNGPreviewSheet;
class ReplayExportSheet;

// What libraries built on the editor give the frame (the run monitor, the run checks, the
// application's inspector services). Each factory makes its widget for the frame's model.
struct WorkflowViewSlots {
    using Factory = std::function<QWidget*(WorkflowViewModel& model, QWidget* parent)>;
    Factory statusBanner;
    Factory progressPanel;
    Factory debugDrawer;
    Factory rightPaneTabs;
    // Adds to what the frame gives the inspector it builds (the toast centre, the location service
    // and saving before a step's file is chosen): the GPS editor's map picker and primer.
    std::function<void(WorkflowInspectorServices& services)> inspectorServices;
    // Done while the frame is idle, before a run is asked for: what a run's first frames would
    // otherwise wait for (the fonts the run monitor's views show a run in).
    std::function<void()> prepareRun;
    // The replay sheet's encoder; none: the application's, painting with the canvas snapshot.
    std::function<rx::Single<rx::Unit>(const ReplayExportRequest&)> replayEncoder;
};

class WorkflowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int drawerSlideMs = 180;
    static constexpr int focusPollMs = 200;
    static constexpr int preparePanelAfterShowMs = 150;
    static constexpr int paletteMinWidth = 180;
    static constexpr int paletteIdealWidth = 200;
    static constexpr int paletteMaxWidth = 260;
    static constexpr int canvasMinWidth = 480;
    static constexpr int paneMinWidth = 240;
    static constexpr int paneIdealWidth = 320;
    static constexpr int paneMaxWidth = 400;

    // `prompts` none: the desktop's save dialog and message box.
    WorkflowView(WorkflowViewServices services, WorkflowViewSlots parts = {},
                 std::shared_ptr<WorkflowEditorPrompts> prompts = nullptr, QWidget* parent = nullptr);
    ~WorkflowView() override;

    WorkflowViewModel& model() const { return *m_model; }

    // The encoder the application's replay sheet uses: frames over the canvas snapshot painter.
    static std::function<rx::Single<rx::Unit>(const ReplayExportRequest&)> snapshotReplayEncoder();
    // Whether `widget` takes typed text: line edits, text views, editable spin and combo boxes.
    static bool isTextEntry(const QWidget* widget);
    // Hands what is being typed in `widget` to its owner, as leaving the field would.
    static void commitTextEntry(QWidget* widget);

    // Sub-widgets, for hosts and tests.
    WorkflowEditorToolbar* toolbar() const { return m_toolbar; }
    SaveToWorkspaceBanner* saveBanner() const;
    QWidget* statusBanner() const;
    QSplitter* splitter() const { return m_splitter; }
    WorkflowPaletteView* palette() const;
    WorkflowCanvasView* canvas() const { return m_canvas; }
    QWidget* rightPane() const { return m_pane; }
    // The view the right pane shows now (null while it is hidden).
    QWidget* rightPaneContent() const;
    WorkflowRightPane rightPaneKind() const { return m_paneKind; }
    WorkflowInspectorView* inspector() const;
    QWidget* debugDrawer() const;
    QAction* keyAction(WorkflowKeyCommand command) const;
    PNGPreviewSheet* pngPreviewSheet() const;
    ReplayExportSheet* replayExportSheet() const;
    const QTimer& focusPoll() const { return m_focusPoll; }

    // Checks keyboard focus now, as the poll does.
    void checkFocus();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshBanners(const WorkflowEditorState& state);
    void refreshPanes(const WorkflowEditorState& state);
    void refreshRightPane(const WorkflowEditorState& state);
    // The palette and the right pane at their ideal widths, the canvas the rest: when either comes
    // or goes. A dragged divider holds until then.
    void placePanes();
    // The palette back at its ideal width, taken from the right pane, when the canvas is at its least.
    void keepPaletteWhole();
    void refreshDrawer(const WorkflowEditorState& state);
    void refreshSheets();
    void refreshKeys(const WorkflowEditorState& state);
    void presentReplayExport();
    QWidget* makePaneContent(WorkflowRightPane kind);
    // Prepares the next run while the frame is idle, a step per turn of the loop: its progress panel,
    // hidden until the run starts, then what `WorkflowViewSlots::prepareRun` makes, then the canvas's
    // running look of the cards in view, then the palette's locked look of the rows in view.
    void prepareProgressPanel();
    void makeNextProgressPanel();
    // The tab's kept view: taken back when the frame is built (the scroll once the canvas has its
    // size), written whenever the frame leaves the screen.
    void restoreView();
    void keepView();
    void applyPendingScroll();

    std::unique_ptr<WorkflowViewModel> m_model;
    WorkflowViewSlots m_slots;

    QVBoxLayout* m_column = nullptr;
    WorkflowEditorToolbar* m_toolbar = nullptr;
    QPointer<SaveToWorkspaceBanner> m_saveBanner;
    QPointer<QWidget> m_statusBanner;
    QSplitter* m_splitter = nullptr;
    QPointer<WorkflowPaletteView> m_palette;
    WorkflowCanvasView* m_canvas = nullptr;
    QWidget* m_pane = nullptr;
    QPointer<QWidget> m_paneContent;
    WorkflowRightPane m_paneKind = WorkflowRightPane::tabs;
    bool m_paneBuilt = false;
    bool m_keepPalettePending = false;
    bool m_placePending = false; // the panes were placed before the split view had its width
    bool m_shownLocked = false; // whether the frame last shown was locked (a run, or by hand)
    QPointer<QWidget> m_nextProgressPanel;
    QTimer m_preparePanel;
    // The preparation's next step; none: a preparation starts afresh.
    enum class PrepareStep { none, runFonts, runningCards, lockedPalette } m_prepareStep = PrepareStep::none;
    QPointer<QWidget> m_drawer;
    QList<QAction*> m_keyActions;
    QPointer<PNGPreviewSheet> m_pngSheet;
    QUuid m_pngSheetId;
    QPointer<ReplayExportSheet> m_replaySheet;
    QTimer m_focusPoll;
    std::optional<QPointF> m_pendingScroll;
};

} // namespace ostrel
