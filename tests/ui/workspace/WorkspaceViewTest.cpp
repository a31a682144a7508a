// The workspace window's widgets over a real workspace: the tab strip and editors, the bars, the
// grid and its cards, the thumbnails and the conflicts sheet.

#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ChromeTabBar.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/StatusViews.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/AppNotifications.h"
#include "ui/main/RootView.h"
#include "ui/workspace/ConflictsResolutionSheet.h"
#include "ui/workspace/WorkflowCards.h"
#include "ui/workspace/WorkflowThumbnail.h"
#include "ui/workspace/WorkflowWorkspaceView.h"
#include "ui/workspace/WorkspaceGrid.h"
#include "ui/workspace/WorkspaceTexts.h"
#include "ui/workspace/WorkspaceWindowModel.h"

#include "WorkspaceWindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace ostrel {
namespace {

using test::WorkspaceWindowFixture;

class WorkspaceViewTest : public WorkspaceWindowFixture {
protected:
    // `askForReal`: the window's own message boxes ask, not the scripted prompter.
    std::unique_ptr<WorkflowWorkspaceView> makeView(QList<WorkflowTemplate> templates = WorkflowTemplate::all(),
                                                    std::shared_ptr<WorkflowThumbnailCache> thumbnails = nullptr,
                                                    bool askForReal = false) {
        WorkflowWorkspaceView::Services services;
        services.workspace = workspace;
        services.favorites = favorites;
        services.googleAuth = auth;
        services.cloudSync = sync;
        services.templates = std::move(templates);
        services.toasts = toasts;
        if (!askForReal) services.prompter = prompter;
        services.reveal = [](const QString&) {};
        services.share = [](const QString&) {};
        services.scheduler = scheduler;
        services.thumbnails = thumbnails ? std::move(thumbnails) : std::make_shared<WorkflowThumbnailCache>();
        services.makeEditor = [this](const WorkflowEditorTabPtr& tab, QWidget* parent) {
            auto* editor = new QLabel(tab->id.toString(), parent);
            editors << editor;
            return editor;
        };
        auto view = std::make_unique<WorkflowWorkspaceView>(std::move(services));
        view->resize(1200, 800);
        view->show();
        test::processEvents();
        return view;
    }

    QList<QPointer<QLabel>> editors;
};

TEST_F(WorkspaceViewTest, TheActiveTabIdAlonePicksTheGridOrAFreshEditor) {
    addWorkflow("Poll");
    workspace->reload();
    auto view = makeView();
    EXPECT_EQ(view->windowTitle(), "Workspace");
    EXPECT_EQ(view->property(RootView::subtitleProperty).toString(), "Visual BLE automation · 1 saved workflow");
    EXPECT_TRUE(view->workspaceItem()->isSelected());
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_TRUE(view->grid()->isVisible());

    QTest::mouseClick(view->newWorkflowButton(), Qt::LeftButton);
    test::processEvents();
    const auto untitled = workspace->openTabs.value().at(0);
    const auto poll = workspace->open(path("Poll.ostrel"));
    test::processEvents();
    ASSERT_EQ(view->tabBar()->tabs().size(), 2);
    EXPECT_FALSE(view->workspaceItem()->isSelected());
    EXPECT_TRUE(view->tabBar()->tabFor(QVariant::fromValue(poll->id))->isSelected());
    EXPECT_EQ(view->windowTitle(), "Poll");
    EXPECT_EQ(view->property(RootView::subtitleProperty).toString(), "Editing · Poll");
    auto* label = qobject_cast<WorkflowTabLabel*>(view->tabBar()->tabFor(QVariant::fromValue(untitled->id))->label());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->title(), "Untitled");
    EXPECT_FALSE(label->showsDirtyDot());
    untitled->bloc->addNode(WorkflowStepKind::log, QPointF(0, 0));
    test::processEvents();
    label = qobject_cast<WorkflowTabLabel*>(view->tabBar()->tabFor(QVariant::fromValue(untitled->id))->label());
    EXPECT_TRUE(label->showsDirtyDot());

    // Each switch builds a new editor for the tab and drops the last one.
    ASSERT_EQ(editors.size(), 2);
    QPointer<QLabel> pollEditor = editors.last();
    EXPECT_EQ(view->editor(), pollEditor.data());
    workspace->selectTab(untitled->id);
    test::processEvents();
    ASSERT_EQ(editors.size(), 3);
    EXPECT_EQ(editors.last()->text(), untitled->id.toString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pollEditor.isNull());
    workspace->selectTab(poll->id);
    test::processEvents();
    ASSERT_EQ(editors.size(), 4);
    EXPECT_NE(view->editor(), pollEditor.data());

    // A rename reaches the title while the tab is active.
    ASSERT_TRUE(workspace->rename(path("Poll.ostrel"), "Fast Poll"));
    test::processEvents();
    EXPECT_EQ(view->windowTitle(), "Fast Poll");

    // The "Workspace" item: the grid again, titled by the saved files.
    workspace->selectTab(std::nullopt);
    test::processEvents();
    EXPECT_EQ(view->editor(), nullptr);
    EXPECT_TRUE(view->workspaceItem()->isSelected());
    EXPECT_EQ(view->windowTitle(), "Workspace");

    // Closing the clean tab asks nothing; the dirty one asks, and Cancel keeps it.
    workspace->selectTab(untitled->id);
    prompter->answers = {1};
    view->tabBar()->tabFor(QVariant::fromValue(untitled->id))->closeButton()->click();
    test::processEvents();
    EXPECT_EQ(prompter->asked.size(), 1);
    EXPECT_EQ(workspace->openTabs.value().size(), 2);
    view->tabBar()->tabFor(QVariant::fromValue(poll->id))->closeButton()->click();
    test::processEvents();
    EXPECT_EQ(prompter->asked.size(), 1);
    EXPECT_EQ(workspace->openTabs.value().size(), 1);
}

// A switch asks the strip for its labels again; each tab keeps the label it has, which goes on
// following its tab, and goes with it.
TEST_F(WorkspaceViewTest, TabsKeepTheirLabelsAcrossSwitchesAndTheLabelsFollowTheirTabs) {
    auto view = makeView();
    const auto first = workspace->newTab();
    const auto second = workspace->newTab();
    test::processEvents();
    auto labelOf = [&](const WorkflowEditorTabPtr& tab) {
        ChromeTabItem* item = view->tabBar()->tabFor(QVariant::fromValue(tab->id));
        return item ? qobject_cast<WorkflowTabLabel*>(item->label()) : nullptr;
    };
    const QPointer<WorkflowTabLabel> firstLabel = labelOf(first), secondLabel = labelOf(second);
    ASSERT_TRUE(firstLabel && secondLabel);
    const std::optional<QUuid> switches[] = {first->id, std::nullopt, second->id};
    for (const std::optional<QUuid>& next : switches) {
        workspace->selectTab(next);
        test::processEvents();
        EXPECT_EQ(labelOf(first), firstLabel.data());
        EXPECT_EQ(labelOf(second), secondLabel.data());
    }
    first->bloc->addNode(WorkflowStepKind::log, QPointF(0, 0));
    test::processEvents();
    EXPECT_TRUE(firstLabel->showsDirtyDot());
    EXPECT_FALSE(secondLabel->showsDirtyDot());
    workspace->closeTab(second->id);
    test::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(secondLabel.isNull());
    EXPECT_EQ(labelOf(first), firstLabel.data());
}

TEST_F(WorkspaceViewTest, TheNextEditorIsPaintedBeforeTheLastOneIsTornDown) {
    auto view = makeView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const auto first = workspace->newTab();
    (void)workspace->newTab();
    test::processEvents();
    ASSERT_FALSE(editors.isEmpty());
    QPointer<QLabel> last = editors.last();
    ASSERT_EQ(view->editor(), last.data());

    QStringList happened;
    struct FirstPaint : QObject {
        QStringList* log;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !log->contains("next painted")) log->append("next painted");
            return false;
        }
    } paint;
    paint.log = &happened;
    QObject::connect(last.data(), &QObject::destroyed, [&] { happened << "last torn down"; });
    // The switch comes from inside the running loop, as a click does.
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        workspace->selectTab(first->id);
        if (editors.last() != last) editors.last()->installEventFilter(&paint);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (last.isNull() && happened.contains("next painted")) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(happened.join(", "), "next painted, last torn down");
    EXPECT_EQ(view->editor(), editors.last().data());
}

TEST_F(WorkspaceViewTest, ProgressBarsFollowTheExportAndTheSyncStatus) {
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        BrandAnimation::setEnabled(animated);
        makeSync({});
        auto view = makeView();
        ExportProgressBar* bar = view->exportBar();
        auto post = [](QVariantMap info) {
            AppNotifications::shared().post(AppNotifications::replayExportProgress, info);
        };
        post({{"progress", QStringLiteral("half")}});
        EXPECT_FALSE(view->exportProgress());
        EXPECT_TRUE(bar->isHidden());
        post({{"progress", 0.4}});
        EXPECT_EQ(view->exportProgress(), 0.4);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(test::waitUntil([&] { return std::abs(bar->filledWidth() - bar->width() * 0.4) < 0.5; }));
        post({{"progress", -0.2}});
        EXPECT_TRUE(test::waitUntil([&] { return bar->filledWidth() == 0; }));
        post(QVariantMap{});
        EXPECT_EQ(view->exportProgress(), -0.2);
        post({{"progress", 1.0}});
        EXPECT_FALSE(view->exportProgress());
        EXPECT_TRUE(test::waitUntil([&] { return bar->isHidden(); }));
        // A new export starts the cycle again; 1.7 ends it as well.
        post({{"progress", 0.1}});
        EXPECT_TRUE(bar->isVisible());
        post({{"progress", 1.7}});
        EXPECT_TRUE(test::waitUntil([&] { return bar->isHidden(); }));

        // The sync bar shows only while a pass is syncing.
        ExportProgressBar* syncBar = view->syncBar();
        EXPECT_TRUE(syncBar->isHidden());
        WorkspaceCloudSync::TestSeam::publishStatus(*sync, CloudSyncStatus::syncing(CloudSyncStage::listing(), 0.3));
        test::processEvents();
        EXPECT_TRUE(syncBar->isVisible());
        EXPECT_EQ(syncBar->progress(), 0.3);
        sync->syncNow(); // nobody signed in: "Not signed in to Google."
        ASSERT_EQ(sync->status.value().status, CloudSyncStatus::Case::failed);
        EXPECT_TRUE(test::waitUntil([&] { return syncBar->isHidden(); }));
    }
    BrandAnimation::setEnabled(false);
}

// The grid's view is ringed while it holds the focus once the keys have moved the focus in the
// window; the focus a card dropped by a scroll hands it after a click shows no ring.
TEST_F(WorkspaceViewTest, TheGridIsRingedForTheKeyboardsFocusOnly) {
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid->window()));
    const auto picture = [&] {
        test::processEvents();
        return grid->grab().toImage();
    };
    const QImage plain = picture();
    grid->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    grid->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(picture(), plain) << "a ring before any key moved the focus";
    grid->clearFocus();
    grid->window()->setAttribute(Qt::WA_KeyboardFocusChange, true);
    grid->setFocus(Qt::TabFocusReason);
    EXPECT_NE(picture(), plain) << "no ring for the keys' focus";
}

TEST_F(WorkspaceViewTest, GridSectionsCountsAndTheEmptyWorkspace) {
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    EXPECT_EQ(grid->fileCountLabel()->text(), "0 files");
    EXPECT_FALSE(grid->selectPill()->isVisible());
    EXPECT_EQ(grid->sectionTitles(), QStringList{"Templates"});
    EXPECT_EQ(grid->sectionCount("Templates"), QString::number(WorkflowTemplate::all().size()));
    EXPECT_NE(grid->newWorkflowCard(), nullptr);
    EXPECT_TRUE(grid->fileCards().isEmpty());
    EXPECT_FALSE(grid->conflictBanner()->isVisible());

    // A favourite: the "All workflows" header shows even with no other file.
    addWorkflow("Poll");
    favorite("Poll.ostrel");
    workspace->reload();
    test::processEvents();
    EXPECT_EQ(grid->sectionTitles(), (QStringList{"Favorites", "All workflows", "Templates"}));
    EXPECT_EQ(grid->sectionCount("Favorites"), "1");
    EXPECT_EQ(grid->sectionCount("All workflows"), "0");
    EXPECT_EQ(grid->fileCountLabel()->text(), "1 file");
    EXPECT_TRUE(grid->selectPill()->isVisible());
    // The New Workflow card leads the main grid, below the favourites.
    EXPECT_GT(grid->cardRect(WorkspaceGrid::newCardKey()).top(),
              grid->cardRect(WorkspaceGrid::fileKey(path("Poll.ostrel"))).top());

    auto bare = makeView({});
    EXPECT_EQ(bare->grid()->sectionTitles(), (QStringList{"Favorites", "All workflows"}));
}

TEST_F(WorkspaceViewTest, TheGridsSurfaceReachesTheBottomWhateverItHolds) {
    for (const bool withTemplates : {false, true}) {
        auto view = withTemplates ? makeView() : makeView({});
        view->resize(1200, 2400); // taller than the grid's content either way
        test::processEvents();
        const QImage shot = view->grid()->grab().toImage();
        const QColor surface = shot.pixelColor(2, 2);
        EXPECT_EQ(shot.pixelColor(2, shot.height() - 3), surface) << "templates " << withTemplates;
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 3), surface) << "templates " << withTemplates;
    }
}

TEST_F(WorkspaceViewTest, ColumnsAdaptBetweenTheirBounds) {
    const struct {
        qreal width;
        int count;
        qreal column;
    } cases[] = {{200, 1, 200}, {220, 1, 220}, {455, 1, 280}, {456, 2, 220}, {600, 2, 280}, {1152, 4, 276}};
    for (const auto& c : cases) {
        const GridColumns columns = GridColumns::fit(c.width);
        EXPECT_EQ(columns.count, c.count) << c.width;
        EXPECT_DOUBLE_EQ(columns.width, c.column) << c.width;
    }
}

TEST_F(WorkspaceViewTest, BannerOpensTheSheetWhichClosesItselfAtZero) {
    addWorkflow("A");
    addWorkflow("B");
    const SyncConflict a = conflictOn("A.ostrel"), b = conflictOn("B.ostrel");
    makeSync({a, b});
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    ASSERT_TRUE(grid->conflictBanner()->isVisible());
    QStringList bannerTexts;
    for (auto* l : grid->conflictBanner()->findChildren<QLabel*>()) bannerTexts << l->text();
    EXPECT_TRUE(bannerTexts.contains("2 sync conflicts"));
    EXPECT_TRUE(bannerTexts.contains("Resolve"));

    QTest::mouseClick(grid->conflictBanner(), Qt::LeftButton);
    test::processEvents();
    ConflictsResolutionSheet* sheet = view->conflictsSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->countLabel()->text(), "2 files were edited on both this computer and Drive — pick a version.");
    ASSERT_EQ(sheet->rows().size(), 2);
    EXPECT_EQ(sheet->rows()[0]->conflict(), a);
    EXPECT_EQ(sheet->rows()[0]->localDateLabel()->text(), workspaceTexts::conflictDateText(a.localModifiedAt));
    EXPECT_EQ(sheet->rows()[0]->remoteDateLabel()->text(), workspaceTexts::conflictDateText(a.remoteModifiedAt));
    QStringList buttons;
    for (auto* button : sheet->rows()[0]->buttons()) buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Keep This Computer", "Keep Drive", "Keep Both"}));

    // A failed press leaves the row and says why.
    drive->mode = test::ScriptedDrive::Mode::fail;
    QTest::mouseClick(sheet->rows()[0]->buttons()[0], Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(toasts->current()->message, "Couldn't resolve conflict: Not signed in to Google.");
    EXPECT_EQ(sheet->rows().size(), 2);

    // Escape closes without resolving; the banner opens it again from the current list.
    // Escape is the header's close button (a button's shortcut clicks it after a short delay).
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(view->isConflictsSheetShown());
    QTest::mouseClick(grid->conflictBanner(), Qt::LeftButton);
    test::processEvents();
    EXPECT_TRUE(sheet->isVisible());

    drive->mode = test::ScriptedDrive::Mode::succeed;
    QTest::mouseClick(sheet->rows()[0]->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->rows().size() == 1; }));
    EXPECT_EQ(sheet->countLabel()->text(), "1 file was edited on both this computer and Drive — pick a version.");
    bannerTexts.clear();
    for (auto* l : grid->conflictBanner()->findChildren<QLabel*>()) bannerTexts << l->text();
    EXPECT_TRUE(bannerTexts.contains("1 sync conflict"));
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(sheet->rows()[0]->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(view->isConflictsSheetShown());
    EXPECT_FALSE(grid->conflictBanner()->isVisible());
}

TEST_F(WorkspaceViewTest, TheSheetWithNothingToResolve) {
    ConflictsResolutionSheet sheet([](const SyncConflict&, ConflictResolution) {}, [] {});
    sheet.setConflicts({});
    EXPECT_EQ(sheet.countLabel()->text(), "All conflicts resolved.");
    ASSERT_NE(sheet.emptyState(), nullptr);
    QStringList texts;
    for (auto* l : sheet.emptyState()->findChildren<QLabel*>()) texts << l->text();
    EXPECT_EQ(texts, (QStringList{"Nothing to resolve", "All conflicts have been handled."}));
    bool closed = false;
    ConflictsResolutionSheet closing([](const SyncConflict&, ConflictResolution) {}, [&] { closed = true; });
    closing.show();
    QTest::mouseClick(closing.footerCloseButton(), Qt::LeftButton);
    EXPECT_TRUE(closed);
}

TEST_F(WorkspaceViewTest, SelectionModeDeletesTheChosenFilesAndLeaves) {
    addWorkflow("One", 1, 3);
    addWorkflow("Two", 1, 2);
    addWorkflow("Three", 1, 1);
    workspace->reload();
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    QTest::mouseClick(grid->selectPill(), Qt::LeftButton);
    EXPECT_TRUE(grid->selectionBar()->isVisible());
    EXPECT_FALSE(grid->headerRow()->isVisible());
    // The bar takes the header's place, across the whole row.
    EXPECT_EQ(grid->selectionBar()->geometry().topLeft(), grid->headerRow()->geometry().topLeft());
    EXPECT_EQ(grid->selectionBar()->width(), grid->headerRow()->width());
    EXPECT_EQ(grid->selectionTitleLabel()->text(), "Select workflows");
    EXPECT_FALSE(grid->deleteButton()->isEnabled());

    // In selection mode a click selects and never opens.
    WorkflowFileCard* one = grid->cardFor(path("One.ostrel"));
    ASSERT_TRUE(one);
    QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(100, 150));
    EXPECT_TRUE(workspace->openTabs.value().isEmpty());
    EXPECT_EQ(grid->selectionTitleLabel()->text(), "1 selected");
    EXPECT_TRUE(one->model().isSelected);
    EXPECT_EQ(one->model().borderColor(), brandGreen());
    QTest::mouseClick(grid->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(grid->selectionTitleLabel()->text(), "3 selected");
    EXPECT_EQ(grid->selectAllButton()->text(), "Deselect All");
    EXPECT_EQ(grid->deleteButton()->text(), "Delete 3");

    // Declined: everything stays.
    prompter->answers = {1};
    QTest::mouseClick(grid->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(grid->selection().selectionMode());
    EXPECT_EQ(grid->selection().selectedURLs().size(), 3);

    // A file renamed elsewhere leaves the selection.
    ASSERT_TRUE(workspace->rename(path("Two.ostrel"), "Second"));
    test::processEvents();
    EXPECT_EQ(grid->deleteButton()->text(), "Delete 2");

    prompter->answers = {0};
    QTest::mouseClick(grid->deleteButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(prompter->asked.last().message, "Delete 2 workflows?");
    EXPECT_FALSE(grid->selection().selectionMode());
    EXPECT_TRUE(grid->headerRow()->isVisible());
    ASSERT_EQ(workspace->savedFiles.value().size(), 1);
    EXPECT_EQ(workspace->savedFiles.value()[0].name, "Second");

    QTest::mouseClick(grid->selectPill(), Qt::LeftButton);
    QTest::mouseClick(grid->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(grid->selection().selectionMode());
}

TEST_F(WorkspaceViewTest, CardsOpenRenameAndOfferTheirCommands) {
    addWorkflow("Poll", 3, 5);
    workspace->reload();
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    WorkflowFileCard* card = grid->cardFor(path("Poll.ostrel"));
    ASSERT_TRUE(card);

    // Hover shows the corner menu and the not-favourite star.
    card->setHovered(true);
    EXPECT_TRUE(card->moreButton()->isVisible());
    EXPECT_TRUE(card->favoriteCorner()->isVisible());
    EXPECT_EQ(card->favoriteCorner()->toolTip(), "Add to favorites");
    QTest::mouseClick(card->favoriteCorner(), Qt::LeftButton, {}, QPoint(4, 4));
    test::processEvents();
    EXPECT_TRUE(favoriteNames().contains("Poll.ostrel"));
    card = grid->cardFor(path("Poll.ostrel"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->favoriteCorner()->isVisible());
    std::unique_ptr<QMenu> menu(card->makeMenu(false, nullptr));
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(titles, (QStringList{"Open in tab", "Remove from Favorites", "Rename…", "Duplicate", "—", "Share…",
                                   "Show in File Manager", "—", "Delete"}));

    // Rename from the menu: the field starts with the name; Escape drops the text.
    menu->actions()[2]->trigger();
    ASSERT_TRUE(card->model().isRenaming);
    EXPECT_TRUE(card->renameField()->isVisible());
    EXPECT_EQ(card->renameField()->text(), "Poll");
    EXPECT_FALSE(card->moreButton()->isVisible());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 60)); // a click while renaming does nothing
    EXPECT_TRUE(workspace->openTabs.value().isEmpty());
    card->renameField()->setText("Abandoned");
    QTest::keyClick(card->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(card->model().isRenaming);
    EXPECT_TRUE(QFileInfo::exists(path("Poll.ostrel")));
    card->beginRename();
    EXPECT_EQ(card->renameField()->text(), "Poll");
    card->renameField()->setText("  Fast Poll  ");
    QTest::keyClick(card->renameField(), Qt::Key_Return);
    test::processEvents();
    EXPECT_TRUE(QFileInfo::exists(path("Fast Poll.ostrel")));
    EXPECT_EQ(favoriteNames(), QSet<QString>{"Fast Poll.ostrel"});

    // A click opens the workflow in a tab.
    card = grid->cardFor(path("Fast Poll.ostrel"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->relativeTimeText(), "5 min. ago"); // a move keeps the bundle's date
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 60));
    test::processEvents();
    ASSERT_EQ(workspace->openTabs.value().size(), 1);
    EXPECT_EQ(view->windowTitle(), "Fast Poll");
}

// A rename ends in the rename and nothing else: Return (or Enter) and leaving the field commit it,
// Escape drops it; none opens the file (Return used to open it under its old name, which failed
// with a toast naming the user's home path), and the keys go on from the grid.
TEST_F(WorkspaceViewTest, ARenameEndsByReturnOrLeavingTheFieldAndOpensNothing) {
    const struct {
        const char* how;
        std::function<void(WorkflowFileCard*, QWidget* elsewhere)> end;
        const char* nameAfter;
        bool cardKeepsTheKeys;
    } cases[] = {
        {"Return", [](WorkflowFileCard* c, QWidget*) { QTest::keyClick(c->renameField(), Qt::Key_Return); },
         "Renamed", true},
        {"Enter", [](WorkflowFileCard* c, QWidget*) {
             QTest::keyClick(c->renameField(), Qt::Key_Enter, Qt::KeypadModifier);
         }, "Renamed", true},
        {"a click elsewhere", [](WorkflowFileCard*, QWidget* elsewhere) { elsewhere->setFocus(Qt::MouseFocusReason); },
         "Renamed", false},
        {"Tab", [](WorkflowFileCard* c, QWidget*) { QTest::keyClick(c->renameField(), Qt::Key_Tab); }, "Renamed",
         false},
        {"Escape", [](WorkflowFileCard* c, QWidget*) { QTest::keyClick(c->renameField(), Qt::Key_Escape); }, "Poll",
         true},
    };
    // What the workspace tells the user, as the application's toast centre would show it.
    struct Told final : ToastPresenter {
        QStringList messages;
        void show(const QString& message, const QString&) override { messages << message; }
    };
    auto told = std::make_shared<Told>();
    workspace = WorkflowWorkspace::create({nullptr, told, nullptr, folder, scheduler});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        told->messages.clear();
        addWorkflow("Poll", 3, 5);
        workspace->reload();
        auto view = makeView();
        view->show();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        auto* elsewhere = new QLineEdit(view.get());
        elsewhere->show();
        WorkspaceGrid* grid = view->grid();
        QPointer<WorkflowFileCard> card = grid->cardFor(path("Poll.ostrel"));
        ASSERT_TRUE(card);
        card->beginRename();
        ASSERT_TRUE(card->renameField()->hasFocus());
        QTest::keyClicks(card->renameField(), "Renamed");
        c.end(card, elsewhere);
        test::processEvents();
        const QString after = path(QString::fromLatin1(c.nameAfter) + QStringLiteral(".ostrel"));
        EXPECT_TRUE(QFileInfo::exists(after)) << c.nameAfter;
        EXPECT_TRUE(workspace->openTabs.value().isEmpty()) << "the file was opened too";
        EXPECT_EQ(told->messages.join('\n').toStdString(), "");
        WorkflowFileCard* shown = grid->cardFor(after);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->model().isRenaming);
        // The keys go on from the grid (the renamed file's card is a new one), not from nowhere.
        QWidget* focused = QApplication::focusWidget();
        if (c.cardKeepsTheKeys) EXPECT_TRUE(focused && (focused == grid || grid->isAncestorOf(focused)));
        view.reset();
        QFile::remove(after);
        QDir(after).removeRecursively();
        workspace->reload();
    }
}

// Every card reads as a button named by what it shows, described by its smaller text, whose
// actions are what a click does and, for a saved workflow, its menu's commands.
TEST_F(WorkspaceViewTest, CardsAreReadWithNamesRolesAndActions) {
    addWorkflow("Poll", 3, 5);
    workspace->reload();
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    WorkflowFileCard* file = grid->cardFor(path("Poll.ostrel"));
    WorkflowTemplateCard* known = grid->templateCards().value(0);
    NewWorkflowCard* fresh = grid->newWorkflowCard();
    ASSERT_TRUE(file && known && fresh);
    const struct {
        const char* what;
        QWidget* card;
        QString name, description;
    } cases[] = {
        {"saved workflow", file, "Poll", file->relativeTimeText() + ", " + workspaceTexts::nodeCountText(3)},
        {"template", known, known->workflowTemplate().name, known->workflowTemplate().summary},
        {"new workflow", fresh, "New Workflow", "Start with a blank canvas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(c.card);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->role(), QAccessible::Button);
        EXPECT_EQ(read->text(QAccessible::Name), c.name);
        EXPECT_EQ(read->text(QAccessible::Description), c.description);
        ASSERT_NE(read->actionInterface(), nullptr);
        EXPECT_EQ(read->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    }
    QAccessibleActionInterface* fileActions = QAccessible::queryAccessibleInterface(file)->actionInterface();
    EXPECT_EQ(fileActions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Add to Favorites", "Rename…", "Duplicate",
                           "Share…", "Show in File Manager", "Delete"}));
    fileActions->doAction("Rename…");
    EXPECT_TRUE(file->model().isRenaming);
    file->cancelRename();
    // Pressed, each opens what a click opens.
    fileActions->doAction(QAccessibleActionInterface::pressAction());
    test::processEvents();
    ASSERT_EQ(workspace->openTabs.value().size(), 1);
    EXPECT_EQ(workspace->openTabs.value()[0]->bloc->currentFileURL.value(), std::optional<QString>(path("Poll.ostrel")));
    workspace->selectTab(std::nullopt);
    test::processEvents();
    QAccessible::queryAccessibleInterface(grid->templateCards().value(0))->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    test::processEvents();
    ASSERT_EQ(workspace->openTabs.value().size(), 2);
    EXPECT_TRUE(workspace->openTabs.value()[1]->bloc->openedFromTemplate.value());
}

// The glyph core of the text in `area` of `image` (the pixel that contrasts most with the colour
// met most often there, the background) against that background.
double glyphCoreContrast(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
    return best;
}

// A template card's summary and tags, painted into its kept picture, read in both schemes. The
// glyph core of small text stays a little short of its pen's colour, hence the bar of 4.2.
TEST(WorkspaceCards, ATemplatesSummaryAndTagsReadInBothSchemes) {
    const WorkflowTemplate& shown = WorkflowTemplate::all().first();
    ASSERT_FALSE(shown.tags.isEmpty());
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        WorkflowTemplateCard card(shown, [] {});
        card.setPalette(BrandAppearance::paletteFor(scheme));
        card.resize(280, 180);
        const QImage image = card.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(280, 180));
        // Below the header (64) and the name, above the tags: the summary's lines.
        const int nameBottom = 64 + 10 + int(QFontMetricsF(systemFont(13, QFont::DemiBold)).height()) + 6;
        const int tagHeight = int(QFontMetricsF(systemFont(9, QFont::DemiBold, SystemFontDesign::monospaced)).height()) + 4;
        EXPECT_GE(glyphCoreContrast(image, QRect(12, nameBottom, 256, 180 - 10 - tagHeight - 4 - nameBottom)), 4.2)
            << "summary";
        // Inside the first tag's chip.
        const int tagWidth = int(QFontMetricsF(systemFont(9, QFont::DemiBold, SystemFontDesign::monospaced))
                                     .horizontalAdvance(shown.tags.first())) + 10;
        EXPECT_GE(glyphCoreContrast(image, QRect(14, 180 - 10 - tagHeight + 1, tagWidth - 4, tagHeight - 2)), 4.2)
            << "tag " << shown.tags.first().toStdString();
    }
}

TEST_F(WorkspaceViewTest, TemplateAndNewCardsOpenTabs) {
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    test::processEvents();
    ASSERT_FALSE(grid->templateCards().isEmpty());
    WorkflowTemplateCard* card = grid->templateCards().first();
    EXPECT_LE(card->shownTags().size(), 4);
    card->setHovered(true);
    scheduler->advanceBy(std::chrono::milliseconds(1500));
    ASSERT_TRUE(card->tip());
    EXPECT_TRUE(card->tip()->isVisible());
    EXPECT_EQ(card->tip()->text(), card->workflowTemplate().summary);
    EXPECT_GE(card->tip()->y(), card->geometry().bottom());
    card->setHovered(false);
    EXPECT_FALSE(card->tip()->isVisible());
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    test::processEvents();
    ASSERT_EQ(workspace->openTabs.value().size(), 1);
    EXPECT_TRUE(workspace->openTabs.value()[0]->bloc->openedFromTemplate.value());

    workspace->selectTab(std::nullopt);
    test::processEvents();
    grid->verticalScrollBar()->setValue(0);
    test::processEvents();
    ASSERT_TRUE(grid->newWorkflowCard());
    // The empty middle of the dashed card clicks too.
    QTest::mouseClick(grid->newWorkflowCard(), Qt::LeftButton, {}, grid->newWorkflowCard()->rect().center());
    test::processEvents();
    EXPECT_EQ(workspace->openTabs.value().size(), 2);
}

// Every card is a Tab stop, in reading order (the favourites, the New Workflow card and the other
// files, then the templates), also the cards a scroll makes on the way; each shows its focus, and
// Return or Space does what a click does: a template opens in a tab, a file opens.
TEST_F(WorkspaceViewTest, TabReachesEveryCardInReadingOrderAndTheKeysOpenWhatAClickOpens) {
    QStringList favourites, others;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("Star %1").arg(i);
        addWorkflow(name, 1, i);
        favorite(name + QStringLiteral(".ostrel"));
        favourites << path(name + QStringLiteral(".ostrel"));
    }
    for (int i = 0; i < 14; ++i) {
        const QString name = QStringLiteral("Flow %1").arg(i, 2, 10, QLatin1Char('0'));
        addWorkflow(name, 1, 10 + i);
        others << path(name + QStringLiteral(".ostrel"));
    }
    workspace->reload();
    auto view = makeView();
    view->activateWindow();
    WorkspaceGrid* grid = view->grid();
    test::processEvents();
    const auto nameOf = [&](QWidget* w) -> QString {
        if (auto* file = qobject_cast<WorkflowFileCard*>(w)) return file->file().url;
        if (auto* card = qobject_cast<WorkflowTemplateCard*>(w)) return card->workflowTemplate().id;
        if (qobject_cast<NewWorkflowCard*>(w)) return QStringLiteral("new");
        return {};
    };
    QStringList expected = favourites;
    expected << QStringLiteral("new") << others;
    for (const WorkflowTemplate& t : WorkflowTemplate::all()) expected << t.id;

    WorkflowFileCard* first = grid->cardFor(favourites.first());
    ASSERT_TRUE(first);
    first->setFocus(Qt::TabFocusReason);
    test::processEvents();
    QStringList reached{nameOf(QApplication::focusWidget())}, unseen;
    for (int i = 0; i < 200 && reached.size() < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        test::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        const QString name = nameOf(focused);
        if (name.isEmpty()) continue; // a control inside a card (a favourite's corner)
        reached << name;
        EXPECT_TRUE(focused->visibleRegion().boundingRect().height() > 0) << name.toStdString() << " is scrolled into view";
        const QImage lit = focused->grab().toImage();
        focused->clearFocus();
        const QImage plain = focused->grab().toImage();
        focused->setFocus(Qt::TabFocusReason);
        if (lit == plain) unseen << name;
    }
    EXPECT_EQ(reached.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(unseen.join('\n').toStdString(), "") << "cards that do not show their focus";

    // Return on the focused template opens it as a click does.
    auto* templateCard = qobject_cast<WorkflowTemplateCard*>(QApplication::focusWidget());
    ASSERT_TRUE(templateCard);
    QTest::keyClick(templateCard, Qt::Key_Return);
    test::processEvents();
    ASSERT_EQ(workspace->openTabs.value().size(), 1);
    EXPECT_TRUE(workspace->openTabs.value()[0]->bloc->openedFromTemplate.value());

    // Space on a file card opens its file.
    workspace->selectTab(std::nullopt);
    test::processEvents();
    grid->verticalScrollBar()->setValue(0);
    test::processEvents();
    WorkflowFileCard* file = grid->cardFor(others.first());
    ASSERT_TRUE(file);
    file->setFocus(Qt::TabFocusReason);
    QTest::keyClick(file, Qt::Key_Space);
    test::processEvents();
    ASSERT_EQ(workspace->openTabs.value().size(), 2);
    EXPECT_EQ(workspace->openTabs.value()[1]->bloc->currentFileURL.value(), std::optional<QString>(others.first()));
}

TEST_F(WorkspaceViewTest, CardsAreMadeOnlyNearTheVisiblePart) {
    for (int i = 0; i < 120; ++i) addWorkflow(QStringLiteral("Flow %1").arg(i, 3, 10, QLatin1Char('0')), 2, i);
    workspace->reload();
    auto view = makeView({});
    WorkspaceGrid* grid = view->grid();
    const int first = int(grid->fileCards().size());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 60);
    EXPECT_TRUE(grid->cardFor(path("Flow 000.ostrel")));
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    test::processEvents();
    EXPECT_FALSE(grid->cardFor(path("Flow 000.ostrel")));
    EXPECT_TRUE(grid->cardFor(path("Flow 119.ostrel")));
    EXPECT_LT(grid->fileCards().size(), 60);
}

TEST_F(WorkspaceViewTest, CardsMadeWhileScrollingShowTheirStateAndKeepFollowingIt) {
    for (int i = 0; i < 120; ++i) {
        const QString name = QStringLiteral("Flow %1").arg(i, 3, 10, QLatin1Char('0'));
        addWorkflow(name, 1, i);
        favorite(name + QStringLiteral(".ostrel"));
    }
    workspace->reload();
    auto view = makeView({});
    WorkspaceGrid* grid = view->grid();
    grid->enterSelectionMode();
    grid->toggleSelectAll();
    QScrollBar* bar = grid->verticalScrollBar();
    const QString first = path("Flow 000.ostrel"), last = path("Flow 119.ostrel");
    ASSERT_FALSE(grid->cardFor(last));

    auto expectCard = [&](const QString& url, bool selected) {
        WorkflowFileCard* card = grid->cardFor(url);
        ASSERT_TRUE(card) << url.toStdString();
        EXPECT_TRUE(card->model().isFavorite) << url.toStdString();
        EXPECT_TRUE(card->model().selectionMode) << url.toStdString();
        EXPECT_EQ(card->model().isSelected, selected) << url.toStdString();
        EXPECT_EQ(card->file().url, url);
    };
    // Made by the scroll, a notch at a time as a wheel would.
    for (int y = 0; y <= bar->maximum(); y += 60) bar->setValue(y);
    bar->setValue(bar->maximum());
    test::processEvents();
    expectCard(last, true);
    EXPECT_FALSE(grid->cardFor(first));
    // A card that stays made follows a change of the selection.
    grid->toggleSelection(last);
    expectCard(last, false);
    bar->setValue(0);
    test::processEvents();
    expectCard(first, true);
    EXPECT_FALSE(grid->cardFor(last));
    bar->setValue(bar->maximum());
    test::processEvents();
    expectCard(last, false);
    EXPECT_EQ(grid->selectionTitleLabel()->text(), "119 selected");
}

// The keyboard's focus on a card or inside it (its rename field, its favourite corner) when a
// scroll drops the card: the card goes without harm (the focus handed on does not scroll the grid
// again in the middle of its dropping), the focus stays with the grid, and the view closes cleanly.
TEST_F(WorkspaceViewTest, ACardDroppedByAScrollWhileItHoldsTheFocusGoesCleanly) {
    for (int i = 0; i < 120; ++i) addWorkflow(QStringLiteral("Flow %1").arg(i, 3, 10, QLatin1Char('0')), 1, i);
    workspace->reload();
    enum class Holder { renameField, favoriteCorner, card };
    for (const Holder holder : {Holder::renameField, Holder::favoriteCorner, Holder::card}) {
        SCOPED_TRACE(int(holder));
        auto view = makeView({});
        view->activateWindow();
        WorkspaceGrid* grid = view->grid();
        QScrollBar* bar = grid->verticalScrollBar();
        bar->setValue(0);
        test::processEvents();
        QPointer<WorkflowFileCard> card = grid->cardFor(path("Flow 000.ostrel"));
        ASSERT_TRUE(card);
        QPointer<QWidget> focused;
        if (holder == Holder::renameField) {
            card->beginRename();
            focused = card->renameField();
        } else if (holder == Holder::card) {
            focused = card.data();
            focused->setFocus(Qt::TabFocusReason);
        } else {
            card->setHovered(true);
            focused = card->favoriteCorner();
            ASSERT_TRUE(focused);
            focused->setFocus(Qt::MouseFocusReason);
        }
        test::processEvents();
        ASSERT_TRUE(focused->hasFocus());
        bar->setValue(bar->maximum());
        test::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::processEvents();
        EXPECT_FALSE(card) << "the card was dropped by the scroll";
        EXPECT_FALSE(focused);
        EXPECT_EQ(QApplication::focusWidget(), grid) << "the focus stays with the grid";
        view.reset();
        test::processEvents();
    }
}

TEST_F(WorkspaceViewTest, ScrollingUnderAStillPointerMovesTheHoverLookToTheCardBeneath) {
    for (int i = 0; i < 40; ++i) addWorkflow(QStringLiteral("Flow %1").arg(i, 3, 10, QLatin1Char('0')), 2, 90 + i);
    workspace->reload();
    auto view = makeView({});
    WorkspaceGrid* grid = view->grid();
    WorkflowFileCard* first = grid->cardFor(path("Flow 000.ostrel"));
    ASSERT_TRUE(first);
    const QImage plain = first->grab().toImage();

    // The pointer comes onto the card as the platform reports it, then stays still.
    const QPoint onCard = first->mapTo(view.get(), first->rect().center());
    QCursor::setPos(view->mapToGlobal(onCard));
    QTest::mouseMove(view->windowHandle(), onCard);
    test::processEvents();
    ASSERT_TRUE(first->model().isHovered);

    // A wheel's worth of scrolling carries the card away from under the pointer.
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), first->height() * 2);
    bar->setValue(first->height() + 16);
    test::processEvents();
    if (WorkflowFileCard* still = grid->cardFor(path("Flow 000.ostrel"))) {
        EXPECT_FALSE(still->model().isHovered) << "the card left the pointer";
        EXPECT_EQ(still->grab().toImage(), plain) << "and looks as before the pointer came";
    }
    int hovered = 0;
    for (WorkflowFileCard* card : grid->fileCards()) {
        const bool under = card->rect().contains(card->mapFromGlobal(QCursor::pos()));
        EXPECT_EQ(card->model().isHovered, under) << card->file().name.toStdString();
        hovered += card->model().isHovered;
    }
    EXPECT_EQ(hovered, 1) << "the card that came under the pointer";
}

TEST_F(WorkspaceViewTest, ACardMovedFromUnderAStillPointerTakesItsHoverLookAlong) {
    addWorkflow("Newer", 2, 0);
    addWorkflow("Older", 2, 10);
    workspace->reload();
    auto view = makeView({});
    WorkspaceGrid* grid = view->grid();
    WorkflowFileCard* older = grid->cardFor(path("Older.ostrel"));
    ASSERT_TRUE(older);

    const QPoint onCard = older->mapTo(view.get(), older->rect().center());
    QCursor::setPos(view->mapToGlobal(onCard));
    QTest::mouseMove(view->windowHandle(), onCard);
    test::processEvents();
    ASSERT_TRUE(older->model().isHovered);
    ASSERT_TRUE(older->moreButton()->isVisible());

    // The file before it goes (deleted, or renamed to sort after it), and the hovered card moves up
    // into its place while the pointer stays still: the platform reports no leave.
    ASSERT_TRUE(QDir(path("Newer.ostrel")).removeRecursively());
    workspace->reload();
    test::processEvents();
    older = grid->cardFor(path("Older.ostrel"));
    ASSERT_TRUE(older);
    ASSERT_FALSE(older->rect().contains(older->mapFromGlobal(QCursor::pos()))) << "the card moved away";
    EXPECT_FALSE(older->model().isHovered) << "the card left the pointer";
    EXPECT_FALSE(older->moreButton()->isVisible());
    EXPECT_FALSE(older->favoriteCorner()->isVisible());
}

// The delete question is a modal box: the pointer goes to it and leaves the window, which, being
// blocked, hears nothing of it, and comes back over another card once the question is cancelled.
// The hover look is then where the pointer is, on one card only.
TEST_F(WorkspaceViewTest, AfterTheDeleteQuestionIsCancelledOnlyTheCardUnderThePointerLooksHovered) {
    addWorkflow("Newer", 2, 0);
    addWorkflow("Older", 2, 10);
    workspace->reload();
    auto view = makeView({}, nullptr, true);
    WorkspaceGrid* grid = view->grid();
    QPointer<WorkflowFileCard> asked = grid->cardFor(path("Newer.ostrel"));
    QPointer<WorkflowFileCard> other = grid->cardFor(path("Older.ostrel"));
    ASSERT_TRUE(asked && other);
    const QPoint onAsked = asked->mapTo(view.get(), asked->rect().center());
    const QPoint onOther = other->mapTo(view.get(), other->rect().center());
    QCursor::setPos(view->mapToGlobal(onAsked));
    QTest::mouseMove(view->windowHandle(), onAsked);
    test::processEvents();
    ASSERT_TRUE(asked->model().isHovered);

    // Delete from the card's menu; the question is cancelled with the pointer gone from
    // the window to the box and from there over the other card.
    bool answered = false;
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, view.get(), answer);
            return;
        }
        // Under X11 the card keeps its hover look while the question is up: the window's leave
        // comes while the box blocks it and is dropped. This platform tells the leave as the box
        // shows; the card is put back as X11 leaves it.
        QEnterEvent stale(QPointF(1, 1), QPointF(1, 1), asked->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(asked, &stale);
        QCursor::setPos(view->mapToGlobal(onOther));
        box->reject();
        answered = true;
    };
    std::unique_ptr<QMenu> menu(asked->makeMenu(false, nullptr));
    QAction* remove = menu->actions().last();
    ASSERT_EQ(remove->text(), "Delete");
    QTimer::singleShot(0, view.get(), answer);
    remove->trigger(); // returns once the question is answered
    ASSERT_TRUE(answered);
    test::processEvents();
    ASSERT_TRUE(QFileInfo::exists(path("Newer.ostrel"))) << "cancelled";
    ASSERT_TRUE(asked && other);
    // The pointer comes back into the window, as the platform tells it, and moves on the card.
    QEnterEvent enter(onOther, onOther, view->mapToGlobal(onOther));
    QCoreApplication::sendEvent(view->windowHandle(), &enter);
    QTest::mouseMove(view->windowHandle(), onOther + QPoint(3, 3));
    test::processEvents();
    EXPECT_FALSE(asked->model().isHovered) << "the pointer left it for the box";
    EXPECT_FALSE(asked->favoriteCorner()->isVisible());
    EXPECT_FALSE(asked->moreButton()->isVisible());
    EXPECT_TRUE(other->model().isHovered) << "the card under the pointer";
}

TEST_F(WorkspaceViewTest, CardPicturesFollowHoverSelectionAndSize) {
    // Saved an hour and a half ago, so each card's age reads "1 hr. ago" in every picture. The age
    // is read from the clock at each paint: files saved now read "0 sec. ago" in one picture and
    // "1 sec. ago" in a later one whenever a second turns over between the two.
    addWorkflow("One", 2, 90);
    addWorkflow("Two", 2, 90);
    workspace->reload();
    auto view = makeView();
    WorkspaceGrid* grid = view->grid();
    WorkflowFileCard* one = grid->cardFor(path("One.ostrel"));
    WorkflowFileCard* two = grid->cardFor(path("Two.ostrel"));
    ASSERT_TRUE(one && two);
    auto picture = [](QWidget* card) { return card->grab().toImage(); };
    // Both cards drawn from the same kept frame; their texts differ.
    const QImage plain = picture(one);
    EXPECT_NE(plain, picture(two));
    one->setHovered(true);
    const QImage hovered = picture(one);
    EXPECT_NE(hovered, plain);
    one->setHovered(false);
    EXPECT_EQ(picture(one), plain);
    one->setSelection(true, true);
    const QImage selected = picture(one);
    EXPECT_NE(selected, plain);
    EXPECT_NE(selected, hovered);
    one->setSelection(false, false);
    EXPECT_EQ(picture(one), plain);
    // Another width is another frame: the border runs along the new right edge.
    one->resize(one->width() + 20, one->height());
    const QImage wider = picture(one);
    ASSERT_EQ(wider.width(), plain.width() + 20);
    EXPECT_NE(wider.pixelColor(wider.width() - 1, wider.height() / 2), QColor(Qt::transparent));
    EXPECT_EQ(wider.pixelColor(plain.width() - 1, wider.height() / 2), wider.pixelColor(plain.width() - 20, wider.height() / 2));

    // The template and New Workflow cards follow their hover state too.
    NewWorkflowCard* add = grid->newWorkflowCard();
    ASSERT_TRUE(add);
    const QImage addPlain = picture(add);
    add->setHovered(true);
    EXPECT_NE(picture(add), addPlain);
    add->setHovered(false);
    EXPECT_EQ(picture(add), addPlain);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    test::processEvents();
    ASSERT_GE(grid->templateCards().size(), 2);
    WorkflowTemplateCard* firstTemplate = grid->templateCards()[0];
    WorkflowTemplateCard* secondTemplate = grid->templateCards()[1];
    const QImage templatePlain = picture(firstTemplate);
    EXPECT_NE(templatePlain, picture(secondTemplate));
    firstTemplate->setHovered(true);
    EXPECT_NE(picture(firstTemplate), templatePlain);
    firstTemplate->setHovered(false);
    EXPECT_EQ(picture(firstTemplate), templatePlain);
}

// A document with every colour class, edges (one to a missing node), overlaps and negative places.
WorkflowDocument mixedDocument() {
    WorkflowDocument doc;
    const QList<WorkflowStepKind> kinds{WorkflowStepKind::start, WorkflowStepKind::connect, WorkflowStepKind::subscribe,
                                        WorkflowStepKind::ifBranch, WorkflowStepKind::log, WorkflowStepKind::triggerTimer,
                                        WorkflowStepKind::assertion, WorkflowStepKind::end};
    for (qsizetype i = 0; i < kinds.size(); ++i)
        doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(-300 + 170.0 * i, (i % 3) * 90.0 - 120),
                                      WorkflowStepConfig(kinds[i])});
    for (qsizetype i = 1; i < doc.nodes.size(); ++i)
        doc.edges.append(WorkflowEdge{QUuid::createUuid(), doc.nodes[i - 1].id, HandlePosition::right, doc.nodes[i].id,
                                      HandlePosition::left});
    doc.edges.append(WorkflowEdge{QUuid::createUuid(), doc.nodes[0].id, HandlePosition::right, QUuid::createUuid(),
                                  HandlePosition::left});
    return doc;
}

QImage freshThumbnail(const WorkflowOutline& document, QSize size, qreal dpr) {
    QImage fresh(size * dpr, QImage::Format_ARGB32_Premultiplied);
    fresh.setDevicePixelRatio(dpr);
    fresh.fill(Qt::transparent);
    QPainter p(&fresh);
    paintWorkflowThumbnail(p, document, QRectF(QPointF(0, 0), QSizeF(size)));
    return fresh;
}

TEST_F(WorkspaceViewTest, ThumbnailsKeptOrPaintedAheadHaveTheFreshPaintsPixels) {
    addWorkflow("Row", 6);
    addWorkflow("Empty", 0);
    workspace->reload();
    WorkflowFile mixed = savedFile("Row");
    mixed.url = path("Mixed.ostrel");
    mixed.document = mixedDocument();
    using Painting = WorkflowThumbnailCache::Painting;
    for (Painting painting : {Painting::whenShown, Painting::ahead}) {
        WorkflowThumbnailCache cache(8 * 1024 * 1024, painting);
        qsizetype pictures = 0, ahead = 0;
        for (const WorkflowFile& file : {savedFile("Row"), savedFile("Empty"), mixed}) {
            for (qreal dpr : {1.0, 2.0}) {
                const std::string label = file.name.toStdString() + (file.url == mixed.url ? " (mixed)" : "") + " at " +
                                          std::to_string(dpr) + (painting == Painting::ahead ? ", ahead" : "");
                cache.prepare(file, QSize(240, 120), dpr);
                cache.waitForPainters();
                // The empty placeholder is drawn with the GUI thread's symbols and fonts: never ahead.
                if (painting == Painting::ahead && !file.document.nodes.isEmpty()) ++ahead;
                EXPECT_EQ(cache.paintedAheadCount(), ahead) << label;
                const QImage first = cache.image(file, QSize(240, 120), dpr);
                const QImage again = cache.image(file, QSize(240, 120), dpr);
                EXPECT_EQ(first.cacheKey(), again.cacheKey()) << label;
                EXPECT_EQ(first, freshThumbnail(file.document, QSize(240, 120), dpr)) << label;
                EXPECT_EQ(cache.paintCount(), ++pictures) << label;
            }
        }
        EXPECT_EQ(cache.count(), 6);
    }
}

TEST_F(WorkspaceViewTest, EveryPictureAskedForAheadIsPaintedOnceWhetherTakenBackWaitedForOrDropped) {
    addWorkflow("Row", 6);
    workspace->reload();
    WorkflowFile file = savedFile("Row");
    file.document = mixedDocument();
    WorkflowThumbnailCache cache(64 * 1024 * 1024, WorkflowThumbnailCache::Painting::ahead);
    // Asked for and shown at once: each is taken back from the queue, waited for, or already done.
    const int widths = 40;
    for (int w = 0; w < widths; ++w) cache.prepare(file, QSize(200 + w, 120), 1);
    for (int w = 0; w < widths; ++w)
        ASSERT_EQ(cache.image(file, QSize(200 + w, 120), 1), freshThumbnail(file.document, QSize(200 + w, 120), 1)) << w;
    EXPECT_EQ(cache.paintCount(), widths);
    EXPECT_EQ(cache.count(), widths);

    // Asked for and then no longer wanted: dropped while queued, or painted and kept like the rest.
    for (int w = 0; w < widths; ++w) {
        cache.prepare(file, QSize(300 + w, 120), 1);
        if (w % 2) cache.forget(WorkflowThumbnailCache::keyFor(file, QSize(300 + w, 120), 1));
    }
    cache.waitForPainters();
    EXPECT_GE(cache.count(), widths + widths / 2);
    EXPECT_EQ(cache.paintCount(), cache.count());
}

TEST_F(WorkspaceViewTest, CardsMadeAheadOfTheScrollShowPicturesPaintedAhead) {
    for (int i = 0; i < 60; ++i) addWorkflow(QStringLiteral("Flow %1").arg(i, 3, 10, QLatin1Char('0')), 3 + i % 4, i);
    workspace->reload();
    using Painting = WorkflowThumbnailCache::Painting;
    for (Painting painting : {Painting::whenShown, Painting::ahead}) {
        const std::string label = painting == Painting::ahead ? "ahead" : "when shown";
        auto cache = std::make_shared<WorkflowThumbnailCache>(8 * 1024 * 1024, painting);
        auto view = makeView({}, cache);
        WorkspaceGrid* grid = view->grid();
        (void)view->grab();
        cache->waitForPainters();
        QScrollBar* bar = grid->verticalScrollBar();
        // The scroll makes the next rows at once; no frame is painted before the grab below.
        bar->setValue(grid->viewport()->height());
        cache->waitForPainters();
        const qsizetype before = cache->paintCount();
        (void)view->grab();
        // The rows that came into view were made a screen ahead: their pictures were ready.
        if (painting == Painting::ahead)
            EXPECT_EQ(cache->paintCount(), before) << label;
        else
            EXPECT_GT(cache->paintCount(), before) << label;
        // Every card in view shows its document's fresh picture.
        int checked = 0;
        for (WorkflowFileCard* card : grid->fileCards()) {
            const QRect inView = QRect(card->mapTo(grid->viewport(), QPoint(0, 0)), card->size());
            if (!grid->viewport()->rect().contains(inView)) continue;
            auto* thumbnail = card->findChild<WorkflowThumbnail*>();
            ASSERT_TRUE(thumbnail);
            const QImage expected = freshThumbnail(card->file().document, thumbnail->size(), thumbnail->devicePixelRatioF());
            // Drawn as the card draws it, over nothing.
            QImage drawn(expected.size(), QImage::Format_ARGB32_Premultiplied);
            drawn.setDevicePixelRatio(expected.devicePixelRatio());
            drawn.fill(Qt::transparent);
            thumbnail->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            EXPECT_EQ(drawn, expected)
                << label << " " << card->file().name.toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 4) << label;
        view.reset();
        EXPECT_EQ(cache->maxBytes(), 8 * 1024 * 1024) << label;
    }
}

TEST_F(WorkspaceViewTest, TheThumbnailCacheHoldsTheVisibleCardsAndAMarginNotEveryFile) {
    for (int i = 0; i < 120; ++i) addWorkflow(QStringLiteral("Flow %1").arg(i, 3, 10, QLatin1Char('0')), 2, i);
    workspace->reload();
    auto cache = std::make_shared<WorkflowThumbnailCache>();
    auto view = makeView({}, cache);
    view->resize(1200, 500);
    test::processEvents();
    WorkspaceGrid* grid = view->grid();
    const qsizetype picture = WorkflowThumbnailCache::bytesFor(
        QSize(int(std::floor(grid->columns().width)), workspaceThumbnailHeight), grid->devicePixelRatioF());
    const qsizetype budget = cache->maxBytes();
    // More than the cards made now, far fewer than the files.
    EXPECT_GT(budget, grid->fileCards().size() * picture);
    EXPECT_LT(budget, 100 * picture);

    QScrollBar* bar = grid->verticalScrollBar();
    qsizetype most = 0;
    for (int y = 0; y <= bar->maximum() + 60; y += 60) {
        bar->setValue(y);
        (void)view->grab();
        most = std::max(most, cache->count());
    }
    EXPECT_LE(most * picture, budget);
    // A screen back up: everything shown is still kept.
    const qsizetype painted = cache->paintCount();
    for (int y = bar->maximum(); y >= bar->maximum() - grid->viewport()->height(); y -= 60) {
        bar->setValue(y);
        (void)view->grab();
    }
    EXPECT_EQ(cache->paintCount(), painted);

    // A second grid over the same cache adds its own budget; each takes its own away when it goes.
    auto second = makeView({}, cache);
    second->resize(1200, 500);
    test::processEvents();
    EXPECT_EQ(cache->maxBytes(), 2 * budget);
    second.reset();
    EXPECT_EQ(cache->maxBytes(), budget);
    view->resize(1200, 1000);
    test::processEvents();
    EXPECT_GT(cache->maxBytes(), budget);
    view.reset();
    EXPECT_EQ(cache->maxBytes(), 8 * 1024 * 1024);
}

} // namespace
} // namespace ostrel
