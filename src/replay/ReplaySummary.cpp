#include "replay/ReplaySummary.h"

namespace ostrel {

QString runStepDisplayName(const WorkflowRunStep& step) {
    return step.label.isEmpty() ? displayName(step.kind) : step.label;
}

bool isExcludedFromSlowestStep(WorkflowStepKind kind) {
    using K = WorkflowStepKind;
    switch (kind) {
    case K::start:
    case K::end:
    case K::repeat:
    case K::delay:
    case K::parallel:
    case K::join:
    case K::tryCatch:
    case K::waitForNotification:
    case K::triggerDeviceDiscovered:
    case K::triggerDeviceConnected:
    case K::triggerDeviceDisconnected:
    case K::triggerNotificationReceived:
    case K::triggerTimer:
    case K::stopTimer:
    case K::retry:
    case K::captureAdvertisement:
    case K::endless:
    case K::debounce:
    case K::throttle:
    case K::foreach: return true;
    default: return false;
    }
}

ReplaySummary::ReplaySummary(const QList<WorkflowRunStep>& steps) {
    total = static_cast<int>(steps.size());
    std::optional<QDateTime> earliestStart;
    std::optional<QDateTime> latestFinish;
    const QString cancelledText = QStringLiteral("cancelled");
    for (const WorkflowRunStep& step : steps) {
        switch (step.outcome.kind()) {
        case WorkflowRunStep::Outcome::Case::pending: continue;
        case WorkflowRunStep::Outcome::Case::success: ++succeeded; break;
        case WorkflowRunStep::Outcome::Case::error:
            if (step.outcome.message() == cancelledText) {
                ++cancelled;
            } else {
                ++failed;
                errorMessages.append(runStepDisplayName(step) + QStringLiteral(": ") + step.outcome.message());
            }
            break;
        }
        if (!earliestStart || step.startedAt < *earliestStart) earliestStart = step.startedAt;
        if (!step.finishedAt) continue;
        if (!latestFinish || *step.finishedAt > *latestFinish) latestFinish = *step.finishedAt;
        if (isExcludedFromSlowestStep(step.kind)) continue;
        const double seconds = static_cast<double>(step.startedAt.msecsTo(*step.finishedAt)) / 1000.0;
        if (slowestStep ? seconds > slowestStep->duration : seconds > 0)
            slowestStep = SlowestStep{runStepDisplayName(step), seconds};
    }
    if (earliestStart && latestFinish && *latestFinish > *earliestStart)
        duration = static_cast<double>(earliestStart->msecsTo(*latestFinish)) / 1000.0;
}

} // namespace ostrel
