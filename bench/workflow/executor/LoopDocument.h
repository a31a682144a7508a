#pragma once

// The run engine's benchmark workload: Start -> Counter -> Repeat, looping without Bluetooth.

#include "workflow/model/WorkflowDocument.h"

#include <QUuid>

namespace ostrel::bench {

// Start, then a Counter named "n" and a Repeat of `repeatTimes` that loops back to it. Edge 0 is
// the loop body; with no exit edge the run ends when the Repeat is done.
inline WorkflowDocument loopDocument(qint64 repeatTimes) {
    WorkflowDocument document;
    auto add = [&](WorkflowStepKind kind) {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.config = WorkflowStepConfig(kind);
        document.nodes.append(node);
        return node.id;
    };
    auto link = [&](const QUuid& from, const QUuid& to) {
        WorkflowEdge edge;
        edge.id = QUuid::createUuid();
        edge.fromNodeId = from;
        edge.toNodeId = to;
        document.edges.append(edge);
    };
    const QUuid start = add(WorkflowStepKind::start);
    const QUuid counter = add(WorkflowStepKind::counter);
    document.nodes.last().config.edit().counterName = QStringLiteral("n");
    const QUuid repeat = add(WorkflowStepKind::repeat);
    document.nodes.last().config.edit().repeatTimes = repeatTimes;
    link(start, counter);
    link(counter, repeat);
    link(repeat, counter);
    return document;
}

// The Repeat count that gives a run of `loopDocument` `visits` node visits. A Repeat of N loops
// back on its arrivals 1 to N and takes its exit (here none: the run ends) on arrival N + 1, so
// after Start the Counter and the Repeat are each visited N + 1 times: 2 × (N + 1) + 1 visits.
// `visits` is odd and at least 3.
inline qint64 loopRepeatTimesFor(qint64 visits) { return (visits - 3) / 2; }

// The loop whose run makes `visits` node visits.
inline WorkflowDocument loopDocumentOfVisits(qint64 visits) { return loopDocument(loopRepeatTimesFor(visits)); }

} // namespace ostrel::bench
