#pragma once

// One open editor tab: its own editing state and its own run engine, so every tab edits and runs
// its workflow independently. The executor reads the tab's document without owning the bloc.

#include "ble/BLEDevice.h"
#include "rx/Scheduler.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/model/WorkflowBloc.h"

#include <QDateTime>
#include <QPointF>
#include <QUuid>

#include <memory>

namespace ostrel {

// How a tab's editor last showed its workflow: kept while the tab is open, so that coming back to
// the tab finds the zoom, the scroll position, the canvas's corner overlays, the debug drawer and
// the run panel's scroll as they were left.
struct WorkflowEditorViewMemory {
    bool kept = false; // false until the tab's editor first leaves the screen
    double zoom = 1.0;
    QPointF scrollOffset;
    bool minimapMinimized = false;
    bool simulatorMinimized = false;
    bool debugDrawerShown = false;
    // The run panel's step list: its scroll, for the run whose log starts with `runLogFirstStep`.
    QUuid runLogFirstStep;
    int runLogScroll = 0;
};

class WorkflowEditorTab {
public:
    // A new tab: new id, an empty workflow with no file, an executor over `bleDevice` and this
    // tab's bloc, created now.
    WorkflowEditorTab(std::shared_ptr<BLEDevice> bleDevice, rx::SchedulerPtr scheduler = rx::mainScheduler());
    WorkflowEditorTab(const WorkflowEditorTab&) = delete;
    WorkflowEditorTab& operator=(const WorkflowEditorTab&) = delete;

    const QUuid id;
    const std::shared_ptr<WorkflowBloc> bloc;
    const std::shared_ptr<WorkflowExecutor> executor;
    const QDateTime createdAt;
    // Written by the tab's editor as it leaves, read by the next one built for the tab.
    const std::shared_ptr<WorkflowEditorViewMemory> viewMemory = std::make_shared<WorkflowEditorViewMemory>();
};

using WorkflowEditorTabPtr = std::shared_ptr<WorkflowEditorTab>;

} // namespace ostrel
