#include "ScreenFixture.h"
#include "ScreenshotLook.h"

#include "ui/kit/BrandPalette.h"

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/ToastOverlay.h"
#include "ui/main/RootView.h"

#include <QAccessible>
#include <QLabel>
#include <QSplitter>
#include <QTest>

namespace ostrel::test {
namespace {

TEST(SidebarSectionNames, RawTextsTitlesAndSymbols) {
    struct Row {
        SidebarSection section;
        const char *raw, *title, *symbol;
    };
    const Row rows[] = {
        {SidebarSection::home, "home", "Home", "dot.radiowaves.left.and.right"},
        {SidebarSection::workflow, "workflow", "Workflow", "rectangle.connected.to.line.below"},
        {SidebarSection::advertising, "advertising", "Advertising", "antenna.radiowaves.left.and.right"},
        {SidebarSection::settings, "settings", "Settings", "gearshape"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(toRaw(r.section), QLatin1String(r.raw));
        EXPECT_EQ(sidebarSectionFromRaw(QLatin1String(r.raw)), r.section);
        EXPECT_EQ(title(r.section), QLatin1String(r.title));
        EXPECT_EQ(symbolName(r.section), QLatin1String(r.symbol));
    }
    // The lookup takes exact matches only: a different case, a trailing blank, the empty string
    // and a mere prefix of "advertising" each give no section instead of a nearest guess.
    for (const char* bad : {"Home", "home ", "", "advert"}) EXPECT_FALSE(sidebarSectionFromRaw(QLatin1String(bad)));
}

// The services made here capture the fixture or point into it, so a view must be gone before the
// fixture is. Each test keeps its view in a local variable, which ends with the test body.
class RootViewTest : public PreferenceFixture {
protected:
    void SetUp() override {
        PreferenceFixture::SetUp();
        // The switch is global to the process and not part of the view, so TearDown has to turn it
        // on again or later tests would run without animation. With it off, two pictures of a row
        // can be compared without catching a transition halfway.
        BrandAnimation::setEnabled(false);
    }
    void TearDown() override {
        BrandAnimation::setEnabled(true);
        PreferenceFixture::TearDown();
    }

    std::unique_ptr<RootView> makeView() {
        RootView::Services s;
        s.settings = settings;
        // Logs each request in order, which lets a test count how often a screen was built and not
        // just see which one is up. The label's window title, such as "Home screen", differs from
        // the section's own title, so a test can tell that the navigation title came from the
        // screen.
        s.makeScreen = [this](SidebarSection section, QWidget* parent) {
            built.append(section);
            auto* label = new QLabel(title(section), parent);
            label->setWindowTitle(title(section) + QStringLiteral(" screen"));
            return label;
        };
        s.openWorkflow = [this](const QUrl& url) { opened.append(url); };
        // Taking the queue also empties it, so the same files cannot be handed out twice. A test
        // can also tell from a queue that is still full that the view has not asked yet.
        s.takePendingOpenURLs = [this] { return std::exchange(pending, {}); };
        s.appearance = &appearance;
        return std::make_unique<RootView>(std::move(s));
    }

    std::shared_ptr<SettingsStore> settings = std::make_shared<SettingsStore>();
    BrandAppearance appearance{nullptr, false};
    QList<SidebarSection> built;
    QList<QUrl> opened;
    QList<QUrl> pending;
};

// A row is ringed while it has the focus once the keys have moved the focus in the window; the
// focus the window hands its first row at start shows no ring.
TEST_F(RootViewTest, ARowIsRingedForTheKeyboardsFocusOnly) {
    auto view = makeView();
    view->resize(900, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The second row is used because the first is selected at start. value() gives null for a list
    // that is too short, which the assertion then reports instead of a crash.
    SidebarNavRow* row = view->navRows().value(1);
    ASSERT_TRUE(row);
    const auto picture = [&] {
        QCoreApplication::processEvents();
        return row->grab().toImage();
    };
    const QImage plain = picture();
    // Qt sets this attribute on the window when Tab or Backtab moves the focus. Clearing it first
    // makes the next focus change count as one made without the keyboard, whatever happened while
    // the window opened.
    view->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    row->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(row->hasFocus());
    EXPECT_EQ(picture(), plain) << "a ring before any key moved the focus";
    // A real Tab key press is needed for Qt to mark the window, but it may carry the focus to
    // another widget. The next line brings the focus back with a Tab reason, so the same row is
    // pictured again.
    QTest::keyClick(row, Qt::Key_Tab, Qt::ShiftModifier);
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->window()->testAttribute(Qt::WA_KeyboardFocusChange));
    EXPECT_NE(picture(), plain) << "no ring for the keys' focus";
}

// A row's ring reads at 3:1 against the surface's hairline just inside it, on the selected row's
// gradient as on a plain row, in both schemes (the kit's one ring; this row drew its own in the
// highlight colour, at 1.0 to 2.0:1).
TEST_F(RootViewTest, ARowsRingReadsOnThePlainAndTheSelectedRowInBothSchemes) {
    auto view = makeView();
    view->resize(900, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        ScreenshotLook look(scheme);
        for (SidebarNavRow* row : {view->navRows()[0], view->navRows()[1]}) {
            SCOPED_TRACE(row->isSelected() ? "selected" : "plain");
            // The row keeps the focus in both pictures and only the window's attribute changes
            // between them, so any difference in pixels is the ring and not some other effect of
            // the focus.
            view->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
            row->setFocus(Qt::OtherFocusReason);
            QCoreApplication::processEvents();
            const QImage without = row->grab().toImage();
            view->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            row->update();
            QCoreApplication::processEvents();
            const QImage with = row->grab().toImage();
            EXPECT_NE(with, without) << "no ring";
            // Across the middle of the left edge: the 2-point ring, then the hairline.
            const qreal scale = with.devicePixelRatio();
            // Takes x in points and reads the pixel at the row's middle height. The grabbed image
            // is in device pixels, hence the scaling: at a ratio of 2, point 1 is column 2.
            const auto at = [&](int x) { return with.pixelColor(int(x * scale), int(row->height() / 2 * scale)); };
            // Point 1 lies within the ring. If point 2 still has the same colour, it is taken as
            // ring too and point 3 is compared instead; otherwise point 2 is already the
            // neighbouring colour.
            EXPECT_GE(contrastRatio(at(1), at(2) == at(1) ? at(3) : at(2)), 3.0);
        }
    }
}

TEST_F(RootViewTest, SidebarListsEverySectionInOrderInTheBrandFont) {
    auto view = makeView();
    view->resize(1200, 720);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QStringList rows;
    for (SidebarNavRow* row : view->navRows()) rows << title(row->section());
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Home"), QStringLiteral("Workflow"), QStringLiteral("Advertising"),
                                 QStringLiteral("Settings")}));
    // Nothing has been selected by the test, so this is the view's own starting choice.
    EXPECT_TRUE(view->navRows()[0]->isSelected());
    EXPECT_EQ(view->font().family(), barlow(13).family());
    EXPECT_EQ(view->font().pixelSize(), 13);
    EXPECT_EQ(SidebarNavRow::titleFont(true).weight(), QFont::DemiBold);
    EXPECT_EQ(SidebarNavRow::titleFont(false).weight(), QFont::Medium);

    // The sidebar starts at 220 and can be dragged between 200 and 280.
    EXPECT_EQ(view->sidebar()->width(), RootView::sidebarIdealWidth);
    EXPECT_EQ(view->sidebar()->minimumWidth(), 200);
    EXPECT_EQ(view->sidebar()->maximumWidth(), 280);
    // Header card: 10 + 14 + 44 tile high + 15 + 15 + 12 + 8 around it.
    EXPECT_EQ(view->headerCard()->height(), 12 + 15 + 44 + 15 + 8);
    EXPECT_EQ(view->headerCard()->cardRect().left(), 10);
    // Rows span the column inside 10 on each side; 9 above and below the content.
    EXPECT_EQ(view->navRows()[0]->width(), RootView::sidebarIdealWidth - 20);
    // A lower bound of 34, not an exact height: 18 for the space above and below, and at least 16
    // for the content.
    EXPECT_GE(view->navRows()[0]->height(), 18 + 16);
    EXPECT_TRUE(view->toastOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents) ||
                view->toastOverlay()->isVisible());
}

TEST_F(RootViewTest, RowClicksRebuildTheDetailScreenOnlyOnChange) {
    auto view = makeView();
    view->resize(1200, 720);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Only the starting section has been built; the other screens wait until they are chosen.
    EXPECT_EQ(built, QList<SidebarSection>{SidebarSection::home});
    EXPECT_EQ(view->navigationTitle(), QStringLiteral("Home screen"));

    QTest::mouseClick(view->navRows()[3], Qt::LeftButton);
    EXPECT_EQ(view->shownSection(), SidebarSection::settings);
    EXPECT_TRUE(view->navRows()[3]->isSelected());
    EXPECT_FALSE(view->navRows()[0]->isSelected());
    QTest::mouseClick(view->navRows()[3], Qt::LeftButton); // the selected row again: nothing
    QTest::mouseClick(view->navRows()[2], Qt::LeftButton);
    EXPECT_EQ(view->shownSection(), SidebarSection::advertising);
    EXPECT_EQ(view->navigationTitle(), QStringLiteral("Advertising screen"));
    QTest::mouseClick(view->navRows()[0], Qt::LeftButton); // back: a fresh screen
    // Four clicks add three entries to the first one, since the repeated click on Settings built
    // nothing. Home appears twice because its earlier screen was not kept for reuse.
    EXPECT_EQ(built, (QList<SidebarSection>{SidebarSection::home, SidebarSection::settings, SidebarSection::advertising,
                                            SidebarSection::home}));

    view->setSelection(std::nullopt); // absent counts as home
    EXPECT_TRUE(view->navRows()[0]->isSelected());
    // Home is already shown, so clearing the selection resolves to the same section and builds no
    // fifth screen.
    EXPECT_EQ(built.size(), 4);
}

// Assistive technology reads the sidebar as a list of the sections, the one shown selected; an
// item's action goes to its section as a click does.
TEST_F(RootViewTest, TheSidebarReadsAsAListOfSectionsWithTheShownOneSelected) {
    auto view = makeView();
    view->resize(1200, 720);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view->navRows()[0]->parentWidget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // Advertising comes first because Home is shown at start, so each press has to change the
    // section. The cast used as an index below relies on the enumerators having the same order as
    // the rows.
    for (const SidebarSection shown : {SidebarSection::advertising, SidebarSection::home}) {
        SCOPED_TRACE(title(shown).toStdString());
        QAccessibleInterface* target = QAccessible::queryAccessibleInterface(view->navRows()[int(shown)]);
        ASSERT_NE(target->actionInterface(), nullptr);
        target->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(view->shownSection(), shown);
        // Looks at every row after each press, so a row that stayed selected from before would
        // fail as well.
        for (SidebarNavRow* row : view->navRows()) {
            SCOPED_TRACE(title(row->section()).toStdString());
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), title(row->section()));
            EXPECT_TRUE(item->state().selectable);
            EXPECT_EQ(item->state().selected, row->section() == shown);
        }
    }
}

TEST_F(RootViewTest, TheWindowTitleFollowsTheScreensTitleAndSubtitle) {
    auto view = makeView();
    QStringList announced;
    // Connected after the view was made, so the title set during construction is not in the list.
    // The three changes below must then give exactly three announcements.
    QObject::connect(view.get(), &RootView::navigationTitleChanged, [&](const QString& t) { announced << t; });
    QWidget* screen = view->currentScreen();
    ASSERT_NE(screen, nullptr);
    screen->setProperty(RootView::subtitleProperty, QStringLiteral("What this screen is for"));
    screen->setWindowTitle(QStringLiteral("Renamed"));
    // An empty subtitle removes the dash along with the text, leaving the bare title.
    screen->setProperty(RootView::subtitleProperty, QString());
    EXPECT_EQ(announced, (QStringList{QStringLiteral("Home screen \u2014 What this screen is for"),
                                      QStringLiteral("Renamed \u2014 What this screen is for"),
                                      QStringLiteral("Renamed")}));
    // A screen without a title of its own leaves the application's name.
    screen->setWindowTitle(QString());
    EXPECT_EQ(view->navigationTitle(), QStringLiteral("Ostrel"));
}

TEST_F(RootViewTest, TheColourSchemeFollowsTheAppearanceSettingAtOnce) {
    auto view = makeView();
    EXPECT_EQ(appearance.preference(), ColorScheme::light); // the stored default
    // The stored default is light, so the steps start with dark and each expects a value different
    // from the one before; a preference that failed to update could not pass. Automatic is
    // expected as no preference at all, not as one of the two schemes.
    for (auto [setting, expected] : {std::pair{AppAppearance::dark, std::optional(ColorScheme::dark)},
                                     std::pair{AppAppearance::automatic, std::optional<ColorScheme>()},
                                     std::pair{AppAppearance::light, std::optional(ColorScheme::light)}}) {
        // Changes a copy of the whole state, so the other settings go back as they were.
        SettingsStore::State s = settings->relay.value();
        s.appearance = setting;
        settings->replace(s);
        ASSERT_TRUE(waitUntil([&] { return appearance.preference() == expected; })) << toRaw(setting).toStdString();
    }
}

TEST_F(RootViewTest, QueuedFilesOpenOnceInTheWorkflowSectionWhileTheViewShows) {
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/w/A.ostrel"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/w/B.json"));
    pending = {a, b};
    auto view = makeView();
    // Called before the view is shown, this must leave the queue alone. Had it taken the files and
    // dropped them, showing the view later would have nothing to open.
    view->openPendingURLs();
    EXPECT_TRUE(opened.isEmpty()); // not before it is shown
    EXPECT_EQ(pending.size(), 2);
    view->show();
    EXPECT_EQ(opened, (QList<QUrl>{a, b}));
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(view->shownSection(), SidebarSection::workflow);

    // Queued while it shows: opened when told; a later showing opens nothing again.
    view->setSelection(SidebarSection::home);
    const QUrl c = QUrl::fromLocalFile(QStringLiteral("/w/C.ostrel"));
    pending = {c};
    // Filling the queue while the view shows does nothing by itself; this call makes the view look
    // at it.
    view->openPendingURLs();
    EXPECT_EQ(opened.last(), c);
    EXPECT_EQ(view->shownSection(), SidebarSection::workflow);
    view->setSelection(SidebarSection::home);
    // The queue is empty by now, so the second showing neither opens C again nor moves the user
    // from Home to Workflow.
    view->hide();
    view->show();
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(view->shownSection(), SidebarSection::home);

    // What is not a local file is dropped.
    pending = {QUrl(QStringLiteral("https://example.org/x.json")), QUrl()};
    // Both entries are taken off the queue, so they do not come back on a later call. With nothing
    // left to open, the section stays at Home.
    view->openPendingURLs();
    EXPECT_EQ(opened.size(), 3);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(view->shownSection(), SidebarSection::home);
}

} // namespace
} // namespace ostrel::test
