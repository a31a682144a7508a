// The Bluetooth primer: which action each button and key reports, the reasons as given, and the
// press effect of its white pill (the welcome screens' pill is the same control).

#include "OnboardingTestSupport.h"

#include "ui/kit/SymbolImage.h"
#include "ui/settings/BluetoothPermissionView.h"
#include "ui/settings/BrandPillButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace ostrel::test {
namespace {

// Sends mouse and key events to a primer view and counts what it reports: the fixture's two
// callbacks add to enabled and skipped, so an action reported twice fails as surely as one not
// reported. Texts, sizes and the pill's scale are read from the view's own widgets. The pill is
// tested once with its scale jumping straight to the end value and once with animation turned on,
// where the test has to wait for it. These reasons serve the fixture's view and are one of the
// lists in the text test.
const QList<BluetoothPermissionView::Reason> kReasons = {
    {"dot.radiowaves.left.and.right", "Scan for nearby Bluetooth Low Energy devices"},
    {"link", "Connect and read, write, and subscribe to characteristics"},
    {"lock.shield", "Used only while the app is open — nothing leaves your computer"},
};

class PrimerTest : public OnboardingTest {
protected:
    // The view is built with the fixture, before SetUp runs, but shown only after the base class
    // has set itself up.
    void SetUp() override {
        OnboardingTest::SetUp();
        showActive(view, {1000, 640});
    }
    // Both counters are declared before the view, whose callbacks write to them, so they outlive
    // it. GoogleTest makes a new fixture for each test, which starts them at zero.
    int enabled = 0;
    int skipped = 0;
    BluetoothPermissionView view{[this] { ++enabled; }, [this] { ++skipped; }, kReasons};
};

// Tab from the window's start until `button` has the focus, then `key` on it.
void keyOn(BluetoothPermissionView& view, QAbstractButton* button, Qt::Key key) {
    // Takes the focus off any button an earlier case left it on, so that Tab has to reach the
    // button anew.
    view.setFocus(Qt::OtherFocusReason);
    // Each Tab goes to the widget focused at that moment. The limit of five ends the loop when the
    // button is never reached, and the ASSERT then names it and returns before the key is pressed.
    for (int i = 0; i < 5 && !button->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus()) << "Tab does not reach " << button->text().toStdString();
    QTest::keyClick(button, key);
}

TEST_F(PrimerTest, EachWayOnReportsItsOwnAction) {
    struct Case {
        const char* name;
        std::function<void(BluetoothPermissionView&)> act;
        int enabled;
        int skipped;
    };
    // The two numbers are the expected counts of enabled and skipped. Both are compared in every
    // case, so an action reported through the wrong callback fails too.
    const Case cases[] = {
        {"Return", [](BluetoothPermissionView& v) { QTest::keyClick(&v, Qt::Key_Return); }, 1, 0},
        {"Enable Bluetooth", [](BluetoothPermissionView& v) { QTest::mouseClick(v.enableButton(), Qt::LeftButton); }, 1, 0},
        {"Not Now", [](BluetoothPermissionView& v) { QTest::mouseClick(v.skipButton(), Qt::LeftButton); }, 0, 1},
        {"Escape is not Not Now", [](BluetoothPermissionView& v) { QTest::keyClick(&v, Qt::Key_Escape); }, 0, 0},
        // The keys reach both buttons, and Return or Space works the focused one.
        {"Tab to Enable Bluetooth, Space", [](BluetoothPermissionView& v) { keyOn(v, v.enableButton(), Qt::Key_Space); }, 1,
         0},
        {"Tab to Not Now, Return", [](BluetoothPermissionView& v) { keyOn(v, v.skipButton(), Qt::Key_Return); }, 0, 1},
        {"Tab to Not Now, Space", [](BluetoothPermissionView& v) { keyOn(v, v.skipButton(), Qt::Key_Space); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one view. Without the reset the second case would find enabled at 2
        // instead of 1.
        enabled = skipped = 0;
        c.act(view);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(skipped, c.skipped);
    }
}

TEST_F(PrimerTest, ShowsTheTextsAndTheReasonsInTheirOrder) {
    EXPECT_EQ(view.headingLabel()->text(), "Allow Bluetooth Access");
    EXPECT_EQ(view.sentenceLabel()->text(),
              "Ostrel talks to your Bluetooth devices directly. We'll ask your system for permission once you're ready.");
    EXPECT_EQ(view.enableButton()->text(), "Enable Bluetooth");
    EXPECT_EQ(view.skipButton()->text(), "Not Now");
    EXPECT_EQ(view.skipButton()->toolTip(), "Open the app without enabling Bluetooth yet");
    EXPECT_TRUE(SymbolImage::isKnown("wave.3.right.circle.fill"));

    // The third list runs from E down to A and repeats two icons, so a view that sorted its
    // reasons or merged those with the same icon would fail. The last list checks that no reasons
    // at all is allowed.
    const QList<QList<BluetoothPermissionView::Reason>> lists = {
        kReasons,
        {{"link", "Only one"}},
        {{"lock.shield", "E"}, {"link", "D"}, {"lock.shield", "C"}, {"link", "B"}, {"dot.radiowaves.left.and.right", "A"}},
        {},
    };
    for (const auto& reasons : lists) {
        BluetoothPermissionView primer([] {}, [] {}, reasons);
        QStringList expected;
        for (const auto& r : reasons) {
            expected << r.text;
            // Icons are given by name as plain strings, so a misspelt one would compile.
            EXPECT_TRUE(SymbolImage::isKnown(r.icon)) << r.icon.toStdString();
        }
        EXPECT_EQ(primer.shownReasonTexts(), expected);
    }
}

TEST_F(PrimerTest, TheSentenceWrapsWithinItsWidthWithoutBeingCut) {
    showActive(view, {900, 540});
    processEvents();
    QLabel* sentence = view.sentenceLabel();
    EXPECT_LE(sentence->width(), 520);
    // heightForWidth is the height the wrapped text needs at this width; a lower label would cut
    // it.
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
    // More than one line, with 2 pixels of slack: at a font height of 17 the label must be taller
    // than 32.
    EXPECT_GT(sentence->height(), 2 * sentence->fontMetrics().height() - 2);
    // The card of reasons is at most 460 wide, centred.
    QWidget* card = view.reasonsCard();
    EXPECT_LE(card->width(), 460);
    // QRect::center() rounds down to whole pixels. A card 460 wide at x 220 spans 220 to 679 and
    // has its centre at 449, against 900 / 2 = 450, hence the tolerance of 1.
    EXPECT_NEAR(card->geometry().center().x(), view.width() / 2, 1);
}

TEST_F(PrimerTest, ThePillShrinksWhileHeldAndSpringsBack) {
    BrandPillButton* pill = view.enableButton();
    EXPECT_EQ(pill->cursor().shape(), Qt::PointingHandCursor);
    const QPoint inside = pill->rect().center();

    QTest::mousePress(pill, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(pill->isPressed());
    EXPECT_DOUBLE_EQ(pill->pressScale(), 0.97);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(pill->isPressed());
    EXPECT_DOUBLE_EQ(pill->pressScale(), 1.0);
    EXPECT_EQ(enabled, 1);

    // Dragged off while held: still shrunk; released outside: back to full size, no action.
    QTest::mousePress(pill, Qt::LeftButton, {}, inside);
    // Outside the pill in both directions: 40 to the right of it and 30 above.
    QTest::mouseMove(pill, QPoint(pill->width() + 40, -30));
    EXPECT_TRUE(pill->isPressed());
    EXPECT_DOUBLE_EQ(pill->pressScale(), 0.97);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, QPoint(pill->width() + 40, -30));
    EXPECT_DOUBLE_EQ(pill->pressScale(), 1.0);
    EXPECT_EQ(enabled, 1);

    // A key press triggers it without the press effect.
    QTest::keyClick(&view, Qt::Key_Return);
    // One from the first click and one from this key; the drag that ended outside added nothing.
    EXPECT_EQ(enabled, 2);
    EXPECT_DOUBLE_EQ(pill->pressScale(), 1.0);
}

TEST_F(PrimerTest, ThePressScaleRunsOnASpring) {
    BrandAnimation::setEnabled(true);
    BrandPillButton* pill = view.enableButton();
    QTest::mousePress(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_DOUBLE_EQ(pill->targetScale(), 0.97);
    // The target changes at once and the scale follows it, so just after the press it is still
    // above 0.97.
    EXPECT_GT(pill->pressScale(), 0.97);
    qreal least = 1.0;
    ASSERT_TRUE(waitUntil([&] {
        least = qMin(least, pill->pressScale());
        // An exact comparison: the spring has to come to rest on the target itself, not merely
        // near it.
        return pill->pressScale() == 0.97;
    }));
    EXPECT_LE(least, 0.97);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_EQ(pill->targetScale(), 1.0);
    // Growing back is animated as well, so the full size is not there yet right after the release.
    EXPECT_LT(pill->pressScale(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return pill->pressScale() == 1.0; }));
}

} // namespace
} // namespace ostrel::test
