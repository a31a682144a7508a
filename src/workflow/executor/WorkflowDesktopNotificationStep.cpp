// Notify Desktop: one desktop notification with a cleaned title and body.

#include "workflow/executor/WorkflowOutsideSteps.h"

#include "workflow/executor/DesktopNotificationCenter.h"
#include "workflow/executor/WorkflowNotificationText.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "text/TextRules.h"

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

DispatchedStep executeDesktopNotification(WorkflowStepContext& run, const WorkflowNode& node) {
    const QString title = run.interpolateVariables(node.config->macNotifyTitle);
    const QString body = run.interpolateVariables(node.config->macNotifyBody);
    if (trimBlanksAndLineBreaks(title).isEmpty() && trimBlanksAndLineBreaks(body).isEmpty())
        return failStep(QStringLiteral("Notify Desktop needs a title or body."));

    // The node's result names the notification by its title rule ("Ostrel: Door"); the desktop
    // shows the app's name and icon itself, so the notification's own title goes without the name.
    const QString shownTitle = notificationTitle(title);
    DesktopNotificationCenter::Request request;
    request.title = cleanNotificationText(title, true, 120);
    if (request.title.isEmpty()) request.title = shownTitle;
    request.body = cleanNotificationText(body, false, 1000);
    request.sound = node.config->macNotifySound;
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;

    return StepOperation::create([guard, nodeId, request, shownTitle](const StepOperation::Callback& done) {
        std::shared_ptr<DesktopNotificationCenter> center = DesktopNotificationCenter::shared();
        auto posting = std::make_shared<rx::Disposable>();
        rx::Disposable asking = center->requestAuthorization().subscribe([=](rx::Result<bool> granted) {
            if (!granted.hasValue() || !granted.value()) {
                const QString refused = QStringLiteral("notifications disabled \u2014 enable in system settings");
                if (auto ex = guard.lock()) ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::error(refused));
                done(WorkflowExecutionError{refused}.toError());
                return;
            }
            *posting = center->add(request).subscribe([=](rx::Result<rx::Unit> added) {
                // A notification the service turned down was not shown: the step fails with
                // the service's reason rather than claiming it was posted.
                if (!added.hasValue()) {
                    done(WorkflowExecutionError{QStringLiteral("Notify Desktop: ") + added.error().message}.toError());
                    return;
                }
                if (auto ex = guard.lock())
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QStringLiteral("posted: ") + shownTitle));
                done(rx::Unit{});
            });
        });
        return rx::Disposable::create([asking, posting]() mutable {
            asking.dispose();
            posting->dispose();
        });
    });
}

} // namespace ostrel
