// Replay frames over the real canvas snapshot painter, as the application paints them: the
// canvas under a frame is the snapshot of the frame's camera, whatever the video's scale; and,
// for a look by eye, whole replays of template runs written as videos.

#include "ReplayTestSupport.h"

#include "EventLoop.h"
#include "replay/CaptureFraming.h"
#include "replay/WorkflowReplayEncoder.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/kit/BrandFonts.h"
#include "ui/replay/ReplayFrame.h"
#include "workflow/model/WorkflowTemplate.h"

#include <QDir>
#include <QHash>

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
        step.kind = node.config.kind;
        step.label = node.config.label;
        step.startedAt = start.addMSecs(t);
        t += 250 + (k * 137) % 450;
        step.finishedAt = start.addMSecs(t);
        step.outcome = fails ? WorkflowRunStep::Outcome::error(QStringLiteral("Device not found"))
                             : WorkflowRunStep::Outcome::success();
        run.steps.append(step);
        using R = WorkflowNodeResult::Kind;
        const R kind = fails ? R::error(QStringLiteral("Device not found"))
                       : node.config.kind == WorkflowStepKind::readCharacteristic ? R::readBytes(QByteArray("\x01\x64", 2))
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
        auto frame = std::make_shared<ReplayFrame>(snapshotCanvas(run.document));
        bool done = false;
        std::optional<Error> error;
        auto running = WorkflowReplayEncoder::encode(
                           ReplayExportRequest{run.document, run.steps, run.results, 1.0, path},
                           [frame](const ReplayFrameContent& content, QSize size) { return frame->render(content, size); },
                           {})
                           .subscribe([&](const rx::Result<rx::Unit>& result) {
                               done = true;
                               if (!result.hasValue()) error = result.error();
                           });
        ASSERT_TRUE(waitUntil([&] { return done; }, 120000));
        EXPECT_FALSE(error) << error->message.toStdString();
    }
}

} // namespace
} // namespace ostrel::test
