// The pictures of a replay video: the summary card's derived values and texts, where the card and
// the caption land at different progress values, and frames that repeat their inputs.

#include "ReplayTestSupport.h"

#include "ui/replay/ReplayFrame.h"
#include "ui/replay/ReplaySummaryOverlay.h"

namespace ostrel::test {
namespace {

ReplaySummary summaryWith(int total, int succeeded, int failed, int cancelled, double duration, int errors = 0,
                          std::optional<ReplaySummary::SlowestStep> slowest = std::nullopt) {
    ReplaySummary s;
    s.total = total;
    s.succeeded = succeeded;
    s.failed = failed;
    s.cancelled = cancelled;
    s.duration = duration;
    s.slowestStep = slowest;
    for (int i = 0; i < errors; ++i) s.errorMessages.append(QStringLiteral("Step %1: failed").arg(i));
    return s;
}

QStringList labels(const ReplaySummaryOverlay& o) {
    QStringList out;
    for (const auto& t : o.tiles()) out.append(t.label + '=' + t.value);
    return out;
}

TEST(ReplaySummaryOverlay, TextsTilesAndDurations) {
    const ReplaySummaryOverlay clean{summaryWith(5, 5, 0, 0, 2.5), {1280, 720}, 1};
    EXPECT_EQ(clean.title(), "Workflow completed");
    EXPECT_EQ(clean.subtitle(), "2.50s · 5 steps");
    EXPECT_EQ(labels(clean), (QStringList{"TOTAL=5", "PASSED=5", "FAILED=0", "DURATION=2.50s"}));
    EXPECT_EQ(clean.tiles()[2].tint, QColor("#737373"));

    const ReplaySummaryOverlay cancelled{summaryWith(1, 0, 0, 1, 0.2567), {1280, 720}, 1};
    EXPECT_EQ(cancelled.title(), "Workflow finished with errors");
    EXPECT_EQ(cancelled.subtitle(), "256ms · 1 step");
    EXPECT_EQ(labels(cancelled), (QStringList{"TOTAL=1", "PASSED=0", "FAILED=0", "CANCELLED=1", "DURATION=256ms"}));
    EXPECT_EQ(cancelled.tiles()[3].tint, QColor("#FFE066"));
    EXPECT_EQ(cancelled.tiles()[2].tint, QColor("#737373"));
    const ReplaySummaryOverlay failedOne{summaryWith(2, 1, 1, 0, 1), {1280, 720}, 1};
    EXPECT_EQ(failedOne.tiles()[2].tint, QColor("#D0021B"));

    const std::pair<double, const char*> durations[] = {{1.0, "1.00s"}, {0.9999, "999ms"}, {0, "0ms"}, {61.005, "61.01s"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(replayDurationText(seconds), text) << seconds;
}

TEST(ReplaySummaryOverlay, CardHeightAndHiddenErrorLines) {
    struct Case {
        int errors;
        bool slowest;
        double frameHeight;
        double height;
        int visible;
        QString hidden;
    };
    const ReplaySummary::SlowestStep slow{"Read", 1.5};
    const Case cases[] = {
        {0, false, 720, 0.32 * 720, 0, ""},                         // 128 raised to the minimum
        {12, false, 900, 128 + 16 + 8 * 20 + 18, 8, "+ 4 more · see progress panel"},
        {12, true, 900, 160 + 16 + 8 * 20 + 18, 8, "+ 4 more · see progress panel"},
        {8, false, 900, 128 + 16 + 8 * 20, 8, ""},
        {9, false, 900, 128 + 16 + 8 * 20 + 18, 8, "+ 1 more · see progress panel"},
        {12, true, 500, 0.55 * 500, 8, "+ 4 more · see progress panel"}, // lowered to the maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.errors << " errors, frame " << c.frameHeight);
        const ReplaySummaryOverlay o{summaryWith(12, 0, c.errors, 0, 3, c.errors, c.slowest ? std::optional(slow) : std::nullopt),
                                     {1280, c.frameHeight}, 1};
        EXPECT_DOUBLE_EQ(o.cardHeight(), c.height);
        EXPECT_EQ(o.visibleErrors().size(), c.visible);
        EXPECT_EQ(o.hiddenErrorsText(), c.hidden);
    }
}

// A canvas that is one flat colour, so what the frame adds shows against it.
void paintFlatCanvas(QPainter& p, const QRectF& bounds, const ReplayNodeResults&, const QSet<QUuid>&) {
    p.fillRect(QRectF(QPointF(0, 0), bounds.size()), QColor(40, 120, 200));
}

TEST(ReplayFrame, TheCardSlidesUpOverADimmingCanvasAndStopsAtTheBottom) {
    ReplayFrame frame(paintFlatCanvas);
    ReplayFrameContent content;
    content.camera = QRectF(100, 100, 640, 360);
    content.summary = summaryWith(3, 3, 0, 0, 1.2);
    const QSize pixels(1280, 720);
    const QPoint top(640, 20);
    const QPoint nearBottom(20, 715); // inside the card once shown, beside its content

    content.summaryProgress = 1.0;
    const QImage shown = frame.render(content, pixels);
    ASSERT_EQ(shown.size(), pixels);
    EXPECT_LT(qRed(shown.pixel(top)), 40); // dimmed by 0.35
    EXPECT_LT(qBlue(shown.pixel(top)), 200 * 0.7);
    EXPECT_EQ(QColor(shown.pixel(nearBottom)), QColor(Qt::white)); // the card's surface

    content.summaryProgress = 1.5; // no further than resting on the bottom edge
    EXPECT_EQ(frame.render(content, pixels).pixel(nearBottom), shown.pixel(nearBottom));
    const ReplaySummaryOverlay beyond{*content.summary, content.camera.size(), 1.5};
    EXPECT_DOUBLE_EQ(beyond.cardRect().bottom(), 360);

    content.summaryProgress = 0.0; // with a summary but no progress: the caption, not the card
    content.caption = "Done · 3 steps";
    const QImage hidden = frame.render(content, pixels);
    EXPECT_EQ(QColor(hidden.pixel(top)), QColor(40, 120, 200));
    EXPECT_EQ(QColor(hidden.pixel(nearBottom)), QColor(40, 120, 200));
    const ReplaySummaryOverlay none{*content.summary, content.camera.size(), 0};
    EXPECT_GE(none.cardRect().top(), 360);
}

TEST(ReplayFrame, CaptionSitsCentredAboveTheBottomAndLosesItsMiddleWhenTooWide) {
    const QSizeF frame(640, 360);
    const QRectF r = ReplayFrame::captionRect(frame, "3/10 done · 1 running");
    EXPECT_DOUBLE_EQ(r.center().x(), 320);
    EXPECT_DOUBLE_EQ(r.bottom(), 350);

    const QString longCaption = "120/400 done · 12 running in parallel and then some more text to fill it";
    const QString shown = ReplayFrame::shownCaption(QSizeF(200, 360), longCaption);
    EXPECT_NE(shown, longCaption);
    EXPECT_TRUE(shown.startsWith("120/")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("fill it")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(ReplayFrame::captionRect(QSizeF(200, 360), longCaption).width(), 200);

    // The capsule is drawn where it is said to be: its middle differs from the canvas around it.
    ReplayFrame painter(paintFlatCanvas);
    ReplayFrameContent content;
    content.camera = QRectF(QPointF(0, 0), frame);
    content.caption = "3/10 done · 1 running";
    const QImage image = painter.render(content, QSize(1280, 720));
    EXPECT_NE(QColor(image.pixel((r.center() * 2).toPoint() + QPoint(0, 6))), QColor(40, 120, 200));
    EXPECT_EQ(QColor(image.pixel(QPoint(20, 20))), QColor(40, 120, 200));
}

TEST(ReplayFrame, RepeatedInputsGiveBackThePreviousPicture) {
    int canvasCalls = 0;
    ReplayFrame frame([&](QPainter& p, const QRectF& b, const ReplayNodeResults& r, const QSet<QUuid>& a) {
        ++canvasCalls;
        paintFlatCanvas(p, b, r, a);
    });
    ReplayFrameContent content;
    content.camera = QRectF(0, 0, 480, 320);
    content.caption = "1/2 done";
    const QImage first = frame.render(content, QSize(960, 640));
    const QImage again = frame.render(content, QSize(960, 640));
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(frame.paintedCount(), 1);
    EXPECT_EQ(canvasCalls, 1);

    content.activeNodeIds = {QUuid::createUuid()};
    frame.render(content, QSize(960, 640));
    frame.render(content, QSize(480, 320)); // another size is another picture
    EXPECT_EQ(frame.paintedCount(), 3);
    EXPECT_TRUE(frame.render(content, QSize()).isNull());
}

// The card's figures are set in equal widths: a duration of 1.11 s ends where one of 8.88 s does.
TEST(ReplaySummaryOverlay, FiguresTakeEqualWidthsWhateverTheirDigits) {
    auto rightmostCyan = [](double duration) {
        const ReplaySummaryOverlay overlay{summaryWith(3, 3, 0, 0, duration), QSizeF(640, 360), 1};
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.scale(2, 2);
            overlay.paint(p);
        }
        // Below the gradient bar, the duration is the rightmost text in the tiles' cyan.
        int right = -1;
        for (int y = int(overlay.cardRect().top() * 2) + 10; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - 0x23) + std::abs(c.green() - 0xB6) + std::abs(c.blue() - 0xE6) < 60)
                    right = std::max(right, x);
            }
        return right;
    };
    const int ones = rightmostCyan(1.11);
    ASSERT_GT(ones, 640);
    EXPECT_EQ(rightmostCyan(8.88), ones);
    EXPECT_EQ(rightmostCyan(4.07), ones);
}

// Frames paint over the memory of the previous picture once the caller has let go of it; a
// picture still held is never painted over, and the reused memory shows nothing of what it held.
TEST(ReplayFrame, APictureStillHeldIsNeverPaintedOverAndReusedMemoryLeavesNoTrace) {
    ReplayFrame frame(paintFlatCanvas);
    ReplayFrame fresh(paintFlatCanvas);
    ReplayFrameContent card;
    card.camera = QRectF(0, 0, 480.3, 320.7);
    card.summary = summaryWith(3, 1, 2, 0, 4.2, 2);
    card.summaryProgress = 1;
    ReplayFrameContent caption;
    caption.camera = QRectF(40, 10, 480.3, 320.7);
    caption.caption = "2/3 done · 1 running";
    const QSize pixels(962, 642);

    const QImage held = frame.render(card, pixels);
    const QImage heldCopy = held.copy();
    const QImage next = frame.render(caption, pixels);
    EXPECT_EQ(held, heldCopy) << "the held picture is left alone";
    EXPECT_EQ(next, fresh.render(caption, pixels));

    const qint64 reusedKey = frame.render(card, pixels).cacheKey(); // the caption frame's memory, let go
    EXPECT_EQ(frame.render(card, pixels).cacheKey(), reusedKey) << "equal inputs give back the picture";
    EXPECT_EQ(frame.render(caption, pixels), fresh.render(caption, pixels));
    EXPECT_EQ(frame.render(card, pixels), heldCopy);
}

} // namespace
} // namespace ostrel::test
