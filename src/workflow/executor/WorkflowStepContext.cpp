/*
 * Gives step handlers a narrow view of the executor by forwarding each call to it. The context
 * holds nothing but a shared pointer to the executor, so copies act on the same run state, and a
 * kept copy keeps the executor alive. Work that finishes later should therefore carry a `RunGuard`
 * and lock it on completion instead of storing a context. Device, variables, results, timers and
 * run lifetime all live in the executor.
 */
#include "workflow/executor/WorkflowStepContext.h"

namespace ostrel {

const std::shared_ptr<BLEDevice>& WorkflowStepContext::bleDevice() const { return m_executor->m_bleDevice; }
const rx::SchedulerPtr& WorkflowStepContext::scheduler() const { return m_executor->m_scheduler; }
// Calls the executor's clock function each time, so two calls may give different times; keep the
// value when one step needs a single moment.
double WorkflowStepContext::wallClockSeconds() const { return m_executor->m_wallClock(); }
WorkflowDocument WorkflowStepContext::currentDocument() const { return m_executor->currentDocument(); }

std::optional<QString> WorkflowStepContext::currentFileLocation() const { return m_executor->currentFileLocation(); }

bool WorkflowStepContext::terminated() const { return m_executor->m_terminated; }

QString WorkflowStepContext::interpolateVariables(const QString& text) const {
    return m_executor->interpolateVariables(text);
}
QString WorkflowStepContext::variable(const QString& name) const { return m_executor->variable(name); }
// The value is copied out inside the read callback, so no reference into the map outlives the
// read. A variable set to an empty string gives an empty string, while an unknown name gives none.
std::optional<QString> WorkflowStepContext::findVariable(const QString& name) const {
    return m_executor->variablesObservable.read([&](const Variables& variables) -> std::optional<QString> {
        const auto it = variables.constFind(name);
        if (it == variables.constEnd()) return std::nullopt;
        return *it;
    });
}
void WorkflowStepContext::setVariable(const QString& name, const QString& value) { m_executor->setVariable(name, value); }
void WorkflowStepContext::setVariables(const Variables& values) { m_executor->setVariables(values); }

void WorkflowStepContext::recordNodeResult(const QUuid& nodeId, WorkflowNodeResult::Kind kind) {
    m_executor->recordNodeResult(nodeId, std::move(kind));
}

// Kept under the node's id, apart from its result, so a handler records the exchange and the
// result in separate calls.
void WorkflowStepContext::recordHttpDetails(const QUuid& nodeId, WorkflowHttpDetails details) {
    m_executor->m_pendingHttpDetails.insert(nodeId, std::move(details));
}

void WorkflowStepContext::recordDiscoveryDetails(const QUuid& nodeId, WorkflowDiscoveryDetails details) {
    m_executor->m_pendingDiscoveryDetails.insert(nodeId, std::move(details));
}

WorkflowExecutor::IfVerdict WorkflowStepContext::evaluateIf(const WorkflowNode& node) const {
    return m_executor->evaluateIf(node);
}

// Returns a reference to the executor's own member, so a later `setActiveMac` changes what the
// caller sees through it. Copy the value if it must survive such a change; `lastReadHex` and
// `lastRSSI` behave the same way.
const std::optional<QString>& WorkflowStepContext::activeMac() const { return m_executor->m_activeMac; }
void WorkflowStepContext::setActiveMac(std::optional<QString> mac) { m_executor->m_activeMac = std::move(mac); }
const QString& WorkflowStepContext::lastReadHex() const { return m_executor->m_lastReadHex; }
void WorkflowStepContext::setLastReadHex(QString hex) { m_executor->m_lastReadHex = std::move(hex); }
const std::optional<qint64>& WorkflowStepContext::lastRSSI() const { return m_executor->m_lastRSSI; }
void WorkflowStepContext::setLastRSSI(std::optional<qint64> rssi) { m_executor->m_lastRSSI = rssi; }

bool WorkflowStepContext::isTimerStopped(const QString& key) const { return m_executor->m_stoppedTimers.contains(key); }

// The key is marked before the signal goes out, so code that reacts to the signal already finds
// `isTimerStopped` true. The mark also lets a step that checks later learn of a stop whose signal
// it missed.
void WorkflowStepContext::stopTimer(const QString& key) {
    m_executor->m_stoppedTimers.insert(key);
    m_executor->sendTimerStopSignal(key);
}

rx::Observable<rx::Unit> WorkflowStepContext::timerStopSignal(const QString& key) {
    return m_executor->timerStopSignal(key);
}

void WorkflowStepContext::startStopwatch(const QString& name, rx::Duration now) {
    m_executor->m_stopwatchStarts.insert(name, now);
}

// Reading a start also removes it: a stopwatch started at 5 s yields 5 s once, and a second call
// yields none until it is started again.
std::optional<rx::Duration> WorkflowStepContext::takeStopwatchStart(const QString& name) {
    auto& starts = m_executor->m_stopwatchStarts;
    const auto it = starts.find(name);
    if (it == starts.end()) return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const rx::Duration started = *it;
    starts.erase(it);
    return started;
}

// The returned context owns the executor only for as long as the caller keeps it, so use it within
// the completion and let it go.
std::optional<WorkflowStepContext> WorkflowStepContext::RunGuard::lock() const {
    if (auto executor = m_guard.lock()) return WorkflowStepContext(std::move(executor));
    return std::nullopt;
}

// Take the guard during the handler's call, before starting asynchronous work, since it is tied to
// the run current at that moment.
WorkflowStepContext::RunGuard WorkflowStepContext::runGuard() const { return RunGuard(m_executor->runGuard()); }

rx::Disposable WorkflowStepContext::scheduleInRun(rx::Duration delay, std::function<void()> work) const {
    return m_executor->scheduleInRun(delay, std::move(work));
}

void WorkflowStepContext::holdInRun(rx::Disposable disposable) const { m_executor->holdInRun(std::move(disposable)); }

// The limit is passed on as given, so a handler can hand over an unset or zero setting without
// checking it first. The result is a new operation; the caller must use that one, as the original
// has been moved from.
WorkflowStepContext::StepOperation WorkflowStepContext::withStepTimeout(StepOperation operation,
                                                                        std::optional<double> seconds,
                                                                        const QString& label) const {
    return m_executor->withStepTimeout(std::move(operation), seconds, label);
}

} // namespace ostrel
