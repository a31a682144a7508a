/*
 * Builds the steps, nodes and results that the replay tests feed in. Ids are new on every call, so
 * a test keeps the node it made and passes its id to runStep to tie steps to it.
 */
#pragma once

// Run logs and documents for the replay tests, written in a line each: steps by node, kind and
// millisecond offsets from one moment, nodes by kind and position.

#include "replay/ReplaySummary.h"
#include "replay/ReplayTimeline.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QDateTime>

#include <optional>
#include <ostream>

namespace ostrel {

inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

} // namespace ostrel

namespace ostrel::test {

// A fixed moment instead of the clock keeps runs repeatable, and results built by separate calls
// carry the same time.
inline const QDateTime runStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

inline WorkflowRunStep runStep(QUuid node, WorkflowStepKind kind, qint64 startMs, std::optional<qint64> finishMs,
                               WorkflowRunStep::Outcome outcome = WorkflowRunStep::Outcome::success(),
                               QString label = {}) {
    WorkflowRunStep s;
    s.id = QUuid::createUuid();
    s.nodeId = node;
    s.kind = kind;
    s.label = std::move(label);
    s.startedAt = runStart.addMSecs(startMs);
    if (finishMs) s.finishedAt = runStart.addMSecs(*finishMs);
    // A success without a finish becomes pending, so leaving out finishMs is enough to write a
    // running step. An error keeps its outcome even without a finish, which lets a test describe a
    // step that failed with no end time.
    s.outcome = finishMs || !outcome.is(WorkflowRunStep::Outcome::Case::success) ? outcome
                                                                                 : WorkflowRunStep::Outcome::pending();
    return s;
}

inline WorkflowNode documentNode(WorkflowStepKind kind, QPointF position) {
    WorkflowNode n;
    n.id = QUuid::createUuid();
    n.position = position;
    n.config.edit().kind = kind;
    return n;
}

inline WorkflowNodeResult okResult() { return WorkflowNodeResult{WorkflowNodeResult::Kind::ok(), runStart}; }
inline WorkflowNodeResult textResult(const QString& t) {
    return WorkflowNodeResult{WorkflowNodeResult::Kind::text(t), runStart};
}

} // namespace ostrel::test
