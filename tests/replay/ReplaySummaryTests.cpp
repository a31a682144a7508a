/*
 * Checks the figures that a summary draws from a run log: counts by outcome, error messages,
 * duration and slowest step. Each test builds a log with runStep, whose offsets are in
 * milliseconds, and compares the summary, whose times are in seconds. Entries without a finish
 * matter most here, since they may be pending or failed and count differently in each figure.
 */
#include "ReplayTestSupport.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using K = WorkflowStepKind;
using O = WorkflowRunStep::Outcome;

// One node serves every entry, because the summary counts log entries and not nodes: five steps of
// this node give a total of 5.
const QUuid nodeA = QUuid::createUuid();

TEST(ReplaySummary, EmptyAndPendingOnlyLogsCountNothingButTheirEntries) {
    // The list is spelled out so that the constructor taking a log runs; bare braces would only
    // compare two default summaries.
    const ReplaySummary empty{QList<WorkflowRunStep>{}};
    EXPECT_EQ(empty, ReplaySummary());

    const ReplaySummary pending({runStep(nodeA, K::connect, 0, std::nullopt), runStep(nodeA, K::readCharacteristic, 10, std::nullopt)});
    EXPECT_EQ(pending.total, 2);
    EXPECT_EQ(pending.succeeded + pending.failed + pending.cancelled, 0);
    EXPECT_EQ(pending.duration, 0);
    EXPECT_FALSE(pending.slowestStep);
    EXPECT_TRUE(pending.errorMessages.isEmpty());
}

TEST(ReplaySummary, CountsOutcomesAndOnlyExactlyLowerCaseCancelledAsCancelled) {
    const ReplaySummary s({
        runStep(nodeA, K::start, 0, 5),
        runStep(nodeA, K::readCharacteristic, 5, 20, O::error("Timed out")),
        runStep(nodeA, K::readCharacteristic, 20, 30, O::error("Cancelled"), QStringLiteral("Battery")),
        runStep(nodeA, K::delay, 30, 40, O::error("cancelled")),
        runStep(nodeA, K::end, 40, std::nullopt),
    });
    EXPECT_EQ(s.total, 5);
    EXPECT_EQ(s.succeeded, 1);
    EXPECT_EQ(s.failed, 2);
    EXPECT_EQ(s.cancelled, 1);
    EXPECT_EQ(s.total - s.succeeded - s.failed - s.cancelled, 1); // the pending one
    // Only failed entries leave a message, in log order. The label goes in front, or the name of
    // the kind when the label is empty, as for the first one.
    EXPECT_EQ(s.errorMessages, (QStringList{"Read Char: Timed out", "Battery: Cancelled"}));
}

TEST(ReplaySummary, DurationSpansEndedEntriesAndTheSlowestStepSkipsWaitingKinds) {
    struct Case {
        const char* name;
        QList<WorkflowRunStep> steps;
        double duration;
        std::optional<ReplaySummary::SlowestStep> slowest;
    };
    // In the first case the run spans 0 to 5250 ms, hence 5.25 s, yet the slowest step is the 250
    // ms write because the delay is skipped. In the fourth, the lost connect sets the start at 0,
    // so the duration is 1.5 s although the only finished step took 0.5 s.
    const Case cases[] = {
        {"a long delay counts for the duration only",
         {runStep(nodeA, K::delay, 0, 5000), runStep(nodeA, K::writeCharacteristic, 5000, 5250, O::success(), "Write")},
         5.25, ReplaySummary::SlowestStep{"Write", 0.25}},
        {"equal longest durations keep the earlier",
         {runStep(nodeA, K::log, 0, 300, O::success(), "first"), runStep(nodeA, K::log, 300, 600, O::success(), "second")},
         0.6, ReplaySummary::SlowestStep{"first", 0.3}},
        {"a zero-length working step is no slowest step", {runStep(nodeA, K::log, 100, 100)}, 0, std::nullopt},
        {"failed and cancelled entries without a finish still move the start",
         {runStep(nodeA, K::connect, 0, std::nullopt, O::error("lost")), runStep(nodeA, K::log, 1000, 1500)},
         1.5, ReplaySummary::SlowestStep{"Log", 0.5}},
        {"no finish at all: no duration and no slowest step",
         {runStep(nodeA, K::connect, 0, std::nullopt, O::error("cancelled"))}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplaySummary s(c.steps);
        EXPECT_DOUBLE_EQ(s.duration, c.duration);
        EXPECT_EQ(s.slowestStep, c.slowest);
    }
}

} // namespace
} // namespace ostrel::test
