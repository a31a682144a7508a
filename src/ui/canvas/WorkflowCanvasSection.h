#pragma once

// The main window's Workflow section until the editor frame exists: the active editor tab's
// canvas, filling the section, with the step palette as its leading pane (left out in
// full-canvas mode, and built afresh when it comes back). It opens a new tab when, once the section has settled, none is
// open (files being opened into the section in the same turn come first). It holds, per tab, the
// values the editor frame will own (zoom starting at 1, the manual lock, full-canvas mode), so
// switching tabs and coming back keeps them, and feeds the canvas the tab executor's run state.
//
// Main thread only. The editor frame replaces this class; the canvas does not depend on it.

#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "workspace/WorkflowWorkspace.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace ostrel {

class WorkflowCanvasSection : public QWidget {
    Q_OBJECT
public:
    struct Services {
        WorkflowWorkspacePtr workspace;
        std::shared_ptr<AppBloc> appBloc;
        std::shared_ptr<WorkflowDeviceCatalog> catalog;
        std::shared_ptr<BLESimulator> simulator;
    };

    // The editor frame's values for one tab.
    struct TabView {
        double zoom = 1.0;
        bool manualLock = false;
        bool fullCanvas = false;
    };

    explicit WorkflowCanvasSection(Services services, QWidget* parent = nullptr);
    ~WorkflowCanvasSection() override;

    WorkflowCanvasView* canvas() const { return m_canvas; }
    // Null in full-canvas mode and while no tab is shown.
    WorkflowPaletteView* palette() const { return m_palette; }
    // The tab whose canvas is shown.
    WorkflowEditorTabPtr shownTab() const { return m_tab.lock(); }
    TabView tabView(const QUuid& tabId) const { return m_views.value(tabId); }

    // The canvas's run state from an executor's published state.
    static WorkflowCanvasView::RunState runStateOf(const WorkflowExecutor& executor);

private:
    void showActiveTab();
    void openTabIfNoneIsOpen();
    void showPalette(bool shown);

    Services m_services;
    rx::DisposeBag m_bag;
    rx::DisposeBag m_runBag;
    std::weak_ptr<WorkflowEditorTab> m_tab;
    QPointer<WorkflowCanvasView> m_canvas;
    QPointer<WorkflowPaletteView> m_palette;
    QHash<QUuid, TabView> m_views;
};

} // namespace ostrel
