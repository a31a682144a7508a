/*
 * Starts the application as a user would and checks what its window shows: the root screen chosen,
 * the notices told, the files opened and the alerts drawn. A test first writes the stored flags it
 * needs to QSettings, then calls makeApp, which builds and shows an OstrelMacApp, and then reads
 * the window or clicks in it. The order matters, because the checks right after makeApp expect
 * those flags to have been followed already. Notices and first-frame work arrive through the event
 * loop, so tests poll with waitUntil, and turn the loop with processEvents before checking that
 * nothing more came.
 */
#include "AppTestSupport.h"
#include "PaintCount.h"

#include "app/AppUpdater.h"
#include "app/OstrelMacApp.h"
#include "app/SectionScreens.h"
#include "state/FavoritesStore.h"
#include "storage/DamagedState.h"
#include "storage/SettingsFile.h"
#include "WriteFailures.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/CrossFade.h"
#include "ui/main/RootView.h"
#include "ui/settings/AccountSettingsSection.h"
#include "ui/settings/AppearancePicker.h"
#include "ui/settings/BrandPillButton.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/WelcomeView.h"
#include "../workspace/WorkspaceTestSupport.h"
#include "EventLoop.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <thread>

namespace ostrel::test {
namespace {

// The rows fix an order of precedence: welcome wins while the intro has not been shown or when it
// is forced, then the permission screen, then the main window. {false, false, true} gives welcome
// although the primer is needed too, and {true, true, false} gives welcome although the intro was
// shown.
TEST(RootScreenChoice, FollowsTheIntroFlagThenThePermissionScreen) {
    struct Case {
        bool forceWelcome, introShown, needsPrimer;
        RootScreen expected;
    };
    const Case cases[] = {
        {false, false, false, RootScreen::welcome},     {false, false, true, RootScreen::welcome},
        {true, true, false, RootScreen::welcome},       {false, true, true, RootScreen::bluetoothPrimer},
        {false, true, false, RootScreen::main},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OstrelMacApp::chooseRootScreen(c.forceWelcome, c.introShown, c.needsPrimer), c.expected)
            << c.forceWelcome << c.introShown << c.needsPrimer;
}

// The application is handed pointers and a reference to this fixture's members, so it has to go
// before they do. Tests keep it in a local unique_ptr, which is destroyed when the test body ends,
// ahead of the fixture.
class RootScreenTest : public AppFixture {
protected:
    // With the default argument Bluetooth access counts as decided, so the permission screen comes
    // up only when forceShowBluetoothPrimerKey is set. Passing false brings it up without that
    // switch.
    std::unique_ptr<OstrelMacApp> makeApp(bool authorizationDetermined = true) {
        OstrelMacApp::Options o;
        o.container = containerOptions();
        // Captured by value, since the application may call this long after makeApp has returned
        // and its parameter is gone.
        o.isBluetoothAuthorizationDetermined = [authorizationDetermined] { return authorizationDetermined; };
        o.appearance = appearance;
        o.updater = &updater;
        auto app = std::make_unique<OstrelMacApp>(delegate, o);
        app->show();
        return app;
    }
    // Written under outside/, apart from the Workflows folder the workspace keeps, so that opening
    // the file has to import a copy.
    QString workflowFile(const QString& name) {
        const QString path = folder.filePath(QStringLiteral("outside/") + name);
        writeJsonWorkflow(path, logDocument(1));
        return path;
    }

    // Applied for real, but not following this machine's desktop.
    QObject appearanceOwner;
    // Members are initialised in the order they are declared, so appearanceOwner has to stand
    // above this line to be a finished object when its address is passed.
    BrandAppearance* appearance = makeFixedAppearance(&appearanceOwner);
    // No test here moves this scheduler on. The alerts test emits the updater's finished signal
    // itself instead of running a check.
    AppUpdater updater{std::make_shared<rx::VirtualScheduler>()};
    OstrelAppDelegate delegate;
};

TEST_F(RootScreenTest, FirstLaunchGoesThroughWelcomeAndThePermissionScreen) {
    // makeApp() reports access as decided, so without this switch the last welcome click would
    // lead straight to the main window.
    QSettings().setValue(OstrelMacApp::forceShowBluetoothPrimerKey, true);
    auto app = makeApp();
    ASSERT_EQ(app->currentScreen(), RootScreen::welcome);
    auto* welcome = qobject_cast<WelcomeView*>(app->window()->centralWidget());
    ASSERT_NE(welcome, nullptr);
    // The welcome screens show before any service is built; the permission screen builds them.
    EXPECT_FALSE(app->hasContainer());
    // Next, Next, Get Started.
    for (int i = 0; i < 3; ++i) {
        // Checked before each of the three clicks, so a flag written by the first or second click
        // fails here. Leaving the welcome screens halfway must not count as having seen them.
        EXPECT_FALSE(QSettings().contains(OstrelMacApp::introShownKey));
        welcome->pillButton()->click();
    }
    EXPECT_TRUE(QSettings().value(OstrelMacApp::introShownKey).toBool());
    // Finishing the welcome screens records that they were shown, but must not create the separate
    // switch that forces them back.
    EXPECT_FALSE(QSettings().contains(OstrelMacApp::forceShowWelcomeKey));
    ASSERT_EQ(app->currentScreen(), RootScreen::bluetoothPrimer);
    auto* primer = qobject_cast<BluetoothPermissionView*>(app->window()->centralWidget());
    ASSERT_NE(primer, nullptr);
    ASSERT_EQ(primer->reasons().size(), 3);
    EXPECT_EQ(primer->reasons()[1].icon, QStringLiteral("link"));
    EXPECT_EQ(primer->reasons()[2].text, QStringLiteral("Used only while the app is open — nothing leaves your computer"));
    // Building the services and showing the reasons must not touch Bluetooth yet; that waits for
    // the button below.
    EXPECT_EQ(central->count("prepare"), 0);
    primer->enableButton()->click();
    EXPECT_EQ(app->currentScreen(), RootScreen::main);
    // Once by the permission screen, once more as the main window appears with access decided.
    EXPECT_EQ(central->count("prepare"), 2);
    EXPECT_EQ(delegate.workspace(), app->container().workflowWorkspace);
    ASSERT_NE(app->rootView(), nullptr);
}

// A stored record that could not be read is told in the window once it is out, saying which and
// where its copy is; what is found later is added to the same notice; a start that finds the same
// damage again tells nothing new.
TEST_F(RootScreenTest, ARecordThatCouldNotBeReadIsToldInTheWindowOnce) {
    // A plain path that hides the fixture's member of the same name for the rest of this test. The
    // copy of a damaged record is expected beside the settings file.
    const QString folder = QFileInfo(settingsFilePath()).path();
    // Clears both traces of damage: the copies on disk and the notices still waiting in the
    // process. Leftovers of either kind from another test would change what is told here, so it
    // runs first and last.
    auto removeCopies = [&] {
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.damaged*")}, QDir::Files))
            QFile::remove(folder + u'/' + name);
        (void)takeDamagedStateNotices();
    };
    removeCopies();
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    // The JSON breaks off inside a key, so it cannot be parsed as a whole even though its first
    // member is complete.
    QSettings().setValue(FavoritesStore::kPreferenceKey, QStringLiteral(R"({"deviceMacs":["A"],"workflowNa)"));
    const QString copy = folder + QStringLiteral("/OstrelMac.favorites.v1.damaged");
    // Looks at visible boxes only, so a notice already accepted no longer counts. It returns null
    // while none is up, which lets waitUntil poll it.
    auto notice = [](OstrelMacApp& app) -> QMessageBox* {
        for (QMessageBox* box : app.window()->findChildren<QMessageBox*>())
            if (box->isVisible() && box->text().contains(QLatin1String("could not be read"))) return box;
        return nullptr;
    };
    {
        auto app = makeApp();
        ASSERT_EQ(app->currentScreen(), RootScreen::main);
        ASSERT_TRUE(waitUntil([&] { return notice(*app) != nullptr; }));
        QMessageBox* box = notice(*app);
        EXPECT_TRUE(box->informativeText().contains(QLatin1String("favourite devices and workflows")));
        EXPECT_TRUE(box->informativeText().contains(copy)) << box->informativeText().toStdString();
        // Found later, on another thread: added to the notice on screen.
        std::thread([] { tellDamagedState(QStringLiteral("The later record could not be read.")); }).join();
        // The box found earlier is asked again, not searched for anew: the later record has to
        // appear in that same notice, and a second box would not satisfy the wait.
        ASSERT_TRUE(waitUntil([&] { return box->informativeText().contains(QLatin1String("The later record")); }));
        EXPECT_TRUE(box->informativeText().contains(copy));
        box->accept();
    }
    // The copy outlives the application that made it. The second start below depends on that, as
    // it should find the damage already kept.
    EXPECT_TRUE(QFileInfo::exists(copy));
    {
        auto app = makeApp();
        // The first start told its notice only after the window was up, so the absence of one
        // proves something only once the first frame is out and the loop has turned.
        ASSERT_TRUE(waitUntil([&] { return app->firstFrameShown(); }));
        processEvents();
        EXPECT_EQ(notice(*app), nullptr) << "the same damage, its copy already kept";
    }
    removeCopies();
}

// A change on the settings screen that cannot be written (a full disk, a file-size limit) is told
// in the window with the system's reason, once for the failures in a row; the window keeps the
// change, and the file what was last saved.
TEST_F(RootScreenTest, ASettingsChangeThatCannotBeSavedIsToldInTheWindowOnce) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    (void)takeSettingsSaveFailure();
    auto app = makeApp();
    ASSERT_EQ(app->currentScreen(), RootScreen::main);
    ASSERT_TRUE(waitUntil([&] { return app->firstFrameShown(); }));
    app->rootView()->setSelection(SidebarSection::settings);
    auto* settings = qobject_cast<SettingsView*>(app->rootView()->currentScreen());
    ASSERT_NE(settings, nullptr);
    // The bytes on disk before any change, compared after the failed saves. A file that cannot be
    // opened gives an empty array here, but the later ASSERT on opening it stops the test in that
    // case.
    const QByteArray before = [] {
        QFile f(settingsFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Gives the whole list, not the first match, so the test can tell one alert from two. Accepted
    // boxes are hidden and drop out of it.
    auto alerts = [&] {
        QList<QMessageBox*> shown;
        for (QMessageBox* box : app->window()->findChildren<QMessageBox*>())
            if (box->isVisible() && box->text() == QLatin1String("Couldn't save settings")) shown.append(box);
        return shown;
    };
    {
        // The limit holds until the end of this block, so both clicks fail to save, and saving
        // works again afterwards. Two failures in a row are needed to show that they share one
        // alert.
        const FileSizeLimit limit(0);
        QTest::mouseClick(settings->appearancePicker()->tiles()[2], Qt::LeftButton);
        QTest::mouseClick(settings->appearancePicker()->tiles()[0], Qt::LeftButton);
    }
    // The second click, on the first tile, is the one that must stick: the store holds the latest
    // choice although neither choice reached the file.
    EXPECT_EQ(app->container().settings->relay.value().appearance, AppAppearance::automatic);
    ASSERT_TRUE(waitUntil([&] { return !alerts().isEmpty(); }));
    // Gives a second alert the chance to appear. Without this turn of the loop the count of one
    // could be taken too early.
    processEvents();
    ASSERT_EQ(alerts().size(), 1);
    QMessageBox* box = alerts().first();
    EXPECT_TRUE(box->informativeText().contains(QLatin1String("File too large"))) << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(settingsFilePath())) << box->informativeText().toStdString();
    QFile f(settingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    box->accept();

    // A later change failing for the same reason brings no alert of its own, but the window says,
    // for as long as it lasts, that settings are not being saved; a change saved takes that down.
    auto notSaved = [&]() -> QLabel* {
        // A missing label and a hidden one both give null, so the later wait for null holds
        // whether the notice is hidden or removed.
        auto* label = app->window()->findChild<QLabel*>(QStringLiteral("settingsNotSavedNotice"));
        return label && label->isVisible() ? label : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return notSaved() != nullptr; }));
    EXPECT_EQ(notSaved()->accessibleName(), QStringLiteral("Settings are not being saved"));
    EXPECT_TRUE(notSaved()->text().contains(QLatin1String("File too large"))) << notSaved()->text().toStdString();
    {
        const FileSizeLimit limit(0);
        QTest::mouseClick(settings->appearancePicker()->tiles()[2], Qt::LeftButton);
    }
    processEvents();
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_NE(notSaved(), nullptr);
    // The limit has ended with the block above, so this choice can be written. The successful save
    // takes the notice down and ends the row of failures.
    QTest::mouseClick(settings->appearancePicker()->tiles()[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return notSaved() == nullptr; }));

    // Saved again, and failing again: told again.
    QTest::mouseClick(settings->appearancePicker()->tiles()[1], Qt::LeftButton);
    {
        const FileSizeLimit limit(0);
        QTest::mouseClick(settings->appearancePicker()->tiles()[2], Qt::LeftButton);
    }
    // The first box was accepted and is no longer visible, so a count of one here means a new
    // alert.
    ASSERT_TRUE(waitUntil([&] { return alerts().size() == 1; }));
    alerts().first()->accept();
}

// Here the permission screen comes up because access is undecided, with no switch set. Skipping
// must open the main window without the prepare calls that the enable button leads to, since
// preparing could bring up the system's question the user just put off.
TEST_F(RootScreenTest, SkippingWithAccessUndecidedPreparesNothing) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    auto app = makeApp(false);
    ASSERT_EQ(app->currentScreen(), RootScreen::bluetoothPrimer);
    qobject_cast<BluetoothPermissionView*>(app->window()->centralWidget())->skipButton()->click();
    EXPECT_EQ(app->currentScreen(), RootScreen::main);
    EXPECT_EQ(central->count("prepare"), 0);
}

TEST_F(RootScreenTest, ForcedWelcomeReturnsAfterItWasCompleted) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    QSettings().setValue(OstrelMacApp::forceShowWelcomeKey, true);
    auto app = makeApp();
    EXPECT_EQ(app->currentScreen(), RootScreen::welcome);
    // Fails only if the services exist and the delegate has been given a workspace; either one
    // missing is enough to pass.
    EXPECT_FALSE(app->hasContainer() && delegate.workspace());
}

TEST_F(RootScreenTest, ForcedWelcomeShowsOncePerLaunchThenMovesOn) {
    struct Case {
        bool forcePrimer;
        RootScreen after;
    };
    // Access is decided in both rounds, so the switch alone picks the screen after welcome: off
    // gives the main window, on gives the permission screen.
    for (const Case c : {Case{false, RootScreen::main}, Case{true, RootScreen::bluetoothPrimer}}) {
        SCOPED_TRACE(c.forcePrimer);
        // Drops what the round before stored, so the second case starts from its own three values
        // alone.
        QSettings().clear();
        QSettings().setValue(OstrelMacApp::introShownKey, true);
        QSettings().setValue(OstrelMacApp::forceShowWelcomeKey, true);
        QSettings().setValue(OstrelMacApp::forceShowBluetoothPrimerKey, c.forcePrimer);
        auto app = makeApp();
        ASSERT_EQ(app->currentScreen(), RootScreen::welcome);
        qobject_cast<WelcomeView*>(app->window()->centralWidget())->skipButton()->click();
        // The stored switch still asks for the welcome screens, so it is the running application
        // that has to remember they are done. A new OstrelMacApp starts without that memory.
        EXPECT_TRUE(app->welcomeCompleted());
        EXPECT_EQ(app->currentScreen(), c.after);
        // The switch is only read: it brings the welcome screens back at the next launch.
        EXPECT_TRUE(QSettings().value(OstrelMacApp::forceShowWelcomeKey).toBool());
        EXPECT_TRUE(QSettings().value(OstrelMacApp::introShownKey).toBool());
        // The first application has to be gone before the next is made, as both would use the same
        // delegate and updater.
        app.reset();
        EXPECT_EQ(makeApp()->currentScreen(), RootScreen::welcome);
    }
}

TEST_F(RootScreenTest, ScreensDissolveIntoEachOther) {
    QSettings().setValue(OstrelMacApp::forceShowBluetoothPrimerKey, true);
    auto app = makeApp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    BrandAnimation::setEnabled(true);
    // Taken from the welcome screen before the swap, as the place both the cover and the new
    // screen must take up.
    const QRect screenArea = app->window()->centralWidget()->geometry();
    qobject_cast<WelcomeView*>(app->window()->centralWidget())->skipButton()->click();
    ASSERT_EQ(app->currentScreen(), RootScreen::bluetoothPrimer);
    // The welcome screen's picture lies over the primer and fades out.
    auto covers = app->window()->findChildren<CrossFadeCover*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(covers.size(), 1);
    // A QPointer turns null when its object is deleted, which suits a cover that goes away by
    // itself after the fade.
    QPointer<CrossFadeCover> cover = covers.first();
    EXPECT_GT(cover->opacity(), 0.5);
    // It lies exactly where the new screen settles. Checked before the event loop turns: a loaded
    // machine can stall longer than the whole fade, and the cover is gone after it.
    EXPECT_EQ(cover->geometry(), screenArea);
    // Lets the layout run, then checks that the new screen itself, and not just the picture over
    // it, ended up in the old screen's place.
    processEvents();
    EXPECT_EQ(app->window()->centralWidget()->geometry(), screenArea);
    ASSERT_TRUE(waitUntil([&] { return app->window()->findChildren<CrossFadeCover*>().isEmpty(); }));
}

// Nothing on the main window's first frame shows the account, so the keychain is read once that
// frame is out; the settings screen, opened before or after, shows the stored session.
TEST_F(RootScreenTest, TheStoredSessionIsReadOnceTheWindowIsOutAndTheSettingsScreenShowsIt) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    // Expires an hour from now, so the session is still valid while both rounds run.
    const AuthSession stored{QStringLiteral("a"), QStringLiteral("r"), QDateTime::currentDateTimeUtc().addSecs(3600),
                             QStringLiteral("user-7"), QStringLiteral("ada@example.com")};
    for (const bool settingsFirst : {false, true}) {
        SCOPED_TRACE(settingsFirst ? "settings opened before the first frame" : "settings opened after");
        // A new keychain for each round, set before makeApp, so its list of operations starts
        // empty. Storing the session with put adds nothing to that list, as the check for
        // emptiness below relies on.
        keychain = std::make_shared<InMemoryKeychain>();
        keychain->put(*encodeAuthSession(stored));
        keychain->readTiming = InMemoryKeychain::ReadTiming::nextTurn;
        auto app = makeApp();
        ASSERT_EQ(app->currentScreen(), RootScreen::main);
        EXPECT_FALSE(app->firstFrameShown());
        EXPECT_TRUE(keychain->ops().isEmpty()) << "not read before the first frame";
        if (!settingsFirst) {
            ASSERT_TRUE(waitUntil([&] { return app->firstFrameShown(); }));
            ASSERT_TRUE(waitUntil([&] { return app->container().account->storedSessionRead(); }));
            EXPECT_EQ(keychain->ops(), QList<InMemoryKeychain::Op>{InMemoryKeychain::Op::read});
        }
        app->rootView()->setSelection(SidebarSection::settings);
        auto* settings = qobject_cast<SettingsView*>(app->rootView()->currentScreen());
        ASSERT_NE(settings, nullptr);
        // There is no wait between opening the screen and this check. In the round where settings
        // open first, nothing has read the session yet, so opening the screen has to fetch it at
        // once instead of showing a signed-out card.
        EXPECT_TRUE(settings->accountSection()->showsSignedInCard());
        EXPECT_EQ(app->container().account->relay.value(),
                  AccountStore::Status::signedIn(QStringLiteral("user-7"), QStringLiteral("ada@example.com")));
        // In the settings-first round the first frame comes after the read. Its own reading step
        // must then see that the session is known, or the list would hold two reads.
        ASSERT_TRUE(waitUntil([&] { return app->firstFrameShown(); }));
        test::processEvents();
        EXPECT_EQ(keychain->ops(), QList<InMemoryKeychain::Op>{InMemoryKeychain::Op::read}) << "read once";
    }
}

TEST_F(RootScreenTest, ALayoutChangeInsideTheMainWindowRepaintsOnlyWhatChanged) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    auto app = makeApp();
    ASSERT_EQ(app->currentScreen(), RootScreen::main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
    RootView* root = app->rootView();
    ASSERT_TRUE(root && root->currentScreen() && root->currentScreen()->layout());
    SidebarHeaderCard* header = root->headerCard();
    ASSERT_TRUE(header);
    // Settled means that the root view has no animation left as a direct child; a running one
    // could repaint the header for reasons of its own.
    auto settled = [&] {
        return waitUntil([&] { return root->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly).isEmpty(); });
    };
    ASSERT_TRUE(settled());
    processEvents();

    // The sidebar's header stands outside the screen: a change of layout inside the screen has
    // nothing to repaint there.
    PaintCount count;
    // Installed only after the window has settled, so the paints of its first appearance are not
    // counted.
    header->installEventFilter(&count);
    for (int i = 0; i < 3; ++i) {
        auto* added = new QWidget(root->currentScreen());
        // An empty QWidget has no size hint, so the minimum height is what makes the layout set
        // space aside for it.
        added->setMinimumHeight(10);
        root->currentScreen()->layout()->addWidget(added);
        added->show();
        ASSERT_TRUE(waitUntil([&] { return added->height() >= 10; }));
        ASSERT_TRUE(settled());
        processEvents();
    }
    EXPECT_EQ(count.paints, 0);

    // The screen still fills the window below its menu bar.
    const int top = app->window()->menuWidget() ? app->window()->menuWidget()->geometry().bottom() + 1 : 0;
    // QRect::bottom() is the last row inside the rectangle, hence the one added to top. With a
    // menu bar 22 rows high, bottom() is 21 and top is 22, so a window of 600 rows leaves 578 for
    // the root view.
    EXPECT_EQ(root->geometry(), QRect(0, top, app->window()->width(), app->window()->height() - top));
}

TEST_F(RootScreenTest, FilesQueuedBeforeTheMainWindowOpenInOrderWhenItShows) {
    const QString first = workflowFile(QStringLiteral("First.json"));
    const QString second = workflowFile(QStringLiteral("Second.json"));
    delegate.openURLs({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}); // during start-up
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    auto app = makeApp();
    ASSERT_EQ(app->currentScreen(), RootScreen::main);
    ASSERT_TRUE(waitUntil([&] { return app->rootView()->isVisible(); }));
    const WorkflowWorkspacePtr ws = app->container().workflowWorkspace;
    ASSERT_EQ(ws->openTabs.value().size(), 2);
    // The files open in the order they were handed over, so the last one ends up as the active
    // tab.
    EXPECT_EQ(ws->activeTabId.value(), ws->openTabs.value()[1]->id);
    EXPECT_EQ(app->rootView()->shownSection(), SidebarSection::workflow);
    EXPECT_TRUE(delegate.pendingOpenURLs().isEmpty());

    // A file announced while the main window shows opens at once (imported into the workspace
    // first); the workspace's copy announced again only activates its tab.
    app->rootView()->setSelection(SidebarSection::home);
    const QString third = workflowFile(QStringLiteral("Third.json"));
    delegate.openURLs({QUrl::fromLocalFile(third)});
    ASSERT_EQ(ws->openTabs.value().size(), 3);
    EXPECT_EQ(app->rootView()->shownSection(), SidebarSection::workflow);
    // The tab points at the workspace's copy, not at the path under outside/. That copy is what
    // gets announced again below.
    const std::optional<QString> copy = ws->openTabs.value()[2]->bloc->currentFileURL.value();
    ASSERT_TRUE(copy && ws->contains(*copy));
    // Moves away from the third tab first, so that its becoming active again can only come from
    // the announcement.
    ws->selectTab(ws->openTabs.value()[0]->id);
    delegate.openURLs({QUrl::fromLocalFile(*copy)});
    EXPECT_EQ(ws->openTabs.value().size(), 3);
    EXPECT_EQ(ws->activeTabId.value(), ws->openTabs.value()[2]->id);

    // The recent submenu lists the opened files, newest first, by name.
    QMenu* recent = app->window()->recentWorkflowsMenu();
    // Emitted by hand, as QMenu does before it pops up, so the entries can be read without opening
    // the menu.
    emit recent->aboutToShow();
    QStringList titles;
    for (QAction* a : recent->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Third"), QStringLiteral("Second"), QStringLiteral("First")}));
    EXPECT_TRUE(recent->isEnabled());
}

// Each file handed to the application opens once: hiding and showing the window again opens
// nothing more (no second import into the folder, no jump back to the workflow section), and a
// file handed over while the window is hidden opens when it shows.
TEST_F(RootScreenTest, AHandedOverFileOpensOnceWhateverTheWindowDoesAfter) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    auto app = makeApp();
    ASSERT_EQ(app->currentScreen(), RootScreen::main);
    QWidget* window = app->window();
    RootView* root = app->rootView();
    ASSERT_TRUE(waitUntil([&] { return root->isVisible(); }));
    const WorkflowWorkspacePtr ws = app->container().workflowWorkspace;
    // Lists the names in the workspace's folder on disk, so a second import shows up even if no
    // tab was opened for it.
    const auto workspaceFolder = [&] {
        return QDir(folder.filePath(QStringLiteral("Workflows"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    };
    // ASSERT_TRUE leaves the function it stands in by a plain return, so this lambda has to return
    // nothing.
    const auto hideAndShow = [&] {
        window->hide();
        processEvents();
        window->show();
        ASSERT_TRUE(waitUntil([&] { return root->isVisible(); }));
        processEvents();
    };

    delegate.openURLs({QUrl::fromLocalFile(workflowFile(QStringLiteral("Porch.json")))});
    ASSERT_EQ(ws->openTabs.value().size(), 1);
    const QStringList imported = workspaceFolder();
    ASSERT_EQ(imported.size(), 1);
    // Leaves the workflow section on purpose: if showing the window replayed the file, the section
    // would jump back and the check below would fail.
    root->setSelection(SidebarSection::home);
    for (int i = 0; i < 2; ++i) hideAndShow();
    EXPECT_EQ(workspaceFolder(), imported);
    EXPECT_EQ(ws->openTabs.value().size(), 1);
    EXPECT_EQ(root->shownSection(), SidebarSection::home);

    window->hide();
    processEvents();
    delegate.openURLs({QUrl::fromLocalFile(workflowFile(QStringLiteral("Garage.json")))});
    EXPECT_EQ(ws->openTabs.value().size(), 1); // waits for the window
    window->show();
    ASSERT_TRUE(waitUntil([&] { return ws->openTabs.value().size() == 2; }));
    EXPECT_EQ(workspaceFolder().size(), 2);
    EXPECT_EQ(root->shownSection(), SidebarSection::workflow);
    // Sets up the same trap for the file that had waited: home is shown and the first tab is
    // active, so opening Garage again would change the section or the tab.
    root->setSelection(SidebarSection::home);
    ws->selectTab(ws->openTabs.value()[0]->id);
    hideAndShow();
    EXPECT_EQ(workspaceFolder().size(), 2);
    EXPECT_EQ(ws->openTabs.value().size(), 2);
    EXPECT_EQ(ws->activeTabId.value(), ws->openTabs.value()[0]->id);
    EXPECT_EQ(root->shownSection(), SidebarSection::home);
}

TEST_F(RootScreenTest, UpdateAlertsFollowTheAppearance) {
    QSettings().setValue(OstrelMacApp::introShownKey, true);
    auto app = makeApp();
    ASSERT_TRUE(waitUntil([&] { return app->rootView() && app->rootView()->isVisible(); }));
    // The three outcomes a check can end with here: a failure with a message, the default result,
    // and a version on offer. Each is shown in both appearances, six alerts in all.
    UpdateCheckResult failed;
    failed.result = UpdateCheckResult::Case::failed;
    failed.message = QStringLiteral("No update feed is set.");
    UpdateCheckResult upToDate;
    UpdateCheckResult available;
    available.result = UpdateCheckResult::Case::updateAvailable;
    available.release.version = QStringLiteral("9.9.9");
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        appearance->setPreference(scheme);
        for (const UpdateCheckResult& result : {failed, upToDate, available}) {
            emit updater.finished(result, true);
            QMessageBox* box = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                box = app->window()->findChild<QMessageBox*>();
                return box && box->isVisible();
            }));
            const QImage picture = box->grab().toImage();
            // Samples the background near the bottom left corner, away from text and buttons.
            // Lightness runs from 0 to 255: a grey of 53 passes as dark and one of 240 as light,
            // while anything from 100 to 180 fails in either appearance.
            const int lightness = picture.pixelColor(3, picture.height() - 3).lightness();
            if (scheme == ColorScheme::dark) EXPECT_LT(lightness, 100) << int(result.result);
            else EXPECT_GT(lightness, 180) << int(result.result);
            // Deleted at once so that findChild meets the next alert and not this one, which was
            // drawn for another result or appearance.
            delete box;
        }
    }
}

} // namespace
} // namespace ostrel::test
