#pragma once

// What every frame of a replay video shows and when. With K keyframes the video has 12 frames per
// keyframe (the camera glides for six, then holds), six closing frames that move out to the full
// view, one full view, and eight frames in which the summary card grows in: 12 × K + 15 frames.
// A frame lasts secondsPerStep ÷ 24, so a keyframe lasts half a step whatever the pace.
//
// Times are whole ticks of 1/1200 s: every offered pace (0.5 to 3 seconds per step) is a whole
// number of ticks per frame (25 to 150), so no frame's time is rounded. The last frame stays up
// until the end, at least five seconds (or two steps) after it starts.
//
// Pure: a plan is a value built once per export; frame(n) computes frame n on demand.

#include "replay/ReplaySummary.h"
#include "replay/ReplayTimeline.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace ostrel {

// Everything one frame's picture depends on: two frames with equal contents look alike.
struct ReplayFrameContent {
    QRectF camera; // canvas points shown
    ReplayNodeResults nodeResults;
    QSet<QUuid> activeNodeIds;
    QString caption;
    std::optional<ReplaySummary> summary; // only in the summary frames
    double summaryProgress = 0;           // 0 outside them

    friend bool operator==(const ReplayFrameContent&, const ReplayFrameContent&) = default;
};

// 1 − (1 − min(x ÷ span, 1))³: the glide of the camera (span 6) and of the card (span 8).
double replayEase(double x, double span);

class ReplayFramePlan {
public:
    static constexpr int framesPerKeyframe = 12;
    static constexpr int glideFrames = 6;
    static constexpr int closingFrames = 6;
    static constexpr int summaryFrames = 8;
    static constexpr int extraFrames = closingFrames + 1 + summaryFrames;
    static constexpr int ticksPerSecond = 1200;

    ReplayFramePlan(std::vector<ReplayKeyframe> keyframes, QRectF outputRect, const QList<WorkflowRunStep>& steps,
                    ReplayNodeResults finalNodeResults, double secondsPerStep);

    // Ticks of one frame, and where a video of `keyframeCount` keyframes at this pace ends: what
    // a plan made with them holds, for telling the video's length before it is made.
    static qint64 ticksPerFrameAt(double secondsPerStep);
    static qint64 endTicksFor(int keyframeCount, double secondsPerStep);

    int frameCount() const { return static_cast<int>(m_keyframes.size()) * framesPerKeyframe + extraFrames; }
    ReplayFrameContent frame(int n) const;

    // secondsPerStep × 50 (half a step over 12 frames, in 1/1200 s), at least one tick.
    qint64 ticksPerFrame() const { return m_ticksPerFrame; }
    qint64 presentationTicks(int n) const { return qint64(n) * m_ticksPerFrame; }
    // Where the video ends: after the last frame, max(2 × secondsPerStep, 5) seconds more.
    qint64 endTicks() const { return m_endTicks; }

    const std::vector<ReplayKeyframe>& keyframes() const { return m_keyframes; }
    const QRectF& outputRect() const { return m_outputRect; }
    const ReplaySummary& summary() const { return m_summary; }

private:
    std::vector<ReplayKeyframe> m_keyframes;
    QRectF m_outputRect;
    int m_stepCount = 0;
    ReplayNodeResults m_finalNodeResults;
    ReplaySummary m_summary;
    QString m_doneCaption;
    qint64 m_ticksPerFrame = 1;
    qint64 m_endTicks = 0;
};

// The length in seconds of the video of `steps` at this pace: its keyframes (as
// `replayTimelineBoundaries` makes them) and closing frames, then the hold on the summary.
double replayVideoSeconds(const QList<WorkflowRunStep>& steps, double secondsPerStep);

// "Done · 7 steps" ("Done · 1 step" for one).
QString replayDoneCaption(int stepCount);

} // namespace ostrel
