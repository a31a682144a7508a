#include "ReplayTestSupport.h"

#include "replay/CaptureFraming.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using K = WorkflowStepKind;

std::vector<std::pair<QList<int>, QList<int>>> groups(const QList<WorkflowRunStep>& steps) {
    std::vector<std::pair<QList<int>, QList<int>>> out;
    for (const auto& b : replayBoundaries(replayEvents(steps))) out.emplace_back(b.startingSteps, b.finishingSteps);
    return out;
}

TEST(ReplayTimeline, EventsWithinFiftyMillisecondsOfABoundarysFirstEventJoinIt) {
    const QUuid n = QUuid::createUuid();
    using G = std::vector<std::pair<QList<int>, QList<int>>>;
    // Starts only: each step index lands in the group of its start time.
    EXPECT_EQ(groups({runStep(n, K::log, 0, std::nullopt), runStep(n, K::log, 50, std::nullopt)}), (G{{{0, 1}, {}}}));
    EXPECT_EQ(groups({runStep(n, K::log, 0, std::nullopt), runStep(n, K::log, 51, std::nullopt)}),
              (G{{{0}, {}}, {{1}, {}}}));
    // Measured from the first event, so a chain 40 ms apart falls into pairs.
    EXPECT_EQ(groups({runStep(n, K::log, 0, std::nullopt), runStep(n, K::log, 40, std::nullopt),
                      runStep(n, K::log, 80, std::nullopt)}),
              (G{{{0, 1}, {}}, {{2}, {}}}));
    // A finish at the very time of another start: one boundary, the finish sorted first.
    const auto events = replayEvents({runStep(n, K::log, 0, 100), runStep(n, K::log, 100, std::nullopt)});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].edge, ReplayEventEdge::end);
    EXPECT_EQ(groups({runStep(n, K::log, 0, 100), runStep(n, K::log, 100, std::nullopt)}),
              (G{{{0}, {}}, {{1}, {0}}}));
}

struct TimelineRun {
    WorkflowDocument document;
    QList<WorkflowRunStep> steps;
    ReplayNodeResults finals;
    QRectF output;
    std::vector<ReplayKeyframe> keyframes() const { return buildReplayKeyframes(document, steps, finals, output); }
};

TEST(ReplayTimeline, KeyframesTrackRunningNodesRevealedResultsAndFinishedCounts) {
    TimelineRun run;
    const WorkflowNode a = documentNode(K::start, {0, 0});
    const WorkflowNode b = documentNode(K::connect, {300, 0});
    const WorkflowNode c = documentNode(K::log, {600, 0});
    run.document.nodes = {a, b, c};
    run.finals = {{a.id, okResult()}, {b.id, textResult("connected")}};
    run.output = replayOutputRect(run.document);
    run.steps = {
        runStep(a.id, K::start, 0, 10),      // starts and ends in one boundary: never shown running
        runStep(b.id, K::connect, 500, 900), // two overlapping steps of one node
        runStep(b.id, K::connect, 600, 1200),
        runStep(c.id, K::log, 1300, std::nullopt), // never finishes
    };
    const auto keys = run.keyframes();
    // 0 | 500 | 600 | 900 | 1200 | 1300: every event more than 50 ms from the last boundary.
    ASSERT_EQ(keys.size(), 6u);
    const QSet<QUuid> none, onlyB{b.id}, onlyC{c.id};
    const ReplayNodeResults revealedA{{a.id, okResult()}}, revealedAB = run.finals;
    struct Expect {
        QSet<QUuid> active;
        ReplayNodeResults progressive;
        int completed;
    };
    const Expect expected[] = {
        {none, revealedA, 1},  // Start ran and ended inside one boundary
        {onlyB, revealedA, 1},
        {onlyB, revealedA, 1},
        {none, revealedAB, 2}, // the node leaves at the first of its two finishes
        {none, revealedAB, 3},
        {onlyC, revealedAB, 3}, // no final result for C: nothing revealed
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[i].active, expected[i].active);
        EXPECT_EQ(keys[i].progressive, expected[i].progressive);
        EXPECT_EQ(keys[i].stepsCompleted, expected[i].completed);
    }
    // Nothing running yet and no camera held: the full view. Then B is framed (its card grown by
    // 220, 32 more below, raised to 1200 × 1200, widened to the output's 2.4 : 1) and the camera
    // holds while the later nodes stay 80 points inside it.
    EXPECT_EQ(run.output.width() / run.output.height(), 2.4);
    EXPECT_EQ(keys[0].bounds, run.output);
    EXPECT_EQ(keys[1].bounds, QRectF(-1040, -517, 2880, 1200));
    for (std::size_t i = 2; i < keys.size(); ++i) EXPECT_EQ(keys[i].bounds, keys[1].bounds) << i;
}

TEST(ReplayTimeline, CameraMovesWhenTheRunningNodesLeaveTheHeldViewAndShowsAllForUnknownNodes) {
    TimelineRun run;
    const WorkflowNode near = documentNode(K::start, {0, 0});
    const WorkflowNode edge = documentNode(K::log, {1900, 0}); // right edge 2100: beyond the inset camera
    const WorkflowNode far = documentNode(K::log, {6000, 3000});
    run.document.nodes = {near, edge, far};
    run.output = replayOutputRect(run.document);
    const double aspect = run.output.width() / run.output.height();
    run.steps = {runStep(near.id, K::start, 0, 100), runStep(edge.id, K::log, 200, 300),
                 runStep(QUuid::createUuid(), K::log, 400, 500), runStep(far.id, K::log, 600, 700),
                 runStep(QUuid::createUuid(), K::log, 800, 850)};
    const auto keys = run.keyframes();
    ASSERT_EQ(keys.size(), 9u);
    const QRectF startCamera = fittedReplayCamera(nodeFrame(near), aspect);
    EXPECT_EQ(keys[0].bounds, startCamera);
    EXPECT_GE(startCamera.width(), 1200);
    EXPECT_GE(startCamera.height(), 1200);
    EXPECT_DOUBLE_EQ(startCamera.width() / startCamera.height(), aspect);
    EXPECT_EQ(keys[1].bounds, startCamera);                              // nothing runs: held
    EXPECT_EQ(keys[2].bounds, fittedReplayCamera(nodeFrame(edge), aspect)); // too close to the edge
    EXPECT_EQ(keys[4].bounds, run.output);  // a running node missing from the document
    EXPECT_EQ(keys[5].bounds, run.output);  // ... and that view is held
    EXPECT_EQ(keys[6].bounds, fittedReplayCamera(nodeFrame(far), aspect));
    EXPECT_EQ(keys[8].bounds, keys[6].bounds); // started and ended at once: nothing runs, held
}

TEST(ReplayTimeline, ASmallWorkflowIsFollowedByZoomingOut) {
    TimelineRun run;
    const WorkflowNode only = documentNode(K::start, {100, 100});
    run.document.nodes = {only};
    run.output = replayOutputRect(run.document);
    run.steps = {runStep(only.id, K::start, 0, std::nullopt)};
    const auto keys = run.keyframes();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].active, QSet<QUuid>{only.id});
    EXPECT_GT(keys[0].bounds.width(), run.output.width());
    EXPECT_GT(keys[0].bounds.height(), run.output.height());
    EXPECT_TRUE(buildReplayKeyframes(run.document, {}, {}, run.output).empty());
}

TEST(ReplayTimeline, FramingInterpolationAndCaptions) {
    const WorkflowNode a = documentNode(K::writeCharacteristic, {10, 20});
    const WorkflowNode b = documentNode(K::start, {-50, 300});
    EXPECT_EQ(framingRect({a.id, b.id}, {a, b}), QRectF(QPointF(-50, 20), QPointF(210, 374)));
    EXPECT_EQ(framingRect({a.id}, {a, b}), QRectF(10, 20, 200, 124));
    EXPECT_EQ(framingRect({QUuid::createUuid()}, {a, b}), std::nullopt);

    EXPECT_EQ(interpolate(QRectF(0, 0, 100, 50), QRectF(100, -50, 300, 150), 0.25), QRectF(25, -12.5, 150, 75));

    const std::tuple<int, int, int, QString> captions[] = {
        {3, 10, 0, "3/10 done"},
        {3, 10, 1, "3/10 done · 1 running"},
        {3, 10, 2, "3/10 done · 2 running in parallel"},
    };
    for (const auto& [done, total, running, text] : captions) EXPECT_EQ(replayCaption(done, total, running), text);
}

} // namespace
} // namespace ostrel::test

namespace ostrel::test {
namespace {

// A run too fast to watch (most of its steps start and finish within one 50 ms group) is played in the
// order of its log, one keyframe per step, so its video shows the steps advance; a run whose
// groups each finish at most half of its steps keeps the 50 ms grouping.
TEST(ReplayTimeline, AFastRunIsPlayedInTheOrderOfItsLog) {
    WorkflowDocument doc;
    QList<WorkflowRunStep> fast;
    for (int i = 0; i < 5; ++i) {
        doc.nodes.append(documentNode(WorkflowStepKind::log, {300.0 * i, 0}));
        fast.append(runStep(doc.nodes[i].id, WorkflowStepKind::log, i, i + 1));
    }
    doc.nodes.append(documentNode(WorkflowStepKind::log, {1500, 0}));
    fast.append(runStep(doc.nodes[5].id, WorkflowStepKind::log, 6, std::nullopt)); // never finished
    const auto keyframes = buildReplayKeyframes(doc, fast, {}, QRectF(0, 0, 1600, 900));
    ASSERT_EQ(keyframes.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(keyframes[k].stepsCompleted, k) << k;
        EXPECT_TRUE(keyframes[k].active.contains(fast[k].nodeId)) << k;
    }
    EXPECT_EQ(replayTimelineBoundaries(fast).size(), 6u);

    // Three steps a second apart, two of them finishing together: the 50 ms groups stay.
    QList<WorkflowRunStep> paced{runStep(doc.nodes[0].id, WorkflowStepKind::log, 0, 1000),
                                 runStep(doc.nodes[1].id, WorkflowStepKind::log, 1000, 2000),
                                 runStep(doc.nodes[2].id, WorkflowStepKind::log, 1000, 2000)};
    EXPECT_EQ(replayTimelineBoundaries(paced), replayBoundaries(replayEvents(paced)));
    EXPECT_EQ(replayTimelineBoundaries(paced).size(), 3u);
}

} // namespace
} // namespace ostrel::test
