// The kit's animations under strain: the easing shapes, the animated number retargeted half-way,
// toasts replacing each other faster than they settle and a segmented control switched over and
// over, all on the real event loop. The last two once corrupted the heap on their second round.
//
// Qt's animations take their time from the clock: on a busy machine a frame comes late and an
// animation jumps further, or to its end, and what a test expected to see between start and end
// never shows. These tests give the animations a clock of their own that moves a frame at a time
// when the test says, so they see the same frames however busy the machine is; the kit's other
// tests run the animations on the real clock.

#include "KitTestSupport.h"

#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/ToastCenter.h"
#include "ui/kit/ToastOverlay.h"

#include "EventLoop.h"

#include <QAnimationDriver>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(KitSpringEasing, StartsAtRestEndsExactlyOnTargetAndOvershootsOnlyWhenUnderdamped) {
    struct Case {
        qreal response;
        qreal damping;
        bool overshoots;
    };
    const Case cases[] = {
        {0.3, 0.8, true},   // the segmented control's mark
        {0.32, 0.85, true}, // toasts
        {0.5, 0.5, true},
        {0.3, 1.0, false},  // critically damped: never past the target
        {0.3, 1.5, false},  // stiffer than critical is treated as critical
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.response << " / " << c.damping);
        const BrandEasing ease = springEasing(c.response, c.damping);
        EXPECT_EQ(ease(0.0), 0.0);
        EXPECT_EQ(ease(1.0), 1.0);
        qreal peak = 0;
        qreal previous = 0;
        bool monotonic = true;
        for (int i = 1; i < 1000; ++i) {
            const qreal v = ease(i / 1000.0);
            peak = qMax(peak, v);
            monotonic = monotonic && v >= previous - 1e-12;
            previous = v;
        }
        // An underdamped spring passes the target by e^(-pi*zeta/sqrt(1-zeta^2)) at most.
        const qreal zeta = qMin(c.damping, 1.0);
        const qreal bound = zeta < 1 ? qExp(-M_PI * zeta / qSqrt(1 - zeta * zeta)) : 0;
        EXPECT_EQ(peak > 1.0 + 1e-6, c.overshoots) << "peak " << peak;
        EXPECT_LE(peak, 1.0 + bound + 0.01);
        EXPECT_EQ(monotonic, !c.overshoots);
        // It settles: the last tenth of the running time stays within 1% of the target.
        for (int i = 900; i <= 1000; ++i) EXPECT_NEAR(ease(i / 1000.0), 1.0, 0.01) << i;
        // The running time covers the settling: longer for a slower or softer spring.
        EXPECT_GT(springDurationMs(c.response * 2, c.damping), springDurationMs(c.response, c.damping));
    }
}

// The animations' clock, moved by the test. Its time counts from its start, as Qt's own driver's.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    qint64 elapsed() const override { return m_now; }
    void step(int ms) {
        m_now += ms;
        if (isRunning()) advance();
    }

protected:
    void start() override {
        m_now = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_now = 0;
};

class KitAnimated : public test::KitTest {
protected:
    static constexpr int kFrameMs = 16;

    void SetUp() override {
        KitTest::SetUp();
        m_clock.install();
    }
    void TearDown() override { m_clock.uninstall(); }

    // Moves the animations `ms` milliseconds on, a frame at a time, each frame's events (the
    // paints it asks for) delivered before the next.
    void runFor(int ms) {
        for (int done = 0; done < ms; done += kFrameMs) {
            m_clock.step(std::min(kFrameMs, ms - done));
            test::processEvents();
        }
    }
    // Moves the animations on a frame at a time until `condition` holds; false after a minute of
    // their time.
    bool settles(const std::function<bool()>& condition) {
        test::processEvents();
        for (int frame = 0; frame < 60'000 / kFrameMs; ++frame) {
            if (condition()) return true;
            m_clock.step(kFrameMs);
            test::processEvents();
        }
        return condition();
    }

    SteppedAnimationDriver m_clock;
};

TEST_F(KitAnimated, AnimatedNumberPassesThroughIntermediateValuesAndEndsExactlyOnTarget) {
    struct Case {
        const char* name;
        std::function<void(AnimatedReal&, qreal)> animate;
    };
    const Case cases[] = {
        {"ease-out curve", [](AnimatedReal& a, qreal to) { a.animateTo(to, 150, QEasingCurve::OutCubic); }},
        {"spring", [](AnimatedReal& a, qreal to) { a.animateTo(to, springDurationMs(0.3, 0.8), springEasing(0.3, 0.8)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedReal number(0.0);
        std::vector<qreal> seen;
        QObject::connect(&number, &AnimatedReal::changed, [&] { seen.push_back(number.value()); });
        number.animateTo(0, 0); // nothing to do
        c.animate(number, 10.0);
        EXPECT_TRUE(number.isRunning());
        ASSERT_TRUE(settles([&] { return !number.isRunning(); }));
        EXPECT_EQ(number.value(), 10.0);
        const auto between = std::count_if(seen.begin(), seen.end(), [](qreal v) { return v > 0.5 && v < 9.5; });
        EXPECT_GE(between, 1) << "the value moves, it does not jump";

        // Retargeting half-way starts from where the value stands: no jump back to the old start.
        c.animate(number, 0.0);
        ASSERT_TRUE(settles([&] { return number.value() < 7.0; }));
        const qreal before = number.value();
        seen.clear();
        c.animate(number, 20.0);
        runFor(5);
        ASSERT_FALSE(seen.empty());
        EXPECT_NEAR(seen.front(), before, 3.0);
        ASSERT_TRUE(settles([&] { return !number.isRunning(); }));
        EXPECT_EQ(number.value(), 20.0);
    }
}

TEST_F(KitAnimated, ToastsReplacingEachOtherSlideInAndOutUntilOnlyTheLastRemains) {
    auto clock = std::make_shared<rx::VirtualScheduler>();
    auto center = ToastCenter::create(clock);
    QWidget window;
    auto* overlay = new ToastOverlay(center, &window);
    showAt(window, QSize(800, 400));
    // Each toast replaces the previous one at a different point of its entrance; the last
    // rounds come faster than the spring settles, so several capsules are in flight at once.
    for (int round = 0; round < 24; ++round) {
        center->show(QStringLiteral("Characteristic UUID copied %1").arg(round), "doc.on.clipboard.fill");
        window.repaint();
        if (round < 12) runFor(40 + 15 * (round % 4));
        else test::processEvents();
    }
    EXPECT_GE(overlay->drawnCount(), 2) << "the old toast leaves while the new one enters";
    ASSERT_TRUE(settles([&] { return overlay->drawnCount() == 1; }));
    ASSERT_TRUE(overlay->shownToast());
    EXPECT_EQ(overlay->shownToast()->message, "Characteristic UUID copied 23");
    EXPECT_DOUBLE_EQ(overlay->capsuleRect().top(), 18);
    window.repaint();
    clock->advanceBy(10s);
    ASSERT_TRUE(settles([&] { return overlay->drawnCount() == 0; })) << "the dismissed toast slides away";
    EXPECT_FALSE(overlay->shownToast());
}

TEST_F(KitAnimated, SegmentedControlSwitchedOverAndOverSlidesItsMarkToEachChoice) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* control = new BrandSegmentedControl({{QStringLiteral("hex"), QStringLiteral("Hex")},
                                               {QStringLiteral("text"), QStringLiteral("Text")},
                                               {QStringLiteral("uint8"), QStringLiteral("UInt8")}},
                                              QStringLiteral("hex"), BrandButtonSize::small, &window);
    layout->addWidget(control);
    showAt(window, QSize(300, 80));
    QStringList written;
    QObject::connect(control, &BrandSegmentedControl::selectionChanged,
                     [&](const QVariant& v) { written << v.toString(); });
    const int order[] = {1, 0, 2, 1, 2, 0, 1, 0, 1, 2, 0, 2, 1, 0, 2, 0, 1, 2, 1, 0};
    bool sawMarkBetweenSegments = false;
    for (int round = 0; round < int(std::size(order)); ++round) {
        const int index = order[round];
        QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center().toPoint());
        control->repaint();
        runFor(round % 3 == 0 ? 60 : 8);
        const QRectF mark = control->markRect();
        const int segments[] = {0, 1, 2};
        const bool onASegment = std::any_of(std::begin(segments), std::end(segments), [&](int i) {
            return qAbs(mark.left() - control->segmentRect(i).left()) < 0.5;
        });
        sawMarkBetweenSegments = sawMarkBetweenSegments || !onASegment;
    }
    EXPECT_TRUE(sawMarkBetweenSegments) << "the mark slides instead of jumping";
    EXPECT_EQ(written.size(), int(std::size(order)));
    EXPECT_EQ(control->selection().toString(), "hex");
    ASSERT_TRUE(settles([&] { return control->markRect() == control->segmentRect(0); }));
    // The selected segment again: nothing written, nothing started.
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(0).center().toPoint());
    EXPECT_EQ(written.size(), int(std::size(order)));
    EXPECT_EQ(control->markRect(), control->segmentRect(0));
}

} // namespace
} // namespace ostrel
