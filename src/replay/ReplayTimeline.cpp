/*
 * Turns the steps of a run log into the keyframes of its replay. Steps become sorted start and
 * finish events, events close together become boundaries, and buildReplayKeyframes() walks the
 * boundaries in order, carrying one running state forward and copying it out at each. The camera
 * in that state depends on the one held before it, so the boundaries cannot be handled separately
 * or out of order. Step indices in events and boundaries are positions in the step list, which
 * must be the same list throughout.
 */
#include "replay/ReplayTimeline.h"

#include "workflow/model/WorkflowCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr qint64 boundaryWindowMs = 50;
constexpr double cameraMargin = 220;
constexpr double cameraCaptionRoom = 32;
constexpr double cameraMinimumSide = 1200;
// The held camera stays while the running nodes keep this far inside it.
constexpr double heldCameraSlack = 80;

// Grows `r` symmetrically about its centre to at least `width` wide.
QRectF widenedTo(const QRectF& r, double width) {
    // Returning early means a rectangle is only ever grown, never shrunk.
    if (r.width() >= width) return r;
    const double d = (width - r.width()) / 2;
    return r.adjusted(-d, 0, d, 0);
}

QRectF heightenedTo(const QRectF& r, double height) {
    if (r.height() >= height) return r;
    const double d = (height - r.height()) / 2;
    return r.adjusted(0, -d, 0, d);
}

// CGRectContainsRect: every edge of `inner` on or inside `outer`; an empty outer holds nothing.
bool holds(const QRectF& outer, const QRectF& inner) {
    if (outer.width() <= 0 || outer.height() <= 0) return false;
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

} // namespace

std::vector<ReplayEvent> replayEvents(const QList<WorkflowRunStep>& steps) {
    std::vector<ReplayEvent> events;
    events.reserve(static_cast<std::size_t>(steps.size()) * 2);
    for (int i = 0; i < steps.size(); ++i) {
        const WorkflowRunStep& step = steps[i];
        events.push_back({step.startedAt, ReplayEventEdge::start, i});
        if (step.finishedAt) events.push_back({*step.finishedAt, ReplayEventEdge::end, i});
    }
    // The tie-breaks make the order independent of how the events were pushed: at one moment
    // finishes precede starts, so a step ending as the next begins is not shown as overlapping it.
    std::stable_sort(events.begin(), events.end(), [](const ReplayEvent& a, const ReplayEvent& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.edge != b.edge) return a.edge == ReplayEventEdge::end;
        return a.stepIndex < b.stepIndex;
    });
    return events;
}

std::vector<ReplayBoundary> replayBoundaries(const std::vector<ReplayEvent>& events) {
    std::vector<ReplayBoundary> boundaries;
    for (const ReplayEvent& e : events) {
        // Measured from the group's first event, not its latest, so a dense chain cannot grow
        // without end. Events at 0, 40 and 60 ms give two groups: 40 joins the first, 60 is past
        // its window and opens the second.
        if (boundaries.empty() || std::llabs(boundaries.back().time.msecsTo(e.time)) > boundaryWindowMs)
            boundaries.push_back({e.time, {}, {}});
        auto& list = e.edge == ReplayEventEdge::start ? boundaries.back().startingSteps : boundaries.back().finishingSteps;
        list.append(e.stepIndex);
    }
    return boundaries;
}

std::vector<ReplayBoundary> replayTimelineBoundaries(const QList<WorkflowRunStep>& steps) {
    std::vector<ReplayBoundary> boundaries = replayBoundaries(replayEvents(steps));
    const qsizetype count = steps.size();
    if (count < 3) return boundaries;
    // Steps that start and finish inside one group are never seen running; when one group
    // swallows more than half of the run that way, the 50 ms groups show no progress.
    qsizetype mostUnseen = 0;
    for (const ReplayBoundary& b : boundaries) {
        qsizetype unseen = 0;
        // The bool adds 1 for each step whose start and finish both fall in this boundary.
        for (int i : b.finishingSteps) unseen += b.startingSteps.contains(i);
        mostUnseen = std::max(mostUnseen, unseen);
    }
    // Exactly half still keeps the groups: of 4 steps, 2 unseen gives 4 <= 4 and returns here,
    // while 3 unseen gives 6 > 4 and goes on to log order.
    if (mostUnseen * 2 <= count) return boundaries;

    std::vector<ReplayBoundary> inLogOrder;
    inLogOrder.reserve(static_cast<std::size_t>(count) + 1);
    // Runs one past the last entry, so that the extra boundary can finish it. Three finished
    // entries give: start 0; start 1, finish 0; start 2, finish 1; finish 2.
    for (int i = 0; i <= count; ++i) {
        ReplayBoundary b;
        if (i < count) {
            b.time = steps[i].startedAt;
            b.startingSteps.append(i);
        } else {
            b.time = steps[i - 1].finishedAt.value_or(steps[i - 1].startedAt);
        }
        if (i > 0 && steps[i - 1].finishedAt) b.finishingSteps.append(i - 1);
        inLogOrder.push_back(std::move(b));
    }
    // A last entry that never finished needs no boundary of its own.
    if (inLogOrder.back().startingSteps.isEmpty() && inLogOrder.back().finishingSteps.isEmpty()) inLogOrder.pop_back();
    return inLogOrder;
}

// Empty when no node matches, which buildReplayKeyframes() uses to tell that there is nothing on
// the canvas to follow.
std::optional<QRectF> framingRect(const QSet<QUuid>& ids, const QList<WorkflowNode>& nodes) {
    std::optional<QRectF> frame;
    for (const WorkflowNode& n : nodes) {
        if (!ids.contains(n.id)) continue;
        const QRectF card = nodeFrame(n);
        if (!frame) {
            frame = card;
            continue;
        }
        frame = QRectF(QPointF(std::min(frame->left(), card.left()), std::min(frame->top(), card.top())),
                       QPointF(std::max(frame->right(), card.right()), std::max(frame->bottom(), card.bottom())));
    }
    return frame;
}

// A 200 × 100 card becomes 640 × 572 with its margins, then 1200 × 1200 by the minimum side. At an
// aspect of 16:9 the ratio 1 is too narrow, so the width grows to about 2133. Growing one side,
// never cutting the other, keeps the whole frame in view.
QRectF fittedReplayCamera(const QRectF& frame, double aspect) {
    QRectF r = frame.adjusted(-cameraMargin, -cameraMargin, cameraMargin, cameraMargin + cameraCaptionRoom);
    r = widenedTo(r, cameraMinimumSide);
    r = heightenedTo(r, cameraMinimumSide);
    if (aspect > 0) {
        const double ratio = r.width() / r.height();
        if (ratio > aspect) r = heightenedTo(r, r.width() / aspect);
        else if (ratio < aspect) r = widenedTo(r, r.height() * aspect);
    }
    return r;
}

std::vector<ReplayKeyframe> buildReplayKeyframes(const WorkflowDocument& document, const QList<WorkflowRunStep>& steps,
                                                 const ReplayNodeResults& finalNodeResults, const QRectF& outputRect) {
    const auto boundaries = replayTimelineBoundaries(steps);
    const double aspect = outputRect.height() > 0 ? outputRect.width() / outputRect.height() : 1;

    std::vector<ReplayKeyframe> keyframes;
    keyframes.reserve(boundaries.size());
    ReplayKeyframe state;
    std::optional<QRectF> held;
    for (const ReplayBoundary& b : boundaries) {
        // Starts go in before finishes come out, so a step that does both in this boundary does
        // not stay active.
        for (int i : b.startingSteps) state.active.insert(steps[i].nodeId);
        for (int i : b.finishingSteps) {
            const QUuid& node = steps[i].nodeId;
            state.active.remove(node);
            const auto result = finalNodeResults.constFind(node);
            // What is revealed is the node's final result; a node without one is still counted as
            // completed below.
            if (result != finalNodeResults.constEnd()) state.progressive.insert(node, *result);
        }
        state.stepsCompleted += static_cast<int>(b.finishingSteps.size());

        const auto running = framingRect(state.active, document.nodes);
        if (!running) {
            if (!state.active.isEmpty()) {
                // The running steps' nodes are gone from the document: show everything.
                state.bounds = outputRect;
                held = outputRect;
            } else {
                // Nothing is running, so the camera rests where it last was, or shows the full
                // view if it has not moved yet.
                state.bounds = held.value_or(outputRect);
            }
        } else if (held && holds(held->adjusted(heldCameraSlack, heldCameraSlack, -heldCameraSlack, -heldCameraSlack),
                                 *running)) {
            state.bounds = *held;
        } else {
            // Reached for the first running nodes and whenever they leave the inner area of the
            // held camera. With a held view from x = 0 to 1200, nodes must stay within 80 to 1120.
            // The new camera is then held in turn, which avoids a move at every boundary.
            state.bounds = fittedReplayCamera(*running, aspect);
            held = state.bounds;
        }
        keyframes.push_back(state);
    }
    return keyframes;
}

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
QRectF interpolate(const QRectF& a, const QRectF& b, double t) {
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

QString replayCaption(int completed, int total, int running) {
    QString text = QString::number(completed) + QLatin1Char('/') + QString::number(total) + QStringLiteral(" done");
    if (running == 1) text += QStringLiteral(" · 1 running");
    else if (running > 1) text += QStringLiteral(" · ") + QString::number(running) + QStringLiteral(" running in parallel");
    return text;
}

} // namespace ostrel
