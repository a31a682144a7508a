/*
 * Checks how long a toast stays, how a new one replaces the old, and how the overlay draws it
 * above a window's controls. The centre holds the current toast and runs its dismissal on a
 * virtual scheduler, so a delay passes only when a test calls advanceBy. The overlay follows the
 * centre but lives in Qt's real event loop. Its tests therefore move the virtual clock first and
 * then wait for the widget to catch up before they look at it.
 */
#include "KitTestSupport.h"

#include "ui/kit/ToastCenter.h"
#include "ui/kit/ToastOverlay.h"

#include "EventLoop.h"

#include <QPushButton>

#include <limits>
#include <QSignalSpy>
#include <QWindow>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(KitToastRules, DefaultDurationFollowsTheMessageLength) {
    // The expected values are 2 s plus 1/14 s a character, held at 5 s. Seven characters give 2.5
    // s, 42 give 2 + 3 = 5 s, and 500 still give 5 s. An empty message gets the bare 2 s.
    struct Case {
        QString message;
        double seconds;
    };
    const Case cases[] = {
        {QString(), 2.0},
        {QString(7, 'x'), 2.5},
        {QString(13, 'x'), 2.0 + 13.0 / 14.0},
        {QString(14, 'x'), 3.0},
        {QString(28, 'x'), 4.0},
        {QString(42, 'x'), 5.0},
        {QString(500, 'x'), 5.0},
        // A flag is two code points and four UTF-16 units but one character.
        {QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 2.0 + 1.0 / 14.0},
        // "e" with a combining acute accent, seven times: seven characters.
        {QString::fromUtf8("e\xCC\x81").repeated(7), 2.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ToastCenter::defaultDuration(c.message), c.seconds) << c.message.toStdString();
}

class KitToastCenter : public ::testing::Test {
protected:
    // Declared before the centre, whose initialiser takes it: members are initialised in order of
    // declaration.
    std::shared_ptr<rx::VirtualScheduler> clock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<ToastCenter> center = ToastCenter::create(clock);
};

TEST_F(KitToastCenter, AToastStaysForItsDelayThenDisappears) {
    center->show("Copied UUID!!", "doc.on.clipboard.fill");  // 13 characters
    ASSERT_TRUE(center->current());
    EXPECT_EQ(center->current()->message, "Copied UUID!!");
    EXPECT_EQ(center->current()->symbol, "doc.on.clipboard.fill");
    // The delay is 2.928571... s, no whole number of milliseconds, so the test looks 2 ms before
    // the end and not closer.
    clock->advanceBy(rx::seconds(2.0 + 13.0 / 14.0) - 2ms);
    EXPECT_TRUE(center->current());
    clock->advanceBy(2ms);
    EXPECT_FALSE(center->current());
}

TEST_F(KitToastCenter, ExplicitDurationsAreUsedAsGiven) {
    // 10 s here and 0.5 s below lie outside the 2 to 5 s of the default rule, so a given duration
    // is seen not to be clamped to it.
    center->show("x", "checkmark.circle.fill", 10.0);
    clock->advanceBy(9999ms);
    EXPECT_TRUE(center->current());
    clock->advanceBy(1ms);
    EXPECT_FALSE(center->current());
    center->show("x", "checkmark.circle.fill", 0.5);
    clock->advanceBy(499ms);
    EXPECT_TRUE(center->current());
    clock->advanceBy(1ms);
    EXPECT_FALSE(center->current());
    // A duration that is no number of seconds falls back to the message's own delay.
    center->show("x", "checkmark.circle.fill", std::numeric_limits<double>::quiet_NaN());
    // One character gives 2 + 1/14 s, about 2.07 s.
    clock->advanceBy(rx::seconds(2.0 + 1.0 / 14.0));
    EXPECT_FALSE(center->current());
}

TEST_F(KitToastCenter, ANewToastReplacesTheOldOneAndGetsItsOwnFullDelay) {
    const QString fourteen(14, 'a');
    center->show(fourteen, "checkmark.circle.fill");
    const QUuid first = center->current()->id;
    clock->advanceBy(1s);
    center->show(fourteen, "checkmark.circle.fill");
    ASSERT_TRUE(center->current());
    EXPECT_NE(center->current()->id, first) << "the same text posted again is a new toast";
    // A dismissal left over from the first posting would come due at 3 s, one second before the
    // second toast's own end at 4 s.
    EXPECT_EQ(clock->pendingCount(), 1u) << "the first dismissal was cancelled";
    clock->advanceBy(2s);  // 3 s after the first posting
    EXPECT_TRUE(center->current());
    clock->advanceBy(1s);  // 3 s after the second
    EXPECT_FALSE(center->current());
}

TEST_F(KitToastCenter, APendingDismissalKeepsNothingAlive) {
    center->show("Saved", "checkmark.circle.fill");
    // The fixture holds the only other strong reference, so the weak one expires on reset unless
    // the scheduled dismissal owns the centre.
    std::weak_ptr<ToastCenter> weak = center;
    center.reset();
    EXPECT_TRUE(weak.expired());
    clock->advanceBy(10s);  // runs the dismissal of a gone centre: nothing happens
}

TEST(KitToastRules, SharedIsOneInstance) { EXPECT_EQ(ToastCenter::shared(), ToastCenter::shared()); }

class KitToastOverlay : public test::KitTest {
protected:
    std::shared_ptr<rx::VirtualScheduler> clock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<ToastCenter> center = ToastCenter::create(clock);
};

TEST_F(KitToastOverlay, ShowsTheCurrentToastAtTheTopCentre) {
    QWidget window;
    // The window is the overlay's parent and deletes it at the end of the test.
    auto* overlay = new ToastOverlay(center, &window);
    showAt(window, QSize(800, 500));
    EXPECT_EQ(overlay->geometry(), window.rect());
    EXPECT_FALSE(overlay->shownToast());
    center->show("Imported Heart Rate.ostrel", "checkmark.circle.fill");
    ASSERT_TRUE(test::waitUntil([&] { return overlay->shownToast().has_value(); }));
    const QRectF capsule = overlay->capsuleRect();
    EXPECT_DOUBLE_EQ(capsule.top(), 18);
    EXPECT_NEAR(capsule.center().x(), 400, 1);
    window.resize(1000, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay->width(), 1000) << "the overlay follows its window";
    // Longer than the 5 s limit of the default delay, so the toast ends whatever its length.
    clock->advanceBy(10s);
    // The overlay lets go of the toast before it has finished drawing it: shownToast() empties
    // first, and drawnCount() reaches 0 once the slide is over.
    ASSERT_TRUE(test::waitUntil([&] { return !overlay->shownToast().has_value(); }));
    EXPECT_TRUE(settles([&] { return overlay->drawnCount() == 0; })) << "it slides away, then goes";
}

TEST_F(KitToastOverlay, LiesOverTheWindowOnlyWhileAToastShows) {
    QWidget window;
    auto* overlay = new ToastOverlay(center, &window);
    showAt(window, QSize(800, 500));
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible()) << "with nothing to draw, nothing lies over the window";
    center->show("Value copied", "doc.on.doc");
    ASSERT_TRUE(test::waitUntil([&] { return overlay->shownToast().has_value(); }));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    clock->advanceBy(10s);
    ASSERT_TRUE(test::waitUntil([&] { return !overlay->shownToast().has_value(); }));
    // The overlay stays visible during the slide, so visibility may be checked only after nothing
    // is drawn any more.
    ASSERT_TRUE(settles([&] { return overlay->drawnCount() == 0; }));
    EXPECT_FALSE(overlay->isVisible()) << "it steps aside once the last toast has slid away";
}

TEST_F(KitToastOverlay, ALongMessageWrapsAndTheCapsuleGrows) {
    QWidget window;
    auto* overlay = new ToastOverlay(center, &window);
    showAt(window, QSize(320, 400));
    center->show("short", "checkmark.circle.fill");
    ASSERT_TRUE(test::waitUntil([&] { return overlay->shownToast().has_value(); }));
    const qreal oneLine = overlay->capsuleRect().height();
    center->show(QString("word ").repeated(40), "exclamationmark.triangle.fill");
    // The short toast is still up, since the clock has not moved, so waiting for any toast would
    // succeed at once and measure the old capsule. The wait is for the new text instead.
    ASSERT_TRUE(test::waitUntil([&] { return overlay->shownToast()->message.startsWith("word"); }));
    EXPECT_GT(overlay->capsuleRect().height(), 2 * oneLine - 16);
    EXPECT_LE(overlay->capsuleRect().width(), 320);
}

TEST_F(KitToastOverlay, ClicksReachTheControlsUnderAShowingToast) {
    QWidget window;
    auto* button = new QPushButton("Under the toast", &window);
    // Covers x 300 to 500 and y 10 to 70, around the place where the capsule lies: centred at x
    // 400 in a window 800 wide, its top at 18.
    button->setGeometry(300, 10, 200, 60);
    auto* overlay = new ToastOverlay(center, &window);
    showAt(window, QSize(800, 400));
    center->show("Copied", "doc.on.clipboard.fill");
    ASSERT_TRUE(test::waitUntil([&] { return overlay->shownToast().has_value(); }));
    const QPoint under = overlay->capsuleRect().center().toPoint();
    // Without this check a click that missed the button would look like one the overlay had
    // swallowed.
    ASSERT_TRUE(button->geometry().contains(under));
    QSignalSpy clicked(button, &QPushButton::clicked);
    // Sent to the window, so Qt picks the widget under the pointer as for a real click.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, under);
    EXPECT_EQ(clicked.count(), 1);
    // A sibling added after the overlay does not cover the toasts.
    auto* late = new QWidget(&window);
    // A child added to a window already shown stays hidden until it is shown itself.
    late->show();
    QCoreApplication::processEvents();
    // Qt stacks siblings in the order of the child list, the last on top, so the higher index
    // means the overlay has moved above the newcomer.
    EXPECT_GT(window.children().indexOf(overlay), window.children().indexOf(late));
}

} // namespace
} // namespace ostrel
