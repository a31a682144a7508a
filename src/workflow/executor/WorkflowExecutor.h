#pragma once

// Runs the workflow of one editor tab: tokens move from node to node of a snapshot of the tab's
// document; each node's step is an asynchronous operation whose completion is routed along the
// node's outgoing edges. Everything the run does is published on the relays below, which the
// canvas, the progress panel, the debug drawer and the replay export follow.
//
// Main thread only. Step completions always come back through the main loop's queue, never by
// recursion, so a loop of any length keeps a flat stack. Everything a run has in flight (steps,
// delays, retry waits, timers) is cancelled by the next run, stop, an End node, reset and the
// executor's destruction, and every completion is checked against the run it belongs to.
//
// Create with `create`: continuations hold the executor weakly and do nothing once it is gone.
//
// A loop of instant steps visits about a million nodes a second, so the hot path is kept lean:
// the collections on the relays change in place (copied only while a reader holds an earlier
// value), a step that completes inside its handler is queued as a plain record instead of a
// chain of operations and callbacks, one delivery reads the clock once for everything it
// records, and tokens and run-log entries take their ids from counters.

#include "ble/BLEDevice.h"
#include "rx/Disposable.h"
#include "rx/MainThread.h"
#include "rx/Relay.h"
#include "rx/RingQueue.h"
#include "rx/Scheduler.h"
#include "rx/Single.h"
#include "workflow/executor/WorkflowRunLog.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ostrel {

class WorkflowRunSubscriptions;

class WorkflowExecutor : public std::enable_shared_from_this<WorkflowExecutor>, private rx::MainThread::Receiver {
    struct Passkey {};

public:
    // The tab's current document, read when a run starts and when read bytes are shown as text.
    using DocumentSource = std::function<WorkflowDocument()>;
    using Variables = QMap<QString, QString>;
    using NodeResults = QHash<QUuid, WorkflowNodeResult>;
    // What a step is: completes once, with nothing or with an Error.
    using StepOperation = rx::Single<rx::Unit>;

    // What dispatching a node gives: the step's outcome when its handler reached it at once (the
    // control kinds, variables, counters, comparisons, transforms: no device and no wait), or the
    // operation that reaches it later. An outcome reached at once needs no subscription, callback
    // or shared state: the executor queues it as a plain record for the main loop's next turn.
    class DispatchedStep {
    public:
        // A step that completes later; handlers that return an operation keep doing so.
        DispatchedStep(StepOperation operation) : m_operation(std::move(operation)) {}
        static DispatchedStep succeeded() { return DispatchedStep(); }
        static DispatchedStep failed(Error error) {
            DispatchedStep step;
            step.m_failure = std::move(error);
            return step;
        }

        // Whether the handler reached the outcome itself.
        bool isComplete() const { return !m_operation.has_value(); }
        // A complete step's failure; none when it succeeded.
        const std::optional<Error>& failure() const { return m_failure; }
        // Subscribes to the step as to its operation: a complete step answers inside the call.
        rx::Disposable subscribe(StepOperation::Callback callback) const;

    private:
        DispatchedStep() = default;
        std::optional<StepOperation> m_operation;
        std::optional<Error> m_failure;
    };
    // Seconds since 1970-01-01 00:00:00 UTC: what interval timers align to and exact-date timers
    // count down to. Tests inject their own.
    using WallClock = std::function<double()>;
    // Where the tab's workflow is stored (its bundle folder or JSON file); none when never saved.
    using FileLocationSource = std::function<std::optional<QString>()>;

    // One Try / Catch or Retry scope a token is inside.
    struct CatchEntry {
        struct Retry {
            qint64 remaining = 0;
            double delaySec = 0;
            std::optional<QUuid> immediateTargetId;
            friend bool operator==(const Retry&, const Retry&) = default;
        };
        struct TryCatch {
            friend bool operator==(const TryCatch&, const TryCatch&) = default;
        };

        QUuid nodeId;
        std::variant<Retry, TryCatch> mode;

        const Retry* retry() const { return std::get_if<Retry>(&mode); }
        friend bool operator==(const CatchEntry&, const CatchEntry&) = default;
    };

    // The branch a deciding node (If, Switch, Foreach) chose for a token: the index of the
    // outgoing edge to follow (past the last edge: none) and the iteration the next token carries.
    struct RouteChoice {
        std::size_t edge = 0;
        qint64 iteration = 0;
    };

    struct Token {
        // From a counter: a token never leaves its executor.
        std::uint64_t id = 0;
        QUuid nodeId;
        QList<CatchEntry> catchStack; // innermost last
        qint64 iteration = 0;
        // Made when a deciding node's step ends, before its run-log entry closes, so the entry
        // shows the evaluation that routes this very token, also when routing waits for Resume.
        std::optional<RouteChoice> choice;
    };

    // The document of one run, with what routing needs precomputed once: nodes by id (the first
    // node with an id wins), each node's outgoing edges in document order, incoming-edge counts,
    // and the label and subtitle its run-log entries show, made on the node's first visit.
    class RunGraph {
    public:
        explicit RunGraph(WorkflowDocument document);

        const WorkflowDocument& document() const { return m_document; }
        const WorkflowNode* node(const QUuid& id) const;
        // Edges leaving the node, in the order they stand in the document.
        const std::vector<const WorkflowEdge*>& outgoing(const QUuid& nodeId) const;
        int incomingCount(const QUuid& nodeId) const;

        struct EntryTexts {
            QString label;
            std::optional<QString> subtitle;
        };
        // The run-log label and subtitle of a node of this graph. The graph never changes during
        // its run, so they are the same on every visit.
        const EntryTexts& entryTexts(const WorkflowNode& node) const;

    private:
        WorkflowDocument m_document;
        QHash<QUuid, qsizetype> m_nodeIndex;
        QHash<QUuid, std::vector<const WorkflowEdge*>> m_outgoing;
        QHash<QUuid, int> m_incoming;
        // By node position; main thread only, like the run.
        mutable std::vector<std::optional<EntryTexts>> m_entryTexts;
    };
    using RunGraphPtr = std::shared_ptr<const RunGraph>;

    // One operand of If, Switch and Assert read four ways (WorkflowCompareInterpretations.h).
    struct CompareInterpretations;

    // A Switch or If decision's inputs, for routing and result texts.
    struct IfVerdict {
        bool verdict = false;
        QString left;
        QString right;
    };

    struct DebounceWaiter {
        rx::Disposable wait;
        Token token;
        QUuid stepId;
    };
    struct ForeachPass {
        QStringList items;
        qint64 index = 0;
    };

    static std::shared_ptr<WorkflowExecutor> create(std::shared_ptr<BLEDevice> bleDevice, DocumentSource document,
                                                    rx::SchedulerPtr scheduler = rx::mainScheduler());
    WorkflowExecutor(Passkey, std::shared_ptr<BLEDevice> bleDevice, DocumentSource document,
                     rx::SchedulerPtr scheduler);
    ~WorkflowExecutor();
    WorkflowExecutor(const WorkflowExecutor&) = delete;
    WorkflowExecutor& operator=(const WorkflowExecutor&) = delete;

    // ---- Published state -------------------------------------------------------------------
    // Written only by the executor; the editor frame changes the flags through the operations
    // under "Run control".
    rx::OwnedRelay<WorkflowExecutionState, WorkflowExecutor> state{WorkflowExecutionState::idle()};
    rx::OwnedRelay<NodeResults, WorkflowExecutor> nodeResults{NodeResults()};
    rx::OwnedRelay<WorkflowRunLog, WorkflowExecutor> stepRuns{WorkflowRunLog()};
    rx::OwnedRelay<qint64, WorkflowExecutor> errorCount{0};
    rx::OwnedRelay<Variables, WorkflowExecutor> variablesObservable{Variables()};
    rx::OwnedRelay<bool, WorkflowExecutor> isPaused{false};
    // Every completion waits for a Step while this holds.
    rx::OwnedRelay<bool, WorkflowExecutor> stepMode{false};
    rx::OwnedRelay<qint64, WorkflowExecutor> pendingStepCount{0};
    rx::OwnedRelay<QSet<QUuid>, WorkflowExecutor> activeNodeIds{QSet<QUuid>()};
    rx::OwnedRelay<QSet<QUuid>, WorkflowExecutor> traversedEdgeIds{QSet<QUuid>()};

    // The nodes the user chose to skip; the executor never changes it.
    const QSet<QUuid>& skippedNodeIds() const { return m_skippedNodeIds; }

    // ---- Run control -----------------------------------------------------------------------
    void run();
    void stop();
    // Leaves pause and step mode and releases every queued continuation, oldest first.
    void resume();
    void reset();
    // The editor frame's Step: releases the oldest queued continuation, or pauses at the next
    // completion when none is queued. Does nothing once the run has ended.
    void singleStep();
    bool terminated() const { return m_terminated; }
    // The editor frame's Pause publishes true here, and does so only while the run is not
    // terminated; completions are then held until Resume or Step.
    void setPaused(bool paused);
    // While on, every completion waits for a Step. Run, stop, End and reset leave it as it is.
    void setStepMode(bool on);
    // Set by the editor frame just before a run.
    void setSkippedNodeIds(QSet<QUuid> ids);

    // ---- Set by the tab's owner --------------------------------------------------------------
    // Write Char finds bundle assets through it.
    void setFileLocationSource(FileLocationSource source) { m_fileLocation = std::move(source); }
    // Where the tab's workflow is stored now, as the source says.
    std::optional<QString> currentFileLocation() const { return m_fileLocation ? m_fileLocation() : std::nullopt; }
    void setWallClock(WallClock clock);

    // ---- What the run holds, for views and tests ------------------------------------------------
    // Steps read and change it through WorkflowStepContext.
    // Replaces every `${name}` whose name is a variable by its value; other text stays as written.
    QString interpolateVariables(const QString& text) const;
    // Sets one variable and publishes the whole map.
    void setVariable(const QString& name, const QString& value);
    QString variable(const QString& name) const {
        return variablesObservable.read([&](const Variables& variables) { return variables.value(name); });
    }
    const std::optional<QString>& activeMac() const { return m_activeMac; }
    const QString& lastReadHex() const { return m_lastReadHex; }
    const std::optional<qint64>& lastRSSI() const { return m_lastRSSI; }
    // Details recorded by a step in flight, moved into its run log entry when it ends.
    const QHash<QUuid, WorkflowHttpDetails>& pendingHttpDetails() const { return m_pendingHttpDetails; }
    const QHash<QUuid, WorkflowDiscoveryDetails>& pendingDiscoveryDetails() const { return m_pendingDiscoveryDetails; }
    std::optional<QString> resultText(const QUuid& nodeId) const;

    // The node's step, from the one table of step handlers (skipped nodes succeed at once).
    DispatchedStep dispatchStep(const WorkflowNode& node);
    // Value sources of If and Switch.
    IfVerdict evaluateIf(const WorkflowNode& node) const;
    QString switchValue(const WorkflowNode& node) const;
    // The key Timer and Stop Timer share.
    static QString timerKey(const WorkflowNode& node);
    // The items a Foreach pass iterates over, read from text.
    static QStringList parseForeachItems(const QString& text);

private:
    friend class WorkflowRoutingScope;
    // What a step may use of its run; steps reach it through WorkflowStepContext only.
    friend class WorkflowStepContext;

    // A weak handle to the executor that lets go once the current run's work has been cancelled
    // (stop, End, a new run, reset): what a step does on completion goes through one, so that a
    // late completion never touches a later run.
    class RunGuard {
    public:
        RunGuard() = default;
        std::shared_ptr<WorkflowExecutor> lock() const;

    private:
        friend class WorkflowExecutor;
        RunGuard(std::weak_ptr<WorkflowExecutor> executor, std::uint64_t generation)
            : m_executor(std::move(executor)), m_generation(generation) {}
        std::weak_ptr<WorkflowExecutor> m_executor;
        std::uint64_t m_generation = 0;
    };
    RunGuard runGuard();
    // Runs `work` after `delay` on the executor's scheduler, unless the run it was started in has
    // been cancelled or replaced by then; held with the run's other work. Disposing the returned
    // handle cancels the wait and lets go of it at once.
    rx::Disposable scheduleInRun(rx::Duration delay, std::function<void()> work);
    // Holds a subscription with the run's work so that stop, End, run and reset cancel it.
    void holdInRun(rx::Disposable disposable);
    // `operation` limited to `seconds` (none or not above 0: no limit); past the limit it fails
    // with "<label> timed out after <whole seconds>s.".
    StepOperation withStepTimeout(StepOperation operation, std::optional<double> seconds, const QString& label) const;
    void recordNodeResult(const QUuid& nodeId, WorkflowNodeResult::Kind kind);
    // Sets several variables and publishes the whole map once.
    void setVariables(const Variables& values);
    // The stop signal of a timer key, made when first asked for.
    rx::Observable<rx::Unit> timerStopSignal(const QString& key);
    // Sends one event on the key's stop signal (made when absent).
    void sendTimerStopSignal(const QString& key);

    // ---- Routing, gates and triggers -------------------------------------------------------------
    // A token reaches `node` of the run's graph (none: a node the graph does not hold).
    void enterNode(const Token& token, const WorkflowNode* node, const RunGraphPtr& graph);
    void advanceAfterStep(Token token, const WorkflowNode& node, const RunGraphPtr& graph);
    void followEdges(const std::vector<const WorkflowEdge*>& edges, const Token& token, const RunGraphPtr& graph);
    void deliverToNode(const QUuid& target, const QList<CatchEntry>& catchStack, qint64 iteration,
                       const RunGraphPtr& graph);
    void handleStepFailure(Token token, const WorkflowNode& node, const QString& message, const RunGraphPtr& graph);
    void stopByEndNode();
    void retireToken(std::uint64_t tokenId);
    QUuid appendRunStep(const WorkflowNode& node, qint64 iteration, const RunGraph& graph);
    void finishRunStep(const QUuid& stepId, WorkflowRunStep::Outcome outcome, const QUuid& nodeId);
    void markNodeActive(const QUuid& nodeId);
    void markNodeInactive(const QUuid& nodeId);
    void markEdgeTraversed(const QUuid& edgeId);
    // Whether completions wait for Resume or Step: the run is paused or in step mode.
    bool holdsCompletions() const;
    // Queues a completion's continuation while the run holds completions.
    void queueContinuation(std::function<void()> continuation);
    // The finish rule: once no token is left and no retry is waiting, the run has finished. Inside
    // routing it is applied once, when the outermost routing has made all of its deliveries.
    void applyFinishRule();
    // The tab's current document (not the run's snapshot).
    WorkflowDocument currentDocument() const { return m_document ? m_document() : WorkflowDocument(); }

    void resetRunState();
    void cancelRunWork();
    void cutOffRun(const QString& message, WorkflowExecutionState finalState);
    // A token enters a node whose step runs: active, logged, dispatched.
    void enterStepNode(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph);
    void startStep(const Token& token, const WorkflowNode& node, const QUuid& stepId, const RunGraphPtr& graph);
    // A step's completion, on its own turn of the main loop.
    void completeStep(Token token, const WorkflowNode& node, const QUuid& stepId, const Error* failure,
                      const RunGraphPtr& graph);
    void stepSucceeded(Token token, const WorkflowNode& node, const QUuid& stepId, const RunGraphPtr& graph);
    void stepFailed(Token token, const WorkflowNode& node, const QUuid& stepId, const Error& error,
                    const RunGraphPtr& graph);
    // The next completion of an instant step, queued under `ticket`.
    void deliver(std::uint64_t ticket) override;
    // The time recorded as now: read once per delivery of a completion and shared by what it
    // records (the step it closes, the entries it opens, results of instant steps); read afresh
    // outside such a delivery.
    QDateTime now();
    class SharedClock;
    std::uint64_t nextTokenId() { return ++m_lastTokenId; }
    void enterDebounce(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph);
    void enterThrottle(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph);
    void debounceSettled(const Token& token, const WorkflowNode& node, const QUuid& stepId, qint64 waitMs,
                         const RunGraphPtr& graph);
    // A token leaving a gate: routed now, or queued while the run is paused or in step mode.
    void routeFromGate(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph);
    void deliverAlongEdge(const std::vector<const WorkflowEdge*>& edges, std::size_t index,
                          const QList<CatchEntry>& catchStack, qint64 iteration, const RunGraphPtr& graph);
    void routeRepeat(const Token& token, const WorkflowNode& node, const std::vector<const WorkflowEdge*>& edges,
                     const RunGraphPtr& graph);
    // A deciding node's evaluation, recorded as its result; none for a node that decides nothing.
    std::optional<RouteChoice> decideRoute(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph);
    RouteChoice decideIf(const Token& token, const WorkflowNode& node);
    RouteChoice decideSwitch(const Token& token, const WorkflowNode& node, std::size_t edgeCount);
    RouteChoice decideForeach(const WorkflowNode& node);
    void routeIf(const Token& token, const WorkflowNode& node, const std::vector<const WorkflowEdge*>& edges,
                 const RunGraphPtr& graph);
    void routeSwitch(const Token& token, const WorkflowNode& node, const std::vector<const WorkflowEdge*>& edges,
                     const RunGraphPtr& graph);
    void routeForeach(const Token& token, const WorkflowNode& node, const std::vector<const WorkflowEdge*>& edges,
                      const RunGraphPtr& graph);
    void scheduleRetry(Token token, const CatchEntry& entry, QList<CatchEntry> stack, const RunGraphPtr& graph);
    // The finish rule where a token has no edge to follow: applied at once unless an outer
    // routing is still delivering.
    void applyFinishRuleNow();
    void finishIfIdle();
    void publishRunLog() { stepRuns.accept(m_runLog.snapshot()); }

    // The Bluetooth layer as the runs use it, through `m_subscriptions` when there is one: the
    // notifications the runs switched on stay on after a run ends (a later run, or the device,
    // may rely on them) and are switched off when the executor goes with its tab.
    std::shared_ptr<BLEDevice> m_bleDevice;
    std::shared_ptr<WorkflowRunSubscriptions> m_subscriptions;
    DocumentSource m_document;
    rx::SchedulerPtr m_scheduler;
    FileLocationSource m_fileLocation;
    WallClock m_wallClock;
    QSet<QUuid> m_skippedNodeIds;

    // The run's cancellable work, keyed so that finished work leaves it at once.
    std::unordered_map<std::uint64_t, rx::Disposable> m_runWork;
    std::uint64_t m_nextWorkKey = 0;
    // Changes whenever in-flight work is cancelled; a completion from another generation is late.
    std::uint64_t m_generation = 0;

    std::optional<QString> m_activeMac;
    QHash<QUuid, qint64> m_repeatCounts;
    QHash<QUuid, qint64> m_joinPending;
    QString m_lastReadHex;
    std::optional<qint64> m_lastRSSI;
    QHash<QUuid, WorkflowHttpDetails> m_pendingHttpDetails;
    QHash<QUuid, WorkflowDiscoveryDetails> m_pendingDiscoveryDetails;
    QSet<QString> m_stoppedTimers;
    QHash<QString, rx::Duration> m_stopwatchStarts;
    QHash<QString, std::shared_ptr<rx::PublishRelay<rx::Unit>>> m_timerStopSignals;
    QHash<QUuid, DebounceWaiter> m_debounceWaiters;
    QHash<QUuid, double> m_throttleOpenAt;
    QHash<QUuid, ForeachPass> m_foreachState;
    QSet<std::uint64_t> m_activeTokens;
    // Retry waits in progress: each keeps the run going until it restarts its branch.
    int m_pendingRetries = 0;
    bool m_terminated = false;
    std::deque<std::function<void()>> m_pendingContinuations;
    // Failures whose handling waits among the continuations above, by their queue ticket: a run
    // cut off before they are handled still counts them.
    struct HeldFailure {
        QUuid nodeId;
        QString message;
    };
    std::map<std::uint64_t, HeldFailure> m_heldFailures;
    std::uint64_t m_nextHeldFailure = 0;
    QHash<QUuid, int> m_activeNodeCounts;
    WorkflowRunLog::Writer m_runLog;

    // Steps that completed inside their handlers, in order, each waiting for the main loop to
    // deliver its ticket. Emptied with the rest of the run's work when it is cancelled.
    struct InstantCompletion {
        std::uint64_t ticket = 0;
        Token token;
        const WorkflowNode* node = nullptr; // lives in `graph`
        QUuid stepId;
        std::optional<Error> failure;
        RunGraphPtr graph;
    };
    rx::RingQueue<InstantCompletion> m_instantCompletions;
    std::uint64_t m_lastTicket = 0;
    // This executor as the main loop's receiver of their tickets.
    std::weak_ptr<rx::MainThread::Receiver> m_asReceiver;

    std::uint64_t m_lastTokenId = 0;

    bool m_clockShared = false;
    std::optional<QDateTime> m_sharedTime;

    int m_routingDepth = 0;
    bool m_finishCheckDue = false;
};

} // namespace ostrel
