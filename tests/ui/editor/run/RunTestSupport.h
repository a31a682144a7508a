#pragma once

// Run logs written as the executor writes them: entries appended pending and closed later, so
// values taken in between show them pending, as a panel sees a run in progress.

#include "EditorTestSupport.h"

#include "workflow/executor/WorkflowRunLog.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace ostrel::test {

inline QDateTime at(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(1740821400000.0 + seconds * 1000), Qt::UTC);
}

struct RunLogScript {
    WorkflowRunLog::Writer writer;

    // Opens an entry; returns its id.
    QUuid open(WorkflowStepKind kind, QString label, double startedAt, qint64 iteration = 0,
               std::optional<QString> subtitle = std::nullopt, QUuid nodeId = QUuid::createUuid()) {
        const QUuid id = QUuid::createUuid();
        writer.appendPending(id, nodeId, kind, iteration, label, subtitle, at(startedAt));
        return id;
    }
    void close(const QUuid& id, double finishedAt, WorkflowRunStep::Outcome outcome = WorkflowRunStep::Outcome::success(),
               std::optional<QString> result = std::nullopt, std::optional<WorkflowHttpDetails> http = std::nullopt,
               std::optional<WorkflowDiscoveryDetails> discovery = std::nullopt) {
        ASSERT_TRUE(writer.close(id, at(finishedAt), std::move(outcome), std::move(result), std::move(http),
                                 std::move(discovery)));
    }
    // An entry opened and closed at once.
    QUuid step(WorkflowStepKind kind, QString label, double startedAt, double finishedAt,
               WorkflowRunStep::Outcome outcome = WorkflowRunStep::Outcome::success(),
               std::optional<QString> result = std::nullopt, qint64 iteration = 0) {
        const QUuid id = open(kind, std::move(label), startedAt, iteration);
        close(id, finishedAt, std::move(outcome), std::move(result));
        return id;
    }
    WorkflowRunLog log() const { return writer.snapshot(); }
};

} // namespace ostrel::test
