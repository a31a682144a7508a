// Debounce and Throttle gates take a token over instead of running a step: they open and close
// the node's run-log step themselves and route the token that passes. Both measure time on the
// executor's scheduler, so a burst is judged by the same clock that runs the waits.

#include "workflow/executor/WorkflowExecutor.h"

#include "workflow/executor/WorkflowLongWait.h"

#include <cmath>

namespace ostrel {

void WorkflowExecutor::routeFromGate(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph) {
    if (!holdsCompletions()) {
        advanceAfterStep(token, node, graph);
        return;
    }
    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    const WorkflowNode* nodePtr = &node; // lives in `graph`, which the continuation keeps
    queueContinuation([weakSelf, token, nodePtr, graph] {
        if (auto self = weakSelf.lock()) self->advanceAfterStep(token, *nodePtr, graph);
    });
}

void WorkflowExecutor::enterDebounce(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph) {
    const std::int64_t waitMs = clampedMilliseconds(node.config->debounceMs);
    m_activeTokens.insert(token.id);
    state.accept(WorkflowExecutionState::running(node.id));
    markNodeActive(node.id);

    QUuid stepId;
    if (auto it = m_debounceWaiters.find(node.id); it != m_debounceWaiters.end()) {
        // The newer token takes the waiter's place and its run-log step; the older one vanishes.
        it->wait.dispose();
        m_activeTokens.remove(it->token.id);
        markNodeInactive(node.id);
        stepId = it->stepId;
        m_debounceWaiters.erase(it);
    } else {
        stepId = appendRunStep(node, token.iteration, *graph);
    }

    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    const WorkflowNode* nodePtr = &node;
    rx::Disposable wait = scheduleInRun(rx::Duration(waitMs), [weakSelf, token, nodePtr, stepId, waitMs, graph] {
        if (auto self = weakSelf.lock()) self->debounceSettled(token, *nodePtr, stepId, waitMs, graph);
    });
    m_debounceWaiters.insert(node.id, DebounceWaiter{std::move(wait), token, stepId});
}

void WorkflowExecutor::debounceSettled(const Token& token, const WorkflowNode& node, const QUuid& stepId,
                                       qint64 waitMs, const RunGraphPtr& graph) {
    if (m_terminated) return;
    m_debounceWaiters.remove(node.id);
    recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("settled after ") +
                                                             QString::number(waitMs) + QStringLiteral(" ms")));
    finishRunStep(stepId, WorkflowRunStep::Outcome::success(), node.id);
    markNodeInactive(node.id);
    routeFromGate(token, node, graph);
}

void WorkflowExecutor::enterThrottle(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph) {
    const double now = static_cast<double>(m_scheduler->now().count());
    if (auto it = m_throttleOpenAt.constFind(node.id); it != m_throttleOpenAt.cend() && now < *it) {
        retireToken(token.id); // dropped: no trace, nothing downstream
        return;
    }
    const double configured = node.config->throttleMs;
    double cooldownMs = configured > 0 ? configured : 0; // NaN too
    // A cooldown beyond any clock reading is as good as a closed gate for the rest of the run.
    if (cooldownMs > 1e15) cooldownMs = 1e15;
    m_throttleOpenAt.insert(node.id, now + cooldownMs);

    m_activeTokens.insert(token.id);
    state.accept(WorkflowExecutionState::running(node.id));
    markNodeActive(node.id);
    const QUuid stepId = appendRunStep(node, token.iteration, *graph);
    recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("passed \u00B7 cooldown ") +
                                                             QString::number(clampedMilliseconds(cooldownMs)) +
                                                             QStringLiteral(" ms")));
    finishRunStep(stepId, WorkflowRunStep::Outcome::success(), node.id);
    markNodeInactive(node.id);
    routeFromGate(token, node, graph);
}

} // namespace ostrel
