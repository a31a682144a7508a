#include "replay/WorkflowReplayEncoder.h"

#include "replay/CaptureFraming.h"
#include "replay/FreedMemory.h"
#include "replay/ReplayVideoWriter.h"
#include "rx/MainThread.h"
#include "rx/ThreadHandOff.h"

#include <QFile>
#include <QFileInfo>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace ostrel {

namespace {

// The converted frames that may wait for the encoder, in bytes (see framesAhead).
constexpr qint64 waitingFrameBytes = 16 * 1024 * 1024;

Error replayError(const char* text) { return WorkflowExecutionError{QString::fromLatin1(text)}; }

// The tasks of one export that are running on the pool, so that its end can wait for them.
class RunningTasks {
public:
    void started() {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++m_running;
    }
    void finished() {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (--m_running == 0) m_idle.notify_all();
    }
    // Tasks not yet begun do nothing from now on; waits for those at work.
    void stopAndWait() {
        m_stopped = true;
        std::unique_lock<std::mutex> guard(m_lock);
        m_idle.wait(guard, [this] { return m_running == 0; });
    }
    bool stopped() const { return m_stopped; }

private:
    std::atomic<bool> m_stopped{false};
    std::mutex m_lock;
    std::condition_variable m_idle;
    int m_running = 0;
};

// A frame worker: its painter and its converter, used by one task at a time.
struct FrameWorker {
    ReplayFramePainter paint;
    ReplayFrameConverter converter;
    FrameWorker(ReplayFramePainter painter, QSize size) : paint(std::move(painter)), converter(size) {}
};

// A frame painted and converted, waiting for its turn at the encoder.
struct ConvertedFrame {
    std::shared_ptr<const ReplayVideoFrame> frame; // none: the previous frame again
    std::optional<Error> error;
};

// Runs `work` on the global pool, counted in `tasks`.
template <typename Work>
void startTask(const std::shared_ptr<RunningTasks>& tasks, Work work) {
    tasks->started();
    rx::startOnPool(*QThreadPool::globalInstance(), [tasks, work = std::move(work)]() mutable {
        if (!tasks->stopped()) work();
        tasks->finished();
    });
}

// Calls `step` on the main thread, on a later turn of its event loop. Through the main thread's
// queue, so that what the task wrote is ordered before the step for ThreadSanitizer too.
void onMainThread(std::function<void()> step) {
    rx::MainThread::postLater(std::move(step));
}

// One running export. Owned by its subscription; tasks on the pool hold only what they use (a
// worker, or the writer while the export waits for them) and come back through weak references.
// Everything but the tasks' own work happens on the main thread.
class ReplayExportRun : public std::enable_shared_from_this<ReplayExportRun> {
public:
    ReplayExportRun(ReplayFramePlan plan, QSize pixelSize, ReplayProgressHandler progress,
                    rx::Single<rx::Unit>::Callback done)
        : m_plan(std::move(plan)), m_pixelSize(pixelSize), m_progress(std::move(progress)), m_done(std::move(done)) {}

    ~ReplayExportRun() { m_tasks->stopAndWait(); }

    void start(std::unique_ptr<ReplayVideoWriter> writer, const ReplayFramePainterFactory& painters) {
        m_writer = std::move(writer);
        m_workerCount = WorkflowReplayEncoder::frameWorkerCount();
        for (int i = 0; i < m_workerCount; ++i)
            m_idle.push_back(std::make_shared<FrameWorker>(painters ? painters() : ReplayFramePainter(), m_pixelSize));
        report(0);
        onMainThread([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->advance();
        });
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

    // Hands out whatever can start now: frames to idle workers, as far ahead of the encoder as
    // the workers' number allows, and the next frame in order to the encoder.
    void advance() {
        if (m_ended) return;
        const int total = m_plan.frameCount();
        const int ahead = framesAhead();
        while (m_nextToPaint < total && m_nextToPaint - m_written < ahead) {
            ReplayFrameContent content = m_plan.frame(m_nextToPaint);
            if (m_lastContent && *m_lastContent == content) {
                m_converted.emplace(m_nextToPaint++, ConvertedFrame{});
                continue;
            }
            if (m_idle.empty()) break;
            std::shared_ptr<FrameWorker> worker = m_idle.back();
            m_idle.pop_back();
            m_lastContent = content;
            paint(m_nextToPaint++, std::move(worker), std::move(content));
        }
        if (m_encoding) return;
        if (m_written == total) return finish();
        const auto next = m_converted.find(m_written);
        if (next == m_converted.end()) return;
        ConvertedFrame converted = std::move(next->second);
        m_converted.erase(next);
        if (converted.error) return end(converted.error);
        if (converted.frame) m_lastSent = converted.frame;
        encode(m_lastSent, m_plan.presentationTicks(m_written));
    }

    // How far painting may run ahead of the encoder: every worker busy, plus converted frames
    // waiting up to a fixed number of bytes (at least one), and never more than twice the
    // workers. Small frames keep the full margin; at the size cap each one is ~14 MB, so only
    // one waits.
    int framesAhead() const {
        const qint64 frameBytes = std::max<qint64>(1, qint64(m_pixelSize.width()) * m_pixelSize.height() * 3 / 2);
        const int waiting = int(std::clamp<qint64>(waitingFrameBytes / frameBytes, 1, m_workerCount));
        return m_workerCount + waiting;
    }

    void paint(int n, std::shared_ptr<FrameWorker> worker, ReplayFrameContent content) {
        startTask(m_tasks, [weak = weak_from_this(), n, worker = std::move(worker), content = std::move(content),
                            size = m_pixelSize]() mutable {
            ConvertedFrame converted;
            const QImage image = worker->paint ? worker->paint(content, size) : QImage();
            if (image.isNull()) {
                converted.error = replayError("Renderer produced no image for a frame.");
            } else if (image.size() != size) {
                converted.error = replayError("Could not allocate pixel buffer for frame.");
            } else {
                auto frame = worker->converter.convert(image);
                if (frame.hasValue()) converted.frame = std::move(frame).value();
                else converted.error = frame.error();
            }
            onMainThread([weak, n, worker = std::move(worker), converted = std::move(converted)]() mutable {
                auto self = weak.lock();
                if (!self || self->m_ended) return;
                self->m_idle.push_back(std::move(worker));
                self->m_converted.emplace(n, std::move(converted));
                self->advance();
            });
        });
    }

    void encode(std::shared_ptr<const ReplayVideoFrame> frame, qint64 ticks) {
        m_encoding = true;
        startTask(m_tasks, [weak = weak_from_this(), writer = m_writer.get(), frame = std::move(frame), ticks] {
            // The writer outlives this task: the export's end waits for it.
            auto appended = writer->append(*frame, ticks);
            onMainThread([weak, appended = std::move(appended)] {
                auto self = weak.lock();
                if (!self || self->m_ended) return;
                self->m_encoding = false;
                if (!appended.hasValue()) return self->end(appended.error());
                ++self->m_written;
                self->report(std::min(double(self->m_written) / double(self->m_plan.frameCount()), 1.0));
                self->advance();
            });
        });
    }

    void finish() {
        m_encoding = true;
        startTask(m_tasks, [weak = weak_from_this(), writer = m_writer.get(), endTicks = m_plan.endTicks()] {
            auto finished = writer->finish(endTicks);
            onMainThread([weak, finished = std::move(finished)] {
                auto self = weak.lock();
                if (!self || self->m_ended) return;
                self->end(finished.hasValue() ? std::nullopt : std::optional<Error>(finished.error()));
            });
        });
    }

    // Every end waits for the tasks still running, closes the writer and reports 1.0 once; a
    // cancelled export calls nobody back.
    void end(std::optional<Error> error) {
        const bool cancelled = !error && m_written < m_plan.frameCount();
        m_ended = true;
        m_tasks->stopAndWait();
        m_writer.reset();
        m_idle.clear();
        m_converted.clear();
        m_lastSent.reset();
        report(1.0);
        auto done = std::move(m_done);
        m_done = nullptr;
        if (cancelled || !done) return;
        if (error) done(*error);
        else done(rx::Unit{});
    }

    ReplayFramePlan m_plan;
    QSize m_pixelSize;
    ReplayProgressHandler m_progress;
    rx::Single<rx::Unit>::Callback m_done;
    std::unique_ptr<ReplayVideoWriter> m_writer;
    std::shared_ptr<RunningTasks> m_tasks = std::make_shared<RunningTasks>();
    std::vector<std::shared_ptr<FrameWorker>> m_idle;
    std::map<int, ConvertedFrame> m_converted; // by frame number
    std::optional<ReplayFrameContent> m_lastContent; // of the last frame handed out
    std::shared_ptr<const ReplayVideoFrame> m_lastSent;
    int m_workerCount = 1;
    int m_nextToPaint = 0;
    int m_written = 0;
    bool m_encoding = false;
    bool m_ended = false;
};

// Replaces the file at `path` with the video of `plan` at `pixelSize`.
rx::Disposable startExport(ReplayFramePlan plan, QSize pixelSize, const QString& path,
                           const ReplayFramePainterFactory& painters, const ReplayProgressHandler& onProgress,
                           const rx::Single<rx::Unit>::Callback& done) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QFile old(path);
        if (!old.remove()) {
            done(Error(WorkflowExecutionError{old.errorString()}));
            return rx::Disposable();
        }
    }
    auto writer = ReplayVideoWriter::open(path, pixelSize, plan.ticksPerFrame());
    if (!writer.hasValue()) {
        done(writer.error());
        return rx::Disposable();
    }
    auto run = std::make_shared<ReplayExportRun>(std::move(plan), pixelSize, onProgress, done);
    run->start(std::move(writer).value(), painters);
    return rx::Disposable::create([run] { run->cancel(); });
}

} // namespace

ReplayFramePlan WorkflowReplayEncoder::plan(const ReplayExportRequest& request) {
    const QRectF outputRect = replayOutputRect(request.document);
    return ReplayFramePlan(buildKeyframes(request.document, request.steps, request.finalNodeResults, outputRect),
                           outputRect, request.steps, request.finalNodeResults, request.secondsPerStep);
}

int WorkflowReplayEncoder::frameWorkerCount() {
    // Half the pool: libx264 runs threads of its own beside the workers.
    return std::clamp(QThreadPool::globalInstance()->maxThreadCount() / 2, 1, 4);
}

rx::Single<rx::Unit> WorkflowReplayEncoder::encode(ReplayExportRequest request, ReplayFramePainterFactory painters,
                                                   ReplayProgressHandler onProgress) {
    return rx::Single<rx::Unit>::create([request = std::move(request), painters = std::move(painters),
                                         onProgress = std::move(onProgress)](const rx::Single<rx::Unit>::Callback& done) {
        // Nothing ran: nothing is written and a file already there stays.
        if (request.steps.isEmpty()) {
            done(rx::Unit{});
            return rx::Disposable();
        }
        mapLargeBlocksOnTheirOwn();
        ReplayFramePlan framePlan = plan(request);
        const QSize pixelSize = replayPixelSize(framePlan.outputRect());
        if (pixelSize.isEmpty()) {
            done(replayError("Document has no visible nodes to render."));
            return rx::Disposable();
        }
        return startExport(std::move(framePlan), pixelSize, request.path, painters, onProgress, done);
    });
}

rx::Single<rx::Unit> WorkflowReplayEncoder::encodeFrames(ReplayFramePlan plan, QSize pixelSize, QString path,
                                                         ReplayFramePainterFactory painters,
                                                         ReplayProgressHandler onProgress) {
    return rx::Single<rx::Unit>::create([plan = std::move(plan), pixelSize, path = std::move(path),
                                         painters = std::move(painters),
                                         onProgress = std::move(onProgress)](const rx::Single<rx::Unit>::Callback& done) {
        return startExport(plan, pixelSize, path, painters, onProgress, done);
    });
}

} // namespace ostrel
