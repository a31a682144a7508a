/*
 * Defines the value types that carry a run's progress from the executor and its steps to whoever
 * displays it. State, outcome and result kind each pair a case with its payload and are built
 * through named factories, because their constructors are private. A reader checks the case first
 * and then asks for the payload that belongs to it. Every type has value equality, so an observer
 * can compare two snapshots to see whether anything changed.
 */
#pragma once

// The values through which a run is observed: the run's overall state, one run-log entry per node
// visit, the latest result of each node, the HTTP exchange or discovery result attached to an
// entry, and the error with which steps fail. Plain values, compared field by field.

#include "rx/Error.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

namespace ostrel {

// The private constructor leaves the factories as the only way to build a state from scratch, so a
// message can accompany `failed` alone and a node id only `running` or `failed`. There is no
// default constructor: a holder has to start from a factory such as `idle()`.
class WorkflowExecutionState {
public:
    enum class Case { running, failed, idle, finished, cancelled };

    static WorkflowExecutionState running(QUuid currentNodeId) { return {Case::running, currentNodeId, {}}; }
    // The node is optional so that a failure tied to no particular node can still be reported.
    static WorkflowExecutionState failed(std::optional<QUuid> nodeId, QString message) {
        return {Case::failed, std::move(nodeId), std::move(message)};
    }
    static WorkflowExecutionState idle() { return {Case::idle, {}, {}}; }
    static WorkflowExecutionState finished() { return {Case::finished, {}, {}}; }
    static WorkflowExecutionState cancelled() { return {Case::cancelled, {}, {}}; }

    Case kind() const { return m_case; }
    bool is(Case c) const { return m_case == c; }
    // `running`: the node just entered; `failed`: the node it names, if any.
    std::optional<QUuid> nodeId() const { return m_nodeId; }
    // `failed` only: the user-facing reason.
    const QString& message() const { return m_message; }

    // Node and message count too: two `running` states on different nodes are unequal, so moving
    // to the next node shows up as a change.
    friend bool operator==(const WorkflowExecutionState&, const WorkflowExecutionState&) = default;

private:
    WorkflowExecutionState(Case c, std::optional<QUuid> nodeId, QString message)
        : m_case(c), m_nodeId(std::move(nodeId)), m_message(std::move(message)) {}

    Case m_case = Case::idle;
    std::optional<QUuid> m_nodeId;
    QString m_message;
};

struct WorkflowHttpDetails {
    using Header = QPair<QString, QString>;

    QString method;
    QString url;
    // A list of pairs rather than a map, so the order of headers and repeated names are kept.
    QList<Header> requestHeaders;
    QString requestBody;
    // Stays 0 until a status is set.
    int status = 0;
    QList<Header> responseHeaders;
    QString responseBody;

    friend bool operator==(const WorkflowHttpDetails&, const WorkflowHttpDetails&) = default;
};

struct WorkflowDiscoveryDetails {
    struct CharSnapshot {
        QString uuid;
        QString name;
        QString properties;
        // Needed by the outer types: their defaulted comparisons compare the lists element by
        // element, down to these snapshots.
        friend bool operator==(const CharSnapshot&, const CharSnapshot&) = default;
    };
    struct Snapshot {
        QString uuid;
        QString name;
        QList<CharSnapshot> characteristics;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    bool includesCharacteristics = false;
    QList<Snapshot> services;

    friend bool operator==(const WorkflowDiscoveryDetails&, const WorkflowDiscoveryDetails&) = default;
};

// One visit's entry, told apart from other visits to the same node by `id`, not `nodeId`. Kind,
// label and subtitle are held by value with no link to the node's config, so an entry stays
// readable after the node is edited or deleted.
struct WorkflowRunStep {
    class Outcome {
    public:
        enum class Case { error, pending, success };

        static Outcome error(QString message) { return Outcome(Case::error, std::move(message)); }
        static Outcome pending() { return Outcome(Case::pending, {}); }
        static Outcome success() { return Outcome(Case::success, {}); }

        Case kind() const { return m_case; }
        bool is(Case c) const { return m_case == c; }
        // `error` only: the text shown to the user.
        const QString& message() const { return m_message; }

        friend bool operator==(const Outcome&, const Outcome&) = default;

    private:
        Outcome(Case c, QString message) : m_case(c), m_message(std::move(message)) {}
        Case m_case = Case::pending;
        QString m_message;
    };

    QUuid id;
    QUuid nodeId;
    WorkflowStepKind kind = WorkflowStepKind::start;
    QString label;
    std::optional<QString> subtitle;
    QDateTime startedAt;
    // Empty until an end time is set, so a step still in progress needs no placeholder date.
    std::optional<QDateTime> finishedAt;
    // The initializer is required, since `Outcome` has no default constructor.
    Outcome outcome = Outcome::pending();
    std::optional<QString> resultText;
    std::optional<WorkflowHttpDetails> httpDetails;
    std::optional<WorkflowDiscoveryDetails> discoveryDetails;
    qint64 iteration = 0;

    friend bool operator==(const WorkflowRunStep&, const WorkflowRunStep&) = default;
};

// A node's result and its time. The case decides which accessor of `kind` may be called;
// `resultTextOf` shows the pattern by switching on the case before reading the payload.
struct WorkflowNodeResult {
    struct WriteProgress {
        qint64 sent = 0;
        qint64 total = 0;
        qint64 chunks = 0;
        qint64 totalChunks = 0;
        qint64 bytesPerSec = 0;
        friend bool operator==(const WriteProgress&, const WriteProgress&) = default;
    };
    struct Ok {
        friend bool operator==(const Ok&, const Ok&) = default;
    };

    class Kind {
    public:
        // The order must match the alternatives of `Value` and the indexes in the factories,
        // because `kind()` casts the variant's index straight to this enum. `error`, for instance,
        // is enumerator 2 and is stored at index 2; reordering one side alone would mislabel
        // results.
        enum class Case { readBytes, text, error, writeProgress, ok };

        static Kind readBytes(QByteArray bytes) { return Kind(Value(std::in_place_index<0>, std::move(bytes))); }
        // Built by index because `text` and `error` both hold a QString, so the type alone could
        // not select the alternative.
        static Kind text(QString text) { return Kind(Value(std::in_place_index<1>, std::move(text))); }
        static Kind error(QString message) { return Kind(Value(std::in_place_index<2>, std::move(message))); }
        static Kind writeProgress(WriteProgress p) {
            return Kind(Value(std::in_place_index<3>, std::make_shared<const WriteProgress>(p)));
        }
        static Kind ok() { return Kind(Value(std::in_place_index<4>, Ok{})); }

        Case kind() const { return static_cast<Case>(m_value.index()); }
        bool is(Case c) const { return kind() == c; }
        // Valid for the matching case only.
        const QByteArray& bytes() const { return std::get<0>(m_value); }
        // Serves both `text` and `error`, whose strings sit at indexes 1 and 2. For the remaining
        // cases `std::get<2>` throws `std::bad_variant_access`.
        const QString& text() const { return m_value.index() == 1 ? std::get<1>(m_value) : std::get<2>(m_value); }
        const WriteProgress& progress() const { return *std::get<3>(m_value); }

        friend bool operator==(const Kind& a, const Kind& b) {
            if (a.m_value.index() != b.m_value.index()) return false;
            // Comparing the variants directly would compare shared pointers, making two separately
            // built progress values with the same numbers unequal. The pointed-to values are
            // compared instead. The index check above already keeps a `text` and an `error` with
            // the same string apart.
            if (a.is(Case::writeProgress)) return a.progress() == b.progress();
            return a.m_value == b.m_value;
        }

    private:
        // Progress is shared rather than held inline: results are copied with the whole map on
        // every change, so they are kept small.
        using Value = std::variant<QByteArray, QString, QString, std::shared_ptr<const WriteProgress>, Ok>;
        explicit Kind(Value v) : m_value(std::move(v)) {}
        Value m_value;
    };

    Kind kind = Kind::ok();
    QDateTime timestamp;

    // The timestamp takes part, so the same value recorded at a later time is a different result.
    friend bool operator==(const WorkflowNodeResult&, const WorkflowNodeResult&) = default;
};

// The error every step fails with, in its own words; its user-facing description is `message`.
struct WorkflowExecutionError {
    QString message;

    static inline const QString domain = QStringLiteral("WorkflowExecutionError");

    // The code is 0 for each of these errors, so only the message tells one from another.
    Error toError() const { return Error{domain, 0, message}; }
    // Implicit on purpose of use: a step can hand this struct over wherever an `Error` is
    // expected.
    operator Error() const { return toError(); }

    friend bool operator==(const WorkflowExecutionError&, const WorkflowExecutionError&) = default;
};

} // namespace ostrel
