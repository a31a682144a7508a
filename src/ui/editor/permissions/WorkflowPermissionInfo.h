#pragma once

// What the user is shown about the steps that reach outside the application (HTTP Request,
// Append CSV, Save File, GPS) before they may run: per node, the kind of access, where its data
// goes, which variables' values leave the application and whether it sends text of its own; and
// the items of the pre-run review, each starting on the decision stored for it.
//
// Pure functions of the document and the permission store's current state: nothing is kept, so
// every caller (the review sheet as it opens, the permission tab on every redraw) computes afresh.
// Main thread only, where the document and the store are read.

#include "workflow/executor/WorkflowPermissionStore.h"
#include "workflow/model/WorkflowDocument.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ostrel {

// The user's answer for one node in the review, in the order the review offers them. Only
// approve and skip are ever stored; delete removes the node.
enum class WorkflowPermissionChoice { approve, skip, delete_ };

struct WorkflowPermissionInfo {
    // The display summary of one outside-reaching node.
    struct GatedNode {
        QUuid id;
        QString name;             // the label as stored, or the kind's display name when empty
        QString method;           // "GET" … "DELETE", "APPEND CSV", "WRITE FILE", "LOCATION"
        QString destination;      // as stored: no interpolation, no path resolution
        QStringList variables;    // names whose values the node sends or writes
        bool hasInlineContent = false;
        friend bool operator==(const GatedNode&, const GatedNode&) = default;
    };

    // None when the node's kind does not reach outside the application.
    static std::optional<GatedNode> gatedNode(const WorkflowNode& node);
    // The gated nodes among `nodes`, in their order.
    static QList<GatedNode> gatedNodes(const QList<WorkflowNode>& nodes);
    // The distinct names written as ${name} in `texts`, ordered by code point. The texts are
    // walked by the characters a reader sees, so a brace carrying a combining mark is no brace.
    static QStringList referencedVariables(const QStringList& texts);
    // The column names of an Append CSV step: split at commas, trimmed of spaces and tabs (not
    // line breaks), empty ones dropped, ordered by code point with duplicates kept.
    static QStringList csvColumnNames(const QString& csvColumns);
};

// One row of the pre-run review: the node and the choice the review starts from.
struct WorkflowPermissionSheetItem {
    WorkflowPermissionInfo::GatedNode node;
    WorkflowPermissionChoice initial = WorkflowPermissionChoice::approve;
    friend bool operator==(const WorkflowPermissionSheetItem&, const WorkflowPermissionSheetItem&) = default;
};

// The review's items for the gated nodes of `nodes`, in order: each starts on the decision the
// store holds for it under `fileKey` (one that still matches the node's reach), else on approve;
// never on delete.
QList<WorkflowPermissionSheetItem> permissionSheetItems(const QList<WorkflowNode>& nodes,
                                                        const std::optional<QString>& fileKey,
                                                        const WorkflowPermissionStore& store);

// The review's texts and answer.
struct WorkflowPermissionReview {
    // What the review hands back: decisions by node id text for the nodes kept, and the nodes to
    // delete. Every item is in exactly one of the two.
    struct Answer {
        WorkflowPermissionStore::Decisions decisions;
        QSet<QUuid> deleted;
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    // "“Poll” has 2 steps that reach outside the app.", or "This workflow has …" without a name.
    static QString countLine(const std::optional<QString>& fileName, qsizetype count);
    // Where the answers go: remembered for a saved workflow, else a hint to save it.
    static QString footerNote(const std::optional<QString>& fileName);
    // The answer for the current choices; an item without a choice counts as approve.
    static Answer answer(const QList<WorkflowPermissionSheetItem>& items,
                         const QHash<QUuid, WorkflowPermissionChoice>& choices);
    // The name the review shows for the workflow's file: its name without extension.
    static std::optional<QString> fileName(const std::optional<QString>& currentFile);
};

} // namespace ostrel
