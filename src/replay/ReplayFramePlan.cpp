/*
 * Computes a replay's timing once, in the constructor, and each frame's content on demand from its
 * number. `frame` places the number in the keyframes, the closing move, the full view or the
 * summary. The static tick functions serve both the plan and `replayVideoSeconds`, so the
 * predicted length agrees with the plan's.
 */
#include "replay/ReplayFramePlan.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

// Starts fast and slows down: half of the span already gives 0.875. Past the span it stays at 1;
// `span` must not be 0.
double replayEase(double x, double span) {
    const double r = 1 - std::min(x / span, 1.0);
    return 1 - r * r * r;
}

QString replayDoneCaption(int stepCount) {
    return QStringLiteral("Done · ") + QString::number(stepCount) + QStringLiteral(" step") +
           (stepCount == 1 ? QString() : QStringLiteral("s"));
}

ReplayFramePlan::ReplayFramePlan(std::vector<ReplayKeyframe> keyframes, QRectF outputRect,
                                 const QList<WorkflowRunStep>& steps, ReplayNodeResults finalNodeResults,
                                 double secondsPerStep)
    : m_keyframes(std::move(keyframes)),
      m_outputRect(outputRect),
      m_stepCount(static_cast<int>(steps.size())),
      m_finalNodeResults(std::move(finalNodeResults)),
      m_summary(steps),
      m_doneCaption(replayDoneCaption(m_stepCount)) {
    // Reads the member, since the `keyframes` parameter has been moved from.
    m_ticksPerFrame = ticksPerFrameAt(secondsPerStep);
    m_endTicks = endTicksFor(static_cast<int>(m_keyframes.size()), secondsPerStep);
}

qint64 ReplayFramePlan::ticksPerFrameAt(double secondsPerStep) {
    const double ticks = std::round(secondsPerStep * 0.5 / framesPerKeyframe * ticksPerSecond);
    // One second per step gives 50 ticks. Zero, negative or non-finite paces give 1, and the cap
    // keeps the cast in range.
    return std::isfinite(ticks) && ticks >= 1 ? static_cast<qint64>(std::min(ticks, 1e9)) : 1;
}

// Three keyframes at one second per step: 51 frames × 50 ticks + 6000 of hold = 8550 ticks, or
// 7.125 s.
qint64 ReplayFramePlan::endTicksFor(int keyframeCount, double secondsPerStep) {
    const double holdSeconds = std::max(2 * secondsPerStep, 5.0);
    const double holdTicks = std::isfinite(holdSeconds) ? std::min(std::round(holdSeconds * ticksPerSecond), 1e12) : 6000;
    const qint64 frames = qint64(keyframeCount) * framesPerKeyframe + extraFrames;
    return frames * ticksPerFrameAt(secondsPerStep) + static_cast<qint64>(holdTicks);
}

double replayVideoSeconds(const QList<WorkflowRunStep>& steps, double secondsPerStep) {
    if (steps.isEmpty()) return 0;
    const int keyframes = static_cast<int>(replayTimelineBoundaries(steps).size());
    return double(ReplayFramePlan::endTicksFor(keyframes, secondsPerStep)) / ReplayFramePlan::ticksPerSecond;
}

// `n` must not be negative. With two keyframes, 0–23 are keyframe frames, 24–29 closing, 30 the
// full view and 31–38 the summary.
ReplayFrameContent ReplayFramePlan::frame(int n) const {
    ReplayFrameContent f;
    const int keyframeFrames = static_cast<int>(m_keyframes.size()) * framesPerKeyframe;
    if (n < keyframeFrames) {
        const int k = n / framesPerKeyframe;
        const int i = n % framesPerKeyframe;
        const ReplayKeyframe& key = m_keyframes[static_cast<std::size_t>(k)];
        // The first keyframe glides from its own bounds, so the camera stands still.
        const QRectF& from = m_keyframes[static_cast<std::size_t>(k == 0 ? 0 : k - 1)].bounds;
        f.camera = i < glideFrames ? interpolate(from, key.bounds, replayEase(i, glideFrames)) : key.bounds;
        f.nodeResults = key.progressive;
        f.activeNodeIds = key.active;
        f.caption = replayCaption(key.stepsCompleted, m_stepCount, static_cast<int>(key.active.size()));
        return f;
    }
    f.nodeResults = m_finalNodeResults;
    const int j = n - keyframeFrames + 1; // 1 … 15 after the keyframes
    if (j <= closingFrames) {
        const QRectF& last = m_keyframes.empty() ? m_outputRect : m_keyframes.back().bounds;
        // The last closing frame takes the rectangle itself, free of interpolation rounding.
        f.camera = j == closingFrames ? m_outputRect : interpolate(last, m_outputRect, replayEase(j, closingFrames));
        f.caption = m_doneCaption;
        return f;
    }
    f.camera = m_outputRect;
    if (j == closingFrames + 1) {
        f.caption = m_doneCaption;
        return f;
    }
    f.summary = m_summary;
    // Runs from ease(1, 8), about 0.33, to exactly 1 in the last frame.
    f.summaryProgress = replayEase(j - closingFrames - 1, summaryFrames);
    return f;
}

} // namespace ostrel
