#pragma once

// What a step handler may read and change of its run: the device and the clocks it uses, the
// run's variables, node results and run records, the active device and what was last read from
// it, Timer and Stopwatch state, and the run's lifetime (work held with the run, a guard for late
// completions). Routing, gates, tokens, the run log and the executor's relays stay the
// executor's own.
//
// Main thread only. A handler is given a context for the length of its call; what it does on
// completion goes through `runGuard()`, whose `lock` gives a context only while the run it was
// made in is still the current one, so a late completion never touches a later run.

#include "workflow/executor/WorkflowExecutor.h"

#include <memory>
#include <optional>

namespace ostrel {

class WorkflowStepContext {
public:
    using StepOperation = WorkflowExecutor::StepOperation;
    using DispatchedStep = WorkflowExecutor::DispatchedStep;
    using Variables = WorkflowExecutor::Variables;

    // ---- What the step works with -------------------------------------------------------------
    const std::shared_ptr<BLEDevice>& bleDevice() const;
    const rx::SchedulerPtr& scheduler() const;
    double wallClockSeconds() const;
    // The tab's current document (not the run's snapshot), and where it is stored.
    WorkflowDocument currentDocument() const;
    std::optional<QString> currentFileLocation() const;
    // The run was cut off (Stop, End): nothing more is recorded for it.
    bool terminated() const;

    // ---- Variables and results ------------------------------------------------------------------
    QString interpolateVariables(const QString& text) const;
    QString variable(const QString& name) const;
    // The variable's value; none when the run has no variable of that name.
    std::optional<QString> findVariable(const QString& name) const;
    void setVariable(const QString& name, const QString& value);
    // Several at once, published once.
    void setVariables(const Variables& values);
    void recordNodeResult(const QUuid& nodeId, WorkflowNodeResult::Kind kind);
    // Details the run log shows with the node's step once it ends.
    void recordHttpDetails(const QUuid& nodeId, WorkflowHttpDetails details);
    void recordDiscoveryDetails(const QUuid& nodeId, WorkflowDiscoveryDetails details);
    // If's and Assert's verdict on the node's two operands.
    WorkflowExecutor::IfVerdict evaluateIf(const WorkflowNode& node) const;

    // ---- The active device and what was last read ---------------------------------------------
    const std::optional<QString>& activeMac() const;
    void setActiveMac(std::optional<QString> mac);
    const QString& lastReadHex() const;
    void setLastReadHex(QString hex);
    const std::optional<qint64>& lastRSSI() const;
    void setLastRSSI(std::optional<qint64> rssi);

    // ---- Timers and stopwatches (emptied by run, stop, End and reset) --------------------------
    bool isTimerStopped(const QString& key) const;
    // Marks the key stopped and sends its stop signal, ending every Timer waiting on it.
    void stopTimer(const QString& key);
    rx::Observable<rx::Unit> timerStopSignal(const QString& key);
    // Start times on the scheduler's clock.
    void startStopwatch(const QString& name, rx::Duration now);
    // The start of a running stopwatch, which stops it; none when it was not started.
    std::optional<rx::Duration> takeStopwatchStart(const QString& name);

    // ---- The run's lifetime ------------------------------------------------------------------
    class RunGuard {
    public:
        RunGuard() = default;
        // A context while the run is current; none once it has been cancelled or replaced.
        std::optional<WorkflowStepContext> lock() const;

    private:
        friend class WorkflowStepContext;
        explicit RunGuard(WorkflowExecutor::RunGuard guard) : m_guard(std::move(guard)) {}
        WorkflowExecutor::RunGuard m_guard;
    };
    RunGuard runGuard() const;
    // Runs `work` after `delay` unless the run has been cancelled or replaced by then; disposing
    // the handle cancels the wait.
    rx::Disposable scheduleInRun(rx::Duration delay, std::function<void()> work) const;
    // Holds a subscription with the run's work so that stop, End, run and reset cancel it.
    void holdInRun(rx::Disposable disposable) const;
    // `operation` limited to `seconds` (none or not above 0: no limit); past the limit it fails
    // with "<label> timed out after <whole seconds>s.". `operation` completes on the main thread:
    // its completion cancels the limit's timer, which only the main thread may do.
    StepOperation withStepTimeout(StepOperation operation, std::optional<double> seconds, const QString& label) const;

    // Made by the executor for a handler, and by a RunGuard.
    explicit WorkflowStepContext(std::shared_ptr<WorkflowExecutor> executor) : m_executor(std::move(executor)) {}

private:
    std::shared_ptr<WorkflowExecutor> m_executor;
};

} // namespace ostrel
