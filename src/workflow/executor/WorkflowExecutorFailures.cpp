// Failure handling: a failed step's token unwinds to the innermost Try / Catch or Retry scope it
// is inside; with none, the failure is counted and the token goes on as after a success.

#include "workflow/executor/WorkflowExecutor.h"

#include "workflow/executor/WorkflowRoutingScope.h"

#include <cmath>

namespace ostrel {

void WorkflowExecutor::handleStepFailure(Token token, const WorkflowNode& node, const QString& message,
                                         const RunGraphPtr& graph) {
    if (m_terminated) return;
    WorkflowRoutingScope scope(*this);
    recordNodeResult(node.id, WorkflowNodeResult::Kind::error(message));
    if (token.catchStack.isEmpty()) {
        errorCount.accept(errorCount.value() + 1);
        advanceAfterStep(std::move(token), node, graph);
        return;
    }
    const CatchEntry entry = token.catchStack.last();
    QList<CatchEntry> rest = token.catchStack;
    rest.removeLast();
    m_activeTokens.remove(token.id);
    const auto& edges = graph->outgoing(entry.nodeId);

    const CatchEntry::Retry* retry = entry.retry();
    if (!retry) {
        if (edges.size() >= 2) deliverAlongEdge(edges, 1, rest, token.iteration, graph);
        else applyFinishRuleNow(); // swallowed: no catch branch, nothing counted
        return;
    }
    if (edges.empty()) {
        errorCount.accept(errorCount.value() + 1);
        applyFinishRuleNow();
        return;
    }
    if (retry->remaining > 0) {
        CatchEntry::Retry next = *retry;
        --next.remaining;
        rest.append(CatchEntry{entry.nodeId, next});
        scheduleRetry(std::move(token), entry, std::move(rest), graph);
        return;
    }
    if (edges.size() >= 2) {
        deliverAlongEdge(edges, 1, rest, token.iteration, graph);
        return;
    }
    errorCount.accept(errorCount.value() + 1);
    applyFinishRuleNow();
}

void WorkflowExecutor::scheduleRetry(Token token, const CatchEntry& entry, QList<CatchEntry> stack,
                                     const RunGraphPtr& graph) {
    const QUuid retryNodeId = entry.nodeId;
    const qint64 iteration = token.iteration;
    auto restart = [this, retryNodeId, stack = std::move(stack), iteration, graph] {
        WorkflowRoutingScope scope(*this);
        --m_pendingRetries;
        if (m_terminated) return;
        deliverAlongEdge(graph->outgoing(retryNodeId), 0, stack, iteration, graph);
    };
    const double delaySec = entry.retry()->delaySec;
    // A wait too long to count in milliseconds is as good as forever: the longest countable one.
    const double ms = std::trunc(delaySec * 1000.0);
    const auto delay = rx::Duration(ms >= 9.2e18 || std::isnan(ms) ? INT64_MAX / 2 : static_cast<std::int64_t>(ms));
    // Until the branch restarts, the waiting retry is work of the run: it keeps the run from
    // finishing, and stop, End, a new run and reset cancel it.
    ++m_pendingRetries;
    if (delaySec > 0) {
        scheduleInRun(delay, std::move(restart));
    } else {
        restart();
    }
}

} // namespace ostrel
