#pragma once

// One open editor tab: its own editing state and its own run engine, so every tab edits and runs
// its workflow independently. The executor reads the tab's document without owning the bloc.

#include "ble/BLEDevice.h"
#include "rx/Scheduler.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/model/WorkflowBloc.h"

#include <QDateTime>
#include <QUuid>

#include <memory>

namespace ostrel {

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
};

using WorkflowEditorTabPtr = std::shared_ptr<WorkflowEditorTab>;

} // namespace ostrel
