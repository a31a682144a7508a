#pragma once

// The replay's timeline: the moments at which run-log steps start or finish, grouped when they
// fall within 50 ms of a group's first moment, each turned into a keyframe with the nodes running
// after it, the results revealed so far, the count of finished steps and a camera on the canvas.
// The camera follows the running nodes but holds still while they stay well inside its view.
// Also the small operations the frames use: rectangle interpolation and the caption text.
//
// Pure computation on values (canvas points, y downwards): no drawing, no state, no failure.

#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace ostrel {

using ReplayNodeResults = QHash<QUuid, WorkflowNodeResult>;

enum class ReplayEventEdge { start, end };

struct ReplayEvent {
    QDateTime time;
    ReplayEventEdge edge = ReplayEventEdge::start;
    int stepIndex = 0; // position in the run log
    friend bool operator==(const ReplayEvent&, const ReplayEvent&) = default;
};

struct ReplayBoundary {
    QDateTime time; // the first event's; the 50 ms window is measured from it
    QList<int> startingSteps;
    QList<int> finishingSteps;
    friend bool operator==(const ReplayBoundary&, const ReplayBoundary&) = default;
};

struct ReplayKeyframe {
    QSet<QUuid> active;            // nodes with a running step after this boundary
    ReplayNodeResults progressive; // results revealed up to and including it
    QRectF bounds;                 // the camera
    int stepsCompleted = 0;        // finish events so far
    friend bool operator==(const ReplayKeyframe&, const ReplayKeyframe&) = default;
};

// Every step's start, and its finish when it has one, sorted by time; at equal times finishes
// come before starts, then the lower step index first.
std::vector<ReplayEvent> replayEvents(const QList<WorkflowRunStep>& steps);
// The sorted events grouped: an event within 0.05 s of the last group's first event joins it.
std::vector<ReplayBoundary> replayBoundaries(const std::vector<ReplayEvent>& events);

// The boundaries a replay of `steps` shows. Those of the 50 ms grouping above, unless in one
// boundary more than half of a run of three or more steps both start and finish: a run that
// fast would open on almost everything done, and the video would show nothing advance. Such a
// run is played in the order of its log instead, one boundary per entry: entry i starts at
// boundary i, where entry i − 1 (when it has finished) finishes, and a last boundary finishes
// the last entry. An entry that never finished stays running from its boundary on.
std::vector<ReplayBoundary> replayTimelineBoundaries(const QList<WorkflowRunStep>& steps);

// One keyframe per boundary of `replayTimelineBoundaries`; none for an empty run log.
// `outputRect` is the full view.
std::vector<ReplayKeyframe> buildReplayKeyframes(const WorkflowDocument& document, const QList<WorkflowRunStep>& steps,
                                                 const ReplayNodeResults& finalNodeResults, const QRectF& outputRect);

// The smallest rectangle around the cards of the nodes (document order) whose ids are in `ids`.
std::optional<QRectF> framingRect(const QSet<QUuid>& ids, const QList<WorkflowNode>& nodes);

// The camera for running nodes framed by `frame`: grown by 220 (and 32 more below), at least
// 1200 × 1200, then widened or heightened about its centre to `aspect` (when above 0).
QRectF fittedReplayCamera(const QRectF& frame, double aspect);

// Each of x, y, width and height moved from a's value towards b's by t.
QRectF interpolate(const QRectF& a, const QRectF& b, double t);

// "3/10 done", then " · 1 running" or " · 2 running in parallel" while steps run.
QString replayCaption(int completed, int total, int running);

} // namespace ostrel
