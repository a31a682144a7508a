#include "ReplayTestSupport.h"
#include "VideoReadBack.h"

#include "EventLoop.h"
#include "replay/ReplayFramePlan.h"
#include "replay/ReplayVideoWriter.h"
#include "replay/WorkflowReplayEncoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using K = WorkflowStepKind;

// Frames in flat colours that say what they show: blue while a node runs, red under the summary
// card, green otherwise. Enough to find the first and the last frame in the decoded video.
QImage flatFrame(const ReplayFrameContent& content, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(content.summary ? QColor(220, 30, 40) : !content.activeNodeIds.isEmpty() ? QColor(30, 60, 220)
                                                                                        : QColor(20, 200, 90));
    return image;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

class ReplayEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several frame workers however few processors this machine has.
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(poolThreads, 6));
        ASSERT_GE(WorkflowReplayEncoder::frameWorkerCount(), 3);
        ASSERT_TRUE(folder.isValid());
        a = documentNode(K::start, {0, 0});
        b = documentNode(K::log, {300, 40});
        request.document.nodes = {a, b};
        // 0 | 100 | 200 | 400: four keyframes, 63 frames.
        request.steps = {runStep(a.id, K::start, 0, 100), runStep(b.id, K::log, 200, 400)};
        request.finalNodeResults = {{a.id, okResult()}, {b.id, textResult("logged")}};
        request.secondsPerStep = 1.0;
        request.path = folder.filePath("replay.mp4");
    }

    struct Outcome {
        bool completed = false;
        std::optional<Error> error;
        QList<double> progress;
    };

    // Runs an export to its end; every frame worker draws with `painter`.
    Outcome encode(ReplayFramePainter painter = flatFrame) {
        auto outcome = std::make_shared<Outcome>();
        auto sub = WorkflowReplayEncoder::encode(request, [painter] { return painter; },
                                                 [outcome](double p) { outcome->progress.append(p); })
                       .subscribe([outcome](const rx::Result<rx::Unit>& r) {
                           outcome->completed = true;
                           if (!r.hasValue()) outcome->error = r.error();
                       });
        EXPECT_TRUE(waitUntil([&] { return outcome->completed; }, 60000));
        return *outcome;
    }

    void TearDown() override { QThreadPool::globalInstance()->setMaxThreadCount(poolThreads); }

    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    QTemporaryDir folder;
    WorkflowNode a, b;
    ReplayExportRequest request;
};

TEST_F(ReplayEncoderTest, WritesAnH264Mp4ThatFFmpegReadsBackFrameByFrame) {
    const Outcome outcome = encode();
    ASSERT_TRUE(outcome.completed);
    ASSERT_FALSE(outcome.error) << outcome.error->message.toStdString();

    const VideoReadBack video = readBackVideo(request.path);
    ASSERT_TRUE(video.opened);
    EXPECT_TRUE(video.formatName.contains("mp4"));
    EXPECT_EQ(video.videoStreams, 1);
    EXPECT_EQ(video.otherStreams, 0);
    EXPECT_EQ(video.codecName, "h264");
    EXPECT_EQ(video.pixelFormat, "yuv420p");
    EXPECT_EQ(video.colorSpace, "bt709");
    EXPECT_FALSE(video.hasBFrames);
    // Two nodes side by side: a drawing of 500 × 134 grown to 620 × 286 points, raised to 320 high.
    EXPECT_EQ(video.size, QSize(1240, 640));
    EXPECT_EQ(video.timeBaseNum, 1);
    EXPECT_EQ(video.timeBaseDen, 1200);
    QList<qint64> expectedTimes;
    for (int n = 0; n < 63; ++n) expectedTimes.append(n * 50); // 1/24 s each
    EXPECT_EQ(video.frameTimes, expectedTimes);
    // The last frame lasts until 63/24 s + 5 s.
    EXPECT_DOUBLE_EQ(video.durationSeconds, 7.625);
    EXPECT_TRUE(near(video.firstCentre, QColor(30, 60, 220))) << video.firstCentre.name().toStdString();
    EXPECT_TRUE(near(video.lastCentre, QColor(220, 30, 40))) << video.lastCentre.name().toStdString();
    EXPECT_EQ(videoAspectRatio(request.path), 1240.0 / 640.0);
}

// A run of seven steps that took seven milliseconds: its video shows the steps advance one by
// one, as FFmpeg reads the frames back, and lasts exactly what the export sheet says it will.
TEST_F(ReplayEncoderTest, AFastRunsVideoShowsItsStepsAdvanceAndLastsWhatWasSaid) {
    request.document.nodes.clear();
    request.steps.clear();
    request.finalNodeResults.clear();
    for (int i = 0; i < 7; ++i) {
        const WorkflowNode n = documentNode(i == 0 ? K::start : K::log, {300.0 * i, 0});
        request.document.nodes.append(n);
        request.steps.append(runStep(n.id, n.config->kind, i, i + 1));
        request.finalNodeResults.insert(n.id, textResult(QString::number(i)));
    }
    request.secondsPerStep = 1.5;
    // Each frame as light as the number of steps its caption counts done; white after them.
    const auto byCaption = [](const ReplayFrameContent& c, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        const int done = c.caption.section(QLatin1Char('/'), 0, 0).toInt();
        const int grey = c.caption.contains(QLatin1Char('/')) ? 20 + 30 * done : 255;
        image.fill(QColor(grey, grey, grey));
        return image;
    };
    const Outcome outcome = encode(byCaption);
    ASSERT_TRUE(outcome.completed);
    ASSERT_FALSE(outcome.error) << outcome.error->message.toStdString();

    const VideoReadBack video = readBackVideo(request.path, ReplayFramePlan::framesPerKeyframe);
    ASSERT_TRUE(video.opened);
    EXPECT_DOUBLE_EQ(video.durationSeconds, replayVideoSeconds(request.steps, request.secondsPerStep));
    // One keyframe where nothing is done yet, then one per step finished.
    ASSERT_GE(video.keptFrames.size(), 8);
    for (int k = 0; k < 8; ++k) {
        const QImage& frame = video.keptFrames[k];
        const int grey = qGray(frame.pixel(frame.width() / 2, frame.height() / 2));
        EXPECT_NEAR(grey, 20 + 30 * k, 6) << "keyframe " << k;
    }
}

TEST_F(ReplayEncoderTest, ReportsProgressPerFrameAndOneFinalFullMark) {
    request.secondsPerStep = 3.0;
    const Outcome outcome = encode();
    ASSERT_FALSE(outcome.error);
    QList<double> expected{0};
    for (int n = 1; n <= 63; ++n) expected.append(double(n) / 63);
    expected.append(1.0);
    EXPECT_EQ(outcome.progress, expected);
    EXPECT_DOUBLE_EQ(readBackVideo(request.path).durationSeconds, 13.875);
}

TEST_F(ReplayEncoderTest, EveryEndAfterTheFirstReportReportsFull) {
    // Painters that give up at the first summary frame (frame 55 of 63), while other workers
    // are already painting the frames after it: the frames before it are written, in order, and
    // once the export has ended no painter is called again.
    std::atomic<int> painted{0};
    const Outcome failed = encode([&](const ReplayFrameContent& c, QSize s) {
        ++painted;
        return c.summary ? QImage() : flatFrame(c, s);
    });
    const int paintedAtTheEnd = painted;
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->message, "Renderer produced no image for a frame.");
    ASSERT_EQ(failed.progress.size(), 1 + 55 + 1);
    EXPECT_DOUBLE_EQ(failed.progress[55], 55.0 / 63);
    EXPECT_EQ(failed.progress.last(), 1.0);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(painted, paintedAtTheEnd);

    // A picture of the wrong size is refused the same way, with its own message.
    const Outcome wrongSize = encode([](const ReplayFrameContent& c, QSize s) { return flatFrame(c, s / 2); });
    ASSERT_TRUE(wrongSize.error);
    EXPECT_EQ(wrongSize.error->message, "Could not allocate pixel buffer for frame.");
    EXPECT_EQ(wrongSize.progress, (QList<double>{0, 1.0}));

    // Cancelled between frames: no callback, a full mark, and the writer has let go of the file.
    QList<double> progress;
    bool called = false;
    auto sub = WorkflowReplayEncoder::encode(request, [] { return ReplayFramePainter(flatFrame); },
                                             [&](double p) { progress.append(p); })
                   .subscribe([&](const rx::Result<rx::Unit>& r) {
                       called = true;
                       ADD_FAILURE() << (r.hasValue() ? "completed" : r.error().message.toStdString());
                   });
    ASSERT_TRUE(waitUntil([&] { return progress.size() >= 4; }));
    sub.dispose();
    EXPECT_EQ(progress.last(), 1.0);
    const auto count = progress.size();
    processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(progress.size(), count);
    EXPECT_TRUE(QFile::remove(request.path));
}

TEST_F(ReplayEncoderTest, EmptyRunsTouchNothingAndExistingFilesAreReplaced) {
    QFile existing(request.path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    const QList<WorkflowRunStep> steps = request.steps;
    request.steps.clear();
    const Outcome empty = encode();
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.progress.isEmpty());
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "keep me");
    existing.close();

    request.steps = steps;
    request.document = {}; // no nodes: the fixed 720 × 512 view, every camera the full view
    const Outcome replaced = encode();
    ASSERT_FALSE(replaced.error);
    const VideoReadBack video = readBackVideo(request.path);
    EXPECT_EQ(video.size, QSize(1440, 1024));
    EXPECT_EQ(video.frameTimes.size(), 63);
}

TEST_F(ReplayEncoderTest, AFileThatCannotBeReplacedFailsBeforeAnyFrame) {
    ASSERT_TRUE(QDir(folder.path()).mkpath("replay.mp4/inside"));
    const Outcome outcome = encode();
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.error->message.isEmpty());
    EXPECT_TRUE(outcome.progress.isEmpty());
    EXPECT_TRUE(QFileInfo(request.path).isDir());
}

// At the size cap the encoder runs fewer threads with a shorter lookahead and fewer frames wait
// for it: every frame must still come out, in order, when the encoder is flushed at the end.
TEST_F(ReplayEncoderTest, AnExportAtTheSizeCapKeepsEveryFrame) {
    const QSize cap(4096, 2304);
    bool completed = false;
    std::optional<Error> error;
    auto sub = WorkflowReplayEncoder::encodeFrames(WorkflowReplayEncoder::plan(request), cap, request.path,
                                                   [] { return ReplayFramePainter(flatFrame); }, {})
                   .subscribe([&](const rx::Result<rx::Unit>& r) {
                       completed = true;
                       if (!r.hasValue()) error = r.error();
                   });
    ASSERT_TRUE(waitUntil([&] { return completed; }, 120000));
    ASSERT_FALSE(error) << error->message.toStdString();

    const VideoReadBack video = readBackVideo(request.path);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.size, cap);
    QList<qint64> expectedTimes;
    for (int n = 0; n < 63; ++n) expectedTimes.append(n * 50);
    EXPECT_EQ(video.frameTimes, expectedTimes);
    EXPECT_DOUBLE_EQ(video.durationSeconds, 7.625);
    EXPECT_TRUE(near(video.firstCentre, QColor(30, 60, 220))) << video.firstCentre.name().toStdString();
    EXPECT_TRUE(near(video.lastCentre, QColor(220, 30, 40))) << video.lastCentre.name().toStdString();
}

TEST(ReplayVideoWriter, RefusesFramesOutOfOrderAndReadsNoAspectFromWhatIsNoVideo) {
    QTemporaryDir folder;
    const QString path = folder.filePath("w.mp4");
    auto writer = ReplayVideoWriter::open(path, QSize(64, 48), 50);
    ASSERT_TRUE(writer.hasValue()) << writer.error().message.toStdString();
    QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    ASSERT_TRUE(writer.value()->append(frame, 0).hasValue());
    ASSERT_TRUE(writer.value()->append(frame.convertToFormat(QImage::Format_RGB888), 50).hasValue());
    const auto outOfOrder = writer.value()->append(frame, 50);
    ASSERT_FALSE(outOfOrder.hasValue());
    EXPECT_EQ(outOfOrder.error().message, "Failed to append frame to encoder.");
    EXPECT_FALSE(ReplayVideoWriter::open(path, QSize(63, 48), 50).hasValue()); // odd width

    QFile text(folder.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a video at all");
    text.close();
    EXPECT_EQ(videoAspectRatio(text.fileName()), std::nullopt);
    EXPECT_EQ(videoAspectRatio(folder.filePath("missing.mp4")), std::nullopt);
}

} // namespace
} // namespace ostrel::test
