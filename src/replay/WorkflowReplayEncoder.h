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
// Threads and lifetime: encode() is called, reports and ends on the main thread. Nothing happens
// until the Single is subscribed. Then the frames are painted and converted to the video's
// colours by a few workers at once on the global thread pool, each with a painter of its own,
// and encoded in order by one more task, while the main thread only hands out work and reports:
// one frame per turn of the event loop, so the interface keeps drawing during an export, and it
// never spins the loop itself. A frame whose content equals the one before is neither painted nor
// converted again: the same converted frame is encoded again at its own time. The file is the
// same as painting, converting and writing every frame one after another.
//
// Disposing the subscription cancels between frames: it waits for the frames being painted and
// encoded right then, closes the writer before dispose returns and leaves the partial file for
// the caller to remove. However an export ends, no painter is called after it has ended.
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
// Makes the painter of one frame worker, on the main thread. Each painter is called on one thread
// at a time (any thread of the pool), with frames in increasing order; the painters of one export
// paint at the same time, so what they share must be safe to use from several threads.
using ReplayFramePainterFactory = std::function<ReplayFramePainter()>;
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

    static rx::Single<rx::Unit> encode(ReplayExportRequest request, ReplayFramePainterFactory painters,
                                       ReplayProgressHandler onProgress);

    // encode() after planning: the frames of `plan` at `pixelSize`, written to `path` (replaced).
    static rx::Single<rx::Unit> encodeFrames(ReplayFramePlan plan, QSize pixelSize, QString path,
                                             ReplayFramePainterFactory painters, ReplayProgressHandler onProgress);

    // How many frames are painted at once.
    static int frameWorkerCount();

    // The plan encode() follows for `request`: its output rectangle, keyframes and frames.
    static ReplayFramePlan plan(const ReplayExportRequest& request);

    static std::vector<Keyframe> buildKeyframes(const WorkflowDocument& document, const QList<WorkflowRunStep>& steps,
                                                const ReplayNodeResults& finalNodeResults, const QRectF& outputRect) {
        return buildReplayKeyframes(document, steps, finalNodeResults, outputRect);
    }
};

} // namespace ostrel
