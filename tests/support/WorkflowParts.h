#pragma once

// Nodes and edges of a workflow document as tests build them by hand (each with an id of its own,
// the rest as the test gives it), and the small loop many tests run.

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowStepConfig.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <utility>

namespace ostrel::test {

// A node of `kind` at `at`, labelled `label`; with no label, the kind's own one is cleared too.
inline WorkflowNode workflowNode(WorkflowStepKind kind, QPointF at = {}, QString label = {}) {
    WorkflowNode node;
    node.id = QUuid::createUuid();
    node.position = at;
    node.config = WorkflowStepConfig(kind);
    node.config.edit().label = std::move(label);
    return node;
}

// An edge from `from` to `to`, between their usual handles.
inline WorkflowEdge edgeBetween(const WorkflowNode& from, const WorkflowNode& to) {
    WorkflowEdge edge;
    edge.id = QUuid::createUuid();
    edge.fromNodeId = from.id;
    edge.toNodeId = to.id;
    return edge;
}

// Start -> Counter (named "n") -> Repeat, looping back to the Counter `times` times; the nodes in
// that order, left to right.
inline WorkflowDocument loopDocument(qint64 times) {
    WorkflowDocument doc;
    WorkflowNode start = workflowNode(WorkflowStepKind::start, {40, 40});
    WorkflowNode counter = workflowNode(WorkflowStepKind::counter, {320, 40});
    counter.config.edit().counterName = QStringLiteral("n");
    WorkflowNode repeat = workflowNode(WorkflowStepKind::repeat, {600, 40});
    repeat.config.edit().repeatTimes = times;
    doc.nodes = {start, counter, repeat};
    doc.edges = {edgeBetween(start, counter), edgeBetween(counter, repeat), edgeBetween(repeat, counter)};
    return doc;
}

} // namespace ostrel::test
