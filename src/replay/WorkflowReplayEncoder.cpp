#include "replay/WorkflowReplayEncoder.h"

#include "replay/CaptureFraming.h"
#include "replay/ReplayVideoWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace ostrel {

namespace {

Error replayError(const char* text) { return WorkflowExecutionError{QString::fromLatin1(text)}; }

// One running export. Owned by the turns queued for it and by its subscription; the writer lives
// exactly as long as the export runs.
class ReplayExportRun : public std::enable_shared_from_this<ReplayExportRun> {
public:
    ReplayExportRun(ReplayFramePlan plan, QSize pixelSize, ReplayFramePainter painter, ReplayProgressHandler progress,
                    rx::Single<rx::Unit>::Callback done)
        : m_plan(std::move(plan)),
          m_pixelSize(pixelSize),
          m_painter(std::move(painter)),
          m_progress(std::move(progress)),
          m_done(std::move(done)) {}

    void start(std::unique_ptr<ReplayVideoWriter> writer) {
        m_writer = std::move(writer);
        report(0);
        scheduleNext();
    }

    // Dispose: stop between frames and close the file as it stands.
    void cancel() {
        if (m_ended) return;
        end(std::nullopt);
    }

private:
    void report(double progress) {
        if (m_progress) m_progress(progress);
    }

    // A posted event per frame: Qt delivers events posted while it delivers others on its next
    // pass, so every frame is its own turn of the loop, with painting and input between turns.
    void scheduleNext() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->turn();
            },
            Qt::QueuedConnection);
    }

    void turn() {
        if (m_ended) return;
        const int total = m_plan.frameCount();
        if (m_written < total) {
            const ReplayFrameContent content = m_plan.frame(m_written);
            const QImage image = m_painter ? m_painter(content, m_pixelSize) : QImage();
            if (image.isNull()) return end(replayError("Renderer produced no image for a frame."));
            if (image.size() != m_pixelSize) return end(replayError("Could not allocate pixel buffer for frame."));
            if (auto appended = m_writer->append(image, m_plan.presentationTicks(m_written)); !appended.hasValue())
                return end(appended.error());
            ++m_written;
            report(std::min(double(m_written) / double(total), 1.0));
            return scheduleNext();
        }
        auto finished = m_writer->finish(m_plan.endTicks());
        end(finished.hasValue() ? std::nullopt : std::optional<Error>(finished.error()));
    }

    // Every end reports 1.0 once; a cancelled export calls nobody back.
    void end(std::optional<Error> error) {
        const bool cancelled = !error && m_written < m_plan.frameCount();
        m_ended = true;
        m_writer.reset();
        report(1.0);
        auto done = std::move(m_done);
        m_done = nullptr;
        if (cancelled || !done) return;
        if (error) done(*error);
        else done(rx::Unit{});
    }

    ReplayFramePlan m_plan;
    QSize m_pixelSize;
    ReplayFramePainter m_painter;
    ReplayProgressHandler m_progress;
    rx::Single<rx::Unit>::Callback m_done;
    std::unique_ptr<ReplayVideoWriter> m_writer;
    int m_written = 0;
    bool m_ended = false;
};

} // namespace

ReplayFramePlan WorkflowReplayEncoder::plan(const ReplayExportRequest& request) {
    const QRectF outputRect = replayOutputRect(request.document);
    return ReplayFramePlan(buildKeyframes(request.document, request.steps, request.finalNodeResults, outputRect),
                           outputRect, request.steps, request.finalNodeResults, request.secondsPerStep);
}

rx::Single<rx::Unit> WorkflowReplayEncoder::encode(ReplayExportRequest request, ReplayFramePainter painter,
                                                   ReplayProgressHandler onProgress) {
    return rx::Single<rx::Unit>::create([request = std::move(request), painter = std::move(painter),
                                         onProgress = std::move(onProgress)](const rx::Single<rx::Unit>::Callback& done) {
        // Nothing ran: nothing is written and a file already there stays.
        if (request.steps.isEmpty()) {
            done(rx::Unit{});
            return rx::Disposable();
        }
        ReplayFramePlan framePlan = plan(request);
        const QSize pixelSize = replayPixelSize(framePlan.outputRect());
        if (pixelSize.isEmpty()) {
            done(replayError("Document has no visible nodes to render."));
            return rx::Disposable();
        }
        if (QFileInfo::exists(request.path) || QFileInfo(request.path).isSymLink()) {
            QFile old(request.path);
            if (!old.remove()) {
                done(Error(WorkflowExecutionError{old.errorString()}));
                return rx::Disposable();
            }
        }
        auto writer = ReplayVideoWriter::open(request.path, pixelSize, framePlan.ticksPerFrame());
        if (!writer.hasValue()) {
            done(writer.error());
            return rx::Disposable();
        }
        auto run = std::make_shared<ReplayExportRun>(std::move(framePlan), pixelSize, painter, onProgress, done);
        run->start(std::move(writer).value());
        return rx::Disposable::create([run] { run->cancel(); });
    });
}

} // namespace ostrel
