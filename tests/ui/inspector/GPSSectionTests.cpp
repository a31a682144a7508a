// The GPS step's section in the inspector over a real bloc and the real location service, whose
// position source is Qt's NMEA reader on a line the test feeds: the status line, the help line,
// the permission cards, the test fix with its toasts, and the location primer.

#include "InspectorTestSupport.h"
#include "NmeaLine.h"
#include "OwnerTestSeams.h"

#include "ui/inspector/GPSSection.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/LocationPermissionPrimerView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/ScreenWidgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

using Status = LocationAuthorizationStatus;

// Covers the GPS step from its plain functions up to the whole panel. The functions are checked
// first, from tables of inputs and without a window. The fixture then puts a real panel on a real
// location service that the tests drive from two sides: a virtual clock moves the timeouts and a
// fed NMEA line delivers the fixes. A button click starts a request, the clock or the line settles
// it, and the result is read from the card or the toast. The primer tests at the end need just a
// dialog and two counters.
TEST(GPSCoordinateStatusLine, FollowsTheTextsAsTyped) {
    using S = GPSCoordinateStatus;
    // Both texts are judged together. The bounds belong to the range, so 90 and -180 pass while
    // 90.0001 fails. A reference in either text outranks a bad partner: "${lat}" with "abc" counts
    // as from a variable, and so does "x${lng}", where the reference is just part of the text. A
    // blank between the dollar sign and the brace makes it no reference.
    const struct {
        const char* latitude;
        const char* longitude;
        S status;
    } cases[] = {
        {"", "", S::none},
        {"90", "-180", S::valid},
        {"-90", "180", S::valid},
        {"90.0001", "0", S::invalid},
        {"0", "180.5", S::invalid},
        {" 48.8566\t", "2.3522", S::valid}, // blanks are trimmed by the parser
        {"48,8566", "2.3522", S::invalid},  // a comma is no decimal separator
        {"1e1", "0", S::valid},             // exponent forms are numbers (10 degrees)
        {"nan", "0", S::invalid},
        {"inf", "0", S::invalid},
        {"48.8566", "", S::invalid},        // one text alone is not a coordinate
        {"${lat}", "abc", S::fromVariable}, // a reference is not parsed at all
        {"1", "x${lng}", S::fromVariable},
        {"$ {lat}", "0", S::invalid},
        {"48.8566\n", "2", S::invalid},     // a line break is not a blank
    };
    for (const auto& c : cases)
        EXPECT_EQ(gpsCoordinateStatus(QString::fromUtf8(c.latitude), QString::fromUtf8(c.longitude)), c.status)
            << c.latitude << " / " << c.longitude;
}

TEST(GPSHelpLine, NamesTheOutputVariable) {
    // This ends with an open "${", which the loop completes with the shown name and "}.", so the
    // name "here" gives "via ${here}.".
    const QString start = "Stores the coordinate as a single \"lat,lng\" string in the variable above. Feed it to a "
                          "Write Char (e.g. as a String payload) or any node via ${";
    // Just a truly empty name falls back to "location". Two blanks are shown as they are, because
    // the name is not trimmed.
    const struct {
        QString name;
        QString shown;
    } cases[] = {{"location", "location"}, {"", "location"}, {"here", "here"}, {"  ", "  "}};
    for (const auto& c : cases) EXPECT_EQ(gpsHelpText(c.name), start + c.shown + "}.") << c.name.toStdString();
}

TEST(GPSPermissionCard, FollowsTheAuthorizationStatus) {
    // The five statuses fall onto three cards: restricted shares the card of denied, and the two
    // authorized statuses share the granted one.
    EXPECT_EQ(locationPermissionCard(Status::notDetermined), LocationPermissionCard::notDetermined);
    EXPECT_EQ(locationPermissionCard(Status::restricted), LocationPermissionCard::denied);
    EXPECT_EQ(locationPermissionCard(Status::denied), LocationPermissionCard::denied);
    EXPECT_EQ(locationPermissionCard(Status::authorizedWhenInUse), LocationPermissionCard::granted);
    EXPECT_EQ(locationPermissionCard(Status::authorizedAlways), LocationPermissionCard::granted);
}

TEST(GPSPrivacySettings, OpensTheDesktopsLocationPanelOnlyWhereOneIsKnown) {
    // These two stand in for the search for an installed program: one answers with a full path,
    // the other with an empty string for "not installed". The result therefore does not depend on
    // the machine that runs the test.
    const auto found = [](const QString& name) { return "/usr/bin/" + name; };
    const auto missing = [](const QString&) { return QString(); };
    const DesktopCommand gnome{"/usr/bin/gnome-control-center", {"location"}};
    EXPECT_EQ(locationPrivacySettingsCommand("GNOME", found), gnome);
    // The desktop name is a colon-separated list in which one matching entry is enough. Entries
    // match in any letter case but as a whole, which is why "GNOME-Flashback-Like" below finds
    // nothing.
    EXPECT_EQ(locationPrivacySettingsCommand("ubuntu:GNOME", found), gnome);
    EXPECT_EQ(locationPrivacySettingsCommand("gnome", found), gnome);
    EXPECT_EQ(locationPrivacySettingsCommand("GNOME", missing), std::nullopt);
    EXPECT_EQ(locationPrivacySettingsCommand("KDE", found), std::nullopt);
    EXPECT_EQ(locationPrivacySettingsCommand("GNOME-Flashback-Like", found), std::nullopt);
    EXPECT_EQ(locationPrivacySettingsCommand("", found), std::nullopt);
}

// Sets up the service first, then a panel that uses it, and last a single selected GPS node. Each
// test thus starts with the form on show and the access status not determined.
class GPSSection : public InspectorFixture {
protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        // The flag lives in the application's settings and outlasts a process. One left by an
        // earlier run would break the checks that nothing has been asked yet.
        QSettings().remove(LocationService::primedPreferenceKey);
        // Real-time mode reports a position when its data arrives and does not replay the
        // timestamps. The device has to be set before updates are requested, so this comes before
        // the service gets the source.
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
        source->setDevice(&line);
        location = std::make_shared<LocationService>(source, clock, LocationService::primedPreferenceKey);
        services.location = location;
        services.toasts = toasts;
        // Builds the real primer and counts it, so a test can tell that one click made one primer.
        services.makeLocationPrimer = [this](std::function<void()> onAllow, std::function<void()> onSkip,
                                             QList<LocationPrimerReason> reasons) {
            ++primersMade;
            return new LocationPermissionPrimerView(std::move(onAllow), std::move(onSkip), std::move(reasons));
        };
        // A plain label replaces the map, and the callbacks are dropped. What matters is the
        // moment of the call: the start coordinate and the node id the panel holds right then are
        // recorded for the map test.
        services.makeMapPicker = [this](GPSCoordinate initial, std::function<void()>, std::function<void(GPSCoordinate)>) {
            mapStart = initial;
            mapOpenedFor = panel ? panel->mapPickerNodeId() : std::nullopt;
            return new QLabel("map");
        };
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        // The window owns the panel as its child, so this raw pointer is valid just as long as the
        // window lives.
        panel = new WorkflowInspectorView(bloc, nullptr, nullptr, services, window.get());
        layout->addWidget(panel);
        window->resize(360, 900);
        window->show();
        load({K::gps});
        // Selecting the node makes the panel show its form, and the event run after it lets
        // pending widget work finish before a test looks.
        bloc->selectNode(node().id);
        processEvents();
    }

    void TearDown() override {
        // Tears down in the reverse order of SetUp: the window takes the panel with it while the
        // service still exists, and the base fixture goes last.
        window.reset();
        location.reset();
        // Tests that press Allow set this flag, so it is removed again to leave nothing for later
        // tests.
        QSettings().remove(LocationService::primedPreferenceKey);
        InspectorFixture::TearDown();
    }

    void setStatus(Status status) {
        // Publishes a status directly, without a request or an answer from the source, so a test
        // can start from whichever card it needs.
        LocationService::TestSeam::publishStatus(*location, status);
        processEvents();
    }
    void edit(const std::function<void(C&)>& change) {
        // Goes through the same scope as the editors, so a change made here counts as an undo
        // step. The test of the toasts relies on that when it counts the history.
        scope().write(change);
        processEvents();
    }

    // The widget of that name on show (a rebuilt column's old widgets wait hidden for deletion).
    template <class T = QWidget>
    T* find(const QString& name) const {
        // A shown widget wins over a hidden one of the same name, and the first hidden one is
        // returned if none is shown. A non-null result therefore does not prove that the widget is
        // on show, and shows() and labelText() check that again.
        T* hidden = nullptr;
        for (T* w : panel->findChildren<T*>(name)) {
            if (w->isVisibleTo(panel)) return w;
            if (!hidden) hidden = w;
        }
        return hidden;
    }
    // Counts all shown widgets of the name where find() stops at the first, so a card left
    // standing beside its replacement is noticed.
    int countShown(const QString& name) const {
        int n = 0;
        for (QWidget* w : panel->findChildren<QWidget*>(name)) n += w->isVisibleTo(panel) ? 1 : 0;
        return n;
    }
    bool shows(const QString& name) const {
        auto* w = find(name);
        return w && w->isVisibleTo(panel);
    }
    QString labelText(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label && label->isVisibleTo(panel) ? label->text() : QStringLiteral("<none>");
    }
    PillButton* permissionButton() const { return find<PillButton>("gps.permissionButton"); }
    QString cardTitle() const { return labelText("gps.statusTitle"); }
    QString toast() const { return toasts->current() ? toasts->current()->message : QString(); }

    // Declared first and so destroyed last: the position source reads from this device without
    // owning it, and the members below that hold the service must go before it.
    NmeaLine line;
    // Time stands still until a test calls advanceBy, so timeouts are exact and cost no real
    // waiting.
    std::shared_ptr<rx::VirtualScheduler> clock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<LocationService> location;
    // The initialiser uses the clock, so the clock has to stay declared above this member. Toasts
    // and service share it, and advancing it moves both.
    std::shared_ptr<ToastCenter> toasts = ToastCenter::create(clock);
    WorkflowInspectorServices services;
    std::unique_ptr<QWidget> window;
    WorkflowInspectorView* panel = nullptr;
    int primersMade = 0;
    std::optional<GPSCoordinate> mapStart;
    std::optional<QUuid> mapOpenedFor;
};

TEST_F(GPSSection, ANewNodeShowsTheCurrentLocationRowsWithTheirDefaults) {
    auto* source = find<BrandSegmentedControl>("field.gpsMode");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(labelText("caption.gpsMode"), "Source");
    // Stops the test here if the count is wrong, because the next lines index into the options.
    ASSERT_EQ(source->options().size(), 2u);
    EXPECT_EQ(source->options()[0].label, "Current location");
    EXPECT_EQ(source->options()[1].label, "Manual input");
    EXPECT_EQ(source->selectedIndex(), 0);
    EXPECT_TRUE(shows("gps.permissionButton"));
    EXPECT_EQ(labelText("caption.gpsTimeoutSec"), "Fix timeout (s)");
    EXPECT_EQ(find<QLineEdit>("field.gpsTimeoutSec")->text(), "10");
    EXPECT_EQ(labelText("caption.gpsOutputName"), "Store as");
    EXPECT_EQ(find<QLineEdit>("field.gpsOutputName")->text(), "location");
    EXPECT_EQ(find<QLineEdit>("field.gpsOutputName")->placeholderText(), "variable name");
    EXPECT_EQ(labelText("caption.gpsPrecision"), "Decimals");
    EXPECT_EQ(labelText("value.gpsPrecision"), "6");
    // Checking the tail is enough here, since the full sentence has its own test above.
    EXPECT_TRUE(labelText("help.gpsHelp").endsWith("via ${location}."));
    for (const char* manualOnly : {"field.gpsManualLatitude", "field.gpsManualLongitude", "field.gpsPickOnMap"})
        EXPECT_FALSE(shows(manualOnly)) << manualOnly;

    // Emptying the output name: the help line falls back, the stored name stays empty.
    QTest::keyClick(find<QLineEdit>("field.gpsOutputName"), Qt::Key_A, Qt::ControlModifier);
    // Select all and delete empties the field without leaving it, and the stored name is empty
    // straight away: the text is written while it is typed.
    QTest::keyClick(find<QLineEdit>("field.gpsOutputName"), Qt::Key_Delete);
    processEvents();
    EXPECT_EQ(live().gpsOutputName, "");
    EXPECT_TRUE(labelText("help.gpsHelp").endsWith("via ${location}."));
    edit([](C& c) { c.gpsOutputName = "pos"; });
    EXPECT_TRUE(labelText("help.gpsHelp").endsWith("via ${pos}."));
}

TEST_F(GPSSection, SwitchingTheSourceSwapsTheRowsAndKeepsTheTexts) {
    // The texts are stored while the source is still the current location, so their rows are
    // hidden. They must appear filled in once the source changes.
    edit([](C& c) {
        c.gpsManualLatitude = "48.8566";
        c.gpsManualLongitude = "2.3522";
    });
    edit([](C& c) { c.gpsMode = WorkflowGPSMode::manualInput; });
    EXPECT_EQ(labelText("caption.gpsManualLatitude"), "Latitude");
    EXPECT_EQ(find<QLineEdit>("field.gpsManualLatitude")->placeholderText(), "-90 \u2026 90 (or ${var})");
    EXPECT_EQ(find<QLineEdit>("field.gpsManualLongitude")->placeholderText(), "-180 \u2026 180 (or ${var})");
    EXPECT_EQ(find<QLineEdit>("field.gpsManualLongitude")->text(), "2.3522");
    EXPECT_EQ(labelText("help.gpsCoordinateStatus"), "Valid coordinate.");
    EXPECT_TRUE(shows("field.gpsPickOnMap"));
    EXPECT_FALSE(shows("gps.permissionButton"));
    EXPECT_FALSE(shows("field.gpsTimeoutSec"));

    edit([](C& c) { c.gpsMode = WorkflowGPSMode::currentLocation; });
    EXPECT_TRUE(shows("gps.permissionButton"));
    EXPECT_TRUE(shows("field.gpsTimeoutSec"));
    EXPECT_FALSE(shows("field.gpsManualLatitude"));
    // The rows are gone again, so this reads the node itself to show that switching back did not
    // clear the text.
    EXPECT_EQ(live().gpsManualLatitude, "48.8566");
}

TEST_F(GPSSection, TheStatusLineFollowsTypingAndTakesNoRoomWhenEmpty) {
    edit([](C& c) { c.gpsMode = WorkflowGPSMode::manualInput; });
    EXPECT_FALSE(shows("help.gpsCoordinateStatus")) << "both empty: nothing";
    // The pointer is kept on purpose. If the status line appearing rebuilt the column, the field
    // found in the loop would be another widget, and the user would lose focus and cursor in the
    // middle of typing.
    auto* latitude = find<QLineEdit>("field.gpsManualLatitude");
    // The steps add up in one field. "9" alone is invalid because the longitude is still empty;
    // adding "${" makes "9${", which already counts as a variable although the brace is not closed
    // yet.
    const struct {
        QString typed;
        QString text;
        QString symbol;
    } steps[] = {
        {"9", "Enter a valid latitude (-90\u202690) and longitude (-180\u2026180).", "exclamationmark.triangle.fill"},
        {"${", "Coordinate resolved from a variable at run time.", "info.circle.fill"},
    };
    for (const auto& s : steps) {
        QTest::keyClicks(latitude, s.typed);
        processEvents();
        EXPECT_EQ(find<QLineEdit>("field.gpsManualLatitude"), latitude) << "typing keeps the field";
        EXPECT_EQ(labelText("help.gpsCoordinateStatus"), s.text) << s.typed.toStdString();
        EXPECT_EQ(find<SymbolView>("symbol.gpsCoordinateStatus")->symbolName(), s.symbol);
    }
    edit([](C& c) {
        c.gpsManualLatitude = "90";
        c.gpsManualLongitude = "-180";
    });
    EXPECT_EQ(labelText("help.gpsCoordinateStatus"), "Valid coordinate.");
    EXPECT_EQ(find<SymbolView>("symbol.gpsCoordinateStatus")->symbolName(), "checkmark.circle.fill");
    // Both texts are cleared in one edit, because a single empty one would count as invalid and
    // keep the line on show.
    edit([](C& c) { c.gpsManualLatitude = c.gpsManualLongitude = ""; });
    EXPECT_FALSE(shows("help.gpsCoordinateStatus"));
}

TEST_F(GPSSection, EachStatusShowsItsCardWithItsOneAction) {
    const struct {
        Status status;
        QString title;
        QString symbol;
        QString button;
        QString buttonSymbol;
    } cases[] = {
        {Status::notDetermined, "Location access not granted yet", "location.slash.fill", "Grant Location Access",
         "location.fill"},
        {Status::authorizedWhenInUse, "Location access granted", "checkmark.circle.fill", "Test Current Location",
         "scope"},
        {Status::authorizedAlways, "Location access granted", "checkmark.circle.fill", "Test Current Location", "scope"},
        {Status::denied, "Location access is turned off", "exclamationmark.triangle.fill", "Open system settings",
         "gearshape.fill"},
        {Status::restricted, "Location access is turned off", "exclamationmark.triangle.fill", "Open system settings",
         "gearshape.fill"},
    };
    // One panel goes through the statuses in turn, so this also checks that each card replaces the
    // one before it.
    for (const auto& c : cases) {
        setStatus(c.status);
        EXPECT_EQ(cardTitle(), c.title);
        EXPECT_EQ(find<SymbolView>("gps.statusSymbol")->symbolName(), c.symbol);
        ASSERT_NE(permissionButton(), nullptr);
        EXPECT_EQ(permissionButton()->text(), c.button);
        EXPECT_EQ(permissionButton()->symbol(), c.buttonSymbol);
        EXPECT_EQ(countShown("gps.permissionButton"), 1) << "one action per card";
    }
    // Open system settings on a desktop without a known panel does nothing.
    qputenv("XDG_CURRENT_DESKTOP", "NoSuchDesktop");
    // The new desktop name is in place before the click, so the real look-up of the settings
    // command finds nothing to start.
    setStatus(Status::denied);
    permissionButton()->click();
    processEvents();
    EXPECT_EQ(cardTitle(), "Location access is turned off");
    // The variable belongs to the whole process, so the made-up desktop name must not stay for
    // later tests.
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST_F(GPSSection, GrantOpensOnlyThePrimerAndAllowAsksOnce) {
    ASSERT_EQ(location->authorizationStatus.value(), Status::notDetermined);
    permissionButton()->click();
    processEvents();
    EXPECT_EQ(primersMade, 1);
    EXPECT_TRUE(panel->showLocationPrimer());
    ASSERT_NE(panel->sheet(), nullptr);
    // The flag stands for a request having been made, so it must still be unset while the primer
    // is just open.
    EXPECT_FALSE(QSettings().value(LocationService::primedPreferenceKey, false).toBool()) << "nothing asked yet";

    // Not Now closes without asking.
    auto* primer = panel->sheet()->findChild<LocationPermissionPrimerView*>();
    ASSERT_NE(primer, nullptr);
    primer->skipButton()->click();
    processEvents();
    EXPECT_FALSE(panel->showLocationPrimer());
    EXPECT_EQ(panel->sheet(), nullptr);
    EXPECT_FALSE(QSettings().value(LocationService::primedPreferenceKey, false).toBool());

    // Allow closes, then asks; the first fix settles access and the card turns to the test.
    permissionButton()->click();
    // The sheet is there as soon as the click returns. The primer is looked up anew because the
    // earlier pointer belongs to the sheet that was closed.
    panel->sheet()->findChild<LocationPermissionPrimerView*>()->allowButton()->click();
    processEvents();
    EXPECT_EQ(panel->sheet(), nullptr);
    EXPECT_TRUE(QSettings().value(LocationService::primedPreferenceKey, false).toBool());
    line.feed(nmeaFix(37.7749, -122.4194));
    // The fed line is read through the event loop, so the card changes some time after feed()
    // returns. A plain check here could come too early.
    ASSERT_TRUE(waitUntil([&] { return cardTitle() == "Location access granted"; }));
    EXPECT_EQ(permissionButton()->text(), "Test Current Location");
}

TEST_F(GPSSection, WhenTheSourceNeverAnswersTheCardSaysWhyAccessCannotBeGranted) {
    permissionButton()->click();
    panel->sheet()->findChild<LocationPermissionPrimerView*>()->allowButton()->click();
    processEvents();
    EXPECT_EQ(cardTitle(), "Location access not granted yet") << "waiting for the source";
    // The limit is given in seconds and the clock takes milliseconds. Jumping by the full limit
    // with nothing fed is what makes the source count as silent.
    clock->advanceBy(std::chrono::milliseconds(qint64(LocationService::answerLimitSec * 1000)));
    processEvents();
    EXPECT_EQ(cardTitle(), "Location is unavailable");
    EXPECT_EQ(labelText("gps.unavailableNote"), unavailableLocationNote());
    EXPECT_TRUE(unavailableLocationNote().contains("can't be granted"));
    EXPECT_EQ(countShown("gps.permissionButton"), 0) << "no settings page can help";
}

TEST_F(GPSSection, ATestFixShowsItsCoordinateAsAToast) {
    setStatus(Status::authorizedWhenInUse);
    // Precision 4 gives the coordinate as fed. 15 is cut to ten decimals, hence 37.7749000000. 0
    // rounds to whole degrees: 37.7749 becomes 38 and -122.4194 becomes -122.
    const struct {
        std::int64_t precision;
        QString message;
    } cases[] = {
        {4, "Current location: 37.7749,-122.4194"},
        {15, "Current location: 37.7749000000,-122.4194000000"},
        {0, "Current location: 38,-122"},
    };
    for (const auto& c : cases) {
        edit([&](C& cfg) { cfg.gpsPrecision = c.precision; });
        permissionButton()->click();
        processEvents();
        EXPECT_TRUE(panel->gpsTesting());
        // While it runs: the spinner and "Locating…", disabled.
        EXPECT_TRUE(shows("gps.testSpinner"));
        EXPECT_EQ(labelText("gps.testLabel"), "Locating\u2026");
        EXPECT_FALSE(permissionButton()->isEnabled());
        permissionButton()->click(); // disabled: no second test
        // The request is still open after the second click, so the fix fed next has something to
        // answer.
        EXPECT_TRUE(location->hasPendingRequest());

        line.feed(nmeaFix(37.7749, -122.4194));
        // Waits on the panel's own flag and not on the toast, because the toast of the previous
        // round may still be showing.
        ASSERT_TRUE(waitUntil([&] { return !panel->gpsTesting(); }));
        EXPECT_EQ(toast(), c.message);
        EXPECT_EQ(toasts->current()->symbol, "location.fill");
        EXPECT_EQ(permissionButton()->text(), "Test Current Location");
        EXPECT_TRUE(permissionButton()->isEnabled());
    }
    EXPECT_EQ(live().gpsManualLatitude, "") << "a test writes nothing into the node";
    // The default is 6 decimals, so 4, 15 and 0 are three real changes. A test run that wrote into
    // the node would add a fourth step.
    EXPECT_EQ(bloc->past().size(), 3) << "only the three precision edits";
}

TEST_F(GPSSection, ATestWaitsAtLeastOneSecondAndFailuresAreToasts) {
    setStatus(Status::authorizedWhenInUse);
    // Zero and a negative timeout are both raised to one second: the test still runs after 999 ms
    // and ends with the 1000th.
    for (double timeout : {0.0, -5.0}) {
        edit([&](C& c) { c.gpsTimeoutSec = timeout; });
        permissionButton()->click();
        processEvents();
        clock->advanceBy(rx::Duration(999));
        EXPECT_TRUE(panel->gpsTesting()) << timeout;
        clock->advanceBy(rx::Duration(1));
        processEvents();
        EXPECT_FALSE(panel->gpsTesting());
        EXPECT_EQ(toast(), "Timed out waiting for a location fix.");
        EXPECT_EQ(toasts->current()->symbol, "exclamationmark.triangle.fill");
    }

    // Another caller holds the service: busy, at once.
    rx::Disposable other = location->requestOneShotLocation(10).subscribe([](rx::Result<GPSCoordinate>) {});
    // The clock is not advanced after this click, so the refusal comes at once and not from a
    // timeout.
    permissionButton()->click();
    processEvents();
    EXPECT_FALSE(panel->gpsTesting());
    EXPECT_EQ(toast(), "A location request is already in progress.");
    // Ends the other caller's subscription, so its request is not left to the teardown.
    other.dispose();
}

TEST_F(GPSSection, AnAnswerAfterThePanelIsGoneStillShowsItsToast) {
    setStatus(Status::authorizedWhenInUse);
    permissionButton()->click();
    processEvents();
    ASSERT_TRUE(location->hasPendingRequest());
    window.reset(); // the panel closes mid-test; the request is not cancelled
    // The panel was deleted with its window, so the pointer is cleared. From here on the helpers
    // that search the panel must not be called.
    panel = nullptr;
    processEvents();
    EXPECT_TRUE(location->hasPendingRequest());
    line.feed(nmeaFix(37.7749, -122.4194));
    // With no panel left to ask for its testing flag, the toast itself is the sign that the answer
    // has arrived. Its six decimals are the node's default precision.
    ASSERT_TRUE(waitUntil([&] { return !toast().isEmpty(); }));
    EXPECT_EQ(toast(), "Current location: 37.774900,-122.419400");
}

TEST_F(GPSSection, PickOnMapOpensTheMapForThisNodeAtItsCoordinate) {
    edit([](C& c) {
        c.gpsMode = WorkflowGPSMode::manualInput;
        // The blanks around the latitude are deliberate: the map must start at the parsed number
        // 48.8566, not fail on the raw text.
        c.gpsManualLatitude = " 48.8566 ";
        c.gpsManualLongitude = "2.3522";
    });
    find<PillButton>("field.gpsPickOnMap")->click();
    processEvents();
    // The id was recorded inside the map factory, so it shows what the panel held at that moment
    // and not what it was given afterwards.
    EXPECT_EQ(mapOpenedFor, node().id) << "the node id is set before the sheet opens";
    ASSERT_TRUE(mapStart.has_value());
    EXPECT_EQ(*mapStart, (GPSCoordinate{48.8566, 2.3522}));
    EXPECT_TRUE(panel->showMapPicker());
    ASSERT_NE(panel->sheet(), nullptr);
}

// MARK: the primer on its own

class PrimerView : public ::testing::Test {
protected:
    // The layout hands the primer to the dialog, so the member pointer is valid just while the
    // caller keeps the returned dialog. A second call points it at the new primer.
    std::unique_ptr<QDialog> host(QList<LocationPrimerReason> reasons) {
        auto dialog = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(dialog.get());
        layout->setContentsMargins(0, 0, 0, 0);
        primer = new LocationPermissionPrimerView([this] { ++allows; }, [this] { ++skips; }, std::move(reasons));
        layout->addWidget(primer);
        dialog->show();
        // Keyboard focus lands on a widget in the active window, so the dialog is made active
        // before a test moves the focus.
        QApplication::setActiveWindow(dialog.get());
        processEvents();
        return dialog;
    }

    LocationPermissionPrimerView* primer = nullptr;
    int allows = 0;
    int skips = 0;
};

TEST_F(PrimerView, ReturnAllowsAndEscapeSkipsWhereverTheFocusIs) {
    auto dialog = host(LocationPermissionPrimerView::standardReasons());
    EXPECT_EQ(primer->width(), 420);
    // Return must allow even with the focus on the skip button, and Escape must skip even on the
    // allow button. Two rounds give two of each, so a key handled twice or by the focused button
    // would change the counts.
    for (QWidget* focus : {static_cast<QWidget*>(primer->skipButton()), static_cast<QWidget*>(primer->allowButton())}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Escape);
    }
    EXPECT_EQ(allows, 2);
    EXPECT_EQ(skips, 2);
    primer->skipButton()->click();
    primer->allowButton()->click();
    EXPECT_EQ(allows, 3);
    EXPECT_EQ(skips, 3);
    const auto reasons = primer->findChildren<QLabel*>("primer.reason");
    ASSERT_EQ(reasons.size(), 3);
    EXPECT_EQ(reasons[0]->text(), "Read your computer's current location when a GPS step runs");
    EXPECT_EQ(primer->findChild<QLabel*>("primer.title")->text(), "Allow Location Access");
}

TEST_F(PrimerView, AnEmptyListLeavesAnEmptyCardAndLongReasonsWrap) {
    {
        // The inner block destroys this dialog before the next one is made, so the two primers do
        // not exist side by side.
        auto dialog = host({});
        EXPECT_TRUE(primer->findChildren<QLabel*>("primer.reason").isEmpty());
        EXPECT_EQ(primer->reasonsCard()->height(), 28) << "its padding only";
    }
    // Four copies make 276 characters, far more than one line of a 420-pixel view can hold.
    const QString longText = QString("Keeps every coordinate on this computer unless a later step sends it ").repeated(4);
    auto dialog = host({{"lock.shield", longText}});
    auto* label = primer->findChild<QLabel*>("primer.reason");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), longText) << "not truncated";
    EXPECT_LE(label->geometry().right(), primer->reasonsCard()->width());
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height()) << "wrapped onto several lines";
    // The width stays fixed, so a long reason makes the primer taller and not wider.
    EXPECT_EQ(primer->width(), 420);
}

} // namespace
