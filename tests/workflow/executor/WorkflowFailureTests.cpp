// Failure handling: Try / Catch and Retry scopes, what is counted, and runs that must not end early
// or be touched by an earlier run.

#include "ExecutorHarness.h"

#include <thread>

using namespace ostrel;
using namespace ostrel::test;
using Case = WorkflowExecutionState::Case;

namespace {


// Builds the nodes these tests share. Failures come either from a step that can't succeed or from
// device calls that the test answers by index through real, in the order in which they were made.
class Failures : public ExecutorHarness {
protected:
    // A Log node used as a marker: its visits and its label in the log show whether and when a
    // token came by.
    QUuid mark(const char* name) {
        return add(K::log, [name](auto& c) { c.label = QString::fromUtf8(name); });
    }
    // A step that always fails: a read with no connected device.
    QUuid failing(const char* name = "fails") {
        return add(K::readCharacteristic, [name](auto& c) {
            c.label = QString::fromUtf8(name);
            c.characteristicUuid = "2A19";
        });
    }
    // A step the test answers: connecting to a real address waits for the scripted device.
    QUuid answered(const char* name) {
        return add(K::connect, [name](auto& c) {
            c.label = QString::fromUtf8(name);
            c.deviceMac = realMac;
            // Far longer than any time these tests let pass, so the step ends by the test's answer
            // and not by its timeout.
            c.connectTimeoutSec = 1000;
        });
    }
    QUuid retryNode(qint64 times, double delaySec, WorkflowRetryScope scope = WorkflowRetryScope::downstream) {
        return add(K::retry, [=](auto& c) {
            c.retryTimes = times;
            c.retryDelaySec = delaySec;
            c.retryScope = scope;
        });
    }
    // The iteration of each visit to the node, in log order.
    QList<qint64> iterationsOf(const QUuid& node) const {
        QList<qint64> out;
        for (const WorkflowRunStep& step : log())
            if (step.nodeId == node) out << step.iteration;
        return out;
    }
};

TEST_F(Failures, RetryRunsTheBranchItsTimesThenGivesUp) {
    const struct {
        qint64 times;
        bool giveUpEdge;
        int attempts;
        // The times count every attempt, the first included: 3 means one run and two restarts, and
        // 0 still runs the branch once. When the attempts are used up, the failure goes to the
        // give-up edge if there is one and is counted if there is none.
        qint64 errors;
    } cases[] = {{3, true, 3, 0}, {3, false, 3, 1}, {1, true, 1, 0}, {0, true, 1, 0}};
    for (const auto& c : cases) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid retry = retryNode(c.times, 1);
        const QUuid body = failing();
        const QUuid giveUp = mark("give up");
        // Link order gives the edges their roles: the first edge out of the Retry leads to the
        // branch it guards, the second to the give-up branch.
        link(start, retry);
        link(retry, body);
        if (c.giveUpEdge) link(retry, giveUp);
        runAndSettle();
        for (int attempt = 1; attempt < c.attempts; ++attempt) {
            EXPECT_EQ(visits(body), attempt);
            advance(999);
            EXPECT_EQ(visits(body), attempt) << "no restart before the delay";
            advance(1);
        }
        EXPECT_EQ(visits(body), c.attempts) << c.times;
        // A restart begins at the node behind the Retry, so the Retry itself is logged once
        // however many attempts follow.
        EXPECT_EQ(visits(retry), 1);
        EXPECT_EQ(visits(giveUp), c.giveUpEdge ? 1 : 0);
        EXPECT_EQ(executor->errorCount.value(), c.errors);
        EXPECT_EQ(state(), WorkflowExecutionState::finished());
    }
}

// The delay of -5 counts as zero: both attempts happen within runAndSettle, without the
// scheduler's time being moved.
TEST_F(Failures, ANegativeRetryDelayRetriesAtOnce) {
    const QUuid start = add(K::start);
    const QUuid retry = retryNode(2, -5);
    const QUuid body = failing();
    link(start, retry);
    link(retry, body);
    runAndSettle();
    EXPECT_EQ(visits(body), 2);
    EXPECT_EQ(executor->errorCount.value(), 1);
}

TEST_F(Failures, ImmediateScopeCoversOnlyTheFirstNodeBehindTheRetry) {
    const QUuid start = add(K::start);
    const QUuid retry = retryNode(3, 0, WorkflowRetryScope::immediate);
    const QUuid a = answered("A");
    const QUuid b = answered("B");
    const QUuid after = mark("after");
    chain({start, retry, a, b, after});
    runAndSettle();
    // The calls are numbered as they are made: 0 is A, 1 is A again after the restart, and 2 is B.
    real->fail(0, Error{"test", 1, "no"});
    settle();
    EXPECT_EQ(visits(a), 2); // A failed and was restarted
    real->succeed(1);
    settle();
    real->fail(2, Error{"test", 1, "B failed"}); // B's failure reaches no scope
    settle();
    EXPECT_EQ(visits(a), 2);
    EXPECT_EQ(executor->errorCount.value(), 1);
    // A failure outside any scope is counted and its token goes on, so the node behind B is still
    // reached.
    EXPECT_EQ(visits(after), 1);
}

// The same layout with the wider scope: B's failure sends the token back to A. Call 0 is A, call 1
// is B, and the third call is A's second attempt, still unanswered, so no error is counted.
TEST_F(Failures, DownstreamScopeRestartsTheWholeBranch) {
    const QUuid start = add(K::start);
    const QUuid retry = retryNode(3, 0);
    const QUuid a = answered("A");
    const QUuid b = answered("B");
    chain({start, retry, a, b});
    runAndSettle();
    real->succeed(0);
    settle();
    real->fail(1, Error{"test", 1, "B failed"});
    settle();
    EXPECT_EQ(visits(a), 2);
    EXPECT_EQ(real->calls.size(), 3u);
    EXPECT_EQ(executor->errorCount.value(), 0);
}

TEST_F(Failures, TryCatchSendsFailuresIntoItsCatchBranch) {
    const QUuid start = add(K::start);
    const QUuid repeat = add(K::repeat, [](auto& c) { c.repeatTimes = 2; });
    const QUuid tryNode = add(K::tryCatch);
    const QUuid body = failing();
    const QUuid handler = mark("catch");
    link(start, repeat);
    link(repeat, tryNode);
    link(tryNode, body);
    link(tryNode, handler);
    runAndSettle();
    EXPECT_EQ(visits(handler), 1);
    // The failing step has no edge back to Repeat, so one pass is all there is, and the catch
    // branch carries on with that pass's number.
    EXPECT_EQ(iterationsOf(handler), QList<qint64>{1}); // the failed token's iteration
    EXPECT_EQ(executor->errorCount.value(), 0);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

// Unlike a failure outside any scope, this one ends its token, so the node behind it isn't
// reached. It isn't counted, but the failed node still shows its message.
TEST_F(Failures, TryCatchWithoutACatchBranchSwallowsTheFailure) {
    const QUuid start = add(K::start);
    const QUuid tryNode = add(K::tryCatch);
    const QUuid body = failing();
    const QUuid after = mark("after");
    chain({start, tryNode, body, after});
    runAndSettle();
    EXPECT_EQ(visits(after), 0);
    EXPECT_EQ(executor->errorCount.value(), 0);
    EXPECT_EQ(resultOf(body), "Read needs a connected device.");
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Failures, InnerTryCatchShieldsTheRetryButItsCatchBranchIsRetried) {
    const QUuid start = add(K::start);
    const QUuid retry = retryNode(2, 0);
    const QUuid tryNode = add(K::tryCatch);
    const QUuid body = failing("body");
    const QUuid handler = failing("catch");
    chain({start, retry, tryNode, body});
    // Linked after the chain, so that it is the second edge out of the Try / Catch and thereby its
    // catch branch.
    link(tryNode, handler);
    runAndSettle();
    // body fails -> catch branch; the catch fails -> retry restarts at the Try / Catch.
    EXPECT_EQ(labels(), (QStringList{"Start", "Retry", "Try / Catch", "body", "catch", "Try / Catch", "body", "catch"}));
    // The catch branch fails twice. The first time the Retry takes it; the second time both
    // attempts are used and there is no give-up edge, so it is counted.
    EXPECT_EQ(executor->errorCount.value(), 1);
}

// The token is split in two and merged again inside the Try. The merged token must still know of
// the Try / Catch, or the failure behind the Join would be counted and the catch branch missed.
TEST_F(Failures, ACatchEntrySurvivesAJoin) {
    const QUuid start = add(K::start);
    const QUuid tryNode = add(K::tryCatch);
    const QUuid fork = add(K::parallel);
    const QUuid a = mark("a"), b = mark("b");
    const QUuid join = add(K::join);
    const QUuid body = failing();
    const QUuid handler = mark("catch");
    link(start, tryNode);
    link(tryNode, fork);
    link(tryNode, handler);
    link(fork, a);
    link(fork, b);
    link(a, join);
    link(b, join);
    link(join, body);
    runAndSettle();
    EXPECT_EQ(visits(handler), 1);
    EXPECT_EQ(executor->errorCount.value(), 0);
}

// Another branch ending while a retry waits must not end the run and drop the retry.
TEST_F(Failures, AWaitingRetryKeepsTheRunGoing) {
    const QUuid start = add(K::start);
    const QUuid retry = retryNode(2, 1);
    const QUuid body = failing();
    const QUuid other = add(K::delay, [](auto& c) { c.delaySec = 0.5; });
    link(start, retry);
    link(start, other);
    link(retry, body);
    runAndSettle();
    EXPECT_EQ(visits(body), 1); // failed; its retry waits a second
    advance(500);               // the other branch ends half way through the wait
    // At this point no step is active and no token is queued; the scheduled restart alone keeps
    // the run alive.
    EXPECT_TRUE(state().is(Case::running));
    advance(500);
    EXPECT_EQ(visits(body), 2);
    EXPECT_EQ(executor->errorCount.value(), 1); // the failure is counted, not lost
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Failures, StopAndEndCancelAWaitingRetry) {
    for (bool viaEnd : {false, true}) {
        document = {};
        const QUuid start = add(K::start);
        const QUuid retry = retryNode(3, 1);
        const QUuid body = failing();
        link(start, retry);
        link(retry, body);
        const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 0.5; });
        const QUuid end = add(K::end);
        // Without this chain the Delay and End nodes have no incoming edge and aren't entered, so
        // the first round has Stop alone to end the run.
        if (viaEnd) chain({start, wait, end});
        runAndSettle();
        // End is reached at 500 ms, half way through the Retry's wait of one second.
        if (viaEnd) advance(500);
        else executor->stop();
        EXPECT_EQ(state(), viaEnd ? WorkflowExecutionState::finished() : WorkflowExecutionState::cancelled());
        // Passes the time at which the restart was due. A restart left behind would show as a
        // second visit to the failing step.
        advance(2000);
        EXPECT_EQ(visits(body), 1) << viaEnd;
        EXPECT_EQ(scheduler->pendingCount(), 0u);
    }
}

// A step of an earlier run whose completion is already on its way to the main loop when a new
// run starts changes nothing in the new run.
TEST_F(Failures, ALateCompletionNeverTouchesTheNextRun) {
    const QUuid start = add(K::start);
    const QUuid scan = add(K::startScan);
    const QUuid after = mark("after");
    chain({start, scan, after});
    runAndSettle();
    ASSERT_EQ(real->calls.size(), 1u);

    // The device layer answers on its own thread; before the main loop delivers that answer the
    // user starts the run again.
    std::thread([this] { real->succeed(0); }).join();
    // Comes before settle on purpose. The thread has been joined, so the old answer is already
    // waiting for the main loop when the new run begins.
    executor->run();
    settle();
    EXPECT_EQ(labels(), (QStringList{"Start", "Start Scan"}));
    // The old answer belongs to the same node, yet it must not close the new run's entry, which
    // waits for a call of its own.
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::pending());
    EXPECT_EQ(visits(after), 0);
    EXPECT_TRUE(state().is(Case::running));

    ASSERT_EQ(real->calls.size(), 2u);
    // Call 1 is the one the second run made, so this answer does complete its step.
    real->succeed(1);
    settle();
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Failures, ACompletionAfterTheExecutorIsGoneDoesNothing) {
    const QUuid start = add(K::start);
    chain({start, answered("connect")});
    runAndSettle();
    // The dot matters: this lets go of the executor itself, whereas executor->reset() would just
    // clear its run. The connect call is still unanswered at this point.
    executor.reset();
    real->succeed(0);
    settle();
    // The outstanding call was disposed along with the executor, so the answer given above had
    // nothing left to reach.
    EXPECT_TRUE(real->calls.at(0)->disposed);
}

} // namespace
