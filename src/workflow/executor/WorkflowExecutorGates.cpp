// Debounce and Throttle gates take a token over instead of running a step. Until the timing
// gates are built, their nodes enter like any other node, whose step reports that the kind is
// not available yet.

#include "workflow/executor/WorkflowExecutor.h"

namespace ostrel {

void WorkflowExecutor::enterDebounce(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph) {
    enterStepNode(token, node, graph);
}

void WorkflowExecutor::enterThrottle(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph) {
    enterStepNode(token, node, graph);
}

} // namespace ostrel
