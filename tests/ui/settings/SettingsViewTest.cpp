// The settings screen: what each control writes, and when; the appearance tiles and the window's
// colour scheme; the shortcuts card; the update and About cards; the layout of the two columns.

#include "SettingsTestSupport.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/RootView.h"
#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AppearancePicker.h"
#include "ui/settings/AuthView.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutsList.h"
#include "ui/settings/TimeoutStepper.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>

#include <cmath>
#include <limits>

namespace ostrel::test {
namespace {

using State = SettingsStore::State;

// The views, the stores and the fake update controls in one test all share the fixture's state:
// settings() and account() each make one object and hand it out again. A second view in the same
// test therefore starts from what the first one left, and tests that loop over cases have to reset
// it themselves.
class SettingsViewTest : public SettingsScreenTest {
protected:
    // The view comes back sized but not shown, and it works on the fixture's own stores and update
    // controls. Anything it should find when it is built, such as a stored record or a feed flag,
    // has to be set before this call.
    std::unique_ptr<SettingsView> makeView(QUrl homepage = QUrl(QStringLiteral("https://ostrel.example/app"))) {
        auto view = std::make_unique<SettingsView>(settings(), account(), updates, homepage);
        view->resize(1200, 900);
        return view;
    }
    // The record as stored under the preference key right now, without running the event loop.
    static std::optional<State> stored() { return SettingsStore::loadSettings(); }
    // Asks for the key itself and not for a value, so a record that merely equals the defaults
    // still counts as stored. That is how a test proves that a click wrote nothing at all.
    static bool isStored() { return QSettings().contains(SettingsStore::kPreferenceKey); }
    // Writes the defaults, altered by `change`, straight to the preferences and past the store
    // object. Call it before the first settings() or makeView(), so that the store is made with
    // the record already in place.
    void store(const std::function<void(State&)>& change) {
        State s;
        change(s);
        SettingsStore::saveSettings(s);
    }
};

// Each case works one control from the defaults and reads the preferences back before the event
// loop runs. The two checkbox cases also look at the other flag, so a control wired to the wrong
// field, or to both, fails.
TEST_F(SettingsViewTest, EachToggleAndStepIsStoredAtOnce) {
    struct Case {
        const char* name;
        std::function<QAbstractButton*(SettingsView&)> control;
        std::function<bool(const State&)> expected;
    };
    // The expectations rest on the default record: both flags are on and the timeout is 30, so one
    // click of 5 seconds gives 35 or 25.
    const Case cases[] = {
        {"auto-reconnect", [](SettingsView& v) { return v.autoReconnectBox(); },
         [](const State& s) { return !s.autoReconnect && s.retryFailedConnections; }},
        {"retry", [](SettingsView& v) { return v.retryBox(); },
         [](const State& s) { return s.autoReconnect && !s.retryFailedConnections; }},
        {"timeout up", [](SettingsView& v) { return v.timeoutStepper()->incrementButton(); },
         [](const State& s) { return s.connectionTimeout == 35; }},
        {"timeout down", [](SettingsView& v) { return v.timeoutStepper()->decrementButton(); },
         [](const State& s) { return s.connectionTimeout == 25; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There are two resets because there are two copies of the state. This one empties the
        // preferences, so that the record found after the click can only come from that click;
        // replace() at the end of the loop resets the value held in memory.
        QSettings().clear();
        auto view = makeView();
        view->show();
        click(c.control(*view));
        // Read before processEvents(), so a write put off to a later turn of the event loop would
        // be missed here and fail the case.
        const std::optional<State> now = stored();
        ASSERT_TRUE(now.has_value());
        EXPECT_TRUE(c.expected(*now));
        EXPECT_EQ(settings().relay.value(), *now);
        // The control shows the record the relay holds.
        processEvents();
        // The controls are compared only after events have run, so the view may catch up through
        // the event loop. The stored record gets no such grace.
        EXPECT_EQ(view->autoReconnectBox()->isChecked(), now->autoReconnect);
        EXPECT_EQ(view->retryBox()->isChecked(), now->retryFailedConnections);
        EXPECT_EQ(view->timeoutStepper()->labelText(), TimeoutStepper::label(now->connectionTimeout));
        // Back to the defaults for the next case.
        settings().replace(State());
    }
}

// The step is added to the value as it stands and the sum is then held between 5 and 120.
// Fractions and stored values outside the range are not tidied up beforehand.
TEST_F(SettingsViewTest, StepperStaysWithinFiveToOneHundredTwentyAndKeepsAStoredFraction) {
    struct Case {
        double start;
        int direction;
        int clicks;
        double expected;
        const char* label;
    };
    // The last two rows fix the order of the arithmetic. From 2, one step up gives 2 + 5 = 7;
    // pulling 2 into the range first would give 5 + 5 = 10. From 500, one step down gives 495,
    // which is cut to 120; pulling it in first would give 115. In the first row the value goes 10,
    // 5, 5, 5.
    const Case cases[] = {
        {10, -1, 3, 5, "5 s"},        // stops at the bottom
        {115, 1, 3, 120, "120 s"},    // stops at the top
        {32.7, 1, 1, 37.7, "37 s"},   // the fraction stays; the label cuts toward zero
        {118.5, 1, 1, 120, "120 s"},  // a step past the top lands on it
        {2, 1, 1, 7, "7 s"},          // a stored value below the range steps into it
        {500, -1, 1, 120, "120 s"},   // and one above it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        QSettings().clear();
        State initial;
        initial.connectionTimeout = c.start;
        // The start value goes in before the view is built, so the stepper begins with it. It has
        // to arrive unchanged even outside the range, or the rows starting at 2 and 500 could not
        // end at 7 and 120.
        settings().replace(initial);
        auto view = makeView();
        view->show();
        for (int i = 0; i < c.clicks; ++i)
            click(c.direction > 0 ? view->timeoutStepper()->incrementButton()
                                  : view->timeoutStepper()->decrementButton());
        processEvents();
        // The value in memory and the stored one are compared apart, since either could be right
        // without the other. The label is no substitute for them: it reads 37 s for 37.7.
        EXPECT_DOUBLE_EQ(settings().relay.value().connectionTimeout, c.expected);
        ASSERT_TRUE(stored().has_value());
        EXPECT_DOUBLE_EQ(stored()->connectionTimeout, c.expected);
        EXPECT_EQ(view->timeoutStepper()->labelText(), QString::fromUtf8(c.label));
    }
}

// The keyboard reaches Auto/Light/Dark, the connection timeout and the shortcuts header with Tab,
// and works each as the pointer does; assistive technology reads the tiles as radio buttons with
// the chosen one checked, and the stepper as a spin box named by its caption, with its value.
TEST_F(SettingsViewTest, TheKeysReachAndWorkTheAppearanceTheTimeoutAndTheShortcutsHeader) {
    auto view = makeView();
    view->show();
    // Qt gives keyboard focus only inside the active window. Without the activation and the wait
    // below, focusWidget() would not follow setFocus() and the Tab walk would have nothing to
    // start from.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const QList<AppearanceTile*>& tiles = view->appearancePicker()->tiles();
    // A fatal check, because the code below indexes tiles 0, 1 and 2 for Auto, Light and Dark.
    ASSERT_EQ(tiles.size(), 3);
    TimeoutStepper* stepper = view->timeoutStepper();
    QAbstractButton* header = view->shortcutsHeader();

    // Tab from the first control goes round every control once.
    QList<QWidget*> reached;
    view->autoReconnectBox()->setFocus(Qt::TabFocusReason);
    // The walk ends when focus lands on a widget it has already seen, which closes the ring. The
    // limit of 60 keeps a chain that never repeats from looping without end; it has to stay above
    // the number of controls that take focus.
    for (int i = 0; i < 60 && !reached.contains(QApplication::focusWidget()); ++i) {
        reached << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Only membership is checked, not the order, so controls may be added or moved without
    // touching this list. The casts give the initializer list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(tiles[0]), static_cast<QWidget*>(tiles[1]),
                       static_cast<QWidget*>(tiles[2]), static_cast<QWidget*>(stepper), static_cast<QWidget*>(header)})
        EXPECT_TRUE(reached.contains(w)) << w->metaObject()->className() << " " << w->accessibleName().toStdString();

    // Space on Dark chooses it; Return on Auto too.
    const auto checked = [&](AppearanceTile* tile) {
        // Qt keeps and owns the interface it returns here, so it must not be deleted. Querying
        // again on each call reads the tile's present state.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(tile);
        return read->role() == QAccessible::RadioButton && read->state().checkable && read->state().checked;
    };
    // Focus is set directly here; that Tab can reach the tile was settled by the walk above. Dark
    // is chosen first so that going back to Auto is a real change.
    tiles[2]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tiles[2], Qt::Key_Space);
    processEvents();
    EXPECT_EQ(settings().relay.value().appearance, AppAppearance::dark);
    EXPECT_TRUE(checked(tiles[2]));
    EXPECT_FALSE(checked(tiles[0]));
    tiles[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tiles[0], Qt::Key_Return);
    processEvents();
    EXPECT_EQ(settings().relay.value().appearance, AppAppearance::automatic);
    EXPECT_TRUE(checked(tiles[0]));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tiles[1])->text(QAccessible::Name), "Light");

    // Up and Down step the timeout; it reads as a spin box named by its caption.
    const double before = settings().relay.value().connectionTimeout;
    stepper->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stepper, Qt::Key_Up);
    processEvents();
    // Compared with the value read beforehand and not with a fixed number. From 30, Up gives 35,
    // and the two Downs that follow give 30 and then 25, which is one step below the start.
    EXPECT_DOUBLE_EQ(settings().relay.value().connectionTimeout, before + TimeoutStepper::step);
    QTest::keyClick(stepper, Qt::Key_Down);
    QTest::keyClick(stepper, Qt::Key_Down);
    processEvents();
    EXPECT_DOUBLE_EQ(settings().relay.value().connectionTimeout, before - TimeoutStepper::step);
    QAccessibleInterface* spin = QAccessible::queryAccessibleInterface(stepper);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(spin->text(QAccessible::Name), "Connection timeout");
    // Fatal, because the lines below call through this pointer; an accessible interface without a
    // value part returns null.
    ASSERT_NE(spin->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(spin->valueInterface()->currentValue().toDouble(), before - TimeoutStepper::step);
    EXPECT_DOUBLE_EQ(spin->valueInterface()->minimumStepSize().toDouble(), TimeoutStepper::step);
    // The name alone could be a copied string. The relation shows that the stepper is tied to one
    // caption widget, which assistive technology can follow from the control.
    const auto labels = spin->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), "Connection timeout");

    // Return on the shortcuts header opens the list, as a click does.
    header->setFocus(Qt::TabFocusReason);
    // The list has to be open as soon as the key event returns, since no events are processed
    // before the check.
    QTest::keyClick(header, Qt::Key_Return);
    EXPECT_TRUE(view->shortcutsExpanded());
}

// Cutting differs from rounding at 32.7, which would round to 33, and at 119.999, which would
// round to 120. It also differs from rounding down at -0.5, which gives 0 without a minus sign and
// not -1. The very large value and the one that is not a number need cases of their own, because
// C++ leaves their conversion to an integer undefined.
TEST(TimeoutStepperLabel, WholeSecondsCutTowardZero) {
    const std::pair<double, const char*> cases[] = {
        {30, "30 s"},
        {32.7, "32 s"},
        {119.999, "119 s"},
        {5, "5 s"},
        {-0.5, "0 s"},
        {1e30, "9200000000000000000 s"},                  // beyond a whole number: the largest shown
        {std::numeric_limits<double>::quiet_NaN(), "\u2014 s"}, // not a number
    };
    for (const auto& [seconds, label] : cases) EXPECT_EQ(TimeoutStepper::label(seconds), QString::fromUtf8(label));
}

// With nothing stored the choice is Light and not Auto. Clicking the tile that is already chosen
// must leave the preferences without a record, so that merely touching the screen does not turn
// the defaults into a stored choice.
TEST_F(SettingsViewTest, AFreshProfileShowsLightAndTheSelectedTileWritesNothing) {
    auto view = makeView();
    view->show();
    AppearancePicker* picker = view->appearancePicker();
    QStringList captions;
    for (AppearanceTile* tile : picker->tiles()) captions << tile->caption();
    EXPECT_EQ(captions, (QStringList{"Auto", "Light", "Dark"}));
    EXPECT_EQ(picker->selection(), AppAppearance::light);
    EXPECT_TRUE(picker->tiles()[1]->isSelected());

    // Light is already selected here. A write of the same value would create the key and fail the
    // next check.
    click(picker->tiles()[1]);
    EXPECT_FALSE(isStored());

    click(picker->tiles()[2]);
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->appearance, AppAppearance::dark);
    // The record is checked before this call and the tiles after it: storing is immediate, while
    // the picker's look may wait for the event loop.
    processEvents();
    EXPECT_TRUE(picker->tiles()[2]->isSelected());
    EXPECT_FALSE(picker->tiles()[1]->isSelected());
    EXPECT_EQ(picker->tiles()[2]->captionFont().weight(), QFont::DemiBold);
    EXPECT_EQ(picker->tiles()[1]->captionFont().weight(), QFont::Normal);
}

TEST_F(SettingsViewTest, AStoredDarkSelectsTheDarkTileWithItsGradientBorder) {
    // Stored before makeView(), because the view asks for the settings store and that call is what
    // first creates it.
    store([](State& s) { s.appearance = AppAppearance::dark; });
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    AppearanceTile* dark = view->appearancePicker()->tiles()[2];
    EXPECT_TRUE(dark->isSelected());
    const QImage image = dark->grab().toImage();
    // The rectangle is in the tile's own coordinates, as is the grabbed image, so its edges serve
    // directly as pixel positions. Sampling one pixel inside the left and right edges at mid
    // height falls within the border and clear of the corners.
    const QRectF preview = dark->previewRect();
    // The 2-point gradient border: cyan on the leading edge, green on the trailing one.
    const QColor lead = image.pixelColor(int(preview.left()) + 1, int(preview.center().y()));
    // The last check compares the two ends with each other, so a border of one flat cyan, which
    // could pass both brightness limits, still fails.
    const QColor trail = image.pixelColor(int(preview.right()) - 1, int(preview.center().y()));
    EXPECT_GT(lead.blue(), 150);
    EXPECT_GT(trail.green(), 150);
    EXPECT_LT(trail.blue(), lead.blue());
}

TEST_F(SettingsViewTest, ChoosingDarkRepaintsTheWholeWindowAtOnceAndLightBringsItBack) {
    // Declared before the root view, which is given its address, so that it is destroyed after it.
    BrandAppearance appearance(nullptr, false);
    RootView::Services services;
    // The fixture already owns the store through a unique_ptr. The empty deleter lets the
    // shared_ptr refer to it without deleting it a second time when the services go.
    services.settings = std::shared_ptr<SettingsStore>(&settings(), [](SettingsStore*) {});
    services.appearance = &appearance;
    // Only the settings section gets a screen; the others get null. The new view is handed its
    // parent, which then owns it under Qt's rules, so nothing here deletes it.
    services.makeScreen = [this](SidebarSection section, QWidget* parent) -> QWidget* {
        if (section != SidebarSection::settings) return nullptr;
        return new SettingsView(settings(), account(), updates, QUrl(), parent);
    };
    RootView root(std::move(services));
    root.setSelection(SidebarSection::settings);
    root.resize(1440, 900);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    auto* screen = qobject_cast<SettingsView*>(root.currentScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(root.navigationTitle(), QStringLiteral("Settings \u2014 Connection behavior and app information"));

    // Grabs the card afresh on each call, so the colour is the one painted now. The card is the
    // Connection one, second in the right column, and the point lies just inside the right edge of
    // its panel at mid height.
    auto panelColour = [&] {
        SettingsCard* card = screen->rightColumn()[1];
        const QImage image = card->grab().toImage();
        return image.pixelColor(int(card->panelRect().right()) - 4, int(card->panelRect().center().y()));
    };
    // Taken near the bottom left corner of the screen, where the background shows and not a card,
    // so that background and panels are proved to change separately.
    auto backgroundColour = [&] {
        const QImage image = screen->grab().toImage();
        return image.pixelColor(4, image.height() - 4);
    };
    EXPECT_GT(panelColour().lightness(), 200);
    EXPECT_GT(backgroundColour().lightness(), 200);

    click(screen->appearancePicker()->tiles()[2]);
    // The click changes the setting, and the scheme follows from it through the root view. Waiting
    // for the scheme first, and then letting events run, makes sure the grabs below come after the
    // whole chain.
    ASSERT_TRUE(waitUntil([&] { return appearance.scheme() == ColorScheme::dark; }));
    processEvents();
    EXPECT_LT(panelColour().lightness(), 80);
    EXPECT_LT(backgroundColour().lightness(), 80);
    // The same screen, not a rebuilt one.
    EXPECT_EQ(root.currentScreen(), screen);

    // The way back is tested too, since a screen that only ever darkens would pass the first half.
    click(screen->appearancePicker()->tiles()[1]);
    ASSERT_TRUE(waitUntil([&] { return appearance.scheme() == ColorScheme::light; }));
    processEvents();
    EXPECT_GT(panelColour().lightness(), 200);
}

// Closed means that the list does not exist, not that it is hidden. With animations off the
// chevron reaches its end angle within the click, which is why exact angles can be compared
// without waiting.
TEST_F(SettingsViewTest, TheShortcutsCardOpensToItsTenRowsAndCloses) {
    auto view = makeView();
    view->show();
    EXPECT_FALSE(view->shortcutsExpanded());
    EXPECT_EQ(view->shortcutsList(), nullptr);
    EXPECT_DOUBLE_EQ(view->shortcutsChevron()->angle(), 0);

    // The whole header row takes the click, also away from its title.
    QTest::mouseClick(view->shortcutsHeader(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(view->shortcutsHeader()->width() - 60, view->shortcutsHeader()->height() / 2));
    ASSERT_NE(view->shortcutsList(), nullptr);
    // A quarter turn, which takes the chevron from pointing right to pointing down.
    EXPECT_DOUBLE_EQ(view->shortcutsChevron()->angle(), M_PI / 2);
    // Keys and action are joined into one string per row, so a single comparison covers the texts,
    // the pairing and the order.
    QStringList rows;
    for (const auto& s : view->shortcutsList()->shortcuts()) rows << s.keys + QLatin1Char(' ') + s.action;
    EXPECT_EQ(rows, (QStringList{
                        "Ctrl+S Save workflow", "Ctrl+R Run workflow", "Ctrl+. Stop workflow", "Ctrl+Z Undo",
                        "Ctrl+Shift+Z Redo", "Ctrl+C Copy selection", "Ctrl+X Cut selection", "Ctrl+V Paste",
                        "Ctrl+D Duplicate node", "Backspace Delete selection"}));
    EXPECT_EQ(view->shortcutsList()->findChildren<ShortcutKeysChip*>().size(), 10);
    // Kept by value, because closing the card takes the list and its rows away before the
    // comparison further down.
    const QUuid firstId = view->shortcutsList()->shortcuts().first().id;

    click(view->shortcutsHeader());
    EXPECT_EQ(view->shortcutsList(), nullptr);
    EXPECT_DOUBLE_EQ(view->shortcutsChevron()->angle(), 0);
    // The chips have to be gone from the view as soon as the click returns. Rows that were only
    // hidden, or still waiting as children for a deferred delete, would be found here.
    EXPECT_TRUE(view->findChildren<ShortcutKeysChip*>().isEmpty());

    // Opened again: the same rows, made anew.
    click(view->shortcutsHeader());
    ASSERT_NE(view->shortcutsList(), nullptr);
    EXPECT_NE(view->shortcutsList()->shortcuts().first().id, firstId);
    EXPECT_EQ(view->shortcutsList()->shortcuts().size(), 10);
}

TEST_F(SettingsViewTest, WithAnimationsOnTheChevronTurnsOverTimeToPointDown) {
    // Set-up turned animations off, so this has to come before the click. Tear-down turns them on
    // again in any case, so nothing needs restoring here.
    BrandAnimation::setEnabled(true);
    auto view = makeView();
    view->show();
    click(view->shortcutsHeader());
    ASSERT_NE(view->shortcutsList(), nullptr);
    // Read straight after the click, while the turn is still under way. The list itself is there
    // at once; only the chevron takes time.
    EXPECT_LT(view->shortcutsChevron()->angle(), M_PI / 2);
    ASSERT_TRUE(waitUntil([&] { return std::abs(view->shortcutsChevron()->angle() - M_PI / 2) < 1e-9; }));
    click(view->shortcutsHeader());
    ASSERT_TRUE(waitUntil([&] { return std::abs(view->shortcutsChevron()->angle()) < 1e-9; }));
}

TEST_F(SettingsViewTest, UpdatesCardFollowsTheControllersSettingAndAsksForAUserCheck) {
    // Set directly on the fake, without a signal, before the view is built: the first check covers
    // the value read at the start, while changeElsewhere() below covers the signal.
    updates.enabled = true;
    auto view = makeView();
    view->show();
    EXPECT_TRUE(view->autoCheckBox()->isChecked());
    click(view->autoCheckBox());
    // Exactly one write is expected. The fake announces the change from inside that write, so a
    // checkbox that wrote again on hearing the announcement would leave a second entry.
    EXPECT_EQ(updates.writes, QList<bool>{false});
    EXPECT_FALSE(view->autoCheckBox()->isChecked());
    updates.changeElsewhere(true);
    EXPECT_TRUE(view->autoCheckBox()->isChecked());
    // Nothing of it is a setting of the settings record.
    EXPECT_FALSE(isStored());

    // Both clicks must get through: the button may not lock itself or swallow the second request.
    click(view->checkForUpdatesButton());
    click(view->checkForUpdatesButton());
    EXPECT_EQ(updates.checks, 2);
}

TEST_F(SettingsViewTest, VersionTextsShowADashForAMissingVersionAndNoStrayMark) {
    // The version belongs to the whole process, so it is saved here and put back after the loop.
    // The checks inside are non-fatal, so a failing one does not skip that last step.
    const QString before = QCoreApplication::applicationVersion();
    for (const QString& version : {QStringLiteral("1.4"), QString()}) {
        SCOPED_TRACE(version.toStdString());
        QCoreApplication::setApplicationVersion(version);
        auto view = makeView();
        // The view's texts are compared with this helper's result, which alone would not show a
        // mistake inside the helper. The checks on its beginning and end cover that: a dash stands
        // in for an empty version, and no number sign is left without a build number.
        const QString expected = appVersionAndBuildString();
        EXPECT_TRUE(expected.startsWith(version.isEmpty() ? QStringLiteral("\u2014") : QStringLiteral("1.4")));
        EXPECT_FALSE(expected.endsWith(QStringLiteral("#\u2014"))) << "no build number, no mark for one";
        EXPECT_FALSE(expected.endsWith(QLatin1Char('#')));
        EXPECT_EQ(view->versionLine()->text(), QStringLiteral("You're on ") + expected);
        EXPECT_EQ(view->versionPill()->text(), expected);
    }
    QCoreApplication::setApplicationVersion(before);
}

TEST_F(SettingsViewTest, TheUpdatesCardPromisesOnlyWhatAFeedCanDo) {
    for (const bool feed : {false, true}) {
        SCOPED_TRACE(feed ? "feed set" : "no feed");
        // Set before the view is built, so that the note is worded for this case from the start.
        updates.feed = feed;
        auto view = makeView();
        const QString note = view->updatesNote()->text();
        EXPECT_EQ(note, SettingsView::updatesNoteText(feed));
        EXPECT_FALSE(note.contains(QStringLiteral("background"))) << "nothing installs by itself";
        // Comparing the two truth values ties the phrase to the case both ways: it must appear
        // without a feed and must be absent with one.
        EXPECT_EQ(note.contains(QStringLiteral("No update feed")), !feed);
    }
}

TEST_F(SettingsViewTest, TheHomepageRowExistsOnlyForAnAddressThatParses) {
    // A null second entry means that no row is expected. An address with a host is shown as the
    // host alone, without scheme or path. The last two do not parse, one for its unclosed bracket
    // and the other for the space in its host.
    const std::pair<const char*, const char*> cases[] = {
        {"https://ostrel.example/app", "ostrel.example"},
        {"mailto:team@ostrel.example", "mailto:team@ostrel.example"}, // no host: the whole address
        {"", nullptr},
        {"https://[::1", nullptr},
        {"https://exa mple.com", nullptr},
    };
    for (const auto& [address, shown] : cases) {
        SCOPED_TRACE(address);
        auto view = makeView(QUrl(QString::fromUtf8(address)));
        if (!shown) {
            EXPECT_EQ(view->homepageLink(), nullptr);
            continue;
        }
        ASSERT_NE(view->homepageLink(), nullptr);
        EXPECT_EQ(view->homepageLink()->text(), QString::fromUtf8(shown));
    }

    // By default the address is the web site setting of the account service.
    QSettings().setValue(AccountServiceConfig::websiteURLKey, QStringLiteral("https://www.ostrel.example"));
    // Built directly, since makeView() always passes an address and would hide the default. The
    // preference is written first so that the new view finds it.
    auto configured = std::make_unique<SettingsView>(settings(), account(), updates);
    ASSERT_NE(configured->homepageLink(), nullptr);
    EXPECT_EQ(configured->homepageLink()->text(), QStringLiteral("www.ostrel.example"));
    QSettings().setValue(AccountServiceConfig::websiteURLKey, QStringLiteral("https://[::1"));
    // An address from the preferences has to pass the same test as one passed in: a broken one
    // gives no row, not an empty or dead link.
    auto broken = std::make_unique<SettingsView>(settings(), account(), updates);
    EXPECT_EQ(broken->homepageLink(), nullptr);
}

TEST_F(SettingsViewTest, AccountOnTheLeftAndTheOtherFiveInOrderOnTheRightAtAnyWidth) {
    auto view = makeView();
    view->show();
    for (int width : {800, 1200, 1900}) {
        SCOPED_TRACE(width);
        view->resize(width, 900);
        processEvents();
        ASSERT_EQ(view->leftColumn().size(), 1);
        EXPECT_EQ(view->leftColumn()[0]->header()->title(), QStringLiteral("Account"));
        EXPECT_NE(view->leftColumn()[0]->findChild<AccountSettingsSection*>(), nullptr);
        QStringList titles;
        // Below any real position, so the first card passes even when it starts at 0. After that
        // each card has to lie strictly lower than the one before.
        int lastTop = -1;
        // Positions are taken relative to the scrolled content and not the window, so they hold
        // wherever the view is scrolled to.
        const QWidget* content = view->scrollArea()->widget();
        for (SettingsCard* card : view->rightColumn()) {
            titles << card->header()->title();
            const QPoint at = card->mapTo(content, QPoint(0, 0));
            EXPECT_GT(at.y(), lastTop);
            lastTop = at.y();
            EXPECT_GT(at.x(), view->leftColumn()[0]->mapTo(content, QPoint(0, 0)).x());
        }
        EXPECT_EQ(titles, (QStringList{"Appearance", "Connection", "Keyboard Shortcuts", "Updates", "About"}));
        // The columns share the width equally.
        EXPECT_NEAR(view->leftColumn()[0]->width(), view->rightColumn()[0]->width(), 2);
    }
}

// One run through the local service: from the settings screen's account card into the sheet,
// signed in, the card switching while the sheet closes, then signed out again.
TEST_F(SettingsViewTest, SignInThroughTheSheetAndOutAgainFromTheAccountCard) {
    // Only the token path answers with a session. Everything else, which here means the logout,
    // gets an empty 204 answer.
    server.respond = [](const RecordedRequest& r) {
        if (r.path() == QStringLiteral("/auth/v1/token")) return jsonAnswer(200, TokenAnswer().json());
        return CannedResponse{204, "No Content", {}, {}};
    };
    auto view = makeView();
    // Made active and not just shown, because the form below is worked by key presses.
    showActive(*view, {1200, 900});
    AccountSettingsSection* section = view->accountSection();
    ASSERT_FALSE(section->showsSignedInCard());
    click(section->signInButton());
    AuthView* sheet = section->authView();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClicks(sheet->emailField(), QStringLiteral("ada@example.com"));
    // Return in the email field must not send the form. The request count at the end shows it: the
    // token request is the first and the logout the second, with no room for an early attempt.
    QTest::keyClick(sheet->emailField(), Qt::Key_Return);
    QTest::keyClicks(sheet->passwordField(), QStringLiteral("correct horse"));
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    // The service answers through the event loop, so the sheet closes some time after the key
    // press. From here on the sheet pointer is no longer used.
    ASSERT_TRUE(waitUntil([&] { return !section->showAuth(); }));
    EXPECT_TRUE(section->showsSignedInCard());
    EXPECT_EQ(section->headline(), QStringLiteral("ada@example.com"));
    // The message goes to the shared toast centre and not to the fixture's own, because the
    // settings view was never given that one.
    ASSERT_TRUE(ToastCenter::shared()->current().has_value());
    EXPECT_EQ(ToastCenter::shared()->current()->message, QStringLiteral("Signed in"));
    ASSERT_TRUE(keychain->item().has_value());
    EXPECT_EQ(jsonOf(*keychain->item())["accessToken"], "access-1");

    click(section->signOutButton());
    // Signing out is asynchronous as well; the card, the keychain and the request list are looked
    // at only once the section has stopped working.
    ASSERT_TRUE(waitUntil([&] { return !section->isWorking(); }));
    EXPECT_FALSE(section->showsSignedInCard());
    EXPECT_FALSE(keychain->item().has_value());
    // Fatal, because the next lines index the second request. Its header shows that the logout
    // still carried the session's token, although the keychain item is gone by the end.
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].path(), QStringLiteral("/auth/v1/logout"));
    EXPECT_EQ(server.requests[1].header("Authorization"), QByteArray("Bearer access-1"));
}

// Needs neither window nor fixture, only the symbol table. The names are listed by hand, so a
// symbol newly used on one of these screens is covered only once it is added here.
TEST(SettingsScreenSymbols, EverySymbolTheScreensUseIsInTheTable) {
    for (const char* name :
         {"person.crop.circle", "paintpalette.fill", "antenna.radiowaves.left.and.right", "keyboard",
          "arrow.triangle.2.circlepath", "info.circle.fill", "chevron.right", "arrow.down.circle", "arrow.up.right",
          "person.crop.circle.fill.badge.checkmark", "rectangle.portrait.and.arrow.right",
          "person.crop.circle.badge.questionmark", "person.fill", "xmark", "exclamationmark.triangle.fill",
          "envelope.badge.fill", "checkmark.circle.fill", "chevron.up", "chevron.down"})
        EXPECT_TRUE(SymbolImage::isKnown(QString::fromUtf8(name))) << name;
}

} // namespace
} // namespace ostrel::test
