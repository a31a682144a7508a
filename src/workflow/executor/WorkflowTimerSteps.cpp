// Timer and Stop Timer. A Timer waits once (after a delay, until an exact date) or to the next
// wall-clock boundary of its interval; routing re-enters an interval Timer for the next tick.
// Timers share keys, so a Stop Timer ends every wait of its key and keeps the key stopped.

#include "workflow/executor/WorkflowDeviceSteps.h"

#include "workflow/executor/WorkflowLongWait.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "text/TextRules.h"
#include "workflow/model/FixedDecimalText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

std::optional<double> parseTimerDate(const QString& text) {
    // Date, "T", time, optional fraction, and a zone: nothing may be left out or added.
    static const QRegularExpression form(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\.([0-9]+))?(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))\z)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    auto number = [&m](int group) { return m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offsetSeconds = 0;
    if (m.captured(8).isEmpty()) {
        const int hours = number(10), minutes = number(11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime moment(date, time, Qt::OffsetFromUTC, offsetSeconds);
    double seconds = static_cast<double>(moment.toSecsSinceEpoch());
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        seconds += (QStringLiteral("0.") + fraction).toDouble(); // digits only: no locale involved
    return seconds;
}

namespace {

// How a Timer's wait ended: fired, or stopped by its key. Nothing is recorded once the run has
// been cut off (Stop, End), whose run log already tells how the step ended.
void recordTimerOutcome(const WorkflowStepContext::RunGuard& guard, const QString& key, const QUuid& nodeId,
                        const QString& waitText) {
    auto run = guard.lock();
    if (!run || run->terminated()) return;
    const QString text = run->isTimerStopped(key)
                             ? QStringLiteral("stopped '") + key + QLatin1Char('\'')
                             : QStringLiteral("fired (waited ") + waitText + QLatin1Char(')');
    run->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(text));
}

} // namespace

DispatchedStep executeTimerTrigger(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    double waitSeconds = 0;
    std::optional<std::int64_t> intervalWaitMs;
    switch (c.timerMode) {
    case WorkflowTimerMode::after:
        waitSeconds = c.timerSeconds > 0 ? c.timerSeconds : 0; // NaN too
        break;
    case WorkflowTimerMode::interval: {
        // Counted in whole microseconds: the clock's reading at a tick is the boundary itself,
        // not a hair before it, so the next wait is a whole period.
        double period = c.timerSeconds >= 0.001 ? c.timerSeconds : 0.001; // NaN too
        period = std::min(period, 1e12);
        const auto periodUs = static_cast<std::int64_t>(std::llround(period * 1e6));
        const auto nowUs = static_cast<std::int64_t>(std::llround(run.wallClockSeconds() * 1e6));
        const std::int64_t next = (nowUs / periodUs + (nowUs % periodUs < 0 ? 0 : 1)) * periodUs;
        waitSeconds = static_cast<double>(next - nowUs) / 1e6;
        // Rounded up: a tick a fraction early would find the same boundary still ahead.
        intervalWaitMs = (next - nowUs + 999) / 1000;
        break;
    }
    case WorkflowTimerMode::exactDate: {
        const std::optional<double> target = parseTimerDate(c.timerDateISO);
        if (!target)
            return failStep(QStringLiteral("Timer: couldn't parse date '") + c.timerDateISO + QStringLiteral("'."));
        waitSeconds = std::max(*target - run.wallClockSeconds(), 0.0);
        break;
    }
    }
    const QString waitText = fixedDecimalText(waitSeconds, 2) + QLatin1Char('s');
    const std::int64_t waitMs = intervalWaitMs ? *intervalWaitMs : clampedMilliseconds(waitSeconds * 1000.0);
    const QString key = WorkflowExecutor::timerKey(node);
    const rx::Observable<rx::Unit> stopSignal = run.timerStopSignal(key);
    const QUuid nodeId = node.id;

    if (run.isTimerStopped(key)) {
        run.recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QStringLiteral("stopped")));
        return succeedStep();
    }

    rx::SchedulerPtr scheduler = run.scheduler();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    return StepOperation::create([=](const StepOperation::Callback& done) {
        auto end = [guard, key, nodeId, waitText, done] {
            recordTimerOutcome(guard, key, nodeId, waitText);
            done(rx::Unit{});
        };
        rx::Disposable wait = scheduleLongWait(scheduler, waitMs, end);
        rx::Disposable stop = stopSignal.subscribe([end](const rx::Unit&) { end(); });
        return rx::Disposable::composite({wait, stop});
    });
}

DispatchedStep executeStopTimer(WorkflowStepContext& run, const WorkflowNode& node) {
    const QString name = trimBlanksAndLineBreaks(node.config->timerName);
    if (name.isEmpty()) return failStep(QStringLiteral("Stop Timer needs a Timer name."));
    run.stopTimer(name);
    run.recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("stopped '") + name +
                                                                      QLatin1Char('\'')));
    return succeedStep();
}

} // namespace ostrel
