// The zoom-and-pan rules as sequences of gestures and clicks over a reader of 1000 × 800, each
// with the scale, percentage and offsets it must leave.

#include "ui/kit/ZoomPanModel.h"
#include "ui/replay/ZoomablePanImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ostrel {
namespace {

// Each case runs a list of steps against a fresh model and compares the resulting state with
// expected numbers. Step factories wrap one button press or one gesture as a function on the
// model, so a case reads as a sequence. The model keeps two pairs of values: the current scale and
// offset, which change during a gesture, and the last ones, which a gesture starts from and which
// move when it ends. A separate test checks the offset limit on its own.
const QSizeF kReader(1000, 800);

using Step = std::function<void(ZoomPanModel&)>;

Step zoomIn() { return [](ZoomPanModel& m) { m.zoomIn(); }; }
Step zoomOut() { return [](ZoomPanModel& m) { m.zoomOut(); }; }
Step reset() { return [](ZoomPanModel& m) { m.reset(); }; }
Step doubleClick() { return [](ZoomPanModel& m) { m.doubleClick(); }; }
// A whole drag by (dx, dy), ended.
Step drag(qreal dx, qreal dy) {
    // The distances are copied because the returned function runs after this call has ended;
    // kReader has static storage and needs no capture.
    return [dx, dy](ZoomPanModel& m) {
        // Translations count from the start of the drag, not from the previous call. For drag(120,
        // -80) the model sees (60, -40), then (120, -80), and must end at (120, -80); adding the
        // two would give (180, -120).
        m.dragChanged({dx / 2, dy / 2}, kReader);
        m.dragChanged({dx, dy}, kReader);
        m.dragEnded();
    };
}
// A drag by (dx, dy) still under way.
Step dragging(qreal dx, qreal dy) {
    // Without dragEnded the last offset stays where the previous drag left it, which is how a case
    // can tell the two offsets apart.
    return [dx, dy](ZoomPanModel& m) { m.dragChanged({dx, dy}, kReader); };
}
// A whole pinch to `magnification`, ended.
Step pinch(qreal magnification) {
    return [magnification](ZoomPanModel& m) {
        // Magnification is also cumulative. From scale 2, pinch(1.5) passes 1.25 and then 1.5,
        // giving 2.5 and then 3; multiplying the two steps together would give 3.75.
        m.magnificationChanged((1 + magnification) / 2);
        m.magnificationChanged(magnification);
        // Ending a pinch takes the reader's size because a smaller scale also shrinks the room for
        // the offset.
        m.magnificationEnded(kReader);
    };
}
Step pinching(qreal magnification) {
    return [magnification](ZoomPanModel& m) { m.magnificationChanged(magnification); };
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    qreal scale;
    // The scale that the next pinch multiplies; it differs from scale while a pinch is under way.
    qreal lastScale;
    QPointF offset;
    // The offset that the next drag adds to; it differs from offset during a drag, and also when a
    // drag's start lies beyond the present limit.
    QPointF lastOffset;
    const char* percent;
};

TEST(ZoomPanModel, GesturesAndButtonsLeaveTheseValues) {
    // The offset may reach reader × (scale − 1) / 2 on each axis, so 500 and 400 at scale 2. Three
    // zooms in give 1.4³ = 2.744 and a limit of 872 across, so a drag of 800 is kept; pinching by
    // 0.5 leaves 1.372, whose limit is 186. Zooming in stops at 8 on the seventh press, since 1.4⁶
    // is about 7.53 and 1.4⁷ about 10.54.
    const std::vector<Case> cases = {
        {"starts whole and centred", {}, 1, 1, {}, {}, "100%"},
        {"zoom in once", {zoomIn()}, 1.4, 1.4, {}, {}, "140%"},
        {"zoom in twice", {zoomIn(), zoomIn()}, 1.96, 1.96, {}, {}, "196%"},
        {"zoom in seven times stops at the largest scale",
         {zoomIn(), zoomIn(), zoomIn(), zoomIn(), zoomIn(), zoomIn(), zoomIn()}, 8, 8, {}, {}, "800%"},
        {"zoom out at the whole image stays there", {zoomOut()}, 1, 1, {}, {}, "100%"},
        {"zoom out back to the whole image centres it", {zoomIn(), drag(300, 100), zoomOut()}, 1, 1, {}, {}, "100%"},
        {"zoom out from twice the size", {doubleClick(), zoomOut()}, 2 / 1.4, 2 / 1.4, {}, {}, "143%"},
        {"a drag at the whole image does not move it", {drag(300, 200)}, 1, 1, {}, {}, "100%"},
        {"a drag at twice the size moves the image", {doubleClick(), drag(120, -80)}, 2, 2, {120, -80}, {120, -80}, "200%"},
        {"a drag stops at half the growth beyond the reader",
         {doubleClick(), drag(900, -900)}, 2, 2, {500, -400}, {500, -400}, "200%"},
        {"dragging further at the stop does not move it", {doubleClick(), drag(500, 0), dragging(400, 0)},
         2, 2, {500, 0}, {500, 0}, "200%"},
        {"the next drag starts where the last one ended", {doubleClick(), drag(300, 0), dragging(-100, 50)},
         2, 2, {200, 50}, {300, 0}, "200%"},
        {"a zoom button leaves the offset beyond the stop", {doubleClick(), drag(500, 400), zoomOut()},
         2 / 1.4, 2 / 1.4, {500, 400}, {500, 400}, "143%"},
        {"the next gesture brings it back within the stop", {doubleClick(), drag(500, 400), zoomOut(), dragging(0, 0)},
         2 / 1.4, 2 / 1.4, {1000 * (2 / 1.4 - 1) / 2, 800 * (2 / 1.4 - 1) / 2}, {500, 400}, "143%"},
        {"double click at the whole image doubles it", {doubleClick()}, 2, 2, {}, {}, "200%"},
        {"double click when magnified returns to the whole image", {zoomIn(), zoomIn(), zoomIn(), drag(200, 100), doubleClick()},
         1, 1, {}, {}, "100%"},
        {"double click just above the whole image also returns", {pinch(1.02), doubleClick()}, 1, 1, {}, {}, "100%"},
        {"reset from anywhere", {zoomIn(), zoomIn(), drag(-200, 150), reset()}, 1, 1, {}, {}, "100%"},
        {"a pinch multiplies the scale it starts from", {doubleClick(), pinch(1.5)}, 3, 3, {}, {}, "300%"},
        {"a pinch under way has not moved its start", {doubleClick(), pinching(1.5)}, 3, 2, {}, {}, "300%"},
        {"a pinch stops at the largest scale", {pinch(20)}, 8, 8, {}, {}, "800%"},
        {"a pinch below the whole image ends centred", {doubleClick(), drag(300, 300), pinch(0.3)}, 1, 1, {}, {}, "100%"},
        {"a pinch out brings the offset within the smaller stop", {zoomIn(), zoomIn(), zoomIn(), drag(800, 0), pinch(0.5)},
         1.372, 1.372, {186, 0}, {186, 0}, "137%"},
        {"percentages round halves away from zero", {pinch(1.125)}, 1.125, 1.125, {}, {}, "113%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps one sequence from leaking into the next; the limits are
        // those the image widget itself uses.
        ZoomPanModel model(ZoomablePanImage::zoomLimits);
        for (const Step& step : c.steps) step(model);
        // Repeated multiplication and division by 1.4 is not exact in binary, hence a tolerance
        // instead of equality.
        EXPECT_NEAR(model.scale(), c.scale, 1e-9);
        EXPECT_NEAR(model.lastScale(), c.lastScale, 1e-9);
        EXPECT_NEAR(model.offset().x(), c.offset.x(), 1e-9);
        EXPECT_NEAR(model.offset().y(), c.offset.y(), 1e-9);
        EXPECT_NEAR(model.lastOffset().x(), c.lastOffset.x(), 1e-9);
        EXPECT_NEAR(model.lastOffset().y(), c.lastOffset.y(), 1e-9);
        EXPECT_EQ(model.percentText().toStdString(), c.percent);
    }
}

TEST(ZoomPanModel, TheStopIsMeasuredOnTheReaderNotTheImage) {
    ZoomPanModel model(ZoomablePanImage::zoomLimits);
    // At scale 3 the limit is reader × (3 − 1) / 2, which is exactly the reader's own width and
    // height, so the expected values can be read off the reader column.
    model.zoom(3);
    struct Clamp {
        QPointF offset;
        QSizeF reader;
        QPointF expected;
    };
    // The axes are limited independently and keep their signs: a 400 × 1200 reader turns (-5000,
    // 5000) into (-400, 1200). An offset inside the limit passes unchanged, and an empty reader
    // leaves no room, so the result is zero.
    const Clamp clamps[] = {
        {{5000, -5000}, {1000, 800}, {1000, -800}},
        {{-5000, 5000}, {400, 1200}, {-400, 1200}},
        {{10, -20}, {1000, 800}, {10, -20}},
        {{10, 10}, {0, 0}, {0, 0}},
    };
    for (const Clamp& c : clamps) {
        const QPointF clamped = model.clampedOffset(c.offset, c.reader);
        EXPECT_DOUBLE_EQ(clamped.x(), c.expected.x());
        EXPECT_DOUBLE_EQ(clamped.y(), c.expected.y());
    }
}

} // namespace
} // namespace ostrel
