// The replay export sheet with an encoder the test drives: its texts, its phases, the progress it
// takes and ignores, and the temporary file it never leaves behind. One test runs the real encoder.

#include "ProcessMemory.h"
#include "ReplayTestSupport.h"
#include "SanitizerBuild.h"

#include "replay/ReplayVideoWriter.h"
#include "ui/canvas/WorkflowCanvasSnapshot.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/main/AppNotifications.h"
#include "ui/replay/MoviePlayerView.h"
#include "ui/replay/ReplayExportSheet.h"

#include <QDir>
#include <iostream>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMediaPlayer>
#include <QProgressBar>
#include <QPushButton>

namespace ostrel::test {
namespace {

using Phase = ReplayExportSheet::Phase;

void postProgress(const QVariant& value, const QString& name = AppNotifications::replayExportProgress) {
    AppNotifications::shared().post(name, {{AppNotifications::progressKey, value}});
}

// An encoder whose one export the test finishes: it writes a placeholder file at the request's
// path at once, as the real writer does, and notes whether it was cancelled.
struct DrivenEncoder {
    struct Export {
        ReplayExportRequest request;
        rx::Single<rx::Unit>::Callback done;
        bool cancelled = false;
    };
    std::shared_ptr<std::vector<std::shared_ptr<Export>>> exports = std::make_shared<std::vector<std::shared_ptr<Export>>>();

    ReplayExportEncoder encoder() const {
        return [list = exports](const ReplayExportRequest& request) {
            return rx::Single<rx::Unit>::create([list, request](const rx::Single<rx::Unit>::Callback& done) {
                auto e = std::make_shared<Export>(Export{request, done});
                QFile partial(request.path);
                if (partial.open(QIODevice::WriteOnly)) partial.write("partial");
                list->push_back(e);
                return rx::Disposable::create([e] { e->cancelled = true; });
            });
        };
    }
    Export& last() const { return *exports->back(); }
};

struct SheetHarness {
    explicit SheetHarness(qsizetype stepCount = 3) {
        for (qsizetype i = 0; i < stepCount; ++i) {
            WorkflowRunStep s;
            s.nodeId = QUuid::createUuid();
            s.startedAt = QDateTime::currentDateTimeUtc();
            inputs.steps.append(s);
        }
        inputs.suggestedName = "Heart Rate";
    }
    std::unique_ptr<ReplayExportSheet> make(ReplayExportEncoder encoder) {
        auto sheet = std::make_unique<ReplayExportSheet>(
            inputs, ReplayExportSheet::SecondsPerStep{[this] { return pace; }, [this](double v) { pace = v; }},
            [this](const QString& path, const QString& name) {
                saves.append({path, name});
                return saveAnswer;
            },
            [this] { ++closes; }, std::move(encoder));
        sheet->show();
        return sheet;
    }

    ReplayExportSheet::Inputs inputs;
    double pace = 1.5;
    bool saveAnswer = false;
    QList<QPair<QString, QString>> saves;
    int closes = 0;
};

class ReplayExportSheetTest : public PreviewTest {};

TEST_F(ReplayExportSheetTest, NumberTextsIgnoreTheLocaleAndRoundHalvesUp) {
    EXPECT_EQ(ReplayExportSheet::stepCountText(0), "0 steps");
    EXPECT_EQ(ReplayExportSheet::stepCountText(1), "1 step");
    EXPECT_EQ(ReplayExportSheet::stepCountText(7), "7 steps");
    EXPECT_EQ(ReplayExportSheet::totalText(0), "≈ 0.0s total");
    EXPECT_EQ(ReplayExportSheet::totalText(6.6875), "≈ 6.7s total");
    const std::pair<double, const char*> percents[] = {{0.005, "1%"}, {0.004, "0%"}, {0.995, "100%"}, {1, "100%"}, {0, "0%"}};
    for (const auto& [p, text] : percents) EXPECT_EQ(ReplayExportSheet::percentText(p), text) << p;
}

TEST_F(ReplayExportSheetTest, OptionsShowTheEstimateFollowThePaceAndNeedSteps) {
    DrivenEncoder driven;
    SheetHarness empty(0);
    auto none = empty.make(driven.encoder());
    EXPECT_FALSE(none->exportButton()->isEnabled());
    EXPECT_EQ(none->stepCountLabel()->text(), "0 steps");
    EXPECT_EQ(none->totalLabel()->text(), "≈ 0.0s total");
    none->startExport(); // Return on a disabled Export starts nothing
    EXPECT_EQ(none->phase(), Phase::options);
    EXPECT_TRUE(driven.exports->empty());

    SheetHarness seven(7);
    auto sheet = seven.make(driven.encoder());
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    EXPECT_EQ(sheet->paceControl()->selection().toDouble(), 1.5);
    // The length of the file: seven steps that started together and never finished make one
    // keyframe, 27 frames of 1/16 s, then five seconds on the summary.
    EXPECT_EQ(sheet->totalLabel()->text(), "≈ 6.7s total");
    QTest::mouseClick(sheet->paceControl(), Qt::LeftButton, {}, sheet->paceControl()->segmentRect(4).center().toPoint());
    EXPECT_EQ(seven.pace, 3.0); // written through to the presenter, who keeps it for the tab
    EXPECT_EQ(sheet->totalLabel()->text(), "≈ 9.4s total"); // 27 frames of 1/8 s, then six seconds
    QTest::mouseClick(sheet->optionsCancelButton(), Qt::LeftButton);
    EXPECT_EQ(seven.closes, 1);
    EXPECT_EQ(SheetHarness(7).make(driven.encoder())->paceControl()->selection().toDouble(), 1.5);
}

TEST_F(ReplayExportSheetTest, TheOptionsSheetIsAsLargeAsItsContentAndNoLarger) {
    DrivenEncoder driven;
    SheetHarness h(4);
    auto sheet = h.make(driven.encoder());
    test::processEvents();
    ASSERT_EQ(sheet->phase(), Phase::options);
    // At least 680 wide, and no wider than that unless its content asks.
    EXPECT_GE(sheet->width(), 680);
    EXPECT_LE(sheet->width(), std::max(680, sheet->layout()->minimumSize().width()) + 1);
    // The buttons end the content: below them only the 22-point padding, no empty gap.
    const QRect buttons(sheet->exportButton()->mapTo(sheet.get(), QPoint(0, 0)), sheet->exportButton()->size());
    EXPECT_LE(sheet->height() - buttons.bottom() - 1, 22 + 2) << "sheet height " << sheet->height();
    // A leading stack: the description starts at the padding, the button row ends at the other.
    EXPECT_LE(sheet->width() - buttons.right() - 1, 22 + 2);

    // A leading stack: each row follows the one above it at the spacing, whatever the other
    // phases (the video preview) would need.
    auto top = [&](const QWidget* w) { return w->mapTo(sheet.get(), QPoint(0, 0)).y(); };
    auto bottom = [&](const QWidget* w) { return top(w) + w->height(); };
    const QLabel* description = nullptr;
    const QLabel* paceTitle = nullptr;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Renders each step"))) description = label;
        if (label->text() == QStringLiteral("Seconds per step")) paceTitle = label;
    }
    ASSERT_TRUE(description && paceTitle);
    // The options are given the height they ask for at the sheet's width, no more.
    const QWidget* options = sheet->exportButton()->parentWidget();
    EXPECT_LE(options->height(), options->heightForWidth(options->width()) + 2) << "sheet height " << sheet->height();
    EXPECT_LE(description->height(), description->heightForWidth(description->width()) + 2);
    EXPECT_LE(top(paceTitle) - bottom(description), 16 + 2);
    EXPECT_LE(top(sheet->exportButton()) - bottom(sheet->stepCountLabel()), 16 + 8);

    // What is painted below the buttons is the plain sheet: no control hides there.
    const QImage picture = sheet->grab().toImage();
    const QColor background = picture.pixelColor(picture.width() / 2, picture.height() - 3);
    for (int y = buttons.bottom() + 4; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); x += 7) ASSERT_EQ(picture.pixelColor(x, y), background) << x << "," << y;
}

TEST_F(ReplayExportSheetTest, EncodingTakesOnlyItsOwnProgressAndAFailureLeavesNoFile) {
    DrivenEncoder driven;
    SheetHarness h;
    auto sheet = h.make(driven.encoder());
    postProgress(0.4); // before Export: ignored
    EXPECT_EQ(sheet->progress(), 0);

    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->phase(), Phase::encoding);
    const QString temp = sheet->temporaryFile();
    EXPECT_EQ(QFileInfo(temp).absolutePath(), QDir::temp().absolutePath());
    EXPECT_TRUE(QFileInfo(temp).fileName().contains(QRegularExpression("^replay-[0-9A-F-]{36}\\.mp4$")))
        << temp.toStdString();
    EXPECT_EQ(driven.last().request.path, temp);
    EXPECT_EQ(driven.last().request.secondsPerStep, 1.5);
    EXPECT_EQ(driven.last().request.steps.size(), 3);

    postProgress(0.25);
    EXPECT_EQ(sheet->percentLabel()->text(), "25%");
    EXPECT_EQ(sheet->progressBar()->value(), 250);
    postProgress(QStringLiteral("0.9"));                                   // not a double
    postProgress(0.9, QStringLiteral("OstrelSomethingElse"));              // another name
    AppNotifications::shared().post(AppNotifications::replayExportProgress); // nothing at all
    EXPECT_EQ(sheet->progress(), 0.25);
    EXPECT_EQ(sheet->percentLabel()->text(), "25%");

    // No button, no Escape, no close while encoding.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(h.closes, 0);

    driven.last().done(Error{"WorkflowExecutionError", 0, "Renderer produced no image for a frame."});
    EXPECT_EQ(sheet->phase(), Phase::failed);
    EXPECT_EQ(sheet->failureLabel()->text(), "Renderer produced no image for a frame.");
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_TRUE(sheet->temporaryFile().isEmpty());
    postProgress(0.9); // after the end: ignored
    EXPECT_EQ(sheet->progress(), 0.25);

    // Try Again keeps the pace and makes a fresh file name.
    h.pace = 3.0;
    QTest::mouseClick(sheet->tryAgainButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->phase(), Phase::options);
    EXPECT_EQ(sheet->paceControl()->selection().toDouble(), 1.5);
    QTest::mouseClick(sheet->exportButton(), Qt::LeftButton);
    EXPECT_NE(sheet->temporaryFile(), temp);
}

TEST_F(ReplayExportSheetTest, GoingAwayDuringAnEncodeCancelsItAndRemovesThePartialFile) {
    DrivenEncoder driven;
    SheetHarness h;
    auto sheet = h.make(driven.encoder());
    sheet->startExport();
    const QString temp = sheet->temporaryFile();
    ASSERT_TRUE(QFile::exists(temp));
    sheet.reset(); // the tab closes under it
    EXPECT_TRUE(driven.last().cancelled);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(h.closes, 0);
}

TEST_F(ReplayExportSheetTest, SaveThatAnswersFalseKeepsThePreviewAndTrueClosesIt) {
    DrivenEncoder driven;
    SheetHarness h;
    auto sheet = h.make(driven.encoder());
    sheet->startExport();
    const QString temp = sheet->temporaryFile();
    driven.last().done(rx::Unit{});
    ASSERT_EQ(sheet->phase(), Phase::preview);
    EXPECT_EQ(sheet->aspect(), 16.0 / 9.0); // the placeholder is no video
    ASSERT_TRUE(sheet->player());
    EXPECT_EQ(sheet->playerView()->player(), sheet->player());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());

    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(h.saves.size(), 1);
    EXPECT_EQ(h.saves[0], qMakePair(temp, QStringLiteral("Heart Rate")));
    EXPECT_EQ(sheet->phase(), Phase::preview);
    EXPECT_TRUE(QFile::exists(temp));
    EXPECT_NE(sheet->player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(h.closes, 0);

    h.saveAnswer = true;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(h.saves.size(), 2);
    EXPECT_EQ(h.closes, 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(QFile::exists(temp));
}

TEST_F(ReplayExportSheetTest, TheRealEncoderReportsThroughTheNotificationsToAPreview) {
    SheetHarness h(0);
    const WorkflowNode start = [] {
        WorkflowNode n;
        n.id = QUuid::createUuid();
        n.config.edit().kind = WorkflowStepKind::start;
        return n;
    }();
    h.inputs.document.nodes = {start};
    WorkflowRunStep step;
    step.nodeId = start.id;
    step.startedAt = QDateTime::currentDateTimeUtc();
    step.finishedAt = step.startedAt.addMSecs(20);
    step.outcome = WorkflowRunStep::Outcome::success();
    h.inputs.steps = {step};
    h.pace = 0.5;

    QList<double> posted;
    auto watch = QObject::connect(&AppNotifications::shared(), &AppNotifications::posted,
                                  [&](const QString& name, const QVariantMap& info) {
                                      if (name == AppNotifications::replayExportProgress)
                                          posted.append(info.value(AppNotifications::progressKey).toDouble());
                                  });
    auto sheet = h.make(replayExportEncoder([](const WorkflowDocument&) {
        return [](QPainter& p, const QRectF& b, const ReplayNodeResults&, const QSet<QUuid>&) {
            p.fillRect(QRectF(QPointF(0, 0), b.size()), QColor(200, 220, 240));
        };
    }));
    sheet->startExport();
    const QString temp = sheet->temporaryFile();
    ASSERT_TRUE(waitUntil([&] { return sheet->phase() != Phase::encoding; }, 60000));
    QObject::disconnect(watch);
    ASSERT_EQ(sheet->phase(), Phase::preview) << sheet->failureMessage().toStdString();
    ASSERT_EQ(posted.size(), 1 + 27 + 1); // one keyframe: 27 frames
    EXPECT_EQ(posted.front(), 0.0);
    EXPECT_EQ(posted.back(), 1.0);
    EXPECT_EQ(sheet->progress(), 1.0);
    EXPECT_EQ(sheet->percentLabel()->text(), "100%");
    EXPECT_DOUBLE_EQ(sheet->aspect(), 960.0 / 640.0);
    // The preview paints the video's pictures in the colours they were painted in.
    ASSERT_TRUE(waitUntil([&] { return sheet->playerView()->framesShown() > 0; }));
    const QImage shown = sheet->playerView()->picture();
    ASSERT_EQ(shown.size(), QSize(960, 640));
    const QColor middle = shown.pixelColor(480, 320);
    EXPECT_NEAR(middle.red(), 200, 4);
    EXPECT_NEAR(middle.green(), 220, 4);
    EXPECT_NEAR(middle.blue(), 240, 4);
    sheet.reset();
    EXPECT_FALSE(QFile::exists(temp));
}

// What an export takes is given back when its sheet closes: after a replay as large as the encoder
// makes them, previewed and then closed, the process holds within 20 MB of what it held before;
// and its peak does not grow with the length of the run.
// A first, small export comes before the count, so that the codec's and the player's libraries
// are already loaded.
TEST_F(ReplayExportSheetTest, WhatAnExportTakesIsGivenBackWhenItsSheetCloses) {
    // What the process holds is the release allocator's figure, which this test measures.
    if (builtWithAddressSanitizer) GTEST_SKIP() << addressSanitizerKeepsFreedMemory;
    const auto node = [](QPointF at) {
        WorkflowNode n;
        n.id = QUuid::createUuid();
        n.position = at;
        n.config.edit().kind = WorkflowStepKind::log;
        return n;
    };
    const auto harness = [&](QPointF far, int steps) {
        auto h = std::make_unique<SheetHarness>(0);
        h->inputs.document.nodes = {node({0, 0}), node(far)};
        for (int i = 0; i < steps; ++i) {
            WorkflowRunStep step;
            step.nodeId = h->inputs.document.nodes[i % 2].id;
            step.startedAt = QDateTime::currentDateTimeUtc();
            step.finishedAt = step.startedAt.addMSecs(20);
            step.outcome = WorkflowRunStep::Outcome::success();
            h->inputs.steps.append(step);
        }
        h->pace = 0.5;
        return h;
    };
    // The application's own canvas painter, as the editor hands it to the sheet.
    const auto encoder = replayExportEncoder([](const WorkflowDocument& document) {
        auto painter = std::make_shared<WorkflowCanvasSnapshotPainter>(document, ColorScheme::light);
        return ReplayCanvasPainter([painter](QPainter& p, const QRectF& bounds, const ReplayNodeResults& results,
                                             const QSet<QUuid>& active) { painter->paint(p, bounds, results, active); });
    });
    QSize largest;
    const auto exportAndClose = [&](SheetHarness& h) {
        auto sheet = h.make(encoder);
        sheet->startExport();
        ASSERT_TRUE(waitUntil([&] { return sheet->phase() != Phase::encoding; }, 600000));
        ASSERT_EQ(sheet->phase(), Phase::preview) << sheet->failureMessage().toStdString();
        ASSERT_TRUE(waitUntil([&] { return sheet->playerView()->framesShown() > 0; }, 60000));
        largest = largest.expandedTo(sheet->playerView()->picture().size());
        sheet->closeButton()->click();
        ASSERT_EQ(h.closes, 1);
        sheet.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents();
    };

    auto warmUp = harness({200, 100}, 1);
    exportAndClose(*warmUp);
    const double before = processStatusMiB("VmRSS");
    ASSERT_TRUE(resetPeakResident());
    auto large = harness({6000, 2400}, 4);
    exportAndClose(*large);
    const double peak = processStatusMiB("VmHWM");
    const double after = processStatusMiB("VmRSS");
    std::cout << "replay " << largest.width() << "x" << largest.height() << ": before " << before << " MiB, peak "
              << peak << " MiB, after closing " << after << " MiB\n";
    EXPECT_GE(largest.width(), 3000) << "the replay is not as large as the encoder makes them";
    EXPECT_LT(after - before, 20.0) << "before " << before << " MiB, after " << after << " MiB";

    // Frames go through the export as a stream: a run three times as long peaks no higher.
    ASSERT_TRUE(resetPeakResident());
    auto longer = harness({6000, 2400}, 12);
    exportAndClose(*longer);
    const double longerPeak = processStatusMiB("VmHWM");
    std::cout << "three times as long: peak " << longerPeak << " MiB, after closing " << processStatusMiB("VmRSS")
              << " MiB\n";
    EXPECT_LT(longerPeak - before, (peak - before) * 1.2 + 30) << "peak " << peak << " MiB, longer " << longerPeak;
    EXPECT_LT(processStatusMiB("VmRSS") - before, 20.0);
}

} // namespace
} // namespace ostrel::test
