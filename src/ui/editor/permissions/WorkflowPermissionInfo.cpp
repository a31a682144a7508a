/*
 * Picks out the nodes that reach outside the app, prepares them as rows for the review sheet and
 * turns the user's choices back into decisions and deletions. gatedNode() is the single test for a
 * gated node; the list builders go through it and keep the order of their input. Node ids tie a
 * row to its choice in answer().
 */
#include "ui/editor/permissions/WorkflowPermissionInfo.h"

#include "workflow/executor/WorkflowStepExecution.h"
#include "workflow/model/WorkflowBundle.h"

namespace ostrel {

QStringList WorkflowPermissionInfo::referencedVariables(const QStringList& texts) { return referencedVariableNames(texts); }

QStringList WorkflowPermissionInfo::csvColumnNames(const QString& csvColumns) { return csvColumnVariableNames(csvColumns); }

std::optional<WorkflowPermissionInfo::GatedNode> WorkflowPermissionInfo::gatedNode(const WorkflowNode& node) {
    // The config is dereferenced unchecked, so a node passed here must have one.
    const WorkflowStepConfig& c = *node.config;
    // Exactly the gated kinds describe their reach.
    const auto reachOf = stepExecution(c.kind).reach;
    if (!reachOf) return std::nullopt;
    GatedNode out;
    out.id = node.id;
    // A step without a label is shown under the name of its kind.
    out.name = c.label.isEmpty() ? displayName(c.kind) : c.label;
    WorkflowStepReach reach = reachOf(c);
    out.method = std::move(reach.method);
    out.destination = std::move(reach.destination);
    out.variables = std::move(reach.variables);
    out.hasInlineContent = reach.hasInlineContent;
    return out;
}

QList<WorkflowPermissionInfo::GatedNode> WorkflowPermissionInfo::gatedNodes(const QList<WorkflowNode>& nodes) {
    QList<GatedNode> out;
    for (const WorkflowNode& node : nodes) {
        if (auto gated = gatedNode(node)) out.append(std::move(*gated));
    }
    return out;
}

QList<WorkflowPermissionSheetItem> permissionSheetItems(const QList<WorkflowNode>& nodes,
                                                        const std::optional<QString>& fileKey,
                                                        const WorkflowPermissionStore& store) {
    QList<WorkflowPermissionSheetItem> items;
    for (const WorkflowNode& node : nodes) {
        std::optional<WorkflowPermissionInfo::GatedNode> gated = WorkflowPermissionInfo::gatedNode(node);
        if (!gated) continue;
        WorkflowPermissionSheetItem item{std::move(*gated), WorkflowPermissionChoice::approve};
        // Only a stored skip changes the starting choice; a stored approval and no stored decision
        // both start as approve.
        if (store.decision(fileKey, node) == WorkflowNodePermission::skip) item.initial = WorkflowPermissionChoice::skip;
        items.append(std::move(item));
    }
    return items;
}

// A missing and an empty name are treated alike. With the name Login and a count of 1 the line
// reads “Login” has 1 step that reaches outside the app.; with no name and 3 it reads This
// workflow has 3 steps that reach outside the app.
QString WorkflowPermissionReview::countLine(const std::optional<QString>& fileName, qsizetype count) {
    const QString subject = fileName && !fileName->isEmpty()
                                ? QStringLiteral("\u201C") + *fileName + QStringLiteral("\u201D")
                                : QStringLiteral("This workflow");
    // One step "reaches", several "reach".
    return subject + QStringLiteral(" has ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" step that reaches") : QStringLiteral(" steps that reach")) +
           QStringLiteral(" outside the app.");
}

QString WorkflowPermissionReview::footerNote(const std::optional<QString>& fileName) {
    // The same test as in countLine(), so the sheet names a file exactly when it says the choices
    // are saved.
    return fileName && !fileName->isEmpty()
               ? QStringLiteral("Saved for this workflow \u2014 you can change it later in the Workflow Permission tab.")
               : QStringLiteral("Save the workflow to remember these choices.");
}

// The items drive the result: a choice whose id is not among them is ignored, and an item without
// a choice counts as approved. With items A, B and C and the choices B skip and C delete, the
// decisions hold A approve and B skip, and the deleted set holds C.
WorkflowPermissionReview::Answer WorkflowPermissionReview::answer(
    const QList<WorkflowPermissionSheetItem>& items, const QHash<QUuid, WorkflowPermissionChoice>& choices) {
    Answer out;
    for (const WorkflowPermissionSheetItem& item : items) {
        const QUuid id = item.node.id;
        switch (choices.value(id, WorkflowPermissionChoice::approve)) {
        case WorkflowPermissionChoice::approve:
            out.decisions.insert(WorkflowPermissionStore::nodeIdText(id), WorkflowNodePermission::approve);
            break;
        case WorkflowPermissionChoice::skip:
            out.decisions.insert(WorkflowPermissionStore::nodeIdText(id), WorkflowNodePermission::skip);
            break;
        // A node to delete gets no decision entry, so each id ends up in one of the two results,
        // not both.
        case WorkflowPermissionChoice::delete_: out.deleted.insert(id); break;
        }
    }
    return out;
}

// None stands for a workflow without a file, which gives the unnamed wording in countLine() and
// footerNote().
std::optional<QString> WorkflowPermissionReview::fileName(const std::optional<QString>& currentFile) {
    if (!currentFile) return std::nullopt;
    return bundleDisplayName(*currentFile);
}

} // namespace ostrel
