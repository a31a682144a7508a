// Steps the dispatcher executes itself: the control kinds, Delay, Log, Endless, the notification
// kinds' precondition checks, and the stand-in for kinds whose handlers are not built yet.

#include "workflow/executor/WorkflowStepHandlers.h"

#include "workflow/executor/WorkflowDeviceSteps.h"

#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;

StepOperation failStep(const QString& message) { return StepOperation::error(WorkflowExecutionError{message}); }

StepOperation succeedStep() { return StepOperation::just(rx::Unit{}); }

StepOperation executeControlStep(WorkflowExecutor&, const WorkflowNode&) { return succeedStep(); }

StepOperation executeNotAvailable(WorkflowExecutor&, const WorkflowNode& node) {
    return failStep(displayName(node.config.kind) + QStringLiteral(" is not available yet."));
}

StepOperation executeDelay(WorkflowExecutor& executor, const WorkflowNode& node) {
    const double ms = std::trunc(node.config.delaySec * 1000.0);
    // A wait longer than a millisecond count can hold cannot be kept.
    if (std::isinf(ms) || ms >= 9.2e18)
        return failStep(QStringLiteral("Delay is too long: %1 s.").arg(node.config.delaySec));
    const auto wait = rx::Duration(ms > 0 ? static_cast<std::int64_t>(ms) : 0); // NaN waits 0 too
    rx::SchedulerPtr scheduler = executor.scheduler();
    return StepOperation::create([scheduler, wait](const StepOperation::Callback& done) {
        return scheduler->schedule(wait, [done] { done(rx::Unit{}); });
    });
}

StepOperation executeLog(WorkflowExecutor& executor, const WorkflowNode& node) {
    executor.recordNodeResult(node.id,
                              WorkflowNodeResult::Kind::text(executor.interpolateVariables(node.config.logMessage)));
    return succeedStep();
}

StepOperation executeEndless(WorkflowExecutor& executor, const WorkflowNode& node) {
    executor.recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("Running until stopped\u2026")));
    return StepOperation::create([](const StepOperation::Callback&) { return rx::Disposable(); });
}

namespace {

// The first failing check of a notification kind, if any.
std::optional<QString> notificationPrecondition(const WorkflowExecutor& executor, const WorkflowNode& node,
                                                const QString& noDevice, const QString& noCharacteristic) {
    if (!executor.activeMac()) return noDevice;
    if (!node.config.subscribeAllChars && node.config.characteristicUuid.isEmpty()) return noCharacteristic;
    return std::nullopt;
}

StepOperation setNotifyStep(WorkflowExecutor& executor, const WorkflowNode& node, bool enabled) {
    StepOperation operation = executor.bleDevice()
                                  ->setNotify(*executor.activeMac(), node.config.characteristicUuid, enabled)
                                  .map([](const bool&) { return rx::Unit{}; });
    return executor.withStepTimeout(operation, node.config.subscribeTimeoutSec,
                                    enabled ? QStringLiteral("Subscribe") : QStringLiteral("Unsubscribe"));
}

StepOperation waitForValue(WorkflowExecutor& executor, const WorkflowNode& node) {
    return node.config.subscribeAllChars ? executeWaitForAnyNotification(executor, node, *executor.activeMac())
                                         : executeWaitForNotification(executor, node, *executor.activeMac());
}

} // namespace

StepOperation executeSubscribeStep(WorkflowExecutor& executor, const WorkflowNode& node) {
    if (auto failure = notificationPrecondition(executor, node, QStringLiteral("Subscribe needs a connected device."),
                                                QStringLiteral("Subscribe node has no characteristic UUID.")))
        return failStep(*failure);
    if (node.config.subscribeAllChars) return executeSubscribeAll(executor, node, *executor.activeMac(), true);
    return setNotifyStep(executor, node, true);
}

StepOperation executeUnsubscribeStep(WorkflowExecutor& executor, const WorkflowNode& node) {
    if (auto failure = notificationPrecondition(executor, node,
                                                QStringLiteral("Unsubscribe needs a connected device."),
                                                QStringLiteral("Unsubscribe node has no characteristic UUID.")))
        return failStep(*failure);
    if (node.config.subscribeAllChars) return executeSubscribeAll(executor, node, *executor.activeMac(), false);
    return setNotifyStep(executor, node, false);
}

StepOperation executeWaitForNotificationStep(WorkflowExecutor& executor, const WorkflowNode& node) {
    if (auto failure = notificationPrecondition(executor, node,
                                                QStringLiteral("Wait Notification needs a connected device."),
                                                QStringLiteral("Wait Notification has no characteristic UUID.")))
        return failStep(*failure);
    return waitForValue(executor, node);
}

StepOperation executeNotificationTriggerStep(WorkflowExecutor& executor, const WorkflowNode& node) {
    if (auto failure =
            notificationPrecondition(executor, node, QStringLiteral("On Notification trigger needs a connected device."),
                                     QStringLiteral("On Notification trigger has no characteristic UUID.")))
        return failStep(*failure);
    return waitForValue(executor, node);
}

} // namespace ostrel
