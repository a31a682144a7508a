#pragma once

// A workflow graph as one value: nodes, directed edges between node handles, and visual groups.
// The editing state keeps whole documents for undo, so these are plain records with equality. A
// node's settings are shared between copies of the document until one copy writes them, so a kept
// document costs little more than its ids, positions, edges and groups.

#include "workflow/model/RawTextEnum.h"
#include "workflow/model/SharedStepConfig.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstddef>

namespace ostrel {

struct WorkflowNode {
    QUuid id;
    QPointF position; // canvas coordinates
    SharedStepConfig config; // shared with the node's copies until one of them is written

    // Positions compare exactly, not with QPointF's tolerance: a moved node is an edit.
    friend bool operator==(const WorkflowNode& a, const WorkflowNode& b);
};

// The side of a node card at which an edge starts or ends.
enum class HandlePosition { top, right, bottom, left };

namespace detail {
template <>
struct RawTextTable<HandlePosition> {
    static constexpr std::array<std::string_view, 4> raw{"top", "right", "bottom", "left"};
};
} // namespace detail

struct WorkflowEdge {
    QUuid id;
    QUuid fromNodeId;
    HandlePosition fromHandle = HandlePosition::right;
    QUuid toNodeId;
    HandlePosition toHandle = HandlePosition::left;

    friend bool operator==(const WorkflowEdge&, const WorkflowEdge&) = default;
};

struct WorkflowGroup {
    QUuid id;
    QSet<QUuid> nodeIds; // members, in no order
    QString label;

    friend bool operator==(const WorkflowGroup&, const WorkflowGroup&) = default;
};

struct WorkflowDocument {
    QList<WorkflowNode> nodes;
    QList<WorkflowEdge> edges; // order matters: a node's outgoing edges are numbered in it
    QList<WorkflowGroup> groups;

    // Element by element in list order: reordering is a change.
    friend bool operator==(const WorkflowDocument&, const WorkflowDocument&) = default;
};

// What a workflow's card in the workspace shows of its document: where each node stands and of
// which kind, and which nodes are connected. Listing a large workspace reads only this much of each
// file, and keeps only this much in memory. Any document converts to its outline.
struct WorkflowOutline {
    struct Node {
        QUuid id;
        QPointF position;
        WorkflowStepKind kind = WorkflowStepKind::start;
        // Positions compare exactly, as the document's nodes do.
        friend bool operator==(const Node& a, const Node& b) {
            return a.id == b.id && a.position.x() == b.position.x() && a.position.y() == b.position.y() &&
                   a.kind == b.kind;
        }
    };
    struct Edge {
        QUuid fromNodeId;
        QUuid toNodeId;
        friend bool operator==(const Edge&, const Edge&) = default;
    };

    QList<Node> nodes; // document order
    QList<Edge> edges; // document order; only edges whose two ends are nodes of the document

    WorkflowOutline() = default;
    WorkflowOutline(const WorkflowDocument& document);

    friend bool operator==(const WorkflowOutline&, const WorkflowOutline&) = default;
};

std::size_t qHash(const WorkflowNode& node, std::size_t seed = 0);
std::size_t qHash(const WorkflowEdge& edge, std::size_t seed = 0);
std::size_t qHash(const WorkflowGroup& group, std::size_t seed = 0);
std::size_t qHash(const WorkflowDocument& document, std::size_t seed = 0);

} // namespace ostrel
