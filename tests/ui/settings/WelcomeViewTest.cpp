// The welcome carousel as a user goes through it: keys and buttons, the screens they show, the
// page indicator, and the one call of `onComplete`.

#include "OnboardingTestSupport.h"

#include "ui/kit/CrossFade.h"
#include "ui/kit/SymbolImage.h"
#include "ui/settings/BrandPillButton.h"
#include "ui/settings/IntroScreenView.h"
#include "ui/settings/IntroVideoStage.h"
#include "ui/settings/PageIndicator.h"
#include "ui/settings/WelcomeView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSet>

namespace ostrel::test {
namespace {

// Drives a WelcomeView with synthetic keys and clicks, then compares the screen index, the title
// and the number of completion calls. The table of expected titles is indexed by screen, so a
// wrong index and a wrong title show up separately. The fixture owns one view per test, while the
// table tests build a new view for each row so that progress in one row cannot reach the next.
// Layout, indicator and cross-fade checks read geometry and opacity from the live widgets, so they
// depend on the view being shown at a known size first.
const char* const kTitles[] = {"Discover BLE devices", "Build workflows visually", "Debug like a pro"};

class WelcomeViewTest : public OnboardingTest {
protected:
    // The view is a member and so already constructed here; it is shown only after the base set-up
    // has run.
    void SetUp() override {
        OnboardingTest::SetUp();
        showActive(view, {1100, 600});
    }
    QString shownTitle() const { return view.shownScreen()->titleLabel()->text(); }

    // Declared before the view because the view's callback writes to it: it is initialised first
    // and destroyed last.
    int completions = 0;
    WelcomeView view{[this] { ++completions; }, missingMovie()};
};

TEST_F(WelcomeViewTest, KeysGoForwardAndFinishOrSkip) {
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
        int screen;
        int completions;
    };
    // The screen column is where the view stays. Finishing does not advance, so three Returns end
    // on index 2 with one completion, and Escape leaves the index as it was.
    const Case cases[] = {
        {"Return once", {Qt::Key_Return}, 1, 0},
        {"Return twice", {Qt::Key_Return, Qt::Key_Return}, 2, 0},
        {"Return three times finishes once", {Qt::Key_Return, Qt::Key_Return, Qt::Key_Return}, 2, 1},
        {"Escape skips at once", {Qt::Key_Escape}, 0, 1},
        {"Escape on the second screen", {Qt::Key_Return, Qt::Key_Escape}, 1, 1},
        {"Escape on the last screen", {Qt::Key_Return, Qt::Key_Return, Qt::Key_Escape}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by reference, so it must be declared before the view that holds the callback.
        int done = 0;
        WelcomeView fresh([&] { ++done; }, missingMovie());
        showActive(fresh, {1100, 600});
        // The keys go to the view itself, not to a button; the next test covers the focused
        // buttons.
        for (Qt::Key key : c.keys) QTest::keyClick(&fresh, key);
        EXPECT_EQ(fresh.screenIndex(), c.screen);
        EXPECT_EQ(fresh.shownScreen()->titleLabel()->text(), kTitles[c.screen]);
        EXPECT_EQ(done, c.completions);
    }
}

// "Next" and "Skip" take the focus: Tab goes from one to the other, and Return or Space on the
// focused one does what a click on it does.
TEST_F(WelcomeViewTest, NextAndSkipTakeTheFocusAndTheKeysWorkTheFocusedOne) {
    const struct {
        const char* name;
        int tabs;
        Qt::Key key;
        int screen;
        int completions;
    } cases[] = {
        {"Return on Next", 0, Qt::Key_Return, 1, 0},
        {"Space on Next", 0, Qt::Key_Space, 1, 0},
        {"Return on Skip", 1, Qt::Key_Return, 0, 1},
        {"Space on Skip", 1, Qt::Key_Space, 0, 1},
        {"Tab comes round to Next", 2, Qt::Key_Return, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int done = 0;
        WelcomeView fresh([&] { ++done; }, missingMovie());
        showActive(fresh, {1100, 600});
        // Fixes the starting point, so that the tab count in each row is counted from "Next".
        fresh.pillButton()->setFocus(Qt::TabFocusReason);
        // The focus widget is read again on each pass because every Tab moves it: two tabs go from
        // Next to Skip and back to Next.
        for (int i = 0; i < c.tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // Stops the test if focus is nowhere or on a third widget, before a key is sent to it.
        ASSERT_TRUE(focused == fresh.pillButton() || focused == fresh.skipButton());
        // An odd number of tabs lands on Skip. The cast gives both branches a common pointer type.
        EXPECT_EQ(focused, c.tabs % 2 ? static_cast<QWidget*>(fresh.skipButton()) : fresh.pillButton());
        QTest::keyClick(focused, c.key);
        EXPECT_EQ(fresh.screenIndex(), c.screen);
        EXPECT_EQ(done, c.completions);
    }
}

TEST_F(WelcomeViewTest, ThePillSaysNextThenGetStartedAndSkipIsEverywhere) {
    const char* const pills[] = {"Next", "Next", "Get Started"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view.screenIndex(), i);
        EXPECT_EQ(shownTitle(), kTitles[i]);
        EXPECT_EQ(view.pillButton()->text(), pills[i]);
        EXPECT_TRUE(view.skipButton()->isVisible());
        EXPECT_EQ(view.skipButton()->text(), "Skip");
        EXPECT_EQ(view.skipButton()->toolTip(), "Skip the intro (Esc)");
        // Clicks on the first two passes only, which leaves the last screen showing with nothing
        // completed, so the click after the loop is the one that finishes.
        if (i < 2) QTest::mouseClick(view.pillButton(), Qt::LeftButton);
    }
    EXPECT_EQ(completions, 0);
    QTest::mouseClick(view.pillButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    // Next on the last screen does nothing: there is no fourth screen.
    view.next();
    EXPECT_EQ(view.screenIndex(), 2);

    int skipped = 0;
    WelcomeView other([&] { ++skipped; }, missingMovie());
    showActive(other, {1100, 600});
    QTest::mouseClick(other.skipButton(), Qt::LeftButton);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(other.screenIndex(), 0);
}

TEST_F(WelcomeViewTest, TheScreensAreFixedAtConstruction) {
    ASSERT_EQ(view.screens().size(), 3);
    // A set drops duplicates, so a size of 3 proves the three ids differ.
    QSet<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        const WelcomeView::Screen& s = view.screens()[i];
        EXPECT_EQ(s.title, kTitles[i]);
        EXPECT_TRUE(SymbolImage::isKnown(s.icon)) << s.icon.toStdString();
        ids.insert(s.id);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(view.screens()[0].detail.contains(QChar(0x2014)));
    EXPECT_TRUE(view.screens()[0].detail.endsWith("right from your computer."));
    // Another view gets new identities.
    WelcomeView other([] {}, missingMovie());
    EXPECT_NE(other.screens()[0].id, view.screens()[0].id);
}

TEST_F(WelcomeViewTest, TheIndicatorWidensAndLightsTheCurrentScreen) {
    // With screen 1 current the capsules start at 0, 16 and 46: 8 wide plus a gap of 8, then 22
    // wide plus a gap of 8.
    for (int screen = 0; screen < 3; ++screen) {
        SCOPED_TRACE(screen);
        const PageIndicator* indicator = view.indicator();
        ASSERT_EQ(indicator->count(), 3);
        qreal x = 0;
        for (int i = 0; i < 3; ++i) {
            const QRectF capsule = indicator->capsuleRect(i);
            EXPECT_DOUBLE_EQ(capsule.left(), x);
            EXPECT_DOUBLE_EQ(capsule.width(), i == screen ? 22 : 8);
            EXPECT_DOUBLE_EQ(capsule.height(), 8);
            EXPECT_DOUBLE_EQ(indicator->capsuleOpacity(i), i == screen ? 1.0 : 0.4);
            x = capsule.right() + 8;
        }
        view.next();
    }
}

TEST_F(WelcomeViewTest, ScreensCrossFadeAndTheIndicatorMovesWhenAnimationsRun) {
    // With animations on, the index and title still change at once; only the drawing lags behind.
    BrandAnimation::setEnabled(true);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.screenIndex(), 1);
    EXPECT_EQ(shownTitle(), kTitles[1]);
    // The old screen lies over the new one and fades out; the capsules are on their way.
    auto covers = view.findChildren<CrossFadeCover*>();
    ASSERT_EQ(covers.size(), 1);
    // These halfway checks must come before the wait below, which lets the transition finish.
    EXPECT_GT(covers.first()->opacity(), 0.5);
    EXPECT_LT(view.indicator()->capsuleRect(1).width(), 22);
    ASSERT_TRUE(waitUntil([&] { return view.findChildren<CrossFadeCover*>().isEmpty(); }));
    EXPECT_DOUBLE_EQ(view.indicator()->capsuleRect(1).width(), 22);
    EXPECT_DOUBLE_EQ(view.indicator()->capsuleOpacity(0), 0.4);
}

TEST_F(WelcomeViewTest, TheMoviePaneIsAPortraitBesideTheGradient) {
    // 3:4 as tall as the view.
    EXPECT_EQ(view.videoPane()->geometry(), QRect(0, 0, 450, 600));
    // Three quarters of 1000 would be 750, but half of 900 is 450, so the cap decides. At 1100 by
    // 600 the portrait width of 450 was below the cap of 550.
    view.resize(900, 1000);
    // Lets the resize reach the layout before the geometry is read.
    processEvents();
    // Never more than half the width, so the screens keep room.
    EXPECT_EQ(view.videoPane()->geometry(), QRect(0, 0, 450, 1000));
    EXPECT_GE(view.minimumWidth(), 900);
    EXPECT_GE(view.minimumHeight(), 480);
    // "Skip" sits 24 from the top trailing corner.
    const QRect skip = view.skipButton()->geometry();
    EXPECT_EQ(skip.top(), 24);
    // The geometry is in the parent's coordinates, hence the parent's width. QRect::right() is
    // left + width - 1, so one more is subtracted to get the true gap.
    EXPECT_EQ(view.skipButton()->parentWidget()->width() - skip.right() - 1, 24);
}

} // namespace
} // namespace ostrel::test
