// Debounce, Throttle, Timer and Stop Timer on virtual time, with a wall clock that follows it.

#include "ExecutorHarness.h"

#include "workflow/executor/WorkflowDeviceSteps.h"

#include <QDateTime>

using namespace ostrel;
using namespace ostrel::test;
using Case = WorkflowExecutionState::Case;

namespace {

// Runs workflow graphs in which time passes only when a test advances the scheduler. A test builds
// its graph with add, link and chain, starts it with runAndSettle, moves the clock with tick or
// advance, then reads step counts, result texts and the run state. Date-based timers read the wall
// clock, which is tied to the same scheduler, so the two can't drift apart.
class Timing : public ExecutorHarness {
protected:
    void SetUp() override {
        // The lambda reads wallBase anew on every call, so a later setWallClockTo takes effect
        // without installing the clock again. Scheduler time is in milliseconds and the wall clock
        // in seconds, hence the division.
        executor->setWallClock([this] { return wallBase + static_cast<double>(scheduler->now().count()) / 1000.0; });
    }
    // Advances virtual time a little at a time, so that every completion posted on the way is
    // delivered before the next waits fall due.
    void tick(int ms, int step = 10) {
        // The last step is cut to what is left, so the total is exact: tick(25) advances by 10, 10
        // and 5.
        for (int done = 0; done < ms; done += step) advance(std::min(step, ms - done));
    }
    void setWallClockTo(const char* iso) {
        // The virtual time already elapsed is taken off, since the wall clock adds it back. If
        // 2001 ms have passed, the base lies 2.001 s before the given moment and the clock reads
        // exactly that moment now. Tests that set the clock again for a second run depend on this.
        wallBase = static_cast<double>(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs)
                                           .toMSecsSinceEpoch()) / 1000.0 -
                   static_cast<double>(scheduler->now().count()) / 1000.0;
    }
    // A Log step placed behind the step under test; counting its visits shows how many tokens got
    // past that step.
    QUuid mark(const char* name) {
        return add(K::log, [name](auto& c) {
            c.label = QString::fromUtf8(name);
            c.logMessage = QString::fromUtf8(name);
        });
    }
    // A loop that sends `count` tokens into `gate`, one every `everyMs` milliseconds, the first
    // `everyMs` after the start; each token carries its loop pass as its iteration.
    void feed(const QUuid& gate, int count, double everyMs) {
        // The delay leads both to the gate and back to the repeat, so the passes run one after
        // another and the arrivals add up: with 10 tokens and 100 ms they come at 100, 200 ...
        // 1000 ms. The caller links the gate's own exits.
        const QUuid start = add(K::start);
        const QUuid repeat = add(K::repeat, [count](auto& c) { c.repeatTimes = count; });
        const QUuid wait = add(K::delay, [everyMs](auto& c) { c.delaySec = everyMs / 1000.0; });
        link(start, repeat);
        link(repeat, wait);
        link(wait, gate);
        link(wait, repeat);
    }
    // When each step of `node` started, in virtual milliseconds since the run began.
    QList<qint64> arrivalsAt(const QUuid& node) const {
        // Collects the iteration of each of the node's steps, in log order. Under feed this is the
        // pass number, so with 100 ms between tokens an entry of 6 stands for the arrival at 600
        // ms.
        QList<qint64> out;
        for (const WorkflowRunStep& step : log())
            if (step.nodeId == node) out << step.iteration;
        return out;
    }

    // Seconds since the epoch at virtual time zero. The default is a whole number of seconds, so
    // interval boundaries of whole seconds fall on whole virtual seconds too.
    double wallBase = 1.7e9;
};

TEST_F(Timing, DebounceLetsOnlyTheLastTokenOfABurstThrough) {
    const QUuid debounce = add(K::debounce, [](auto& c) { c.debounceMs = 300; });
    const QUuid after = mark("after");
    link(debounce, after);
    feed(debounce, 10, 100); // arrivals at 100 ... 1000 ms
    runAndSettle();

    // Arrivals 100 ms apart keep restarting the 300 ms wait. The last one comes at 1000 ms, so the
    // wait ends at 1300 ms: this stops 10 ms short of it, and the next tick goes 10 ms past it.
    tick(1290);
    EXPECT_EQ(visits(after), 0) << "still within the quiet period of the last arrival";
    EXPECT_TRUE(state().is(Case::running));
    tick(20);
    // Ten arrivals make a single step, because a token that replaces a waiting one joins the step
    // already open. That step keeps the first arrival's iteration, 1, while the token sent on
    // carries the last one's, 10.
    EXPECT_EQ(visits(debounce), 1);
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(resultOf(debounce), "settled after 300 ms");
    const WorkflowRunStep gateStep = *std::find_if(log().begin(), log().end(),
                                                   [&](const WorkflowRunStep& s) { return s.nodeId == debounce; });
    EXPECT_EQ(gateStep.outcome, WorkflowRunStep::Outcome::success());
    EXPECT_EQ(gateStep.iteration, 1) << "the step is the first arrival's";
    EXPECT_EQ(arrivalsAt(after), (QList<qint64>{10})) << "the token that goes on is the last one";
    EXPECT_TRUE(executor->activeNodeIds.value().isEmpty());
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, DebounceWithANegativeWaitSettlesAtOnceYetStillReplacesAWaiter) {
    const QUuid start = add(K::start);
    // A negative wait counts as zero, as the result text below shows.
    const QUuid debounce = add(K::debounce, [](auto& c) { c.debounceMs = -40; });
    const QUuid after = mark("after");
    link(start, debounce);
    link(start, debounce); // two tokens in the same turn
    link(debounce, after);
    runAndSettle();
    // Moves no time, but lets a wait of 0 ms that is due now complete. Both tokens have arrived by
    // then, so the second has replaced the first and only one goes on.
    advance(0);
    EXPECT_EQ(visits(debounce), 1);
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(resultOf(debounce), "settled after 0 ms");
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, ThrottlePassesTheFirstTokenAndDropsThoseInItsCooldown) {
    const QUuid throttle = add(K::throttle, [](auto& c) { c.throttleMs = 500; });
    const QUuid after = mark("after");
    link(throttle, after);
    feed(throttle, 12, 100); // arrivals at 100 ... 1200 ms
    runAndSettle();
    // Goes past the last arrival at 1200 ms. The token at 100 ms opens a cooldown until 600 ms,
    // the one at 600 ms passes and opens the next until 1100 ms, and the one at 1100 ms passes
    // too. Dropped tokens leave no step in the log, so the throttle's own list holds just these
    // three.
    tick(1300);
    // The 1st, 6th and 11th arrivals pass; a token arriving exactly as the cooldown ends passes.
    EXPECT_EQ(arrivalsAt(throttle), (QList<qint64>{1, 6, 11}));
    EXPECT_EQ(arrivalsAt(after), (QList<qint64>{1, 6, 11}));
    // Dropped tokens count neither as errors nor as results: the text is still that of the last
    // token that passed.
    EXPECT_EQ(resultOf(throttle), QString::fromUtf8("passed \u00B7 cooldown 500 ms"));
    EXPECT_EQ(executor->errorCount.value(), 0);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, ThrottleCoolsDownForItsFractionalMillisecondsButShowsWholeOnes) {
    const QUuid start = add(K::start);
    // The cooldown that starts at 0 ms lasts until 250.9 ms, so one delayed token arrives just
    // inside it and the other just after it. The text cuts the fraction off instead of rounding it
    // up to 251.
    const QUuid throttle = add(K::throttle, [](auto& c) { c.throttleMs = 250.9; });
    const QUuid at250 = add(K::delay, [](auto& c) { c.delaySec = 0.25; });
    const QUuid at251 = add(K::delay, [](auto& c) { c.delaySec = 0.251; });
    link(start, throttle);
    link(start, at250);
    link(start, at251);
    link(at250, throttle);
    link(at251, throttle);
    runAndSettle();
    // Steps of 1 ms put the arrivals at 250 and 251 ms into separate advances, so the first is
    // dealt with before the second comes.
    tick(300, 1);
    EXPECT_EQ(visits(throttle), 2) << "0 ms passes, 250 ms is dropped, 251 ms passes";
    EXPECT_EQ(resultOf(throttle), QString::fromUtf8("passed \u00B7 cooldown 250 ms"));
}

TEST_F(Timing, AThrottleThatDropsTheLastTokenEndsTheRun) {
    const QUuid start = add(K::start);
    const QUuid throttle = add(K::throttle);
    // Two links between the same steps send two tokens at the same moment. The first passes and
    // has nowhere further to go, the second is dropped; the run must notice that no token is left
    // and finish by itself.
    link(start, throttle);
    link(start, throttle);
    runAndSettle();
    EXPECT_EQ(visits(throttle), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, TimerAfterWaitsItsSecondsAndSaysSo) {
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) { c.timerSeconds = 2.5; });
    const QUuid after = mark("after");
    chain({start, timer, after});
    runAndSettle();
    tick(2490);
    EXPECT_EQ(visits(after), 0);
    tick(10);
    EXPECT_EQ(resultOf(timer), "fired (waited 2.50s)");
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, TimerWaitTextsRoundLikePrintf) {
    // Two decimals, rounded from the exact binary value. 0.125 and 0.375 are exact ties and go to
    // the even digit, giving 0.12 and 0.38. 1.005 is stored slightly below its decimal value and
    // gives 1.00, while 0.005 is stored slightly above and gives 0.01.
    const std::pair<double, const char*> cases[] = {
        {0.125, "fired (waited 0.12s)"}, {0.375, "fired (waited 0.38s)"}, {1.005, "fired (waited 1.00s)"},
        {0.005, "fired (waited 0.01s)"},
    };
    for (const auto& [seconds, text] : cases) {
        // Each case starts from an empty graph, otherwise the previous case's start and timer
        // would run along with the new ones.
        document = {};
        const QUuid start = add(K::start);
        const QUuid timer = add(K::triggerTimer, [&](auto& c) { c.timerSeconds = seconds; });
        chain({start, timer});
        runAndSettle();
        tick(2000);
        EXPECT_EQ(resultOf(timer), text) << seconds;
    }
}

TEST_F(Timing, IntervalTimerTicksOnWallClockBoundaries) {
    // The next multiple of 5 s after 12:00:03.200 is 12:00:05.000, so the first wait is 1.8 s and
    // not the full interval. Later waits run from boundary to boundary.
    setWallClockTo("2026-03-01T12:00:03.200Z");
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) {
        c.timerMode = WorkflowTimerMode::interval;
        c.timerSeconds = 5;
    });
    const QUuid after = mark("after");
    chain({start, timer, after});
    runAndSettle();
    tick(1790, 1);
    EXPECT_EQ(visits(after), 0);
    tick(10, 1);
    EXPECT_EQ(visits(after), 1) << "first tick at 12:00:05.0";
    EXPECT_EQ(resultOf(timer), "fired (waited 1.80s)");
    tick(4990, 1);
    EXPECT_EQ(visits(after), 1);
    tick(10, 1);
    EXPECT_EQ(visits(after), 2) << "then every 5 s on the boundary, once";
    EXPECT_EQ(resultOf(timer), "fired (waited 5.00s)");
    // Two more boundaries fall within these 10 s, which brings the count from 2 to 4.
    tick(10000, 5);
    EXPECT_EQ(visits(after), 4);
    EXPECT_TRUE(state().is(Case::running));
    // An interval timer never runs out, so the run has to be stopped, and it then ends as
    // cancelled rather than finished.
    executor->stop();
    EXPECT_EQ(state(), WorkflowExecutionState::cancelled());
}

TEST_F(Timing, IntervalTimerOfZeroTicksEveryMillisecond) {
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) {
        c.timerMode = WorkflowTimerMode::interval;
        // An interval of zero is raised to 1 ms; without a lower limit the timer would fire
        // endlessly at one and the same moment. Ten milliseconds therefore give ten ticks.
        c.timerSeconds = 0;
    });
    const QUuid after = mark("after");
    chain({start, timer, after});
    runAndSettle();
    tick(10, 1);
    EXPECT_EQ(visits(after), 10);
    executor->stop();
}

TEST_F(Timing, ExactDateTimerWaitsUntilTheMomentOrFiresAtOnceWhenItHasPassed) {
    // The clock stands at 22:59:58Z in each case, and offsets are converted first:
    // 23:59:58.250+01:00 is 22:59:58.250Z, 0.25 s ahead, and 22:00:00-02:00 is midnight UTC, one
    // hour and 2 s ahead. The last date has passed, so its wait is zero, not negative.
    const struct {
        const char* date;
        int waitMs;
        const char* result;
    } cases[] = {
        {"2026-12-31T23:00:00Z", 2000, "fired (waited 2.00s)"},
        {"2026-12-31T23:59:58.250+01:00", 250, "fired (waited 0.25s)"},
        {"2026-12-31T22:00:00-02:00", 3602000, "fired (waited 3602.00s)"},
        {"2026-12-31T22:00:00Z", 0, "fired (waited 0.00s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        document = {};
        // Set again for each case, because the scheduler keeps the time the earlier cases used up.
        setWallClockTo("2026-12-31T22:59:58Z");
        const QUuid start = add(K::start);
        const QUuid timer = add(K::triggerTimer, [&](auto& cfg) {
            cfg.timerMode = WorkflowTimerMode::exactDate;
            cfg.timerDateISO = QString::fromLatin1(c.date);
        });
        const QUuid after = mark("after");
        chain({start, timer, after});
        runAndSettle();
        // A date in the past has no moment before it is due, so there is nothing to check here.
        if (c.waitMs > 0) {
            advance(c.waitMs - 1);
            EXPECT_EQ(visits(after), 0);
        }
        advance(1);
        advance(0);
        EXPECT_EQ(visits(after), 1);
        EXPECT_EQ(resultOf(timer), c.result);
    }
}

TEST_F(Timing, ATimerWeeksAwayFiresOnTimeAndStopCancelsIt) {
    setWallClockTo("2026-01-01T00:00:00Z");
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) {
        c.timerMode = WorkflowTimerMode::exactDate;
        c.timerDateISO = "2026-02-10T00:00:00Z"; // 40 days: longer than one platform timer can count
    });
    const QUuid after = mark("after");
    chain({start, timer, after});
    // The LL suffix makes the product 64 bits wide: 3,456,000,000 ms is more than a 32-bit int can
    // hold.
    const std::int64_t fortyDays = 40LL * 24 * 3600 * 1000;
    runAndSettle();
    scheduler->advanceBy(rx::Duration(fortyDays - 1));
    settle();
    EXPECT_EQ(visits(after), 0);
    advance(1);
    EXPECT_EQ(visits(after), 1);
    EXPECT_EQ(resultOf(timer), "fired (waited 3456000.00s)");

    // The same graph runs a second time with the clock set back, and is stopped halfway through
    // the wait. Stopping must take the pending wait off the scheduler as well, or it would still
    // come due 20 days later.
    setWallClockTo("2026-01-01T00:00:00Z");
    runAndSettle();
    scheduler->advanceBy(rx::Duration(fortyDays / 2));
    settle();
    EXPECT_GT(scheduler->pendingCount(), 0u);
    executor->stop();
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(Timing, ExactDateTimerRefusesADateWithoutTheTOrAZone) {
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) {
        c.timerMode = WorkflowTimerMode::exactDate;
        c.timerDateISO = "2026-12-31 23:00";
    });
    const QUuid after = mark("after");
    chain({start, timer, after});
    runAndSettle();
    // Index 0 is the start step, so index 1 is the timer. The message quotes the text as it was
    // entered.
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::error("Timer: couldn't parse date '2026-12-31 23:00'."));
    EXPECT_EQ(visits(after), 1) << "an unhandled failure goes on along the edges";
    EXPECT_EQ(executor->errorCount.value(), 1);
}

TEST(TimerDate, OnlyInternetDateTimesWithAZoneRead) {
    // An offset is subtracted to get UTC: 23:00 at +01:00 is 3600 s earlier than 23:00Z, and
    // 23:00:00.5 at -00:30 is 1800.5 s later.
    const double utc2300 = 1798758000.0; // 2026-12-31T23:00:00Z
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2026-12-31T23:00:00Z", utc2300},
        {"2026-12-31T23:00:00.250Z", utc2300 + 0.25},
        {"2026-12-31T23:00:00+01:00", utc2300 - 3600},
        {"2026-12-31T23:00:00.5-00:30", utc2300 + 1800.5},
        {"2026-12-31T23:00:00", std::nullopt},       // no zone: which 23:00 is meant?
        {"2026-12-31 23:00:00Z", std::nullopt},      // no T
        {"2026-12-31T23:00Z", std::nullopt},         // no seconds
        {"2026-12-31T23:00:00+0100", std::nullopt},  // offset without its colon
        {"2026-13-01T00:00:00Z", std::nullopt},      // no such month
        {"2026-02-30T00:00:00Z", std::nullopt},      // no such day
        {"2026-12-31T24:00:00Z", std::nullopt},
        {"2026-12-31T23:00:00.Z", std::nullopt},     // a point without digits
        {" 2026-12-31T23:00:00Z", std::nullopt},     // not trimmed
        {"2026-12-31T23:00:00Z\n", std::nullopt},
        {"2026-12-31T23:00:00z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<double> read = parseTimerDate(QString::fromLatin1(c.text));
        // Must be an ASSERT: the comparison below dereferences both optionals on the strength of
        // this one.
        ASSERT_EQ(read.has_value(), c.seconds.has_value()) << '"' << c.text << '"';
        if (read) {
            EXPECT_DOUBLE_EQ(*read, *c.seconds) << c.text;
        }
    }
}

TEST_F(Timing, StopTimerEndsAWaitingTimerAndKeepsItsKeyStopped) {
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) {
        c.timerSeconds = 10;
        // The spaces around the name are trimmed, so Stop Timer finds it as 'poll'.
        c.timerName = " poll ";
    });
    const QUuid fired = mark("fired");
    const QUuid wait1 = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid stop = add(K::stopTimer, [](auto& c) { c.timerName = "poll"; });
    const QUuid wait2 = add(K::delay, [](auto& c) { c.delaySec = 1; });
    link(start, timer);
    link(timer, fired);
    link(start, wait1);
    link(wait1, stop);
    link(stop, wait2);
    link(wait2, timer); // a later entry of the stopped key
    runAndSettle();
    // At 1 s the stop step ends the timer, which still had 9 s to wait. The timer's step closes as
    // a success, yet no token goes on from it.
    tick(1000);
    EXPECT_EQ(resultOf(stop), "stopped 'poll'");
    EXPECT_EQ(visits(fired), 0);
    // Reads the log afresh on each call, as the second tick adds another step for the same timer.
    const auto timerSteps = [&] {
        QList<WorkflowRunStep> out;
        for (const WorkflowRunStep& s : log())
            if (s.nodeId == timer) out << s;
        return out;
    };
    ASSERT_EQ(timerSteps().size(), 1);
    EXPECT_EQ(timerSteps().at(0).resultText, "stopped 'poll'");
    EXPECT_EQ(timerSteps().at(0).outcome, WorkflowRunStep::Outcome::success());
    // At 2 s the second delay leads back into the timer. Its key is still stopped, so the new step
    // ends at once instead of waiting 10 s, and the run can finish.
    tick(1000);
    ASSERT_EQ(timerSteps().size(), 2);
    EXPECT_EQ(timerSteps().at(1).resultText, "stopped");
    EXPECT_EQ(visits(fired), 0);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, ATimerWithoutANameIsStoppedByItsLabel) {
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) {
        c.timerMode = WorkflowTimerMode::interval;
        c.label = "Tick";
    });
    const QUuid fired = mark("fired");
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 2.5; });
    const QUuid stop = add(K::stopTimer, [](auto& c) { c.timerName = "Tick"; });
    link(start, timer);
    link(timer, fired);
    link(start, wait);
    link(wait, stop);
    runAndSettle();
    // The stop comes at 2.5 s, between two ticks. Running on to 3 s shows that the third tick does
    // not come.
    tick(3000);
    EXPECT_EQ(visits(fired), 2) << "ticks at 1 s and 2 s, then stopped";
    EXPECT_EQ(resultOf(timer), "stopped 'Tick'");
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
}

TEST_F(Timing, StopTimerNeedsAName) {
    const QUuid start = add(K::start);
    const QUuid stop = add(K::stopTimer, [](auto& c) {
        // Tab, no-break space and newline all count as blank, so the name is empty after trimming.
        c.timerName = QString::fromUtf8(" \t\u00A0\n");
        c.label = "Tick"; // no fallback to the label
    });
    chain({start, stop});
    runAndSettle();
    EXPECT_EQ(log().at(1).outcome, WorkflowRunStep::Outcome::error("Stop Timer needs a Timer name."));
}

TEST_F(Timing, StopAndEndCancelWaitingTimersWithoutClaimingTheyFired) {
    const QUuid start = add(K::start);
    const QUuid timer = add(K::triggerTimer, [](auto& c) { c.timerSeconds = 5; });
    const QUuid wait = add(K::delay, [](auto& c) { c.delaySec = 1; });
    const QUuid end = add(K::end);
    link(start, timer);
    link(start, wait);
    link(wait, end);
    runAndSettle();
    // The End step is reached at 1 s, while the timer still has 4 s to go. The run finishes
    // without waiting for it.
    tick(1000);
    EXPECT_EQ(state(), WorkflowExecutionState::finished());
    EXPECT_EQ(resultOf(timer), std::nullopt);
    // Goes past the 5 s at which the timer was due, to show that it neither fires late nor gets a
    // result text.
    tick(5000);
    EXPECT_EQ(resultOf(timer), std::nullopt);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

} // namespace
