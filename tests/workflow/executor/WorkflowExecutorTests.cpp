// The run engine: starting, entering nodes, completing steps, the pause gate, stop, End, reset
// and interpolation.

#include "ExecutorHarness.h"

#include <QThread>
#include <QTimer>

using namespace ostrel;
using namespace ostrel::test;
using Case = WorkflowExecutionState::Case;
using OutcomeCase = WorkflowRunStep::Outcome::Case;

namespace {

// Adds nothing to the harness; it gives these tests a suite of their own, and gtest builds a new
// fixture object for each of them.
class Executor : public ExecutorHarness {};

// Covers both ways to break the rule: no Start node at all, then three. Both failures carry no
// node id, since no single node is to blame, and both leave the log empty because nothing was
// entered.
TEST_F(Executor, RefusesToStartWithoutExactlyOneStartNode) {
    executor->run();
    EXPECT_EQ(state(), WorkflowExecutionState::failed(std::nullopt, "Add a Start node to run the workflow."));

    // The document is read again at each run, so these nodes count although the executor has
    // already refused once. The number found goes into the message.
    for (int i = 0; i < 3; ++i) add(K::start);
    executor->run();
    EXPECT_EQ(state(), WorkflowExecutionState::failed(std::nullopt, "Workflow has 3 Start nodes; only one is allowed."));
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(Executor, AFailedStartLeavesTheEarlierRunGoing) {
    const QUuid start = add(K::start);
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid after = add(K::log);
    chain({start, wait, after});
    runAndSettle();
    ASSERT_EQ(log().size(), 2);

    document.nodes.removeFirst(); // the Start node is gone from the tab's document
    // The Start check comes before the run clears anything. That order is what keeps the old log
    // and the Delay still in flight; only the published state changes to failed.
    executor->run();
    EXPECT_TRUE(state().is(Case::failed));
    EXPECT_EQ(log().size(), 2); // the earlier run's log stays

    // The first run's Delay is still scheduled. When it fires, its token goes on to the Log node,
    // and the finish that follows replaces the failed state.
    advance(1000);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
    EXPECT_EQ(visits(after), 1);
}

TEST_F(Executor, RunsStartAlone) {
    const QUuid start = add(K::start);
    std::vector<WorkflowExecutionState> states;
    // Subscribing delivers the current value at once, which is why the recorded list begins with
    // idle, before the run has started.
    auto subscription = executor->state.subscribe([&](const WorkflowExecutionState& s) { states.push_back(s); });
    runAndSettle();
    // The callback holds the local vector by reference, so it is detached before the checks and no
    // later state change can reach it.
    subscription.dispose();

    ASSERT_EQ(log().size(), 1);
    const WorkflowRunStep step = log().at(0);
    EXPECT_EQ(step.nodeId, start);
    EXPECT_EQ(step.label, "Start");
    EXPECT_TRUE(step.outcome.is(OutcomeCase::success));
    EXPECT_TRUE(step.finishedAt.has_value());
    // The whole sequence is compared, so a state published twice or an extra one in between would
    // fail here too.
    EXPECT_EQ(states, (std::vector<WorkflowExecutionState>{WorkflowExecutionState::idle(),
                                                           WorkflowExecutionState::running(start),
                                                           WorkflowExecutionState::finished()}));
    EXPECT_TRUE(executor->traversedEdgeIds.value().isEmpty());
    EXPECT_TRUE(executor->activeNodeIds.value().isEmpty());
}

// Splits a run at the point where control returns to the caller: run() enters the Start node
// directly, and everything after that needs a turn of the main loop, which settle() provides.
TEST_F(Executor, CompletionsComeBackThroughTheMainLoop) {
    chain({add(K::start), add(K::log)});
    executor->run();
    // The Start step has completed, but its routing waits for the main loop.
    EXPECT_EQ(log().size(), 1);
    // The running state still names the Start node, as no later node has been entered yet.
    EXPECT_EQ(state(), WorkflowExecutionState::running(document.nodes[0].id));
    settle();
    EXPECT_EQ(log().size(), 2);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

// The read fails because no device is connected. With no Try / Catch or Retry around it, the
// failure is counted once, the token still follows the outgoing edge, and the run ends as
// finished, not failed.
TEST_F(Executor, AFailingStepIsCountedAndItsTokenGoesOn) {
    const QUuid start = add(K::start);
    const QUuid read = add(K::readCharacteristic, [](auto& c) { c.characteristicUuid = "2A19"; });
    const QUuid next = add(K::log, [](auto& c) { c.logMessage = "after"; });
    chain({start, read, next});
    runAndSettle();

    const WorkflowRunStep failed = log().at(1);
    EXPECT_EQ(failed.outcome, WorkflowRunStep::Outcome::error("Read needs a connected device."));
    EXPECT_EQ(failed.resultText, std::nullopt); // the error result is recorded after closing
    EXPECT_EQ(resultOf(read), "Read needs a connected device.");
    EXPECT_EQ(executor->errorCount.value(), 1);
    EXPECT_EQ(resultOf(next), "after");
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

// The gate sits between a step's completion and its routing. Each singleStep lets one waiting
// completion through, which enters the next node, whose own completion then waits in turn. Three
// nodes therefore need three steps: into a, into b, and out of b.
TEST_F(Executor, StepModeHaltsAfterEachCompletedStep) {
    const QUuid start = add(K::start);
    const QUuid a = add(K::log, [](auto& c) { c.logMessage = "a"; });
    const QUuid b = add(K::log, [](auto& c) { c.logMessage = "b"; });
    chain({start, a, b});
    executor->setStepMode(true);
    runAndSettle();

    ASSERT_EQ(log().size(), 1);
    EXPECT_TRUE(log().at(0).outcome.is(OutcomeCase::success)); // closed although its routing waits
    EXPECT_EQ(executor->pendingStepCount.value(), 1);

    executor->singleStep();
    settle();
    EXPECT_EQ(labels(), (QStringList{"Start", "Log"}));
    EXPECT_EQ(executor->pendingStepCount.value(), 1);

    executor->singleStep();
    settle();
    EXPECT_EQ(log().size(), 3);
    // Nothing follows b, yet its completion waits at the gate like the others. The run can end
    // once this step has let it through.
    executor->singleStep();
    settle();
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
    EXPECT_TRUE(executor->stepMode.value()); // only resume turns step mode off
}

TEST_F(Executor, PauseHoldsParallelBranchesAndResumeRoutesThemInCompletionOrder) {
    const QUuid start = add(K::start);
    const QUuid slow = add(K::delay, [](auto& c) { c.delaySec = 2; });
    const QUuid fast = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid afterSlow = add(K::log, [](auto& c) { c.label = "after slow"; });
    const QUuid afterFast = add(K::log, [](auto& c) { c.label = "after fast"; });
    // The slow branch is linked first, so it is entered first and its Delay is entry 1 of the log.
    // Link order and completion order thus differ, and the labels at the end show which of the two
    // decides the routing.
    link(start, slow);
    link(start, fast);
    link(slow, afterSlow);
    link(fast, afterFast);
    runAndSettle();
    EXPECT_EQ(executor->activeNodeIds.value(), (QSet<QUuid>{slow, fast}));

    // A pause holds routing, not work: both Delays keep their timers, end after 1000 and 2000 ms,
    // and are closed as successes while their tokens queue.
    executor->setPaused(true);
    advance(2000);
    EXPECT_EQ(executor->pendingStepCount.value(), 2);
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(log().at(2).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(log().size(), 3);
    EXPECT_TRUE(state().is(Case::running)); // queued tokens keep a paused run alive

    // Step mode is switched on as well, so that resume has two gates to open. If it lifted the
    // pause alone, step mode would still hold the queued completions.
    executor->setStepMode(true);
    executor->resume();
    settle();
    EXPECT_FALSE(executor->isPaused.value());
    EXPECT_FALSE(executor->stepMode.value());
    EXPECT_EQ(labels(), (QStringList{"Start", "Delay", "Delay", "after fast", "after slow"}));
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Executor, StopCutsOffPendingStepsAndCancelsTheirCompletions) {
    const QUuid start = add(K::start);
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid after = add(K::log);
    const QUuid edge = link(start, wait);
    link(wait, after);
    runAndSettle();
    // Pausing while the Delay is in flight gives Stop a pause to clear as well as a step to cut
    // off.
    executor->setPaused(true);

    executor->stop();
    EXPECT_EQ(state(), WorkflowExecutionState::cancelled());
    // Stop closes the entry that was still open and marks it as an error. The Start entry was
    // closed before and keeps its success.
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::error("cancelled"));
    EXPECT_TRUE(log().at(1).finishedAt.has_value());
    EXPECT_EQ(log().at(0).outcome, WorkflowRunStep::Outcome::success());
    // The path taken so far stays visible after Stop, whereas the set of active nodes is emptied.
    EXPECT_EQ(executor->traversedEdgeIds.value(), QSet<QUuid>{edge});
    EXPECT_TRUE(executor->activeNodeIds.value().isEmpty());
    EXPECT_FALSE(executor->isPaused.value());

    // Goes well past the Delay's one second. A timer left in the scheduler would fire here and add
    // an entry for the Log node.
    advance(5000);
    EXPECT_EQ(log().size(), 2);
    EXPECT_EQ(visits(after), 0);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

// A cycle of instant steps never ends on its own. Each completion comes back through the main
// loop on a turn of its own, so timers keep firing while the cycle runs, and a Stop pressed by
// one of them ends the run as it ends any other.
TEST_F(Executor, StopPressedByATimerEndsACycleOfInstantStepsWhileItRuns) {
    const struct {
        const char* name;
        std::function<void()> build;
    } cycles[] = {
        {"two counters",
         [this] {
             const QUuid first = add(K::counter, [](auto& c) { c.counterName = "a"; });
             const QUuid second = add(K::counter, [](auto& c) { c.counterName = "b"; });
             // Naming first again closes the loop: the chain gives the edges Start to first, first
             // to second, and second back to first.
             chain({add(K::start), first, second, first});
         }},
        {"Set Variable and If",
         [this] {
             // With no device connected, v is set to "false". The If below compares it with
             // "false", finds them equal and follows its one edge back to Set Variable, so the
             // loop has no way out.
             const QUuid set = add(K::setVariable, [](auto& c) {
                 c.variableName = "v";
                 c.variableSource = WorkflowIfSource::isConnected;
             });
             const QUuid decide = add(K::ifBranch, [](auto& c) {
                 c.ifSource = WorkflowIfSource::variable;
                 c.ifVariableName = "v";
                 c.ifOp = WorkflowCompareOp::eq;
                 c.ifValue = "false";
             });
             chain({add(K::start), set, decide, set});
         }},
    };
    for (const auto& cycle : cycles) {
        SCOPED_TRACE(cycle.name);
        // The second cycle needs an empty document. With the first one's nodes still there it
        // would hold two Start nodes, and the run would be refused.
        document = WorkflowDocument();
        executor->reset();
        cycle.build();

        // Several ticks are asked for, not one, to show that the loop keeps giving timers their
        // turn while the cycle goes on.
        constexpr int ticksBeforeStop = 3;
        int ticks = 0;
        qsizetype entriesAtStop = 0;
        QTimer stopper;
        stopper.setTimerType(Qt::PreciseTimer);
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            if (++ticks < ticksBeforeStop) return;
            // The timer is stopped before the executor, so no fourth tick can come and the count
            // checked below stays exact.
            stopper.stop();
            EXPECT_TRUE(state().is(Case::running)) << "the cycle was still running at the timer's turn";
            executor->stop();
            entriesAtStop = log().size();
        });
        // Started before the run, so that the timer is already due or waiting when the first
        // completions begin to circulate.
        stopper.start(1);
        executor->run();
        ASSERT_TRUE(waitUntil([&] { return executor->terminated(); }));

        EXPECT_EQ(ticks, ticksBeforeStop);
        EXPECT_EQ(state(), WorkflowExecutionState::cancelled());
        // Start, both nodes and at least one more entry: the token has gone round the loop and
        // come back to a node it had visited.
        ASSERT_GT(log().size(), 3);
        // A single token circulates, so one step at most is open when Stop comes. That entry is
        // cut off, and the one before it had already succeeded.
        EXPECT_EQ(log().last().outcome, WorkflowRunStep::Outcome::error("cancelled"));
        EXPECT_EQ(log().at(log().size() - 2).outcome, WorkflowRunStep::Outcome::success());
        // Gives any completion that was already on its way to the main loop the chance to arrive.
        // It must find the run ended and add nothing.
        settle();
        EXPECT_EQ(log().size(), entriesAtStop) << "nothing runs after Stop";
        EXPECT_FALSE(rx::MainThread::hasPendingWork());
    }
}

// All entries are closed by now, so Stop has none to cut off: finished becomes cancelled, and the
// log compares equal to the copy taken before.
TEST_F(Executor, StopAfterTheRunHasFinishedOnlyChangesTheState) {
    chain({add(K::start), add(K::log)});
    runAndSettle();
    const WorkflowRunLog before = log();
    executor->stop();
    EXPECT_EQ(state(), WorkflowExecutionState::cancelled());
    EXPECT_EQ(log(), before);
}

TEST_F(Executor, AnEndNodeEndsEveryBranch) {
    const QUuid start = add(K::start);
    const QUuid endless = add(K::endless);
    const QUuid end = add(K::end);
    // The endless node is linked before End, so it is already running, with an open entry, when
    // the End node is reached.
    link(start, endless);
    link(start, end);
    runAndSettle();

    EXPECT_EQ(state(), WorkflowExecutionState::finished());
    ASSERT_EQ(log().size(), 3);
    EXPECT_EQ(log().at(1).nodeId, endless);
    // The cut-off entry names End as the cause, unlike the "cancelled" that Stop writes, although
    // the run as a whole counts as finished.
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::error("stopped by End"));
    EXPECT_EQ(log().at(1).resultText, std::nullopt);
    // The node's own result keeps the text it showed while it ran. The log entry has none, since
    // the step was closed from outside and not by a completion of its own.
    EXPECT_EQ(resultOf(endless), QString::fromUtf8("Running until stopped\u2026"));
    EXPECT_EQ(log().at(2).outcome, WorkflowRunStep::Outcome::success()); // the End node's own step
}

TEST_F(Executor, AFailureWhoseRoutingWaitsIsCountedWhenTheRunIsStopped) {
    // Step mode or a pause holds a failed step's routing; when Stop then ends the run, the error
    // count, the node's card and the log agree on the failure.
    for (const bool stepMode : {true, false}) {
        SCOPED_TRACE(stepMode ? "step mode" : "paused");
        document = WorkflowDocument();
        const QUuid start = add(K::start);
        const QUuid fail = add(K::readRSSI); // no device: fails at once
        const QUuid after = add(K::log);
        chain({start, fail, after});
        // Counts the entries that failed by themselves. Those that Stop cut off are errors too,
        // but carry the message "cancelled" and are left out.
        auto failedSteps = [&] {
            int n = 0;
            for (const WorkflowRunStep& step : log())
                n += step.outcome.is(OutcomeCase::error) && step.outcome.message() != "cancelled";
            return n;
        };
        executor->setStepMode(stepMode);
        executor->run();
        executor->setPaused(!stepMode); // a run starts unpaused; paused before its first step ends
        settle();
        // One release is enough in both modes: Start's completion waits, singleStep lets it
        // through, and the read is entered and fails at once. The bound keeps the test from
        // looping for ever if that failure does not come.
        for (int i = 0; i < 3 && failedSteps() == 0; ++i) {
            executor->singleStep();
            settle();
        }
        ASSERT_EQ(failedSteps(), 1);
        // Whether a failure counts is decided when it is routed, because a Try / Catch or a Retry
        // may still take it. Until then the log shows the error and the count does not.
        EXPECT_EQ(executor->errorCount.value(), 0) << "its routing still waits";

        executor->stop();
        // Stop settles the waiting failure without routing it: it is counted and shown on the
        // node, but its token does not go on to the Log node.
        EXPECT_EQ(executor->errorCount.value(), 1);
        EXPECT_TRUE(executor->nodeResults.value().value(fail).kind.is(WorkflowNodeResult::Kind::Case::error));
        EXPECT_EQ(visits(after), 0);
        // Both gates are opened by hand before the next round, as reset leaves step mode as it is.
        executor->setPaused(false);
        executor->setStepMode(false);
        executor->reset();
        EXPECT_EQ(executor->errorCount.value(), 0);
    }
}

TEST_F(Executor, ResetClearsTheRunButKeepsStepMode) {
    const QUuid start = add(K::start);
    const QUuid fail = add(K::readRSSI);
    const QUuid set = add(K::mtu); // fails too: no device
    chain({start, fail, set});
    executor->setStepMode(true);
    executor->run();
    settle();
    // Start's completion waits at the gate. Resume lets it through and turns step mode off, so
    // both failing nodes run without further steps and the count reaches 2.
    executor->resume();
    settle();
    ASSERT_EQ(executor->errorCount.value(), 2);

    executor->reset();
    EXPECT_EQ(state(), WorkflowExecutionState::idle());
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(executor->nodeResults.value().isEmpty());
    EXPECT_TRUE(executor->traversedEdgeIds.value().isEmpty());
    EXPECT_TRUE(executor->variablesObservable.value().isEmpty());
    EXPECT_EQ(executor->errorCount.value(), 0);
    EXPECT_FALSE(executor->stepMode.value()); // resume turned it off; reset leaves it as it is
    // Checks the other value too. With step mode off, as above, a reset that switched it off would
    // look the same as one that leaves it alone.
    executor->setStepMode(true);
    executor->reset();
    EXPECT_TRUE(executor->stepMode.value());
}

// The first Delay is due at 1000 ms. The second run starts at 500 ms, so its own Delay is due at
// 1500 ms. At 1100 ms the old time has passed and nothing may have followed; the last 400 ms bring
// the new Delay to its end.
TEST_F(Executor, ANewRunCancelsWhatTheLastOneHadInFlight) {
    const QUuid start = add(K::start);
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid after = add(K::log);
    chain({start, wait, after});
    runAndSettle();
    advance(500);
    runAndSettle(); // the first run's Delay is half way
    advance(600);
    EXPECT_EQ(visits(after), 0);
    // Start and Delay of the second run; the first run's entries are gone from the log.
    EXPECT_EQ(log().size(), 2);
    advance(400);
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Executor, EditsDuringARunDoNotChangeIt) {
    const QUuid start = add(K::start);
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid a = add(K::log, [](auto& c) { c.label = "A"; });
    const QUuid b = add(K::log, [](auto& c) { c.label = "B"; });
    chain({start, wait, a});
    runAndSettle();
    // Both edits aim at what the waiting token needs next: the edge it will follow and the label
    // of the node behind it. A run that read the live document would log "B" here, or "renamed" if
    // the edge alone were kept.
    document.edges.last().toNodeId = b;
    document.nodes[2].config.edit().label = "renamed";
    advance(1000);
    EXPECT_EQ(labels(), (QStringList{"Start", "Delay", "A"}));
}

// An empty label falls back to the name of the node's kind. Any other text is kept as typed,
// spaces included. The subtitle takes the device name when both a name and an address are set, and
// a node outside any loop has iteration 0.
TEST_F(Executor, LabelsSubtitlesAndIterations) {
    const QUuid start = add(K::start, [](auto& c) { c.label = ""; });
    const QUuid connect = add(K::connect, [](auto& c) {
        c.label = "  Mine ";
        c.deviceName = "Tag";
        c.deviceMac = "AA:BB";
    });
    chain({start, connect});
    runAndSettle();
    EXPECT_EQ(log().at(0).label, "Start");
    EXPECT_EQ(log().at(0).subtitle, std::nullopt);
    EXPECT_EQ(log().at(1).label, "  Mine ");
    EXPECT_EQ(log().at(1).subtitle, "Tag");
    EXPECT_EQ(log().at(1).kind, K::connect);
    EXPECT_EQ(log().at(1).iteration, 0);
}

// The read would fail without a device, so its success shows that its work was left out. The token
// passes through as after any other step, and the log entry says why there is no value.
TEST_F(Executor, SkippedNodesSucceedWithoutDoingTheirWork) {
    const QUuid start = add(K::start);
    const QUuid read = add(K::readCharacteristic); // would fail: no device
    const QUuid after = add(K::log, [](auto& c) { c.logMessage = "ran"; });
    chain({start, read, after});
    executor->setSkippedNodeIds({read});
    runAndSettle();
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(log().at(1).resultText, "skipped (permission)");
    EXPECT_EQ(executor->errorCount.value(), 0);
    EXPECT_EQ(resultOf(after), "ran");
}

// Seconds become whole milliseconds by cutting off the fraction, and a negative time counts as
// zero: 0.0004 s is 0.4 ms and so 0, and -3 s is 0 as well.
TEST_F(Executor, DelayWaitsItsTruncatedMilliseconds) {
    const struct {
        double seconds;
        int waitMs;
    } cases[] = {{1.5, 1500}, {0.0004, 0}, {0, 0}, {-3, 0}};
    for (const auto& c : cases) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid wait = add(K::delay, [&](auto& cfg) { cfg.delaySec = c.seconds; });
        chain({start, wait});
        runAndSettle();
        if (c.waitMs > 0) {
            // Stops one millisecond short, at 1499 for the 1.5 s case, so that the next advance
            // meets the exact end of the wait.
            advance(c.waitMs - 1);
            EXPECT_TRUE(state().is(Case::running)) << c.seconds;
        }
        advance(1);
        EXPECT_EQ(state(), WorkflowExecutionState::finished()) << c.seconds;
    }
}

// The MTU node stores 247 in v, which the message then picks up. No step sets w, so its
// placeholder stays in the text as written.
TEST_F(Executor, LogInterpolatesItsMessage) {
    const QUuid start = add(K::start);
    const QUuid mtu = add(K::mtu, [](auto& c) { c.variableName = "v"; });
    const QUuid log1 = add(K::log, [](auto& c) { c.logMessage = "mtu ${v}, ${w}"; });
    const QUuid connect = add(K::connect, [](auto& c) { c.deviceMac = simMac; });
    chain({start, connect, mtu, log1});
    // The simulated device has to be available before the run starts, because the Connect node is
    // the first step after Start and the MTU node needs its connection.
    simulator->setEnabled(true);
    runAndSettle();
    EXPECT_EQ(resultOf(log1), "mtu 247, ${w}");
}

// The executor changes its published collections in place; a view that keeps every value it is
// given must still find each one as it was when it was published.
TEST_F(Executor, ValuesAViewKeptStayAsTheyWerePublished) {
    const QUuid start = add(K::start);
    const QUuid counter = add(K::counter, [](auto& c) { c.counterName = "n"; });
    const QUuid repeat = add(K::repeat, [](auto& c) { c.repeatTimes = 2; }); // the counter's visits 2 and 3
    const QUuid intoCounter = link(start, counter);
    const QUuid intoRepeat = link(counter, repeat);
    const QUuid back = link(repeat, counter);

    // Each vector keeps every value it is handed and is compared after the run. If a kept value
    // shared its storage with the executor's working copy, the earlier entries would have changed
    // by then.
    std::vector<WorkflowExecutor::Variables> variables;
    std::vector<QSet<QUuid>> active;
    std::vector<QSet<QUuid>> edges;
    QStringList counterResults; // the counter's result text in each kept map, "-" for none
    std::vector<WorkflowExecutor::NodeResults> results;
    // Declared after the vectors and so destroyed before them, which matters because the callbacks
    // hold references to those vectors.
    rx::DisposeBag bag;
    bag += executor->variablesObservable.subscribe([&](const auto& v) { variables.push_back(v); });
    bag += executor->activeNodeIds.subscribe([&](const auto& v) { active.push_back(v); });
    bag += executor->traversedEdgeIds.subscribe([&](const auto& v) { edges.push_back(v); });
    bag += executor->nodeResults.subscribe([&](const auto& v) { results.push_back(v); });
    runAndSettle();
    ASSERT_EQ(state(), WorkflowExecutionState::finished());

    using Variables = WorkflowExecutor::Variables;
    // The value a new subscriber gets, then the run's fresh start, then one value per change.
    EXPECT_EQ(variables, (std::vector<Variables>{{}, {}, {{"n", "1"}}, {{"n", "2"}}, {{"n", "3"}}}));
    // Three edges give three changes. Repeat sends the token back twice, but an edge already in
    // the set publishes nothing new.
    EXPECT_EQ(edges, (std::vector<QSet<QUuid>>{{}, {}, {intoCounter}, {intoCounter, intoRepeat},
                                               {intoCounter, intoRepeat, back}}));
    // The set empties between any two steps, since a completion leaves its node before the next
    // one is entered. Start, then Counter and Repeat three times each, make seven pairs of values
    // after the two empty ones.
    std::vector<QSet<QUuid>> expectedActive{{}, {}};
    for (const QUuid& node : {start, counter, repeat, counter, repeat, counter, repeat}) {
        expectedActive.push_back({node});
        expectedActive.push_back({});
    }
    EXPECT_EQ(active, expectedActive);
    // The texts are read from the kept maps only now, after the run. Maps changed in place would
    // all say "n = 3".
    for (const auto& map : results)
        counterResults << (map.contains(counter) ? map.value(counter).kind.text() : QStringLiteral("-"));
    EXPECT_EQ(counterResults, (QStringList{"-", "-", "n = 1", "n = 2", "n = 3"}));
}

// Run-log entries are identified by fresh UUIDs: none repeats within a run or in a later run, and
// each is a well-formed random UUID, as exported run logs show them.
TEST_F(Executor, RunLogEntryIdsAreFreshAcrossEntriesAndRuns) {
    const QUuid counter = add(K::counter, [](auto& c) { c.counterName = "n"; });
    const QUuid repeat = add(K::repeat, [](auto& c) { c.repeatTimes = 49; }); // 49 passes after the first
    chain({add(K::start), counter, repeat, counter});
    QSet<QUuid> ids;
    qsizetype entries = 0;
    for (int run = 0; run < 3; ++run) {
        // There is no reset in between: each run begins with a fresh log, so its entries are added
        // to the totals before the next run replaces them.
        runAndSettle();
        ASSERT_EQ(state(), WorkflowExecutionState::finished());
        for (const WorkflowRunStep& step : log()) {
            ids.insert(step.id);
            // Version and variant are fixed bits inside a random UUID. An id source that filled
            // all 128 bits at random would fail these checks sooner or later.
            EXPECT_EQ(step.id.version(), QUuid::Random);
            EXPECT_EQ(step.id.variant(), QUuid::DCE);
        }
        entries += log().size();
    }
    EXPECT_EQ(entries, 3 * 101); // Start, then Counter and Repeat 50 times each
    // The set drops duplicates, so it is as large as the number of entries only if no id came
    // twice.
    EXPECT_EQ(ids.size(), entries);
}

// Everything one delivery records may share one reading of the clock, but a later delivery reads
// it again: an entry opened, then closed after a real wait, spans that wait, and results fall
// between the opening and the closing of their entry.
TEST_F(Executor, EntriesAreTimedByTheDeliveriesThatOpenAndCloseThem) {
    const QUuid start = add(K::start);
    const QUuid log1 = add(K::log, [](auto& c) { c.logMessage = "one"; });
    const QUuid log2 = add(K::log, [](auto& c) { c.logMessage = "two"; });
    chain({start, log1, log2});
    executor->run();
    // A real wait, not the test scheduler's time: the Start entry is open, and its completion is
    // delivered only by the settle that follows.
    QThread::msleep(30);
    settle();
    ASSERT_EQ(state(), WorkflowExecutionState::finished());

    const WorkflowRunStep first = log().at(0);
    ASSERT_TRUE(first.finishedAt.has_value());
    // Asks for 25 ms after a sleep of 30, which leaves room for the resolution of the clocks.
    EXPECT_GE(first.startedAt.msecsTo(*first.finishedAt), 25) << "the closing read the clock again";
    for (qsizetype i = 1; i < log().size(); ++i) {
        const WorkflowRunStep previous = log().at(i - 1);
        const WorkflowRunStep step = log().at(i);
        ASSERT_TRUE(step.finishedAt.has_value());
        // Equal times are allowed here and below, because one delivery may close an entry, open
        // the next and record a result with a single reading.
        EXPECT_LE(*previous.finishedAt, step.startedAt);
        EXPECT_LE(step.startedAt, *step.finishedAt);
        const QDateTime recorded = executor->nodeResults.value().value(step.nodeId).timestamp;
        EXPECT_LE(step.startedAt, recorded);
        EXPECT_LE(recorded, *step.finishedAt);
    }
    EXPECT_EQ(resultOf(log1), "one");
    EXPECT_EQ(resultOf(log2), "two");
}

TEST(Interpolation, ReplacesKnownNamesOnly) {
    // No run is started, so an empty document will do; the test needs nothing but the executor's
    // variables.
    auto executor = WorkflowExecutor::create(nullptr, [] { return WorkflowDocument(); });
    executor->setVariable("name", "Ada");
    executor->setVariable("", "empty");
    // The value is itself a placeholder. Replacement is a single pass, so "${v}" gives the text
    // "${name}" and not "Ada".
    executor->setVariable("v", "${name}");
    // A placeholder needs both "${" and "}" and an exact name: a space inside makes another name,
    // and an unclosed one stays as text. In "$${name}" the first dollar sign is plain text. The
    // empty name is a name like any other once it is set.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Hi ${name}!", "Hi Ada!"},   {"${missing}", "${missing}"}, {"cost: $5", "cost: $5"},
        {"${open", "${open"},         {"${name}${name}", "AdaAda"}, {"${}", "empty"},
        {"$${name}", "$Ada"},         {"${v}", "${name}"},          {"${ name}", "${ name}"},
        {"${name", "${name"},
    };
    for (const auto& c : cases) EXPECT_EQ(executor->interpolateVariables(QString::fromUtf8(c.text)), c.expected) << c.text;

    // Reset drops the variables, so the empty name is unknown again and its placeholder stays.
    executor->reset();
    EXPECT_EQ(executor->interpolateVariables("${}"), "${}");
}

} // namespace
