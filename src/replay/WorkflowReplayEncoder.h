#pragma once

// Turns one finished run of a workflow into a replay video: a camera follows the running nodes
// across a picture of the canvas, node results appear as their steps finish, a caption counts the
// finished steps, and at the end the camera moves out to the whole workflow while the summary card
// grows in (the frames are planned by ReplayFramePlan, written by ReplayVideoWriter).
//
// This library draws nothing itself: the caller hands in a frame painter, which turns one frame's
// content into a picture of the video's pixel size (the screens' ReplayFrame does that over the
// canvas snapshot painter).
//
// Threads and lifetime: encode() runs on the main thread. Nothing happens until the Single is
// subscribed; then it paints, converts and encodes one frame per turn of the event loop, so the
// interface keeps drawing during an export, and never spins the loop itself. Disposing the
// subscription cancels between frames: the writer is closed at once, before dispose returns, and
// the partial file is left for the caller to remove.
//
// Progress: `onProgress` gets 0 before the first frame, frames written ÷ total after each frame,
// and 1.0 once at the end, however the export ends after that first report (success, failure or
// cancellation), so a progress bar shown for it always goes away. An empty run log reports nothing.

#include "replay/ReplayFramePlan.h"
#include "rx/Single.h"
#include "workflow/executor/WorkflowRunRecords.h"
#include "workflow/model/WorkflowDocument.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

namespace ostrel {

// One frame's picture, `pixelSize` large; a null image fails the export.
using ReplayFramePainter = std::function<QImage(const ReplayFrameContent& content, QSize pixelSize)>;
using ReplayProgressHandler = std::function<void(double progress)>;

struct ReplayExportRequest {
    WorkflowDocument document;
    QList<WorkflowRunStep> steps;
    ReplayNodeResults finalNodeResults;
    double secondsPerStep = 1.5;
    QString path; // the output file, replaced
};

class WorkflowReplayEncoder {
public:
    WorkflowReplayEncoder() = delete;

    using Keyframe = ReplayKeyframe;

    static rx::Single<rx::Unit> encode(ReplayExportRequest request, ReplayFramePainter painter,
                                       ReplayProgressHandler onProgress);

    // The plan encode() follows for `request`: its output rectangle, keyframes and frames.
    static ReplayFramePlan plan(const ReplayExportRequest& request);

    static std::vector<Keyframe> buildKeyframes(const WorkflowDocument& document, const QList<WorkflowRunStep>& steps,
                                                const ReplayNodeResults& finalNodeResults, const QRectF& outputRect) {
        return buildReplayKeyframes(document, steps, finalNodeResults, outputRect);
    }
};

} // namespace ostrel
