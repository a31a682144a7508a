/*
 * Checks how keyframes become the timed frames of a replay video. A plan is built from the
 * keyframes, the closing view, the run's steps, their final results and a pace, and is then asked
 * for single frames by index. Each keyframe yields 12 frames, six gliding and six holding. Another
 * 15 follow: seven that lead to the full view and eight for the summary card, so two keyframes
 * give 24 + 15 = 39 frames.
 */
#include "ReplayTestSupport.h"

#include "replay/ReplayFramePlan.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using K = WorkflowStepKind;

// Leaves the progressive results empty; a test that needs some sets them on the returned keyframe.
ReplayKeyframe keyframe(QRectF camera, int completed, QSet<QUuid> active = {}) {
    ReplayKeyframe k;
    k.bounds = camera;
    k.stepsCompleted = completed;
    k.active = std::move(active);
    return k;
}

TEST(ReplayFramePlan, FrameCountTimesAndEndFollowThePace) {
    const std::vector<ReplayKeyframe> four(4, keyframe(QRectF(0, 0, 10, 10), 0));
    const QRectF out(0, 0, 480, 320);
    const QList<WorkflowRunStep> steps{runStep(QUuid::createUuid(), K::log, 0, 10)};
    struct Case {
        double secondsPerStep;
        qint64 ticksPerFrame;
        qint64 endTicks;
    };
    // Four keyframes: 63 frames. At 1.0 s a frame is 1/24 s and the video ends 63/24 + 5 = 7.625 s
    // in; at 3.0 s a frame is 1/8 s and the end is 63 × 0.125 + 6 = 13.875 s.
    const Case cases[] = {
        {0.5, 25, 63 * 25 + 6000}, {1.0, 50, 9150}, {1.5, 75, 63 * 75 + 6000}, {2.0, 100, 63 * 100 + 6000},
        {3.0, 150, 16650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsPerStep);
        const ReplayFramePlan plan(four, out, steps, {}, c.secondsPerStep);
        EXPECT_EQ(plan.frameCount(), 63);
        EXPECT_EQ(plan.ticksPerFrame(), c.ticksPerFrame);
        // Frame 62 is the last. At 1.0 s it starts at tick 3100 and the video ends at 9150, so it
        // stays up for one frame length plus 5 s.
        EXPECT_EQ(plan.presentationTicks(62), 62 * c.ticksPerFrame);
        EXPECT_EQ(plan.endTicks(), c.endTicks);
    }
    EXPECT_EQ(ReplayFramePlan(four, out, steps, {}, 1.0).endTicks() / 1200.0, 7.625);
    EXPECT_EQ(ReplayFramePlan(four, out, steps, {}, 3.0).endTicks() / 1200.0, 13.875);
}

TEST(ReplayFramePlan, FramesGlideHoldCloseAndGrowTheSummaryCard) {
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QRectF camA(0, 0, 1200, 800), camB(600, 0, 2400, 1600), out(-100, -100, 480, 320);
    const ReplayNodeResults finals{{a, okResult()}};
    const QList<WorkflowRunStep> steps{runStep(a, K::log, 0, 10), runStep(b, K::log, 500, std::nullopt)};
    ReplayKeyframe k0 = keyframe(camA, 1);
    k0.progressive = finals;
    const ReplayFramePlan plan({k0, keyframe(camB, 1, {b})}, out, steps, finals, 1.5);
    ASSERT_EQ(plan.frameCount(), 39);

    // The ease is 1 − (1 − i/6)³: for i = 1 that is 1 − 125/216 = 91/216, so a glide starts fast
    // and slows down.
    const double ease6[] = {0, 91.0 / 216, 19.0 / 27, 7.0 / 8, 26.0 / 27, 215.0 / 216};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(replayEase(i, 6), ease6[i]);
        EXPECT_EQ(plan.frame(i).camera, camA); // the first keyframe glides from itself
        const QRectF glide = plan.frame(12 + i).camera;
        EXPECT_DOUBLE_EQ(glide.width(), 1200 + 1200 * ease6[i]);
    }
    EXPECT_EQ(plan.frame(12).camera, camA); // a keyframe's first frame still shows the last camera
    for (int i = 6; i < 12; ++i) EXPECT_EQ(plan.frame(12 + i).camera, camB);

    const ReplayFrameContent running = plan.frame(20);
    EXPECT_EQ(running.activeNodeIds, QSet<QUuid>{b});
    // The second keyframe was built without results, and the plan shows just that instead of
    // carrying over the first one's.
    EXPECT_EQ(running.nodeResults, ReplayNodeResults{});
    EXPECT_EQ(running.caption, "1/2 done · 1 running");
    EXPECT_EQ(plan.frame(0).caption, "1/2 done");
    EXPECT_EQ(plan.frame(0).nodeResults, finals);

    for (int j = 1; j <= 7; ++j) { // six closing frames, then the full view
        const ReplayFrameContent f = plan.frame(23 + j);
        SCOPED_TRACE(j);
        EXPECT_EQ(f.caption, "Done · 2 steps");
        EXPECT_TRUE(f.activeNodeIds.isEmpty());
        EXPECT_EQ(f.nodeResults, finals);
        EXPECT_FALSE(f.summary);
        // Counting from 1 means the first closing frame has already left camB; at j = 6 the ease
        // reaches 1 and the camera is exactly out.
        if (j < 6) EXPECT_EQ(f.camera, interpolate(camB, out, replayEase(j, 6)));
        else EXPECT_EQ(f.camera, out);
    }
    for (int k = 1; k <= 8; ++k) {
        const ReplayFrameContent f = plan.frame(30 + k);
        EXPECT_EQ(f.camera, out);
        EXPECT_EQ(f.caption, QString());
        ASSERT_TRUE(f.summary);
        // The unfinished step of b counts towards the total too.
        EXPECT_EQ(f.summary->total, 2);
        EXPECT_EQ(f.summaryProgress, replayEase(k, 8));
    }
    // 1 − (7/8)³ = 169/512: the card is already growing in its first frame.
    EXPECT_EQ(plan.frame(31).summaryProgress, 0.330078125);
    EXPECT_EQ(plan.frame(38).summaryProgress, 1.0);
}

TEST(ReplayFramePlan, DoneCaptionCountsEveryEntry) {
    EXPECT_EQ(replayDoneCaption(1), "Done · 1 step");
    EXPECT_EQ(replayDoneCaption(7), "Done · 7 steps");
}

} // namespace
} // namespace ostrel::test
