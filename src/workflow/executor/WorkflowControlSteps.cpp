// Steps the dispatcher executes itself: the control kinds, Delay, Log, Endless, the notification
// kinds' precondition checks, and the stand-in for kinds whose handlers are not built yet.

#include "workflow/executor/WorkflowStepHandlers.h"

#include "workflow/executor/WorkflowDeviceSteps.h"

#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

DispatchedStep failStep(const QString& message) { return DispatchedStep::failed(WorkflowExecutionError{message}); }

DispatchedStep succeedStep() { return DispatchedStep::succeeded(); }

// Control kinds have no work of their own at this point, so the step succeeds at once and records
// no result text.
DispatchedStep executeControlStep(WorkflowStepContext&, const WorkflowNode&) { return succeedStep(); }

DispatchedStep executeNotAvailable(WorkflowStepContext&, const WorkflowNode& node) {
    return failStep(displayName(node.config->kind) + QStringLiteral(" is not available yet."));
}

DispatchedStep executeDelay(WorkflowStepContext& run, const WorkflowNode& node) {
    // Fractions of a millisecond are dropped: 0.0015 s is 1.5 ms and waits 1 ms.
    const double ms = std::trunc(node.config->delaySec * 1000.0);
    // A wait longer than a millisecond count can hold cannot be kept.
    if (std::isinf(ms) || ms >= 9.2e18)
        return failStep(QStringLiteral("Delay is too long: %1 s.").arg(node.config->delaySec));
    // The check above must come first, because converting a double outside the range of int64 is
    // undefined; 9.2e18 lies just under 2^63. Zero and negative delays wait 0 ms, except negative
    // infinity, which has already failed as too long.
    const auto wait = rx::Duration(ms > 0 ? static_cast<std::int64_t>(ms) : 0); // NaN waits 0 too
    rx::SchedulerPtr scheduler = run.scheduler();
    // The scheduler and the wait are captured by value, so the operation does not refer to the run
    // or the node after this handler has returned.
    return StepOperation::create([scheduler, wait](const StepOperation::Callback& done) {
        return scheduler->schedule(wait, [done] { done(rx::Unit{}); });
    });
}

// The message, with its placeholders resolved, goes nowhere but into the node's result. There is
// no failure path.
DispatchedStep executeLog(WorkflowStepContext& run, const WorkflowNode& node) {
    run.recordNodeResult(node.id,
                              WorkflowNodeResult::Kind::text(run.interpolateVariables(node.config->logMessage)));
    return succeedStep();
}

DispatchedStep executeEndless(WorkflowStepContext& run, const WorkflowNode& node) {
    // Recorded before the operation is returned, since that operation never reports completion and
    // leaves no later point at which to do it.
    run.recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("Running until stopped\u2026")));
    // The callback is ignored on purpose, so the step ends only when it is cancelled from outside.
    // No resource is held, hence the empty Disposable.
    return StepOperation::create([](const StepOperation::Callback&) { return rx::Disposable(); });
}

namespace {

// The first failing check of a notification kind, if any.
std::optional<QString> notificationPrecondition(const WorkflowStepContext& run, const WorkflowNode& node,
                                                const QString& noDevice, const QString& noCharacteristic) {
    // The device is checked first, so its message wins when both are missing. Callers dereference
    // activeMac without a further test and depend on this check having passed.
    if (!run.activeMac()) return noDevice;
    // A node set to all characteristics needs no UUID of its own, so an empty one is accepted
    // there.
    if (!node.config->subscribeAllChars && node.config->characteristicUuid.isEmpty()) return noCharacteristic;
    return std::nullopt;
}

// Expects notificationPrecondition to have passed, as it dereferences the active MAC. The bool
// that setNotify delivers is dropped because step operations carry only a Unit.
StepOperation setNotifyStep(WorkflowStepContext& run, const WorkflowNode& node, bool enabled) {
    // On the main thread before the limit: its timer is armed and cancelled there only.
    StepOperation operation = run.bleDevice()
                                  ->setNotify(*run.activeMac(), node.config->characteristicUuid, enabled)
                                  .map([](const bool&) { return rx::Unit{}; })
                                  .observeOnMain();
    // The limit wraps the whole chain, including the hop to the main thread. Both directions take
    // it from subscribeTimeoutSec.
    return run.withStepTimeout(operation, node.config->subscribeTimeoutSec,
                                    enabled ? QStringLiteral("Subscribe") : QStringLiteral("Unsubscribe"));
}

// Shared by the wait step and the notification trigger, both of which check the precondition
// first. The UUID matters only in the single-characteristic case.
StepOperation waitForValue(WorkflowStepContext& run, const WorkflowNode& node) {
    return node.config->subscribeAllChars ? executeWaitForAnyNotification(run, node, *run.activeMac())
                                         : executeWaitForNotification(run, node, *run.activeMac());
}

} // namespace

// The final bool is the wanted state: true switches notifications on, for one characteristic or
// for all of them.
DispatchedStep executeSubscribeStep(WorkflowStepContext& run, const WorkflowNode& node) {
    if (auto failure = notificationPrecondition(run, node, QStringLiteral("Subscribe needs a connected device."),
                                                QStringLiteral("Subscribe node has no characteristic UUID.")))
        return failStep(*failure);
    if (node.config->subscribeAllChars) return executeSubscribeAll(run, node, *run.activeMac(), true);
    return setNotifyStep(run, node, true);
}

// Reads the same settings as Subscribe and follows the same two paths, with false as the wanted
// state.
DispatchedStep executeUnsubscribeStep(WorkflowStepContext& run, const WorkflowNode& node) {
    if (auto failure = notificationPrecondition(run, node,
                                                QStringLiteral("Unsubscribe needs a connected device."),
                                                QStringLiteral("Unsubscribe node has no characteristic UUID.")))
        return failStep(*failure);
    if (node.config->subscribeAllChars) return executeSubscribeAll(run, node, *run.activeMac(), false);
    return setNotifyStep(run, node, false);
}

DispatchedStep executeWaitForNotificationStep(WorkflowStepContext& run, const WorkflowNode& node) {
    if (auto failure = notificationPrecondition(run, node,
                                                QStringLiteral("Wait Notification needs a connected device."),
                                                QStringLiteral("Wait Notification has no characteristic UUID.")))
        return failStep(*failure);
    return waitForValue(run, node);
}

// Waits exactly as executeWaitForNotificationStep does; only the messages of the precondition
// differ.
DispatchedStep executeNotificationTriggerStep(WorkflowStepContext& run, const WorkflowNode& node) {
    if (auto failure =
            notificationPrecondition(run, node, QStringLiteral("On Notification trigger needs a connected device."),
                                     QStringLiteral("On Notification trigger has no characteristic UUID.")))
        return failStep(*failure);
    return waitForValue(run, node);
}

} // namespace ostrel
