// Replay frames over the real canvas snapshot painter, as the application paints them: the
// canvas under a frame is the snapshot of the frame's camera, whatever the video's scale; and,
// for a look by eye, whole replays of template runs written as videos.

#include "ReplayTestSupport.h"
#include "VideoReadBack.h"

#include "EventLoop.h"
#include "replay/CaptureFraming.h"
#include "replay/ReplayVideoWriter.h"
#include "replay/WorkflowReplayEncoder.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/replay/ReplayFrame.h"
#include "workflow/model/WorkflowTemplate.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>

namespace ostrel::test {
namespace {

ReplayCanvasPainter snapshotCanvas(const WorkflowDocument& document) {
    auto painter = std::make_shared<WorkflowCanvasSnapshotPainter>(document, ColorScheme::light);
    return [painter](QPainter& p, const QRectF& bounds, const ReplayNodeResults& results, const QSet<QUuid>& active) {
        painter->paint(p, bounds, results, active);
    };
}

struct TemplateRun {
    WorkflowDocument document;
    QList<WorkflowRunStep> steps;
    ReplayNodeResults results;
};

// A run of a template as the executor would log it: the nodes in the order the edges lead from
// the first one, each step a few hundred milliseconds; `failAt` fails that step and ends the run.
TemplateRun templateRun(int index, std::optional<int> failAt = std::nullopt) {
    TemplateRun run;
    run.document = WorkflowTemplate::all().at(index).buildDocument();
    const WorkflowDocument& doc = run.document;
    QList<int> order;
    QSet<QUuid> seen;
    QList<QUuid> queue{doc.nodes.first().id};
    while (!queue.isEmpty()) {
        const QUuid id = queue.takeFirst();
        if (seen.contains(id)) continue;
        seen.insert(id);
        for (int i = 0; i < doc.nodes.size(); ++i)
            if (doc.nodes[i].id == id) order.append(i);
        for (const WorkflowEdge& edge : doc.edges)
            if (edge.fromNodeId == id) queue.append(edge.toNodeId);
    }
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    qint64 t = 0;
    for (int k = 0; k < order.size(); ++k) {
        const WorkflowNode& node = doc.nodes[order[k]];
        const bool fails = failAt && *failAt == k;
        WorkflowRunStep step;
        step.id = QUuid::createUuid();
        step.nodeId = node.id;
        step.kind = node.config->kind;
        step.label = node.config->label;
        step.startedAt = start.addMSecs(t);
        t += 250 + (k * 137) % 450;
        step.finishedAt = start.addMSecs(t);
        step.outcome = fails ? WorkflowRunStep::Outcome::error(QStringLiteral("Device not found"))
                             : WorkflowRunStep::Outcome::success();
        run.steps.append(step);
        using R = WorkflowNodeResult::Kind;
        const R kind = fails ? R::error(QStringLiteral("Device not found"))
                       : node.config->kind == WorkflowStepKind::readCharacteristic ? R::readBytes(QByteArray("\x01\x64", 2))
                       : k % 3 == 1 ? R::text(QStringLiteral("sent 20 bytes"))
                                    : R::ok();
        run.results.insert(node.id, WorkflowNodeResult{kind, *step.finishedAt});
        if (fails) break;
    }
    return run;
}

// The frame's canvas, away from the caption, is the snapshot of its camera scaled to the video's
// pixels: the camera, results and running nodes reach the painter, and nothing else covers it.
TEST(ReplayCanvas, TheCanvasUnderAFrameIsTheSnapshotOfItsCamera) {
    registerBundledFonts();
    const TemplateRun run = templateRun(1);
    const ReplayExportRequest request{run.document, run.steps, run.results, 1.0, {}};
    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(request);
    ASSERT_GT(plan.keyframes().size(), 2u);
    const QSize pixels = replayPixelSize(plan.outputRect());
    ReplayFrame frame(snapshotCanvas(run.document));
    const WorkflowCanvasSnapshotPainter reference(run.document, ColorScheme::light);
    // A camera gliding to a running node, one resting on it, and the full view with the results.
    for (int n : {ReplayFramePlan::framesPerKeyframe + 2, ReplayFramePlan::framesPerKeyframe + ReplayFramePlan::glideFrames,
                  plan.frameCount() - ReplayFramePlan::summaryFrames - 1}) {
        const ReplayFrameContent content = plan.frame(n);
        const QImage picture = frame.render(content, pixels);
        QImage canvas(pixels, QImage::Format_RGB32);
        {
            QPainter painter(&canvas);
            painter.scale(pixels.width() / content.camera.width(), pixels.height() / content.camera.height());
            reference.paint(painter, content.camera, content.nodeResults, content.activeNodeIds);
        }
        const QRect above(0, 0, pixels.width(), pixels.height() / 2);
        EXPECT_EQ(picture.copy(above), canvas.copy(above)) << n;
        EXPECT_NE(picture, canvas) << n << ": the caption lies over the canvas";
    }
}

// A ReplayFrame of its own for every frame worker, all over one canvas painter, as the
// application's export does.
ReplayFramePainterFactory framePainters(ReplayCanvasPainter canvas) {
    return [canvas] {
        auto frame = std::make_shared<ReplayFrame>(canvas);
        return [frame](const ReplayFrameContent& content, QSize size) { return frame->render(content, size); };
    };
}

// The request's video as the application's export writes it, over the snapshot painter: success
// once the file is whole, or the export's error.
::testing::AssertionResult exported(const ReplayExportRequest& request) {
    bool done = false;
    std::optional<Error> error;
    auto running = WorkflowReplayEncoder::encode(request, framePainters(snapshotCanvas(request.document)), {})
                       .subscribe([&](const rx::Result<rx::Unit>& result) {
                           done = true;
                           if (!result.hasValue()) error = result.error();
                       });
    if (!waitUntil([&] { return done; }, 120000)) return ::testing::AssertionFailure() << "the export did not end";
    if (error) return ::testing::AssertionFailure() << error->message.toStdString();
    return ::testing::AssertionSuccess();
}

// Three cards side by side: the second and third run at once, the second fails; the second has
// a comment. Small, so that its video is (1240 × 640) and painting every frame afresh stays quick.
TemplateRun smallFailingRun() {
    TemplateRun run;
    const WorkflowStepKind kinds[] = {WorkflowStepKind::start, WorkflowStepKind::readCharacteristic, WorkflowStepKind::log};
    for (int i = 0; i < 3; ++i) {
        WorkflowNode node;
        node.id = QUuid::createUuid();
        node.position = QPointF(i * 150, i * 20);
        node.config.edit().kind = kinds[i];
        run.document.nodes.append(node);
    }
    run.document.nodes[1].config.edit().comment = QStringLiteral("Checked by hand");
    run.document.edges.append(WorkflowEdge{QUuid::createUuid(), run.document.nodes[0].id, HandlePosition::right,
                                           run.document.nodes[1].id, HandlePosition::left});
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    using R = WorkflowNodeResult::Kind;
    const struct {
        int node;
        qint64 from, to;
        bool fails;
    } steps[] = {{0, 0, 100, false}, {1, 150, 400, true}, {2, 150, 300, false}};
    for (const auto& s : steps) {
        const WorkflowNode& node = run.document.nodes[s.node];
        WorkflowRunStep step;
        step.id = QUuid::createUuid();
        step.nodeId = node.id;
        step.kind = node.config->kind;
        step.startedAt = start.addMSecs(s.from);
        step.finishedAt = start.addMSecs(s.to);
        step.outcome = s.fails ? WorkflowRunStep::Outcome::error(QStringLiteral("Device not found"))
                               : WorkflowRunStep::Outcome::success();
        run.steps.append(step);
        run.results.insert(node.id, WorkflowNodeResult{s.fails ? R::error(QStringLiteral("Device not found"))
                                                               : R::text(QStringLiteral("sent 20 bytes")),
                                                       *step.finishedAt});
    }
    return run;
}

// The export paints frames on several workers at once over one shared snapshot painter, skips
// frames that repeat the one before, and converts and encodes beside the painting. Its file is
// byte for byte the one written by painting every frame afresh (a new snapshot painter and a new
// ReplayFrame each time) and converting and encoding it in turn.
TEST(ReplayCanvas, TheExportWritesTheFileOfPaintingEveryFrameAfreshInTurn) {
    registerBundledFonts();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Several workers however few processors this machine has.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int poolThreads = pool.maxThreadCount();
    pool.setMaxThreadCount(std::max(poolThreads, 6));
    const auto restorePool = qScopeGuard([&] { pool.setMaxThreadCount(poolThreads); });
    ASSERT_GE(WorkflowReplayEncoder::frameWorkerCount(), 3);
    const TemplateRun run = smallFailingRun();
    const ReplayExportRequest request{run.document, run.steps, run.results, 1.0, folder.filePath("export.mp4")};
    ASSERT_TRUE(exported(request));

    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(request);
    const QSize pixels = replayPixelSize(plan.outputRect());
    const QString serialPath = folder.filePath("serial.mp4");
    auto opened = ReplayVideoWriter::open(serialPath, pixels, plan.ticksPerFrame());
    ASSERT_TRUE(opened.hasValue());
    std::unique_ptr<ReplayVideoWriter> writer = std::move(opened).value();
    for (int n = 0; n < plan.frameCount(); ++n) {
        ReplayFrame one([&run](QPainter& p, const QRectF& b, const ReplayNodeResults& r, const QSet<QUuid>& a) {
            WorkflowCanvasSnapshotPainter(run.document, ColorScheme::light).paint(p, b, r, a);
        });
        ASSERT_TRUE(writer->append(one.render(plan.frame(n), pixels), plan.presentationTicks(n)).hasValue());
    }
    ASSERT_TRUE(writer->finish(plan.endTicks()).hasValue());
    writer.reset();

    QFile exported(request.path), serial(serialPath);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    ASSERT_TRUE(serial.open(QIODevice::ReadOnly));
    const QByteArray exportedBytes = exported.readAll(), serialBytes = serial.readAll();
    EXPECT_GT(serialBytes.size(), 1000);
    EXPECT_TRUE(exportedBytes == serialBytes) << exportedBytes.size() << " and " << serialBytes.size() << " bytes";
}

// A run that failed at Start Scan, whose card is already filled by its summary and chips: the
// video's full view of the results, decoded by FFmpeg, shows the error line inside the card.
TEST(ReplayCanvas, TheVideoOfAFailedStartScanShowsItsError) {
    registerBundledFonts();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TemplateRun run;
    WorkflowNode start, scan;
    start.id = QUuid::createUuid();
    start.config = WorkflowStepConfig(WorkflowStepKind::start);
    scan.id = QUuid::createUuid();
    scan.position = QPointF(300, 0);
    scan.config = WorkflowStepConfig(WorkflowStepKind::startScan);
    scan.config.edit().scanTimeoutSec = 8.0;
    run.document.nodes = {start, scan};
    run.document.edges = {WorkflowEdge{QUuid::createUuid(), start.id, HandlePosition::right, scan.id, HandlePosition::left}};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QString failure = QStringLiteral("Bluetooth is not powered on");
    for (const WorkflowNode& node : run.document.nodes) {
        const bool fails = node.id == scan.id;
        WorkflowRunStep step;
        step.id = QUuid::createUuid();
        step.nodeId = node.id;
        step.kind = node.config->kind;
        step.startedAt = at.addMSecs(fails ? 100 : 0);
        step.finishedAt = at.addMSecs(fails ? 300 : 100);
        step.outcome = fails ? WorkflowRunStep::Outcome::error(failure) : WorkflowRunStep::Outcome::success();
        run.steps.append(step);
        if (fails) run.results.insert(node.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(failure), at});
    }
    const ReplayExportRequest request{run.document, run.steps, run.results, 1.0, folder.filePath("failed.mp4")};
    ASSERT_TRUE(exported(request));

    // The full view of the results, just before the summary card grows in.
    const ReplayFramePlan plan = WorkflowReplayEncoder::plan(request);
    const int n = plan.frameCount() - ReplayFramePlan::summaryFrames - 1;
    const ReplayFrameContent content = plan.frame(n);
    ASSERT_FALSE(content.summary);
    ASSERT_TRUE(content.nodeResults.contains(scan.id));
    const VideoReadBack video = readBackVideo(request.path, 1);
    ASSERT_EQ(video.keptFrames.size(), video.frameTimes.size());
    const auto shown = std::find(video.frameTimes.begin(), video.frameTimes.end(), plan.presentationTicks(n));
    ASSERT_NE(shown, video.frameTimes.end()) << "the full view is a frame of its own";
    const QImage decoded = video.keptFrames.at(shown - video.frameTimes.begin());

    // The card in the video's pixels; where the painted frame is red (the failure is the card's
    // only red), the decoded one is dark, as the ink of a line of text on the white card.
    const QSize pixels = replayPixelSize(plan.outputRect());
    ASSERT_EQ(decoded.size(), pixels);
    const QImage painted = ReplayFrame(snapshotCanvas(run.document)).render(content, pixels);
    const double scale = pixels.width() / content.camera.width();
    const QRectF card(scan.position, QSizeF(nodeWidth, nodeHeight(WorkflowStepKind::startScan)));
    const QRect inPixels = QRectF((card.topLeft() - content.camera.topLeft()) * scale, card.size() * scale).toAlignedRect();
    const QColor danger = brandDanger();
    int red = 0;
    double redGrey = 0, cardGrey = 0;
    int cardPixels = 0;
    for (int y = inPixels.top(); y <= inPixels.bottom(); ++y)
        for (int x = inPixels.left(); x <= inPixels.right(); ++x) {
            const QColor c = painted.pixelColor(x, y);
            const int grey = qGray(decoded.pixel(x, y));
            if (std::abs(c.red() - danger.red()) + std::abs(c.green() - danger.green()) +
                    std::abs(c.blue() - danger.blue()) <= 60) {
                ++red;
                redGrey += grey;
            } else if (c == textBackgroundColor(ColorScheme::light)) {
                ++cardPixels;
                cardGrey += grey;
            }
        }
    ASSERT_GT(red, 20) << "the error line is painted inside the card";
    ASSERT_GT(cardPixels, 1000);
    EXPECT_LT(redGrey / red, cardGrey / cardPixels - 80) << "and is there in the decoded video";
}

// With OSTREL_SCREENSHOT_DIR set, replays of three template runs, one of them failing, are
// written there as replay-<n>.mp4, for frames to be taken out with ffmpeg and looked at.
TEST(ReplayCanvasScreenshots, ReplaysOfTemplateRuns) {
    const QString dir = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR is not set";
    registerBundledFonts();
    QDir().mkpath(dir);
    const std::pair<int, std::optional<int>> runs[] = {{0, std::nullopt}, {3, std::nullopt}, {4, 3}};
    int index = 0;
    for (const auto& [templateIndex, failAt] : runs) {
        const TemplateRun run = templateRun(templateIndex, failAt);
        const QString path = QStringLiteral("%1/replay-%2.mp4").arg(dir).arg(index++);
        EXPECT_TRUE(exported(ReplayExportRequest{run.document, run.steps, run.results, 1.0, path}));
    }
}

} // namespace
} // namespace ostrel::test
