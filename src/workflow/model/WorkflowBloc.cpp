/*
 * Holds the workflow being edited and publishes it, its selection, its undo state and its file
 * state through observable values. Graph edits copy the document, change the copy and hand it to
 * `commit`, which records history, publishes and schedules an autosave. Live moves skip the
 * history and rely on a checkpoint taken when the drag begins. Opening or loading replaces the
 * document through `takeDocument`, which also resets history, selection and file state. Autosave
 * writes the document as it stands after a quiet delay, while an explicit save also turns typed
 * file paths into bundle assets.
 */
#include "workflow/model/WorkflowBloc.h"

#include "storage/DamagedState.h"
#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowAssetReference.h"
#include "workflow/model/WorkflowBundle.h"
#include "workflow/model/WorkflowJson.h"
#include "workflow/model/WorkflowStepFamily.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ostrel {
namespace {

constexpr QPointF kPasteOffset{32, 32};
constexpr QPointF kDuplicateOffset{32, 32};

// Returns -1 for an unknown id, which callers test before they index. The index belongs to the
// document it was looked up in and holds only until that node list changes.
qsizetype indexOfNode(const WorkflowDocument& doc, const QUuid& id) {
    for (qsizetype i = 0; i < doc.nodes.size(); ++i)
        if (doc.nodes[i].id == id) return i;
    return -1;
}

bool intersects(const QSet<QUuid>& a, const QSet<QUuid>& b) {
    return a.intersects(b);
}

// Removes the nodes of `ids`, every edge that touches one, and their group memberships; a group
// left with fewer than two members goes too.
void removeNodeSet(WorkflowDocument& doc, const QSet<QUuid>& ids) {
    doc.nodes.removeIf([&](const WorkflowNode& n) { return ids.contains(n.id); });
    doc.edges.removeIf([&](const WorkflowEdge& e) { return ids.contains(e.fromNodeId) || ids.contains(e.toNodeId); });
    // Walks from the back because `removeAt` shifts the later groups down; going forward would
    // skip the one after each removal. Taking A out of {A, B, C} leaves {B, C}, while taking out A
    // and B leaves one member and the group goes.
    for (qsizetype i = doc.groups.size() - 1; i >= 0; --i) {
        auto& group = doc.groups[i];
        group.nodeIds.subtract(ids);
        if (group.nodeIds.size() < 2) doc.groups.removeAt(i);
    }
}

// Where a paste lands: 32 right and 32 down of the copied nodes, and a further 32, 32 for as
// long as a pasted node would lie exactly on a node already there (an earlier paste of the same
// fragment), so that no copy hides under another.
QPointF pasteOffset(const WorkflowDocument& doc, const WorkflowDocument& fragment) {
    QSet<std::pair<double, double>> taken;
    for (const auto& node : doc.nodes) taken.insert({node.position.x(), node.position.y()});
    // The whole fragment moves by one offset, so its layout survives the paste: a single node that
    // would land on a taken spot pushes all of them on. A node copied from (100, 100) lands at
    // (132, 132), and a second paste finds that spot taken and lands at (164, 164).
    const auto coversANode = [&](QPointF offset) {
        return std::any_of(fragment.nodes.cbegin(), fragment.nodes.cend(), [&](const WorkflowNode& n) {
            const QPointF at = n.position + offset;
            return taken.contains({at.x(), at.y()});
        });
    };
    QPointF offset = kPasteOffset;
    // A taken position can stop each pasted node at one offset only, so this ends.
    while (coversANode(offset)) offset += kPasteOffset;
    return offset;
}

QString expandTilde(const QString& path) {
    if (path == QStringLiteral("~")) return QDir::homePath();
    // `mid(1)` keeps the slash, so `~/fw.bin` becomes the home folder followed by `/fw.bin`. A
    // form such as `~name/fw.bin` is left as typed.
    if (path.startsWith(QStringLiteral("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

// The path extension as the file name has it: what follows the last dot, when that dot is not
// the name's first character.
QString pathExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Gives `gz` for `archive.tar.gz`, and nothing for `.profile`, whose only dot is at index 0,
    // or for a name without a dot, where the index is -1.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

WorkflowBundleMetadata metadataFor(const QString& path) {
    // Writing over a bundle that can be read keeps its metadata. A path with no readable bundle
    // starts with fresh metadata, named after the path.
    if (auto existing = readBundle(path)) return existing.value().metadata;
    WorkflowBundleMetadata fresh = WorkflowBundleMetadata::fresh();
    fresh.displayName = bundleDisplayName(path);
    return fresh;
}

} // namespace

// Without a scheduler the main one is used; a missing pasteboard is only replaced at the moment of
// use. `m_lifetime` is a token for delayed tasks: they hold it weakly and can tell from it whether
// this object still exists.
WorkflowBloc::WorkflowBloc(rx::SchedulerPtr scheduler, std::shared_ptr<WorkflowPasteboard> pasteboard)
    : m_scheduler(scheduler ? std::move(scheduler) : rx::mainScheduler()),
      m_pasteboard(std::move(pasteboard)),
      m_lifetime(std::make_shared<WorkflowBloc*>(this)) {}

WorkflowBloc::~WorkflowBloc() {
    // Drops a waiting autosave without running it, so edits still inside the delay are not written
    // by destruction. A caller that needs them on disk has to save first.
    cancelAutosave();
}

bool WorkflowBloc::isAutosavePending() const {
    return m_autosavePending;
}

// MARK: history

void WorkflowBloc::publishHistoryFlags() {
    canUndo.accept(!m_past.isEmpty());
    canRedo.accept(!m_future.isEmpty());
}

void WorkflowBloc::pushPast(const WorkflowDocument& doc) {
    // At the limit the oldest step makes room for the new one, so the history keeps the most
    // recent documents.
    if (m_past.size() >= historyLimit) m_past.removeFirst();
    m_past.append(doc);
}

void WorkflowBloc::commit(const WorkflowDocument& next) {
    const WorkflowDocument current = document.value();
    // An edit that leaves the document equal to what it was ends here: it adds no undo step, keeps
    // the redo stack and does not mark the document as changed. Callers can therefore commit
    // without checking first.
    if (next == current) return;
    pushPast(current);
    // A new edit starts a new line of history, so the undone documents no longer follow from the
    // current one and must not be redone onto it.
    m_future.clear();
    document.accept(next);
    publishHistoryFlags();
    markEdited();
}

// An undone or redone step changes what the file should hold as much as the edit itself did:
// the document counts as changed and is written like any edit, whether or not it comes back to
// what was last saved.
void WorkflowBloc::markEdited() {
    isDirty.accept(true);
    scheduleAutosave();
}

void WorkflowBloc::pushUndoCheckpoint() {
    // Records the document before a run of live changes, which do not enter the history
    // themselves. It has to be called before the first of them, or undo would return to a state
    // halfway through.
    pushPast(document.value());
    m_future.clear();
    publishHistoryFlags();
}

void WorkflowBloc::undo() {
    if (m_past.isEmpty()) return;
    // The current document moves to the redo stack before it is replaced. With A and B in the past
    // and C open, one undo opens B and leaves A in the past and C to redo.
    WorkflowDocument previous = m_past.takeLast();
    m_future.append(document.value());
    document.accept(previous);
    // The selection may name nodes or edges that the restored document does not have, so it is
    // dropped and not carried over.
    clearSelection();
    publishHistoryFlags();
    markEdited();
}

void WorkflowBloc::redo() {
    if (m_future.isEmpty()) return;
    WorkflowDocument next = m_future.takeLast();
    // No limit here: undo and redo only move documents between the stacks.
    m_past.append(document.value());
    document.accept(next);
    clearSelection();
    publishHistoryFlags();
    markEdited();
}

// MARK: selection

void WorkflowBloc::clearSelection() {
    selectedNodeId.accept(std::nullopt);
    selectedNodeIds.accept({});
    selectedEdgeId.accept(std::nullopt);
    selectedEdgeIds.accept({});
}

void WorkflowBloc::selectNode(const QUuid& id) {
    selectedNodeId.accept(id);
    selectedNodeIds.accept({id});
    selectedEdgeIds.accept({});
    selectedEdgeId.accept(std::nullopt);
}

void WorkflowBloc::selectNodes(const QSet<QUuid>& ids) {
    selectedNodeIds.accept(ids);
    // The single id is set only when exactly one node is selected; for none or several it is
    // empty, so that code working on one node does not pick an arbitrary member of the set.
    selectedNodeId.accept(ids.size() == 1 ? std::optional<QUuid>(*ids.begin()) : std::nullopt);
    selectedEdgeIds.accept({});
    selectedEdgeId.accept(std::nullopt);
}

void WorkflowBloc::toggleNodeSelection(const QUuid& id) {
    QSet<QUuid> ids = selectedNodeIds.value();
    // `remove` tells whether the id was there: if it was, the call has already deselected it, and
    // if not, it is added.
    if (!ids.remove(id)) ids.insert(id);
    selectedNodeIds.accept(ids);
    selectedNodeId.accept(ids.size() == 1 ? std::optional<QUuid>(*ids.begin()) : std::nullopt);
    selectedEdgeIds.accept({});
    selectedEdgeId.accept(std::nullopt);
}

void WorkflowBloc::selectEdge(const std::optional<QUuid>& id) {
    // No id means no edge: the edge selection is cleared and the node selection stays. Selecting a
    // real edge, below, clears the nodes as well.
    if (!id) {
        selectedEdgeIds.accept({});
        selectedEdgeId.accept(std::nullopt);
        return;
    }
    selectedEdgeIds.accept({*id});
    selectedEdgeId.accept(id);
    selectedNodeId.accept(std::nullopt);
    selectedNodeIds.accept({});
}

void WorkflowBloc::toggleEdgeSelection(const QUuid& id) {
    QSet<QUuid> ids = selectedEdgeIds.value();
    if (!ids.remove(id)) ids.insert(id);
    // Unlike `selectEdge`, this leaves the selected nodes alone, so nodes and edges can be
    // selected together; `deleteSelection` then removes both in one step.
    selectedEdgeIds.accept(ids);
    selectedEdgeId.accept(ids.size() == 1 ? std::optional<QUuid>(*ids.begin()) : std::nullopt);
}

// MARK: live moves

void WorkflowBloc::publishMoved(const WorkflowDocument& doc) {
    // Publishes without touching the history, since a drag calls this for each movement and would
    // otherwise fill the undo stack with tiny steps.
    document.accept(doc);
    markEdited();
}

void WorkflowBloc::moveNode(const QUuid& id, QPointF to) {
    WorkflowDocument doc = document.value();
    const qsizetype i = indexOfNode(doc, id);
    if (i < 0) return;
    doc.nodes[i].position = to;
    publishMoved(doc);
}

void WorkflowBloc::beginNodeDrag(const QUuid& id) {
    pushUndoCheckpoint(); // the whole drag is one undo step
    const WorkflowDocument doc = document.value();
    QSet<QUuid> moving;
    // Grabbing a node that is part of the selection moves the whole selection. Grabbing any other
    // node first makes it the only selected one.
    if (selectedNodeIds.value().contains(id)) {
        moving = selectedNodeIds.value();
    } else {
        selectNode(id);
        moving = {id};
    }
    m_groupMoveOrigins.clear();
    for (const QUuid& nodeId : moving) {
        const qsizetype i = indexOfNode(doc, nodeId);
        // A selected id that is not in the document gets no origin and so takes no part in the
        // drag.
        if (i >= 0) m_groupMoveOrigins.insert(nodeId, doc.nodes[i].position);
    }
}

void WorkflowBloc::dragNodes(const QUuid& id, QPointF to) {
    const auto anchor = m_groupMoveOrigins.constFind(id);
    // No origin is known for this node, because no drag has begun or the node was missing when it
    // did. The move then applies to this node alone.
    if (anchor == m_groupMoveOrigins.constEnd()) {
        moveNode(id, to);
        return;
    }
    // Measured from where the node stood when the drag began, not from its last position, so
    // repeated calls do not add up. An anchor that started at (10, 10) and is now at (40, 30)
    // gives (30, 20), which takes another node from (100, 0) to (130, 20).
    const QPointF delta = to - *anchor;
    WorkflowDocument doc = document.value();
    for (auto it = m_groupMoveOrigins.constBegin(); it != m_groupMoveOrigins.constEnd(); ++it) {
        const qsizetype i = indexOfNode(doc, it.key());
        if (i >= 0) doc.nodes[i].position = it.value() + delta;
    }
    publishMoved(doc);
}

void WorkflowBloc::endNodeDrag() { m_groupMoveOrigins.clear(); }

// MARK: autosave

void WorkflowBloc::cancelAutosave() {
    if (m_autoSaveWorkItem) m_autoSaveWorkItem->dispose();
    m_autoSaveWorkItem.reset();
    m_autosavePending = false;
}

void WorkflowBloc::forgetFile() {
    // The waiting write is cancelled before the path goes. The document and its changed state stay
    // as they are, and later edits schedule nothing until a path is set again.
    cancelAutosave();
    if (currentFileURL.value()) currentFileURL.accept(std::nullopt);
}

// Only sets the path and writes nothing. `performAutosave` reads the path when it fires, so a
// write that is already waiting goes to the new one.
void WorkflowBloc::setCurrentFileURL(const QString& path) { currentFileURL.accept(path); }

void WorkflowBloc::markOpenedFromTemplate() { openedFromTemplate.accept(true); }

void WorkflowBloc::markClean() { markWritten(); }

void WorkflowBloc::markWritten() {
    isDirty.accept(false);
    // Clearing the failure re-arms the report: `performAutosave` announces a failure only while
    // none is standing, so the next one after a good write is heard again.
    if (autosaveFailure.value()) autosaveFailure.accept(std::nullopt);
}

void WorkflowBloc::scheduleAutosave() {
    if (!currentFileURL.value()) return; // a document without a file is never autosaved
    // Each edit replaces the waiting write with a new one, so a run of quick edits leads to one
    // write, `autosaveDelay` after the last of them.
    cancelAutosave();
    std::weak_ptr<WorkflowBloc*> weak = m_lifetime;
    // Set before the task is scheduled, so that a scheduler running the task at once would clear
    // the flag and not find it set afterwards.
    m_autosavePending = true;
    m_autoSaveWorkItem = m_scheduler->schedule(autosaveDelay, [weak] {
        // The task captures the weak token and not `this`, so it does nothing if this object has
        // gone by the time it runs.
        if (auto self = weak.lock()) (*self)->performAutosave();
    });
}

void WorkflowBloc::performAutosave() {
    m_autosavePending = false;
    const auto path = currentFileURL.value();
    if (!path) return;
    // The path decides the format: a bundle folder with metadata, or a single JSON file.
    const auto written = isBundlePath(*path) ? autosaveBundle(*path) : autosavePlainJSON(*path);
    if (written) {
        markWritten();
        return;
    }
    // The document stays dirty in memory for the next write; the user hears the reason once.
    if (!autosaveFailure.value()) autosaveFailure.accept(written.error().message);
}

rx::Result<rx::Unit> WorkflowBloc::autosaveBundle(const QString& path) {
    // Written exactly as it stands: only an explicit save turns file paths into assets.
    return writeBundle(WorkflowBundleContents{document.value(), metadataFor(path), {}}, path);
}

rx::Result<rx::Unit> WorkflowBloc::autosavePlainJSON(const QString& path) {
    // Encoded completely before the file is touched, so a document that cannot be encoded leaves
    // the existing file as it was.
    auto bytes = encodeWorkflowDocument(document.value(), WorkflowJsonLayout::pretty);
    if (!bytes) return bytes.error();
    if (const auto failure = safeWrite(path, bytes.value()))
        return workflowFileWriteError(QStringLiteral("write"), path, *failure);
    return rx::Unit{};
}

// MARK: graph edits

void WorkflowBloc::addNode(WorkflowStepKind kind, QPointF at) {
    WorkflowDocument doc = document.value();
    const QUuid id = QUuid::createUuid();
    doc.nodes.append(WorkflowNode{id, at, WorkflowStepConfig(kind)});
    commit(doc);
    // Selected after the commit, so that whoever reacts to the selection finds the node in the
    // published document.
    selectNode(id);
}

std::optional<QUuid> WorkflowBloc::duplicateNode(const QUuid& id) {
    WorkflowDocument doc = document.value();
    const qsizetype i = indexOfNode(doc, id);
    if (i < 0) return std::nullopt;
    const WorkflowNode& source = doc.nodes[i];
    // A workflow has one Start node, so that kind is refused, in line with the paste, which drops
    // extra ones.
    if (source.config->kind == WorkflowStepKind::start) return std::nullopt;
    // Copies the record out, so the label change below does not reach the source node. `source`
    // points into the node list and must not be used once the append below has run, since that may
    // move the list's storage.
    WorkflowStepConfig config = *source.config;
    if (!config.label.isEmpty()) config.label += QStringLiteral(" copy");
    const QUuid newId = QUuid::createUuid();
    doc.nodes.append(WorkflowNode{newId, source.position + kDuplicateOffset, config});
    commit(doc);
    selectNode(newId);
    return newId;
}

void WorkflowBloc::deleteSelection() {
    WorkflowDocument doc = document.value();
    const QSet<QUuid> nodes = selectedNodeIds.value();
    if (!nodes.isEmpty()) {
        removeNodeSet(doc, nodes);
        // The selection is emptied before the commit, so observers do not see selected ids that
        // the published document has already lost.
        selectedNodeIds.accept({});
        selectedNodeId.accept(std::nullopt);
    }
    const QSet<QUuid> edges = selectedEdgeIds.value();
    if (!edges.isEmpty()) {
        doc.edges.removeIf([&](const WorkflowEdge& e) { return edges.contains(e.id); });
        selectedEdgeIds.accept({});
        selectedEdgeId.accept(std::nullopt);
    }
    // Nodes and edges go in one commit and come back with one undo. If the selected ids matched
    // nothing, the document is unchanged and `commit` ignores it.
    if (!nodes.isEmpty() || !edges.isEmpty()) commit(doc);
}

void WorkflowBloc::deleteNodes(const QSet<QUuid>& ids) {
    WorkflowDocument doc = document.value();
    const bool any = std::any_of(doc.nodes.cbegin(), doc.nodes.cend(),
                                 [&](const WorkflowNode& n) { return ids.contains(n.id); });
    if (ids.isEmpty() || !any) return;
    removeNodeSet(doc, ids);
    if (const auto selected = selectedNodeId.value(); selected && ids.contains(*selected))
        selectedNodeId.accept(std::nullopt);
    const QSet<QUuid> before = selectedNodeIds.value();
    const QSet<QUuid> remaining = QSet<QUuid>(before).subtract(ids);
    if (remaining != before) selectedNodeIds.accept(remaining);
    commit(doc);
}

void WorkflowBloc::updateConfig(const QUuid& id, const std::function<void(WorkflowStepConfig&)>& change) {
    WorkflowDocument doc = document.value();
    const qsizetype i = indexOfNode(doc, id);
    if (i < 0) return;
    // `edit()` gives this copy a record of its own, so the published document and the undo steps
    // that shared it keep the old settings. The reference points into a local copy and must not be
    // kept by `change` after it returns.
    change(doc.nodes[i].config.edit());
    commit(doc);
}

void WorkflowBloc::groupSelection() {
    const QSet<QUuid> ids = selectedNodeIds.value();
    if (ids.size() < 2) return;
    WorkflowDocument doc = document.value();
    // A node belongs to one group at most, so groups that overlap the selection are dissolved
    // whole. With a group {A, B, C} and C and D selected, the result is {C, D}, and A and B end up
    // without a group.
    doc.groups.removeIf([&](const WorkflowGroup& g) { return intersects(g.nodeIds, ids); });
    doc.groups.append(WorkflowGroup{QUuid::createUuid(), ids, QString()});
    commit(doc);
}

void WorkflowBloc::ungroupSelection() {
    const QSet<QUuid> ids = selectedNodeIds.value();
    if (ids.isEmpty()) return;
    WorkflowDocument doc = document.value();
    // One selected member is enough to dissolve its whole group; the other members need not be
    // selected.
    const auto removed = doc.groups.removeIf([&](const WorkflowGroup& g) { return intersects(g.nodeIds, ids); });
    if (removed == 0) return;
    commit(doc);
}

void WorkflowBloc::renameGroup(const QUuid& id, const QString& label) {
    // Trimmed first, so a label that differs only by outer blanks counts as no change, and a label
    // of blanks clears the name.
    const QString trimmed = label.trimmed();
    WorkflowDocument doc = document.value();
    for (auto& group : doc.groups) {
        if (group.id != id) continue;
        if (group.label == trimmed) return;
        group.label = trimmed;
        commit(doc);
        return;
    }
}

WorkflowConnectOutcome WorkflowBloc::connect(const QUuid& from, HandlePosition fromHandle, const QUuid& to,
                                             HandlePosition toHandle) {
    // A refusal without a text covers cases that need no explanation: a loop onto the same node,
    // an unknown node, or an edge that is already there. The refusals by kind below carry a
    // message for the user.
    if (from == to) return WorkflowConnectOutcome::rejected();
    WorkflowDocument doc = document.value();
    const qsizetype source = indexOfNode(doc, from);
    if (source < 0) return WorkflowConnectOutcome::rejected();
    const qsizetype target = indexOfNode(doc, to);
    if (target < 0) return WorkflowConnectOutcome::rejected();
    const WorkflowStepKind sourceKind = doc.nodes[source].config->kind;
    const WorkflowStepKind targetKind = doc.nodes[target].config->kind;
    if (!stepKindEntry(sourceKind).takesOutgoingEdges)
        return WorkflowConnectOutcome::rejected(displayName(sourceKind) + QStringLiteral(" nodes can't have outgoing edges."));
    if (!stepKindEntry(targetKind).takesIncomingEdges)
        return WorkflowConnectOutcome::rejected(displayName(targetKind) + QStringLiteral(" nodes can't have incoming edges."));
    for (const auto& e : doc.edges) {
        // The handles are part of the comparison, so the same two nodes can have several edges as
        // long as these leave or arrive at different handles.
        if (e.fromNodeId == from && e.fromHandle == fromHandle && e.toNodeId == to && e.toHandle == toHandle)
            return WorkflowConnectOutcome::rejected();
    }
    // Counted before the new edge is added: 2 means that this one is the third. The edge is still
    // connected, and the caller only gets a warning with it.
    const auto outgoing = std::count_if(doc.edges.cbegin(), doc.edges.cend(),
                                        [&](const WorkflowEdge& e) { return e.fromNodeId == from; });
    doc.edges.append(WorkflowEdge{QUuid::createUuid(), from, fromHandle, to, toHandle});
    commit(doc);
    if (stepKindEntry(sourceKind).followsFirstTwoEdges && outgoing >= 2) {
        // The executor follows only edges 0 and 1 of these kinds.
        return WorkflowConnectOutcome::connectedWithWarning(displayName(sourceKind) +
                                                            QStringLiteral(" only follows edges 0\u2013") +
                                                            QString::number(1) +
                                                            QStringLiteral(". Extra edges won't fire."));
    }
    return WorkflowConnectOutcome::connected();
}

std::optional<WorkflowNode> WorkflowBloc::upstreamConnectNode(const QUuid& id) const {
    const WorkflowDocument doc = document.value();
    QSet<QUuid> visited{id};
    // Walks the edges backwards, taking the latest found node first. Direct sources of the given
    // node are all looked at before anything farther up, but beyond them the walk goes deep, so
    // the result need not be the nearest one. The given node itself is not considered.
    QList<QUuid> stack{id};
    while (!stack.isEmpty()) {
        const QUuid current = stack.takeLast();
        for (const auto& edge : doc.edges) {
            if (edge.toNodeId != current) continue;
            const QUuid s = edge.fromNodeId;
            if (visited.contains(s)) continue;
            // Marked when found and not when taken from the stack, so a node is stacked at most
            // once and a loop in the graph cannot keep the walk going.
            visited.insert(s);
            const qsizetype i = indexOfNode(doc, s);
            if (i >= 0 && doc.nodes[i].config->kind == WorkflowStepKind::connect) return doc.nodes[i];
            stack.append(s);
        }
    }
    return std::nullopt;
}

// MARK: clipboard

const QString& WorkflowBloc::fragmentPasteboardType() {
    static const QString type = QStringLiteral("com.ostrel.workflow.fragment");
    return type;
}

int WorkflowBloc::copySelection() {
    const QSet<QUuid> ids = selectedNodeIds.value();
    // With nothing selected the pasteboard is left alone, so an earlier copy can still be pasted.
    if (ids.isEmpty()) return 0;
    const WorkflowDocument doc = document.value();
    WorkflowDocument fragment;
    for (const auto& node : doc.nodes)
        if (ids.contains(node.id)) fragment.nodes.append(node);
    // Only edges with both ends in the selection are copied, since an edge to a node left behind
    // would have nothing to attach to. Groups are not part of the fragment.
    for (const auto& edge : doc.edges)
        if (ids.contains(edge.fromNodeId) && ids.contains(edge.toNodeId)) fragment.edges.append(edge);
    writeFragmentToPasteboard(fragment);
    return static_cast<int>(fragment.nodes.size());
}

void WorkflowBloc::writeFragmentToPasteboard(const WorkflowDocument& fragment) {
    auto bytes = encodeWorkflowDocument(fragment, WorkflowJsonLayout::compact);
    if (!bytes) return; // the pasteboard keeps what it held
    auto pasteboard = m_pasteboard ? m_pasteboard : WorkflowPasteboard::general();
    pasteboard->clearAndSetData(fragmentPasteboardType(), bytes.value());
}

std::optional<WorkflowDocument> WorkflowBloc::readFragmentFromPasteboard() const {
    auto pasteboard = m_pasteboard ? m_pasteboard : WorkflowPasteboard::general();
    const auto bytes = pasteboard->data(fragmentPasteboardType());
    if (!bytes) return std::nullopt;
    auto doc = decodeWorkflowDocument(*bytes);
    if (!doc) return std::nullopt;
    return std::move(doc).value();
}

QList<WorkflowNode> WorkflowBloc::cloneNodes(const QList<WorkflowNode>& nodes, const QHash<QUuid, QUuid>& idMap,
                                             QPointF offset) {
    QList<WorkflowNode> clones;
    clones.reserve(nodes.size());
    for (const auto& node : nodes)
        clones.append(WorkflowNode{idMap.value(node.id, QUuid::createUuid()), node.position + offset, node.config});
    return clones;
}

WorkflowPasteOutcome WorkflowBloc::pasteFromPasteboard() {
    auto fragment = readFragmentFromPasteboard();
    if (!fragment || fragment->nodes.isEmpty()) return WorkflowPasteOutcome::nothingToPaste();
    WorkflowDocument doc = document.value();
    const bool hasStart = std::any_of(doc.nodes.cbegin(), doc.nodes.cend(), [](const WorkflowNode& n) {
        return n.config->kind == WorkflowStepKind::start;
    });
    if (hasStart) {
        // A workflow has one Start node: the fragment's are dropped with their edges.
        QSet<QUuid> starts;
        // The ids are collected before the nodes are removed, because the edges are matched
        // against them afterwards. If the document has no Start node, this step is skipped and the
        // fragment keeps its own.
        for (const auto& n : fragment->nodes)
            if (n.config->kind == WorkflowStepKind::start) starts.insert(n.id);
        fragment->nodes.removeIf([&](const WorkflowNode& n) { return starts.contains(n.id); });
        fragment->edges.removeIf(
            [&](const WorkflowEdge& e) { return starts.contains(e.fromNodeId) || starts.contains(e.toNodeId); });
        if (fragment->nodes.isEmpty()) return WorkflowPasteOutcome::onlyStartNodes();
    }
    QHash<QUuid, QUuid> idMap;
    // New ids let the same fragment be pasted repeatedly into one document. The map is filled
    // before the edges are rebuilt, since both ends of each edge are looked up in it.
    for (const auto& n : fragment->nodes) idMap.insert(n.id, QUuid::createUuid());
    const QList<WorkflowNode> nodes = cloneNodes(fragment->nodes, idMap, pasteOffset(doc, *fragment));
    doc.nodes.append(nodes);
    for (const auto& e : fragment->edges) {
        // An edge to a node outside the fragment is skipped; looking up its missing end would give
        // a null id and leave the edge dangling.
        if (!idMap.contains(e.fromNodeId) || !idMap.contains(e.toNodeId)) continue;
        doc.edges.append(WorkflowEdge{QUuid::createUuid(), idMap.value(e.fromNodeId), e.fromHandle,
                                      idMap.value(e.toNodeId), e.toHandle});
    }
    commit(doc);
    QSet<QUuid> ids;
    for (const auto& n : nodes) ids.insert(n.id);
    selectNodes(ids);
    return WorkflowPasteOutcome::pasted(ids);
}

// MARK: files

void WorkflowBloc::takeDocument(const WorkflowDocument& doc, const std::optional<QString>& path) {
    // Comes first so that a write scheduled for the old document cannot fire against the new one.
    // The selection is cleared before the new document is published, so old ids are not applied to
    // it.
    cancelAutosave();
    m_past.clear();
    m_future.clear();
    clearSelection();
    document.accept(doc);
    canUndo.accept(false);
    canRedo.accept(false);
    currentFileURL.accept(path);
    markWritten();
    openedFromTemplate.accept(false);
}

namespace {

// A document that still reads but had parts left out would lose them for good at its next save,
// which writes what is open: the file as found is kept beside it first, under a name of its own,
// and the user is told what is missing and where the copy is.
void keepDamagedDocument(const QString& path, const QString& folder, const QString& fileName, const QByteArray& bytes,
                         const WorkflowReadLosses& losses) {
    const QString what = QStringLiteral("The workflow \u201C%1\u201D is damaged: %2 could not be read and %3 left out")
                             .arg(QFileInfo(path).fileName(), losses.description(),
                                  losses.nodes + losses.edges + losses.groups == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    // The copy is attempted before the user is told, since the message depends on the outcome: it
    // either names the copy or says that none could be kept.
    const KeptBytes kept = keepDamagedBytes(folder, fileName, bytes);
    if (kept.failure)
        tellDamagedState(QStringLiteral("%1. No copy of the file as it was could be kept (%2): the next save writes the "
                                        "workflow without them.").arg(what, *kept.failure));
    else
        tellDamagedState(QStringLiteral("%1. The file as it was is kept as \u201C%2\u201D.").arg(what, kept.path));
}

} // namespace

rx::Result<rx::Unit> WorkflowBloc::open(const QString& path) {
    QByteArray bytes;
    QString folder, fileName;
    if (isBundlePath(path)) {
        auto files = readBundleFiles(path);
        if (!files) return files.error();
        bytes = std::move(files).value().workflowJson;
        // For a bundle the folder is the bundle itself, so a copy of a damaged `workflow.json` is
        // kept inside it; for a plain file it is the folder around the file.
        folder = absoluteOutsidePath(path);
        fileName = QStringLiteral("workflow.json");
    } else {
        // Only regular files: reading a pipe or a device could block for ever.
        if (!isRegularFile(path)) {
            return makeWorkflowFileError(WorkflowFileError::readFailed,
                                         QStringLiteral("Couldn't read \u201C%1\u201D: %2")
                                             .arg(path, QFileInfo::exists(path) ? QStringLiteral("Not a regular file")
                                                                                : QStringLiteral("No such file")));
        }
        QFile file(absoluteOutsidePath(path));
        if (!file.open(QIODevice::ReadOnly)) {
            return makeWorkflowFileError(WorkflowFileError::readFailed,
                                         QStringLiteral("Couldn't read \u201C%1\u201D: %2").arg(path, file.errorString()));
        }
        bytes = file.readAll();
        const QFileInfo info(file.fileName());
        folder = info.path();
        fileName = info.fileName();
    }
    WorkflowReadLosses losses;
    // Decoded before any state changes, so a file that cannot be read as a workflow leaves the
    // open document, its history and its path untouched.
    auto doc = decodeWorkflowDocument(bytes, &losses);
    if (!doc) return doc.error();
    if (losses.any()) keepDamagedDocument(path, folder, fileName, bytes, losses);
    takeDocument(doc.value(), path);
    return rx::Unit{};
}

void WorkflowBloc::load(const WorkflowDocument& doc) {
    // Without a path the document is not autosaved until it is saved or given a file.
    takeDocument(doc, std::nullopt);
}

rx::Result<rx::Unit> WorkflowBloc::save(const QString& path) {
    WorkflowDocument doc = document.value();
    std::map<QString, QString> pending;
    for (auto& node : doc.nodes) {
        // Reading through `*` does not detach the record, so nodes that the loop leaves alone go
        // on sharing theirs with the published document.
        const WorkflowStepConfig& config = *node.config;
        if (config.kind != WorkflowStepKind::writeCharacteristic || config.writeSource != WorkflowWriteSource::file)
            continue;
        const QString typed = config.writeFilePath.trimmed();
        // A path that is already a reference was handled by an earlier save; taking it again would
        // treat the reference as a file name.
        if (typed.isEmpty() || WorkflowAssetReference::isReference(typed)) continue;
        // The tilde is expanded first, because otherwise `~/fw.bin` would be taken as a relative
        // path with a folder called `~`.
        const QString source = absoluteOutsidePath(expandTilde(typed));
        // Only a regular file becomes an asset; a folder, pipe or device stays as typed, so a
        // save can neither hang on a read nor copy a whole tree.
        if (!isRegularFile(source)) continue;
        const QString name = WorkflowAssetReference::generateName(pathExtension(source));
        // Pairs the new asset name with the file to take it from. For `~/fw.bin` the node then
        // holds `ostrel-asset:`, a generated UUID and `.bin`, while `pending` maps that name to
        // the full source path.
        pending.emplace(name, source);
        node.config.edit().writeFilePath = WorkflowAssetReference::make(name);
    }
    WorkflowBundleContents contents{doc, metadataFor(path), std::move(pending)};
    // Returns before anything is published, so after a failed write the open document keeps its
    // typed paths, its changed state and any waiting autosave.
    if (auto written = writeBundle(contents, path); !written) return written.error();

    document.accept(doc); // published, not committed: the history keeps the typed paths
    cancelAutosave();
    currentFileURL.accept(path);
    markWritten();
    openedFromTemplate.accept(false);
    return rx::Unit{};
}

} // namespace ostrel
