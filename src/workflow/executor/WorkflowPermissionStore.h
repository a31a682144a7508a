#pragma once

// The user's approve-or-skip decision for every outside-reaching node (HTTP Request, Append CSV,
// Save File, GPS), per workflow file, kept across launches in the preference store.
//
// A decision belongs to one workflow file, named by its full normalised path, so two workflows
// of the same name in different folders never share decisions. It also holds only while the
// node reaches where it reached when the user decided (the method and URL of a request, the path
// of a file step, the mode of a GPS node): each decision is stored with a fingerprint of that
// reach, and a node whose reach has changed counts as undecided until the user decides again.
//
// The store enforces nothing; the editor frame reads it before every run and hands the executor
// the nodes decided `skip`. Main thread only.

#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "workflow/model/RawTextEnum.h"
#include "workflow/model/WorkflowDocument.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ostrel {

enum class WorkflowNodePermission { approve, skip };

namespace detail {
template <>
struct RawTextTable<WorkflowNodePermission> {
    static constexpr std::array<std::string_view, 2> raw{"approve", "skip"};
};
} // namespace detail

// The distinct names written as ${name} in `texts`, ordered by code point. The texts are walked by
// the characters a reader sees, so a brace carrying a combining mark is no brace.
QStringList referencedVariableNames(const QStringList& texts);
// The column names of an Append CSV step: split at commas, trimmed of spaces and tabs (not line
// breaks), empty ones dropped, ordered by code point with duplicates kept.
QStringList csvColumnVariableNames(const QString& csvColumns);

class WorkflowPermissionStore {
public:
    using Decisions = QMap<QString, WorkflowNodePermission>; // node id text -> decision

    struct State {
        // file key -> node id text -> decision
        QMap<QString, Decisions> files;
        // file key -> node id text -> fingerprint of the node's reach when it was decided
        QMap<QString, QMap<QString, QString>> reach;
        friend bool operator==(const State&, const State&) = default;
    };

    static inline const QString settingsKey = QStringLiteral("OstrelMac.workflowPermissions.v1");

    // The one store of the application, made on first use.
    static WorkflowPermissionStore& shared();

    // Reads the stored decisions; a stored value that cannot be read in full is disregarded, and
    // kept and told as a damaged record (state/PreferenceRecord.h): left as it is until the first
    // change replaces it, and copied beside the settings file before that.
    WorkflowPermissionStore();
    WorkflowPermissionStore(const WorkflowPermissionStore&) = delete;
    WorkflowPermissionStore& operator=(const WorkflowPermissionStore&) = delete;

    // The key of a workflow stored at `fileLocation` (its bundle folder or JSON file): the full,
    // normalised path. None for a workflow never saved, which therefore has no decisions.
    static std::optional<QString> fileKey(const std::optional<QString>& fileLocation);
    // Whether nodes of this kind reach outside the application and need a decision.
    static bool isGated(WorkflowStepKind kind);
    // What the node's decision is tied to; a decision for another reach does not apply. A
    // digest, so that secrets in a URL never reach the preference store.
    static QString reachFingerprint(const WorkflowStepConfig& config);
    // A node id as stored: upper-case, hyphenated, without braces.
    static QString nodeIdText(const QUuid& id);

    // The node's decision, if one is stored for its file and its current reach.
    std::optional<WorkflowNodePermission> decision(const std::optional<QString>& fileKey,
                                                   const WorkflowNode& node) const;
    // The decisions that hold for the gated nodes of `document`, by node id text.
    Decisions decisions(const std::optional<QString>& fileKey, const WorkflowDocument& document) const;
    // Stores (and saves) the decision for the node and its current reach. Without a key: nothing.
    void setDecision(WorkflowNodePermission decision, const std::optional<QString>& fileKey, const WorkflowNode& node);
    // Removes the node's decision; a file left without decisions is removed too. Without a key,
    // or with nothing stored for the node: nothing happens and nothing is saved.
    void clearDecision(const std::optional<QString>& fileKey, const QUuid& nodeId);

    // The current state and every change; each change is saved before Set or Clear returns.
    rx::OwnedRelay<State, WorkflowPermissionStore> relay{State()};

    // The stored JSON of a state, and a state read back from JSON text (none when damaged).
    static QByteArray encode(const State& state);
    static std::optional<State> decode(const QByteArray& json);

private:
    static void save(const State& state);

    rx::DisposeBag m_bag;
};

} // namespace ostrel
