/*
 * Runs a workflow by moving tokens through a fixed copy of its graph on the main thread. run()
 * enters the Start node; startStep dispatches a node's step, and its completion comes back through
 * the main loop to completeStep, which closes the log entry and then routes the token on, or
 * queues that part while paused or in step mode. Work in progress sits in m_runWork and carries
 * the run's generation, so cancelling disposes it and makes late completions harmless. The run
 * finishes once it has no active tokens and no pending retries, unless it is stopped first.
 */
#include "workflow/executor/WorkflowExecutor.h"

#include "workflow/executor/WorkflowRunSubscriptions.h"

#include "ble/BLEError.h"
#include "rx/MainThread.h"
#include "workflow/executor/WorkflowLongWait.h"
#include "workflow/executor/WorkflowRoutingScope.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/executor/WorkflowStepExecution.h"

#include <chrono>
#include <cmath>

namespace ostrel {

// Marks the delivery of a step's completion: inside it, everything recorded shares one reading of
// the clock, taken when first needed.
class WorkflowExecutor::SharedClock {
public:
    // m_outermost must be read before the body sets the flag. A clock made inside another one
    // finds the flag already set and so knows it is nested.
    explicit SharedClock(WorkflowExecutor& executor) : m_executor(executor), m_outermost(!executor.m_clockShared) {
        m_executor.m_clockShared = true;
    }
    ~SharedClock() {
        // A nested clock leaves the reading alone; clearing it here would give the rest of the
        // outer delivery a later time.
        if (!m_outermost) return;
        m_executor.m_clockShared = false;
        m_executor.m_sharedTime.reset();
    }
    SharedClock(const SharedClock&) = delete;
    SharedClock& operator=(const SharedClock&) = delete;

private:
    WorkflowExecutor& m_executor;
    bool m_outermost;
};

// ---- Dispatched steps ---------------------------------------------------------------------------

rx::Disposable WorkflowExecutor::DispatchedStep::subscribe(StepOperation::Callback callback) const {
    // A step without an operation is already decided: the callback then runs inside this call,
    // with the failure if there is one, and there is nothing left to dispose.
    if (m_operation) return m_operation->subscribe(std::move(callback));
    if (m_failure) callback(*m_failure);
    else callback(rx::Unit{});
    return rx::Disposable();
}

// ---- RunGraph -----------------------------------------------------------------------------------

WorkflowExecutor::RunGraph::RunGraph(WorkflowDocument document) : m_document(std::move(document)) {
    // One empty slot per node, in the order of the nodes; entryTexts fills a slot when it is first
    // asked for.
    m_entryTexts.resize(std::size_t(m_document.nodes.size()));
    m_nodeIndex.reserve(m_document.nodes.size());
    for (qsizetype i = 0; i < m_document.nodes.size(); ++i)
        if (!m_nodeIndex.contains(m_document.nodes[i].id)) m_nodeIndex.insert(m_document.nodes[i].id, i); // the first node with an id wins
    for (const WorkflowEdge& edge : m_document.edges) {
        // These pointers lead into m_document's own edges, so the document must not change after
        // construction. Edges of one node keep the document's order.
        m_outgoing[edge.fromNodeId].push_back(&edge);
        ++m_incoming[edge.toNodeId];
    }
}

const WorkflowNode* WorkflowExecutor::RunGraph::node(const QUuid& id) const {
    auto it = m_nodeIndex.constFind(id);
    return it == m_nodeIndex.cend() ? nullptr : &m_document.nodes[*it];
}

const std::vector<const WorkflowEdge*>& WorkflowExecutor::RunGraph::outgoing(const QUuid& nodeId) const {
    // Gives nodes without outgoing edges something lasting to refer to, since the method returns a
    // reference.
    static const std::vector<const WorkflowEdge*> none;
    auto it = m_outgoing.constFind(nodeId);
    return it == m_outgoing.cend() ? none : *it;
}

int WorkflowExecutor::RunGraph::incomingCount(const QUuid& nodeId) const { return m_incoming.value(nodeId, 0); }

const WorkflowExecutor::RunGraph::EntryTexts& WorkflowExecutor::RunGraph::entryTexts(const WorkflowNode& node) const {
    // The index comes from the node's position in memory, so the argument must be an element of
    // this graph's own node list. A copy with the same id would give a meaningless index.
    const qsizetype index = &node - m_document.nodes.constData();
    Q_ASSERT(index >= 0 && index < m_document.nodes.size());
    std::optional<EntryTexts>& texts = m_entryTexts[std::size_t(index)];
    // Built once per node and graph, so a node visited many times in a loop does not have its
    // label and subtitle worked out again for each log entry.
    if (!texts) texts = EntryTexts{runStepLabel(*node.config), runStepSubtitle(*node.config)};
    return *texts;
}

// ---- Creation -----------------------------------------------------------------------------------

std::shared_ptr<WorkflowExecutor> WorkflowExecutor::create(std::shared_ptr<BLEDevice> bleDevice,
                                                           DocumentSource document, rx::SchedulerPtr scheduler) {
    auto executor = std::make_shared<WorkflowExecutor>(Passkey{}, std::move(bleDevice), std::move(document),
                                                       std::move(scheduler));
    // The receiver pointer shares ownership with the executor, which is possible only once the
    // executor has a shared owner. That is why it is set here and not in the constructor.
    executor->m_asReceiver =
        std::shared_ptr<rx::MainThread::Receiver>(executor, static_cast<rx::MainThread::Receiver*>(executor.get()));
    return executor;
}

WorkflowExecutor::WorkflowExecutor(Passkey, std::shared_ptr<BLEDevice> bleDevice, DocumentSource document,
                                   rx::SchedulerPtr scheduler)
    : m_document(std::move(document)), m_scheduler(std::move(scheduler)) {
    // Steps reach the device through the subscriptions object, which lets the destructor release
    // the notifications they switched on. Without a device both members stay null.
    if (bleDevice) {
        m_subscriptions = std::make_shared<WorkflowRunSubscriptions>(std::move(bleDevice));
        m_bleDevice = m_subscriptions;
    }
    if (!m_scheduler) m_scheduler = rx::mainScheduler();
    setWallClock({});
}

void WorkflowExecutor::setWallClock(WallClock clock) {
    // An empty function restores the system clock, read as seconds with a fraction; the
    // constructor relies on this for its default.
    if (!clock) {
        clock = [] {
            using namespace std::chrono;
            return duration<double>(system_clock::now().time_since_epoch()).count();
        };
    }
    m_wallClock = std::move(clock);
}

WorkflowExecutor::~WorkflowExecutor() {
    // Callbacks set off by this disposal cannot reach the executor: its weak references no longer
    // lock once destruction has begun.
    cancelRunWork();
    // The tab is gone: nothing of it listens to the notifications its runs switched on.
    if (m_subscriptions) m_subscriptions->releaseAll();
}

// ---- Run control --------------------------------------------------------------------------------

void WorkflowExecutor::run() {
    // The run keeps to this copy, so edits made to the tab's document meanwhile do not change its
    // path. The copy also keeps the pointers in starts valid.
    const WorkflowDocument document = currentDocument();
    QList<const WorkflowNode*> starts;
    for (const WorkflowNode& node : document.nodes)
        if (node.config->kind == WorkflowStepKind::start) starts.append(&node);
    // Both checks come before anything is reset, so a refused run leaves the previous log, results
    // and variables in place and changes only the state.
    if (starts.isEmpty()) {
        state.accept(WorkflowExecutionState::failed(std::nullopt, QStringLiteral("Add a Start node to run the workflow.")));
        return;
    }
    if (starts.size() > 1) {
        state.accept(WorkflowExecutionState::failed(
            std::nullopt, QStringLiteral("Workflow has %1 Start nodes; only one is allowed.").arg(starts.size())));
        return;
    }
    const QUuid startId = starts.front()->id;

    resetRunState();
    m_pendingHttpDetails.clear();
    m_pendingDiscoveryDetails.clear();
    nodeResults.accept(NodeResults());
    // resetRunState replaced the log without publishing it; this is where observers get the empty
    // one.
    publishRunLog();
    errorCount.accept(0);
    isPaused.accept(false);
    pendingStepCount.accept(0);

    auto graph = std::make_shared<const RunGraph>(document);
    Token first{nextTokenId(), startId, {}, 0, std::nullopt};
    // The clock is made before the scope and so destroyed after it: whatever leaving the scope
    // sets off still shares this reading of the time.
    SharedClock clock(*this);
    WorkflowRoutingScope scope(*this);
    enterNode(first, graph->node(startId), graph);
}

void WorkflowExecutor::resetRunState() {
    // Comes first, so nothing of the old run can complete into the state being cleared below.
    cancelRunWork();
    m_activeMac.reset();
    m_repeatCounts.clear();
    m_joinPending.clear();
    variablesObservable.accept(Variables());
    m_lastReadHex.clear();
    m_lastRSSI.reset();
    m_stoppedTimers.clear();
    m_stopwatchStarts.clear();
    m_timerStopSignals.clear();
    m_debounceWaiters.clear();
    m_throttleOpenAt.clear();
    m_foreachState.clear();
    m_activeTokens.clear();
    m_pendingRetries = 0;
    m_activeNodeCounts.clear();
    activeNodeIds.accept(QSet<QUuid>());
    traversedEdgeIds.accept(QSet<QUuid>());
    m_terminated = false;
    m_runLog = WorkflowRunLog::Writer();
    // Only the queue is emptied here. Publishing the pending count, the error count and the pause
    // flag is left to the callers, run() and reset().
    m_pendingContinuations.clear();
    m_heldFailures.clear();
}

void WorkflowExecutor::cancelRunWork() {
    // Raised before anything is disposed: run guards, timers and posted completions compare their
    // own number with this one. A completion stamped 4 that arrives when this stands at 5 does
    // nothing.
    ++m_generation;
    // Their tickets, still on their way, then find nothing to deliver.
    m_instantCompletions.clear();
    // Taken out first: disposing may complete work that would otherwise touch the map.
    auto work = std::move(m_runWork);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    m_runWork.clear();
    for (auto& [key, disposable] : work) disposable.dispose();
}

void WorkflowExecutor::cutOffRun(const QString& message, WorkflowExecutionState finalState) {
    // Set before the stop signals go out, so a listener they wake cannot enter another node or
    // finish the run by itself.
    m_terminated = true;
    auto stopSignals = std::move(m_timerStopSignals);
    m_timerStopSignals.clear();
    // Sent from a local copy because a listener may touch the map. A step completion this sets off
    // is posted to the main loop, where it finds that the generation has moved on.
    for (const auto& stopSignal : stopSignals) stopSignal->accept(rx::Unit{});
    m_stoppedTimers.clear();
    m_debounceWaiters.clear();
    m_throttleOpenAt.clear();
    m_foreachState.clear();
    m_stopwatchStarts.clear();
    cancelRunWork();
    m_pendingRetries = 0;
    m_activeTokens.clear();
    m_activeNodeCounts.clear();
    activeNodeIds.accept(QSet<QUuid>());
    if (m_runLog.cutOffPending(now(), message)) publishRunLog();
    // A failure held by step mode or a pause was logged but never handled: the run ends with it
    // uncaught, so the count, the node's card and the log agree.
    auto held = std::move(m_heldFailures);
    m_heldFailures.clear();
    for (const auto& [ticket, failure] : held) recordNodeResult(failure.nodeId, WorkflowNodeResult::Kind::error(failure.message));
    // The held failures are added to those already counted: with 1 counted and 2 held, the count
    // becomes 3.
    if (!held.empty()) errorCount.accept(errorCount.value() + static_cast<qint64>(held.size()));
    // Published after the log, the results and the error count, so an observer that reacts to the
    // end of the run reads their final values.
    state.accept(std::move(finalState));
    isPaused.accept(false);
    // Dropped without being run. Their generation is out of date by now, so they would do nothing
    // anyway.
    m_pendingContinuations.clear();
    pendingStepCount.accept(0);
}

void WorkflowExecutor::stop() { cutOffRun(QStringLiteral("cancelled"), WorkflowExecutionState::cancelled()); }

void WorkflowExecutor::stopByEndNode() {
    // An End reached after the run is over must not replace the state it ended with.
    if (m_terminated) return;
    cutOffRun(QStringLiteral("stopped by End"), WorkflowExecutionState::finished());
}

void WorkflowExecutor::reset() {
    // The pending HTTP and discovery details stay: only the next run empties them.
    resetRunState();
    nodeResults.accept(NodeResults());
    publishRunLog();
    errorCount.accept(0);
    state.accept(WorkflowExecutionState::idle());
    isPaused.accept(false);
    pendingStepCount.accept(0);
}

// Leaves step mode as well as the pause, then lets everything that was held go on.
void WorkflowExecutor::resume() {
    isPaused.accept(false);
    stepMode.accept(false);
    // Taken out before running, because a continuation may queue new ones or end the run, and both
    // change the queue. If one ends the run, the others find their generation out of date and do
    // nothing.
    auto taken = std::move(m_pendingContinuations);
    m_pendingContinuations.clear();
    pendingStepCount.accept(0);
    for (auto& continuation : taken) continuation();
}

void WorkflowExecutor::singleStep() {
    if (m_terminated) return;
    // With nothing waiting there is no step to release, so the run is paused instead and the next
    // completion will be held.
    if (m_pendingContinuations.empty()) {
        isPaused.accept(true);
        return;
    }
    // Removed and counted before it runs, since it may itself add to the queue or empty it.
    auto continuation = std::move(m_pendingContinuations.front());
    m_pendingContinuations.pop_front();
    pendingStepCount.accept(static_cast<qint64>(m_pendingContinuations.size()));
    continuation();
}

// Changes the flag only. Continuations already queued stay there until resume or singleStep
// releases them.
void WorkflowExecutor::setPaused(bool paused) { isPaused.accept(paused); }

void WorkflowExecutor::setStepMode(bool on) { stepMode.accept(on); }

void WorkflowExecutor::setSkippedNodeIds(QSet<QUuid> ids) { m_skippedNodeIds = std::move(ids); }

// ---- Entering a node and completing its step ----------------------------------------------------

void WorkflowExecutor::enterNode(const Token& token, const WorkflowNode* node, const RunGraphPtr& graph) {
    if (m_terminated) return;
    // An edge can lead to a node the document does not have. Its token ends here, so that it does
    // not keep the run from finishing.
    if (!node) {
        retireToken(token.id);
        return;
    }
    switch (stepExecution(node->config->kind).arrival) {
    case WorkflowStepArrival::debounce: enterDebounce(token, *node, graph); return;
    case WorkflowStepArrival::throttle: enterThrottle(token, *node, graph); return;
    case WorkflowStepArrival::direct:
    case WorkflowStepArrival::joinsBranches: enterStepNode(token, *node, graph); return;
    }
}

void WorkflowExecutor::enterStepNode(const Token& token, const WorkflowNode& node, const RunGraphPtr& graph) {
    // The token is counted as active and its log entry opened before the step starts, so the
    // completion finds an entry to close and the run cannot be taken for idle meanwhile.
    m_activeTokens.insert(token.id);
    state.accept(WorkflowExecutionState::running(node.id));
    markNodeActive(node.id);
    const QUuid stepId = appendRunStep(node, token.iteration, *graph);
    startStep(token, node, stepId, graph);
}

void WorkflowExecutor::startStep(const Token& token, const WorkflowNode& node, const QUuid& stepId,
                                 const RunGraphPtr& graph) {
    // Every completion comes back through the main loop's queue, never from inside this call, so
    // a step that completes at once does not route the next one recursively, and a loop of
    // instant steps leaves painting, input, timers and Stop their turn between steps.
    const DispatchedStep step = dispatchStep(node);
    if (step.isComplete()) {
        const std::uint64_t ticket = ++m_lastTicket;
        // The record keeps the graph alive, and with it the node it points to. It is queued before
        // its ticket is posted, and deliver takes records in the same order.
        m_instantCompletions.push(InstantCompletion{ticket, token, &node, stepId, step.failure(), graph});
        rx::MainThread::postLater(m_asReceiver, ticket);
        return;
    }
    // The key is reserved before subscribing. Even an operation that completes inside subscribe
    // finds its m_runWork entry in place, because the posted part runs only after this call has
    // stored it.
    const std::uint64_t key = m_nextWorkKey++;
    const std::uint64_t generation = m_generation;
    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    const WorkflowNode* nodePtr = &node; // lives in `graph`, which the completion keeps
    rx::Disposable subscription = step.subscribe(
        [weakSelf, generation, key, token, nodePtr, stepId, graph](rx::Result<rx::Unit> result) {
            rx::MainThread::postLater([weakSelf, generation, key, token, nodePtr, stepId, graph,
                                       result = std::move(result)]() mutable {
                auto self = weakSelf.lock();
                // Checked on the main thread, after the hop, because the run may have been
                // cancelled while the completion was waiting in the queue.
                if (!self || self->m_generation != generation) return;
                // Removing the entry claims the completion; a second one for the same step finds
                // nothing and is ignored.
                if (self->m_runWork.erase(key) == 0) return;
                self->completeStep(std::move(token), *nodePtr, stepId, result.hasValue() ? nullptr : &result.error(),
                                   graph);
            });
        });
    m_runWork.emplace(key, std::move(subscription));
}

// Ticket numbers go on rising across runs, so an old one cannot match a new record. If ticket 7
// was posted before a stop and the next run queued 8, then 7 finds 8 in front and returns, and 8
// is delivered by its own ticket.
void WorkflowExecutor::deliver(std::uint64_t ticket) {
    // A ticket of a run that has since been cancelled finds its record gone.
    if (m_instantCompletions.empty() || m_instantCompletions.front().ticket != ticket) return;
    InstantCompletion completion = m_instantCompletions.take();
    completeStep(std::move(completion.token), *completion.node, completion.stepId,
                 completion.failure ? &*completion.failure : nullptr, completion.graph);
}

void WorkflowExecutor::completeStep(Token token, const WorkflowNode& node, const QUuid& stepId, const Error* failure,
                                    const RunGraphPtr& graph) {
    // The entry closed here and those opened for the next nodes in the same delivery get the same
    // time, leaving no gap between them in the log.
    SharedClock clock(*this);
    if (failure) stepFailed(std::move(token), node, stepId, *failure, graph);
    else stepSucceeded(std::move(token), node, stepId, graph);
}

void WorkflowExecutor::stepSucceeded(Token token, const WorkflowNode& node, const QUuid& stepId,
                                     const RunGraphPtr& graph) {
    // A deciding node records what it decided before its entry closes: the entry then carries
    // this visit's evaluation, not the one its previous visit left as the node's result.
    if (!m_terminated) token.choice = decideRoute(token, node, graph);
    finishRunStep(stepId, WorkflowRunStep::Outcome::success(), node.id);
    markNodeInactive(node.id);
    if (!token.catchStack.isEmpty()) {
        const CatchEntry::Retry* retry = token.catchStack.last().retry();
        // The retry entry is there for this one node. Once the node has succeeded the entry must
        // go, or a failure further along would be taken for a failure of the retried step. Only
        // the innermost entry is looked at.
        if (retry && retry->immediateTargetId == node.id) token.catchStack.removeLast();
    }
    // While held, the log entry is already closed and the node no longer marked active; only the
    // routing waits.
    if (!holdsCompletions()) {
        advanceAfterStep(std::move(token), node, graph);
        return;
    }
    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    const WorkflowNode* nodePtr = &node;
    queueContinuation([weakSelf, token = std::move(token), nodePtr, graph] {
        if (auto self = weakSelf.lock()) self->advanceAfterStep(token, *nodePtr, graph);
    });
}

void WorkflowExecutor::stepFailed(Token token, const WorkflowNode& node, const QUuid& stepId, const Error& error,
                                  const RunGraphPtr& graph) {
    const QString message = bleErrorText(error);
    finishRunStep(stepId, WorkflowRunStep::Outcome::error(message), node.id);
    markNodeInactive(node.id);
    if (!holdsCompletions()) {
        handleStepFailure(std::move(token), node, message, graph);
        return;
    }
    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    const WorkflowNode* nodePtr = &node;
    const std::uint64_t held = ++m_nextHeldFailure;
    // Noted so that cutOffRun can still count this failure if the run ends before the continuation
    // is released.
    m_heldFailures.emplace(held, HeldFailure{node.id, message});
    queueContinuation([weakSelf, held, token = std::move(token), nodePtr, message, graph] {
        if (auto self = weakSelf.lock()) {
            // Taken off the list before it is handled, so that ending the run from within the
            // handling does not count it a second time.
            self->m_heldFailures.erase(held);
            self->handleStepFailure(token, *nodePtr, message, graph);
        }
    });
}

bool WorkflowExecutor::holdsCompletions() const { return isPaused.value() || stepMode.value(); }

void WorkflowExecutor::queueContinuation(std::function<void()> continuation) {
    const std::uint64_t generation = m_generation;
    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    // Wrapped with the generation of the run that queued it, so a continuation left over from an
    // earlier run cannot move a token in the present one.
    m_pendingContinuations.push_back([weakSelf, generation, continuation = std::move(continuation)] {
        auto self = weakSelf.lock();
        if (!self || self->m_generation != generation) return;
        continuation();
    });
    pendingStepCount.accept(static_cast<qint64>(m_pendingContinuations.size()));
}

// ---- The finish rule ----------------------------------------------------------------------------

void WorkflowExecutor::retireToken(std::uint64_t tokenId) {
    // A token that stays in this set keeps the run open, so one that goes no further has to be
    // removed before the rule is applied.
    m_activeTokens.remove(tokenId);
    applyFinishRule();
}

void WorkflowExecutor::applyFinishRule() {
    // In the middle of routing the set of tokens can be empty for a moment, after one token
    // retires and before the next enters. The check is therefore only noted as due.
    if (m_routingDepth > 0) {
        m_finishCheckDue = true;
        return;
    }
    finishIfIdle();
}

void WorkflowExecutor::applyFinishRuleNow() {
    // Allows for one level of routing, the caller's own: at depth 1 the check is made at once, at
    // depth 2 it is put off.
    if (m_routingDepth > 1) {
        m_finishCheckDue = true;
        return;
    }
    finishIfIdle();
}

void WorkflowExecutor::finishIfIdle() {
    // A waiting retry has no active token but will bring one back, so it keeps the run open too.
    if (m_terminated || !m_activeTokens.isEmpty() || m_pendingRetries > 0) return;
    m_terminated = true;
    state.accept(WorkflowExecutionState::finished());
}

// ---- Run log, results and marks -----------------------------------------------------------------

QDateTime WorkflowExecutor::now() {
    // Outside a completion's delivery each call reads the clock afresh; inside one, the first
    // reading is kept for all that follow.
    if (!m_clockShared) return QDateTime::currentDateTimeUtc();
    if (!m_sharedTime) m_sharedTime = QDateTime::currentDateTimeUtc();
    return *m_sharedTime;
}

QUuid WorkflowExecutor::appendRunStep(const WorkflowNode& node, qint64 iteration, const RunGraph& graph) {
    const RunGraph::EntryTexts& texts = graph.entryTexts(node);
    const QUuid id = m_runLog.appendPending(node.id, node.config->kind, iteration, texts.label, texts.subtitle, now());
    publishRunLog();
    return id;
}

void WorkflowExecutor::finishRunStep(const QUuid& stepId, WorkflowRunStep::Outcome outcome, const QUuid& nodeId) {
    // The entry may be gone because the log was replaced since; the pending details are then left
    // untouched.
    if (!m_runLog.contains(stepId)) return;
    std::optional<WorkflowHttpDetails> http;
    // The details are moved out and erased, so that a later visit to the same node does not show
    // those of this one.
    if (auto it = m_pendingHttpDetails.find(nodeId); it != m_pendingHttpDetails.end()) {
        http = std::move(*it);
        m_pendingHttpDetails.erase(it);
    }
    std::optional<WorkflowDiscoveryDetails> discovery;
    if (auto it = m_pendingDiscoveryDetails.find(nodeId); it != m_pendingDiscoveryDetails.end()) {
        discovery = std::move(*it);
        m_pendingDiscoveryDetails.erase(it);
    }
    // The entry takes the node's result as it stands now, so a step has to record its result
    // before its completion is handled.
    m_runLog.close(stepId, now(), std::move(outcome), resultText(nodeId), std::move(http), std::move(discovery));
    publishRunLog();
}

std::optional<QString> WorkflowExecutor::resultText(const QUuid& nodeId) const {
    // Only the node's own result is taken out of the map.
    const std::optional<WorkflowNodeResult> result =
        nodeResults.read([&](const NodeResults& results) -> std::optional<WorkflowNodeResult> {
            auto it = results.constFind(nodeId);
            if (it == results.cend()) return std::nullopt;
            return *it;
        });
    if (!result) return std::nullopt;
    if (result->kind.is(WorkflowNodeResult::Kind::Case::readBytes)) {
        // Read bytes are shown in the format the node has now, in the tab's current document.
        const WorkflowDocument document = currentDocument();
        for (const WorkflowNode& node : document.nodes)
            if (node.id == nodeId) return resultTextOf(*result, &*node.config);
        // The node has been removed from the document since, so there is no configuration to take
        // a format from.
        return resultTextOf(*result, nullptr);
    }
    return resultTextOf(*result, nullptr);
}

void WorkflowExecutor::recordNodeResult(const QUuid& nodeId, WorkflowNodeResult::Kind kind) {
    // Replaces the result of the node's previous visit. Within a delivery the time is the same as
    // that of the log entry.
    WorkflowNodeResult result{std::move(kind), now()};
    nodeResults.update([&](NodeResults& results) { results.insert(nodeId, std::move(result)); });
}

void WorkflowExecutor::setVariable(const QString& name, const QString& value) {
    variablesObservable.update([&](Variables& variables) { variables.insert(name, value); });
}

void WorkflowExecutor::setVariables(const Variables& values) {
    variablesObservable.update([&](Variables& variables) {
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) variables.insert(it.key(), it.value());
    });
}

// The published set changes only when a node's count comes from or goes to nothing; it is
// published on every mark all the same.
void WorkflowExecutor::markNodeActive(const QUuid& nodeId) {
    // Several tokens can be in one node. With two inside, the count goes from 2 to 1 when the
    // first leaves and the node stays marked; the second one's leaving removes it.
    const bool entered = m_activeNodeCounts[nodeId]++ == 0;
    activeNodeIds.update([&](QSet<QUuid>& ids) {
        if (entered) ids.insert(nodeId);
    });
}

void WorkflowExecutor::markNodeInactive(const QUuid& nodeId) {
    auto it = m_activeNodeCounts.find(nodeId);
    // Cutting off a run empties the counts, so a node may already be gone from them.
    if (it == m_activeNodeCounts.end()) return;
    const bool left = *it <= 1;
    if (left) m_activeNodeCounts.erase(it);
    else --*it;
    activeNodeIds.update([&](QSet<QUuid>& ids) {
        if (left) ids.remove(nodeId);
    });
}

void WorkflowExecutor::markEdgeTraversed(const QUuid& edgeId) {
    traversedEdgeIds.updateIf([&](QSet<QUuid>& edges) {
        // Reports no change for an edge already marked, so a loop does not publish the same set
        // again on every round.
        if (edges.contains(edgeId)) return false;
        edges.insert(edgeId);
        return true;
    });
}

// ---- Variables ----------------------------------------------------------------------------------

QString WorkflowExecutor::interpolateVariables(const QString& text) const {
    if (!text.contains(QLatin1String("${"))) return text;
    const Variables variables = variablesObservable.value();
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text[i] == QLatin1Char('$') && i + 1 < n && text[i + 1] == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 2);
            if (close >= 0) {
                // In "a${id}b" the marker starts at 1 and closes at 5, so the name is the 2
                // characters from 3, and reading goes on at 6. The name is used exactly as
                // written, spaces included.
                const QString name = text.mid(i + 2, close - i - 2);
                // An unknown name leaves its marker in the text as written. A value that is put in
                // is not searched again, so a "${" inside it stays literal.
                auto it = variables.constFind(name);
                if (it != variables.cend()) out += *it;
                else out += text.mid(i, close - i + 1);
                i = close + 1;
                continue;
            }
        }
        // Reached for ordinary text and also for a "${" that is never closed, which is copied
        // character by character.
        out += text[i];
        ++i;
    }
    return out;
}

// ---- Run-scoped work ----------------------------------------------------------------------------

std::shared_ptr<WorkflowExecutor> WorkflowExecutor::RunGuard::lock() const {
    auto self = m_executor.lock();
    // Returns null both when the executor is gone and when the run the guard was made for has been
    // cancelled, so callers need a single check.
    if (!self || self->m_generation != m_generation) return nullptr;
    return self;
}

WorkflowExecutor::RunGuard WorkflowExecutor::runGuard() { return RunGuard(weak_from_this(), m_generation); }

void WorkflowExecutor::holdInRun(rx::Disposable disposable) {
    // The key is not handed out, so this entry stays until the run's work is cancelled.
    m_runWork.emplace(m_nextWorkKey++, std::move(disposable));
}

rx::Disposable WorkflowExecutor::scheduleInRun(rx::Duration delay, std::function<void()> work) {
    const std::uint64_t key = m_nextWorkKey++;
    const std::uint64_t generation = m_generation;
    std::weak_ptr<WorkflowExecutor> weakSelf = weak_from_this();
    rx::Disposable timer = scheduleLongWait(m_scheduler, delay.count(), [weakSelf, generation, key, work = std::move(work)] {
        auto self = weakSelf.lock();
        if (!self || self->m_generation != generation) return;
        // The entry is removed before the work runs, so the work may schedule again, and a wait
        // that was already cancelled does nothing.
        if (self->m_runWork.erase(key) == 0) return;
        work();
    });
    m_runWork.emplace(key, std::move(timer));
    // Cancels this one wait. It has no effect after the timer has fired or the run has been
    // cancelled, so the caller may dispose it at any time.
    return rx::Disposable::create([weakSelf, generation, key] {
        auto self = weakSelf.lock();
        if (!self || self->m_generation != generation) return;
        auto it = self->m_runWork.find(key);
        if (it == self->m_runWork.end()) return;
        // Taken out of the map before disposal, because disposing may run code that changes the
        // map.
        rx::Disposable wait = std::move(it->second);
        self->m_runWork.erase(it);
        wait.dispose();
    });
}

WorkflowExecutor::StepOperation WorkflowExecutor::withStepTimeout(StepOperation operation,
                                                                  std::optional<double> seconds,
                                                                  const QString& label) const {
    if (!seconds || !(*seconds > 0)) return operation;
    // A limit of 1.5 seconds becomes 1500 ms, while the message below shows whole seconds, "1s".
    // Infinity passes the test above and is caught by the next one.
    const double limitMs = std::trunc(*seconds * 1000.0);
    // A limit beyond what a millisecond count can hold is no limit in practice.
    if (!std::isfinite(limitMs) || limitMs >= 9.2e18) return operation;
    const QString message = label + QStringLiteral(" timed out after ") +
                            QString::number(static_cast<qint64>(std::trunc(*seconds))) + QStringLiteral("s.");
    return operation.timeout(rx::Duration(static_cast<std::int64_t>(limitMs)), m_scheduler,
                             WorkflowExecutionError{message}.toError());
}

rx::Observable<rx::Unit> WorkflowExecutor::timerStopSignal(const QString& key) {
    // Whoever asks first creates the relay, so listener and sender share one signal per key
    // whichever comes first. It does not replay: a signal sent before anyone listens is not seen
    // later.
    auto& signal = m_timerStopSignals[key];
    if (!signal) signal = std::make_shared<rx::PublishRelay<rx::Unit>>();
    return signal->asObservable();
}

void WorkflowExecutor::sendTimerStopSignal(const QString& key) {
    // Called only for its side effect: it creates the relay when nobody has listened yet, so the
    // lookup below cannot return null.
    timerStopSignal(key);
    // Kept alive while it sends: a listener may end the run, which empties the map.
    std::shared_ptr<rx::PublishRelay<rx::Unit>> signal = m_timerStopSignals.value(key);
    signal->accept(rx::Unit{});
}

} // namespace ostrel
