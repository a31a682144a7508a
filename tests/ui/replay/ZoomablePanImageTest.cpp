// The zoomable image as a user drives it: the zoom bar, double clicks, drags, touchpad pinches
// and Ctrl with the wheel, on a real widget of 1000 × 800 showing an 800 × 512 capture.

#include "ReplayTestSupport.h"

#include "ui/kit/SymbolImage.h"
#include "ui/replay/ZoomablePanImage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

namespace ostrel::test {
namespace {

// Synthetic mouse, wheel and touchpad events go to a shown widget, and the tests read back the
// model's scale and offset, the percentage label and the rectangle where the image is drawn. The
// model holds the target state at once, while the shown scale may lag behind it during an
// animation. The fixture therefore keeps animations off, so both agree right after an event, and
// one test turns them on to examine the difference.
class ZoomablePanImageTest : public PreviewTest {
protected:
    // The base set-up comes first because it switches animations off. The widget must have its
    // final size before any test, since the fitted rectangle and the drag limits derive from it.
    void SetUp() override {
        PreviewTest::SetUp();
        view.resize(1000, 800);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Each delta is a change relative to the previous event, unlike the model's cumulative
    // magnification: {0.5, 0.5} means 1.5 × 1.5 = 2.25.
    void pinch(std::initializer_list<qreal> deltas) {
        const QPointF at(500, 400);
        // The view is a top-level window, so the same point serves as its local and its scene
        // position. sendEvent delivers synchronously, which lets the event live on the stack.
        auto send = [&](Qt::NativeGestureType type, qreal value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view.mapToGlobal(at),
                                      value, QPointF());
            QCoreApplication::sendEvent(&view, &event);
        };
        // The begin and end events bracket the changes, so each call is one complete pinch and the
        // next call starts from the scale it left.
        send(Qt::BeginNativeGesture, 0);
        for (qreal d : deltas) send(Qt::ZoomNativeGesture, d);
        send(Qt::EndNativeGesture, 0);
    }
    void ctrlWheel(int angle) {
        const QPointF at(500, 400);
        // The pixel delta is left null, so the angle is the one source of the amount. Angles count
        // eighths of a degree, and a common wheel notch is 120, so 480 stands for four notches.
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    }

    ZoomablePanImage view{PreviewImage(canvasCapture())};
};

TEST_F(ZoomablePanImageTest, TheZoomBarZoomsShowsThePercentageAndResets) {
    EXPECT_EQ(view.percentLabel()->text(), "100%");
    view.zoomInButton()->click();
    view.zoomInButton()->click();
    EXPECT_EQ(view.percentLabel()->text(), "196%");
    EXPECT_DOUBLE_EQ(view.shownScale(), 1.96);
    view.zoomOutButton()->click();
    EXPECT_EQ(view.percentLabel()->text(), "140%");
    view.resetButton()->click();
    EXPECT_EQ(view.percentLabel()->text(), "100%");

    // The bar floats 10 above the bottom edge, centred, with its helps and symbols.
    const QRect bar = view.zoomBar()->geometry();
    // QRect::bottom() is top + height − 1, so one is added to get the real edge.
    EXPECT_EQ(bar.bottom() + 1, view.height() - 10);
    // The centre of an integer rectangle is rounded, so a difference of one pixel is allowed.
    EXPECT_NEAR(bar.center().x(), view.width() / 2, 1);
    EXPECT_EQ(view.zoomOutButton()->toolTip(), "Zoom out");
    EXPECT_EQ(view.zoomInButton()->toolTip(), "Zoom in");
    EXPECT_EQ(view.resetButton()->toolTip(), "Reset");
    for (const char* symbol : {"minus.magnifyingglass", "plus.magnifyingglass", "arrow.counterclockwise"})
        EXPECT_TRUE(SymbolImage::isKnown(symbol)) << symbol;
    for (QAbstractButton* b : {view.zoomOutButton(), view.zoomInButton(), view.resetButton()})
        EXPECT_EQ(b->size(), QSize(22, 18));
}

TEST_F(ZoomablePanImageTest, TheImageIsFittedThenScaledAboutTheCentreThenMoved) {
    // 800 × 512 fitted into 1000 × 800: 1000 × 640, centred.
    EXPECT_EQ(view.shownImageRect(), QRectF(0, 80, 1000, 640));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 400));
    // The centre (500, 400) stays fixed while 1000 × 640 doubles to 2000 × 1280: left is 500 −
    // 1000 = -500 and top is 400 − 640 = -240.
    EXPECT_EQ(view.shownImageRect(), QRectF(-500, -240, 2000, 1280));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(400, 400));
    QTest::mouseMove(&view, QPoint(405, 400)); // under the drag's minimum distance
    EXPECT_EQ(view.model().offset(), QPointF());
    // Once the drag is recognised, its distance counts from the press at (400, 400), so the first
    // 5 pixels are not lost: (460, 370) gives (60, -30), well within the limit of (500, 400).
    QTest::mouseMove(&view, QPoint(460, 370));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(460, 370));
    EXPECT_EQ(view.model().offset(), QPointF(60, -30));
    EXPECT_EQ(view.shownImageRect(), QRectF(-440, -270, 2000, 1280));
}

TEST_F(ZoomablePanImageTest, ADragOfTheWholeImageDoesNotMoveIt) {
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 300));
    // The move is far beyond the minimum drag distance, so the image stays because scale 1 leaves
    // no room: 1000 × (1 − 1) / 2 = 0.
    QTest::mouseMove(&view, QPoint(600, 500));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(600, 500));
    EXPECT_EQ(view.model().offset(), QPointF());
    EXPECT_EQ(view.shownImageRect(), QRectF(0, 80, 1000, 640));
}

TEST_F(ZoomablePanImageTest, PinchesAndCtrlWheelMagnify) {
    pinch({0.5, 0.5}); // 1.5 × 1.5
    EXPECT_DOUBLE_EQ(view.model().scale(), 2.25);
    EXPECT_EQ(view.percentLabel()->text(), "225%");
    pinch({0.004}); // below the least change a pinch needs
    EXPECT_DOUBLE_EQ(view.model().scale(), 2.25);
    // 2.25 × 0.1 would be 0.225, which is raised to the smallest scale, 1.
    pinch({-0.9});
    EXPECT_DOUBLE_EQ(view.model().scale(), 1.0);

    ctrlWheel(480); // one doubling
    EXPECT_DOUBLE_EQ(view.model().scale(), 2.0);
    ctrlWheel(-480);
    EXPECT_DOUBLE_EQ(view.model().scale(), 1.0);
    // The same upward turn without Ctrl. Starting from scale 1 matters: the turn would show as 2.0
    // if it were taken for a zoom, whereas a downward turn would stay at 1 either way.
    QWheelEvent plain(QPointF(500, 400), view.mapToGlobal(QPointF(500, 400)), QPoint(), QPoint(0, 480), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &plain);
    EXPECT_DOUBLE_EQ(view.model().scale(), 1.0);
}

TEST_F(ZoomablePanImageTest, ZoomingAnimatesButResetIsImmediate) {
    // Enabled after the fixture's set-up, which had turned animations off; tear-down leaves them
    // on and the next set-up turns them off again.
    BrandAnimation::setEnabled(true);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 400));
    // The model reaches its target with the click, while the shown scale is still on its way from
    // 1 to 2.
    EXPECT_DOUBLE_EQ(view.model().scale(), 2.0);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_LT(view.shownScale(), 2.0);
    ASSERT_TRUE(waitUntil([&] { return !view.isAnimating(); }));
    EXPECT_DOUBLE_EQ(view.shownScale(), 2.0);

    view.zoomInButton()->click();
    EXPECT_TRUE(view.isAnimating());
    EXPECT_GE(view.shownScale(), 2.0);
    // The target is 2 × 1.4 = 2.8, and the shown scale starts from the settled 2.0.
    EXPECT_LT(view.shownScale(), 2.8);
    // Reset in the middle of an animation shows the whole image at once.
    view.resetButton()->click();
    EXPECT_FALSE(view.isAnimating());
    EXPECT_DOUBLE_EQ(view.shownScale(), 1.0);
    EXPECT_EQ(view.percentLabel()->text(), "100%");
}

} // namespace
} // namespace ostrel::test
