#pragma once

#include "workflow/executor/WorkflowExecutor.h"

namespace ostrel {

// Marks a routing in progress: while one lasts, a token ending somewhere does not finish the run
// before the routing has made all of its deliveries; the finish rule is applied once at the end
// of the outermost routing instead.
class WorkflowRoutingScope {
public:
    explicit WorkflowRoutingScope(WorkflowExecutor& executor) : m_executor(executor) { ++m_executor.m_routingDepth; }
    ~WorkflowRoutingScope() {
        if (--m_executor.m_routingDepth == 0 && m_executor.m_finishCheckDue) {
            m_executor.m_finishCheckDue = false;
            m_executor.finishIfIdle();
        }
    }
    WorkflowRoutingScope(const WorkflowRoutingScope&) = delete;
    WorkflowRoutingScope& operator=(const WorkflowRoutingScope&) = delete;

private:
    WorkflowExecutor& m_executor;
};

} // namespace ostrel
