/*
 * Builds a tab's editing state and the executor that runs it; the executor asks the bloc for the
 * document and file location through callbacks instead of being handed a copy.
 */
#include "workspace/WorkflowEditorTab.h"

namespace ostrel {
namespace {

std::shared_ptr<WorkflowExecutor> makeExecutor(std::shared_ptr<BLEDevice> device,
                                               const std::shared_ptr<WorkflowBloc>& bloc,
                                               rx::SchedulerPtr scheduler) {
    // Held weakly so that the callbacks don't keep the bloc alive; once it is gone they answer
    // with a default document and no location.
    std::weak_ptr<WorkflowBloc> weakBloc = bloc;
    auto executor = WorkflowExecutor::create(
        std::move(device),
        [weakBloc] {
            auto b = weakBloc.lock();
            return b ? b->document.value() : WorkflowDocument();
        },
        std::move(scheduler));
    // Steps that read the workflow's own files (asset references) need to know where it is saved.
    executor->setFileLocationSource([weakBloc]() -> std::optional<QString> {
        auto b = weakBloc.lock();
        return b ? b->currentFileURL.value() : std::nullopt;
    });
    return executor;
}

} // namespace

// Members initialise in the order the class declares them, so `bloc` must stay declared before
// `executor`, which is built from it.
WorkflowEditorTab::WorkflowEditorTab(std::shared_ptr<BLEDevice> bleDevice, rx::SchedulerPtr scheduler)
    : id(QUuid::createUuid()),
      bloc(std::make_shared<WorkflowBloc>(scheduler)),
      executor(makeExecutor(std::move(bleDevice), bloc, scheduler)),
      createdAt(QDateTime::currentDateTimeUtc()) {}

} // namespace ostrel
