/*
 * Reduces a document to its outline and gives nodes, edges, groups and whole documents hashes that
 * agree with their equality.
 */
#include "workflow/model/WorkflowDocument.h"

#include <QHashFunctions>

namespace ostrel {

WorkflowOutline::WorkflowOutline(const WorkflowDocument& document) {
    nodes.reserve(document.nodes.size());
    for (const WorkflowNode& node : document.nodes) nodes.append(Node{node.id, node.position, node.config->kind});
    edges.reserve(document.edges.size());
    for (const WorkflowEdge& edge : document.edges) edges.append(Edge{edge.fromNodeId, edge.toNodeId});
}

namespace {

// Qt's hashes of plain values, which the record overloads below would otherwise hide.
using ::qHash;

std::size_t coordinateHash(double value, std::size_t seed) {
    return qHash(value == 0 ? 0.0 : value, seed); // 0 and -0 are equal
}
} // namespace

// Whatever is compared here and whatever qHash below mixes in must change together, as equal nodes
// have to hash alike.
bool operator==(const WorkflowNode& a, const WorkflowNode& b) {
    return a.id == b.id && a.position.x() == b.position.x() && a.position.y() == b.position.y()
        && a.config == b.config;
}

std::size_t qHash(const WorkflowNode& node, std::size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, node.id);
    // Each coordinate is hashed alone and then mixed into the running seed, so order counts: (1,
    // 2) and (2, 1) generally hash apart.
    seed = combine(seed, coordinateHash(node.position.x(), 0));
    seed = combine(seed, coordinateHash(node.position.y(), 0));
    return combine(seed, qHash(node.config));
}

std::size_t qHash(const WorkflowEdge& edge, std::size_t seed) {
    return qHashMulti(seed, edge.id, edge.fromNodeId, static_cast<int>(edge.fromHandle),
                      edge.toNodeId, static_cast<int>(edge.toHandle));
}

std::size_t qHash(const WorkflowGroup& group, std::size_t seed) {
    // Members are hashed independently of their order, as equality ignores it.
    const std::size_t members = qHashRangeCommutative(group.nodeIds.begin(), group.nodeIds.end());
    return qHashMulti(seed, group.id, members, group.label);
}

std::size_t qHash(const WorkflowDocument& document, std::size_t seed) {
    // The hash of one list seeds the next, so reordering nodes generally changes the result, in
    // step with equality. An empty list passes the seed on unchanged, so an empty document hashes
    // to the seed itself.
    seed = qHashRange(document.nodes.begin(), document.nodes.end(), seed);
    seed = qHashRange(document.edges.begin(), document.edges.end(), seed);
    return qHashRange(document.groups.begin(), document.groups.end(), seed);
}

} // namespace ostrel
