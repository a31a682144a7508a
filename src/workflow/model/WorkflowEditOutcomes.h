#pragma once

// What connecting two nodes and pasting report back to the editor, which turns them into
// messages for the user.

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ostrel {

struct WorkflowConnectOutcome {
    enum class Kind {
        connected,            // the edge was added
        connectedWithWarning, // added, but the source will never follow it; `message` says why
        rejected,             // nothing added; shown as an error when `message` is set
    };
    Kind kind = Kind::connected;
    std::optional<QString> message;

    static WorkflowConnectOutcome connected() { return {Kind::connected, std::nullopt}; }
    static WorkflowConnectOutcome connectedWithWarning(QString m) { return {Kind::connectedWithWarning, std::move(m)}; }
    static WorkflowConnectOutcome rejected(std::optional<QString> reason = std::nullopt) {
        return {Kind::rejected, std::move(reason)};
    }

    friend bool operator==(const WorkflowConnectOutcome&, const WorkflowConnectOutcome&) = default;
};

struct WorkflowPasteOutcome {
    enum class Kind {
        nothingToPaste, // no readable fragment with a node on the pasteboard
        onlyStartNodes, // every node was a Start node and the document has one already
        pasted,         // `ids` are the new nodes, now the node selection
    };
    Kind kind = Kind::nothingToPaste;
    QSet<QUuid> ids;

    static WorkflowPasteOutcome nothingToPaste() { return {Kind::nothingToPaste, {}}; }
    static WorkflowPasteOutcome onlyStartNodes() { return {Kind::onlyStartNodes, {}}; }
    static WorkflowPasteOutcome pasted(QSet<QUuid> ids) { return {Kind::pasted, std::move(ids)}; }

    friend bool operator==(const WorkflowPasteOutcome&, const WorkflowPasteOutcome&) = default;
};

} // namespace ostrel
