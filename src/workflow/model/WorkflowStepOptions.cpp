#include "workflow/model/WorkflowStepOptions.h"

namespace ostrel {

QString symbol(WorkflowCompareOp op) {
    switch (op) {
    case WorkflowCompareOp::eq: return QStringLiteral("=");
    case WorkflowCompareOp::neq: return QStringLiteral("\u2260");
    case WorkflowCompareOp::lt: return QStringLiteral("<");
    case WorkflowCompareOp::lte: return QStringLiteral("\u2264");
    case WorkflowCompareOp::gt: return QStringLiteral(">");
    case WorkflowCompareOp::gte: return QStringLiteral("\u2265");
    case WorkflowCompareOp::contains: return QStringLiteral("contains");
    case WorkflowCompareOp::startsWith: return QStringLiteral("starts with");
    }
    return {};
}

} // namespace ostrel
