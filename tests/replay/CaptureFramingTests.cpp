#include "ReplayTestSupport.h"

#include "replay/CaptureFraming.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

TEST(CaptureFraming, CaptureRectKeepsTheCentreRaisesMinimaAndLimitsTheAspect) {
    struct Case {
        const char* name;
        QRectF around;
        QRectF expected;
    };
    const Case cases[] = {
        {"small content grows to the minimum", QRectF(100, 100, 200, 74), QRectF(-40, -23, 480, 320)},
        {"a long flat row gets taller", QRectF(0, 0, 3000, 300), QRectF(0, -475, 3000, 1250)},
        {"a tall narrow column gets wider", QRectF(0, 0, 300, 3000), QRectF(-475, 0, 1250, 3000)},
        {"exactly 2.4 : 1 stays", QRectF(10, 20, 2400, 1000), QRectF(10, 20, 2400, 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captureRect(c.around, 480, 320, 2.4), c.expected);
    }
}

TEST(CaptureFraming, OutputRectGrowsTheDrawingAndEmptyDocumentsShowAFixedView) {
    EXPECT_EQ(replayOutputRect(WorkflowDocument{}), QRectF(0, 0, 720, 512));
    WorkflowDocument one;
    one.nodes = {documentNode(WorkflowStepKind::start, {0, 0})};
    // 200 × 74 grown by 60 and 32 more below: 320 × 226, raised to 480 × 320 about its centre.
    EXPECT_EQ(replayOutputRect(one), QRectF(-140, -107, 480, 320));
}

TEST(CaptureFraming, PixelSizesAreTwiceThePointsMadeEvenAndCappedForDecoders) {
    struct Case {
        QSizeF points;
        QSize pixels;
    };
    const Case cases[] = {
        {{480.25, 320}, {960, 640}},
        {{480.75, 320}, {962, 640}},   // 961 made even
        {{720, 512}, {1440, 1024}},    // the view of a document without nodes
        {{2048, 1152}, {4096, 2304}},  // exactly at the cap
        {{4800, 2000}, {4096, 1706}},  // longer side capped: 9600 × 4000 scaled by 4096/9600
        {{3000, 3000}, {3072, 3072}},  // area capped: 4096 × 2304 pixels at most
        {{0.25, 320}, {}},             // below one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.width() << " x " << c.points.height());
        const QSize size = replayPixelSize(QRectF(QPointF(-3, 7), c.points));
        EXPECT_EQ(size, c.pixels);
        if (size.isEmpty()) continue;
        EXPECT_EQ(size.width() % 2, 0);
        EXPECT_EQ(size.height() % 2, 0);
        EXPECT_LE(std::max(size.width(), size.height()), replayMaxPixelSide);
        EXPECT_LE(qint64(size.width()) * size.height(), replayMaxPixelArea);
    }
}

} // namespace
} // namespace ostrel::test
