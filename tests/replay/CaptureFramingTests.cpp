#include "ReplayTestSupport.h"

#include "replay/CaptureFraming.h"

#include <gtest/gtest.h>

#include <limits>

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

TEST(CaptureFraming, LimitsThatCannotFrameLeaveTheRectangleAsItIs) {
    // A minimum of 0 divides by zero, a negative one turns the sides round, an aspect below 1
    // shortens the longer side and NaN spreads: none of them frames anything.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double minWidth, minHeight, maxAspect;
    };
    const Case cases[] = {
        {"no minimum width", 0, 320, 2.4},   {"no minimum height", 480, 0, 2.4},
        {"negative minimum", -480, 320, 2.4}, {"aspect below 1", 480, 320, 0.5},
        {"aspect of 0", 480, 320, 0},         {"NaN minimum", nan, 320, 2.4},
        {"NaN aspect", 480, 320, nan},
    };
    const QRectF around(10, 20, 3000, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(captureRect(around, c.minWidth, c.minHeight, c.maxAspect), around);
    }
    // An aspect of exactly 1 still frames: the shorter side grows to the longer.
    EXPECT_EQ(captureRect(QRectF(0, 0, 100, 50), 80, 80, 1), QRectF(0, -25, 100, 100));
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
