// The workspace window's rules without widgets: texts, selection, cards, the template tip, the
// export progress and the thumbnail's geometry.

#include "ui/kit/BrandPalette.h"
#include "ui/workspace/WorkflowCardModel.h"
#include "ui/workspace/WorkflowThumbnail.h"
#include "ui/workspace/WorkspaceSelection.h"
#include "ui/workspace/WorkspaceTexts.h"
#include "ui/workspace/WorkspaceWindowModel.h"

#include "EventLoop.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

using namespace workspaceTexts;

// Builds a file whose date counts back from a fixed noon on 1 January 2026, UTC, so no test here
// depends on the clock. The url is made from the name, so different names give different urls, and
// the url is what the selection tests key on.
WorkflowFile fileNamed(const QString& name, int minutesAgo = 0) {
    WorkflowFile file;
    file.url = QStringLiteral("/ws/") + name + QStringLiteral(".ostrel");
    file.name = name;
    file.modifiedAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addSecs(-60 * minutesAgo);
    return file;
}

TEST(WorkspaceTexts, TitlesAndSubtitles) {
    const struct {
        std::optional<QString> file;
        QString display;
    } titles[] = {
        {std::nullopt, "Untitled"},
        {QStringLiteral("/ws/Sensor Poll.ostrel"), "Sensor Poll"},
        {QStringLiteral("/ws/Sensor Poll.ostrel/"), "Sensor Poll"},
        {QStringLiteral("/ws/flow.v2.json"), "flow.v2"},
        {QStringLiteral("/ws/.hidden"), ".hidden"},
    };
    // The rows pin how a path becomes a title: a trailing slash is ignored, only the last
    // extension goes ("flow.v2.json" gives "flow.v2"), and a name that starts with its only dot is
    // kept whole, since cutting there would leave nothing.
    for (const auto& c : titles) EXPECT_EQ(displayTitle(c.file), c.display) << c.display.toStdString();

    // An absent title means no active tab and gives the window's general name. A tab that is
    // itself called "Untitled" is a present value and must not be mistaken for that case.
    EXPECT_EQ(windowTitle(std::nullopt), "Workspace");
    EXPECT_EQ(windowTitle(QStringLiteral("Untitled")), "Untitled");
    const struct {
        std::optional<QString> active;
        qsizetype saved;
        QString subtitle;
    } subtitles[] = {
        {std::nullopt, 0, "Visual BLE automation · 0 saved workflows"},
        {std::nullopt, 1, "Visual BLE automation · 1 saved workflow"},
        {std::nullopt, 12, "Visual BLE automation · 12 saved workflows"},
        {QStringLiteral("Untitled"), 12, "Editing · Untitled"},
        {QStringLiteral("Poll"), 1, "Editing · Poll"},
    };
    // An active title wins over the count: with 12 saved files and "Untitled" active, the subtitle
    // names the tab and leaves the 12 out. The count is used only when nothing is active.
    for (const auto& c : subtitles) EXPECT_EQ(windowSubtitle(c.active, c.saved), c.subtitle);
}

// Zero takes the plural like any number but one. The conflict sentence is the exception: at zero
// it is a different sentence altogether, and at one both noun and verb change.
TEST(WorkspaceTexts, CountsOfOneTakeTheSingular) {
    EXPECT_EQ(fileCountText(0), "0 files");
    EXPECT_EQ(fileCountText(1), "1 file");
    EXPECT_EQ(fileCountText(2), "2 files");
    EXPECT_EQ(nodeCountText(1), "1 node");
    EXPECT_EQ(nodeCountText(2), "2 nodes");
    EXPECT_EQ(nodeCountText(0), "0 nodes");
    EXPECT_EQ(conflictBannerCount(1), "1 sync conflict");
    EXPECT_EQ(conflictBannerCount(2), "2 sync conflicts");
    EXPECT_EQ(conflictCountSentence(0), "All conflicts resolved.");
    EXPECT_EQ(conflictCountSentence(1), "1 file was edited on both this computer and Drive — pick a version.");
    EXPECT_EQ(conflictCountSentence(2), "2 files were edited on both this computer and Drive — pick a version.");
    EXPECT_EQ(conflictDisplayName("Poll.ostrel"), "Poll");
    EXPECT_EQ(conflictDisplayName("Poll"), "Poll");
}

TEST(WorkspaceTexts, RelativeTimeInShortUnits) {
    // The reference time is passed in rather than read from the clock, so the rows at unit
    // boundaries, such as 59 and 60 seconds, cannot drift while the test runs.
    const QDateTime now(QDate(2026, 12, 14), QTime(8, 0), Qt::UTC);
    const struct {
        qint64 secondsAgo;
        const char* text;
    } cases[] = {
        {0, "0 sec. ago"},     {-1, "0 sec. ago"},      {-59, "0 sec. ago"},     {5, "5 sec. ago"},       {59, "59 sec. ago"},     {60, "1 min. ago"},
        {119, "1 min. ago"},   {3600 * 3, "3 hr. ago"}, {86400, "1 day ago"},    {86400 * 2, "2 days ago"},
        {86400 * 7, "1 wk. ago"}, {86400 * 40, "1 mo. ago"}, {86400 * 800, "2 yr. ago"}, {-60, "in 1 min."}, {-120, "in 2 min."},
    };
    // The offset is negated, so a positive row lies in the past and a negative one in the future.
    // Units are cut down, not rounded: 119 seconds is still 1 minute and 800 days are 2 years. A
    // future time under a minute away, such as -59, reads "0 sec. ago", and "in 1 min." starts at
    // exactly -60.
    for (const auto& c : cases) EXPECT_EQ(shortRelativeTime(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
}

TEST(WorkspaceTexts, ConflictDatesUseTheMediumDateAndShortTime) {
    // The default locale is shared by the whole process, so it is kept here and put back on the
    // last line. The checks in between are EXPECT, which carry on after a failure; an ASSERT would
    // return early and leave later tests running in German or English.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Built in local time, so the expected 9:07 holds in whatever time zone the machine is set to.
    const QDateTime local(QDate(2025, 3, 4), QTime(9, 7), Qt::LocalTime);
    // The short time is taken from Qt at the moment of the call, under the default locale then in
    // force. Its exact text comes from Qt's locale data, so only the date part and the comma are
    // spelled out in the expectations.
    auto time = [] { return QLocale().toString(QTime(9, 7), QLocale::ShortFormat); };
    EXPECT_EQ(conflictDateText(local), "Mar 4, 2025, " + time());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(conflictDateText(local), "4. März 2025, " + time());
    QLocale::setDefault(previous);
}

TEST(WorkspaceSelectionRules, BarTextsAndExits) {
    WorkspaceSelection selection;
    const auto a = fileNamed("A"), b = fileNamed("B"), c = fileNamed("C");
    // The first list holds the favourites, the second the other files. Select All covers both,
    // hence the count of 3 below.
    selection.setFiles({a}, {b, c});
    EXPECT_FALSE(selection.selectionMode());
    selection.enterSelectionMode();
    EXPECT_EQ(selection.title(), "Select workflows");
    EXPECT_EQ(selection.deleteTitle(), "Delete");
    EXPECT_FALSE(selection.canDelete());
    EXPECT_EQ(selection.selectAllTitle(), "Select All");

    selection.toggleSelectAll();
    EXPECT_EQ(selection.title(), "3 selected");
    EXPECT_EQ(selection.deleteTitle(), "Delete 3");
    EXPECT_EQ(selection.selectAllTitle(), "Deselect All");
    // With everything selected the same call clears the selection, matching the "Deselect All"
    // title just checked. Selection mode itself stays on.
    selection.toggleSelectAll();
    EXPECT_TRUE(selection.selectedURLs().isEmpty());

    // Favourites first, each list in its order, whatever the order of selecting.
    selection.toggleSelection(c.url);
    // C is chosen before A, yet the handler must receive A first, because A is in the favourites
    // list.
    selection.toggleSelection(a.url);
    QList<QString> handed;
    // The handler's return value decides what follows: false leaves mode and selection as they
    // were, true clears the selection and leaves the mode.
    selection.deleteSelected([&](const QList<WorkflowFile>& files) {
        for (const auto& f : files) handed << f.name;
        return false; // declined: mode and selection stay
    });
    EXPECT_EQ(handed, (QList<QString>{"A", "C"}));
    EXPECT_TRUE(selection.selectionMode());
    EXPECT_EQ(selection.selectedURLs().size(), 2);
    selection.deleteSelected([](const QList<WorkflowFile>&) { return true; });
    EXPECT_FALSE(selection.selectionMode());
    EXPECT_TRUE(selection.selectedURLs().isEmpty());

    // Cancel clears; entering again starts empty.
    selection.enterSelectionMode();
    selection.toggleSelection(b.url);
    selection.exitSelectionMode();
    selection.enterSelectionMode();
    EXPECT_TRUE(selection.selectedURLs().isEmpty());

    // No files: nothing is "all selected".
    WorkspaceSelection empty;
    empty.setFiles({}, {});
    // With no files, a plain comparison of selected count and file count would be 0 against 0 and
    // count as all selected, so the empty case needs its own answer.
    EXPECT_FALSE(empty.isAllSelected());
}

// Files that leave the lists (deleted elsewhere, renamed by a sync) leave the selection, so the
// counts and "Delete N" never speak of files that are gone.
TEST(WorkspaceSelectionRules, FilesThatLeaveTheListsLeaveTheSelection) {
    WorkspaceSelection selection;
    const auto a = fileNamed("A"), b = fileNamed("B"), c = fileNamed("C");
    selection.setFiles({}, {a, b, c});
    selection.enterSelectionMode();
    selection.toggleSelectAll();
    // The copy keeps the name "B" and changes only the url. As the old url is no longer listed,
    // the file counts as gone and its renamed form starts unselected.
    auto renamed = b;
    renamed.url = QStringLiteral("/ws/B 2.ostrel");
    // Of the three selected files, C is missing and B has a new url, so only A remains. Two files
    // are now listed and one is selected, which is why not all are selected.
    selection.setFiles({}, {a, renamed});
    EXPECT_EQ(selection.selectedURLs(), (QSet<QString>{a.url}));
    EXPECT_EQ(selection.deleteTitle(), "Delete 1");
    EXPECT_FALSE(selection.isAllSelected());
    QList<WorkflowFile> handed;
    selection.deleteSelected([&](const QList<WorkflowFile>& files) {
        handed = files;
        return true;
    });
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].url, a.url);
}

TEST(WorkflowCardRules, TapRenameAndCorners) {
    WorkflowCardModel card;
    card.fileName = QStringLiteral("Poll");
    EXPECT_EQ(card.tap(), WorkflowCardModel::Tap::open);
    card.selectionMode = true;
    EXPECT_EQ(card.tap(), WorkflowCardModel::Tap::toggleSelection);
    card.selectionMode = false;

    const struct {
        const char* typed;
        std::optional<QString> renamedTo;
    } renames[] = {
        {"  Fast Poll \n", QStringLiteral("Fast Poll")}, {"Poll", std::nullopt}, {"   ", std::nullopt},
        {"", std::nullopt}, {"poll", QStringLiteral("poll")},
    };
    for (const auto& r : renames) {
        // The same card serves all the rows. Committing returns the new name but leaves the card's
        // own file name alone, so each draft starts from "Poll" again.
        card.beginRename();
        EXPECT_EQ(card.draftName, "Poll");
        EXPECT_EQ(card.tap(), WorkflowCardModel::Tap::nothing);
        card.draftName = QString::fromUtf8(r.typed);
        // The typed text is trimmed first. A blank or unchanged result gives no name, meaning
        // there is nothing to rename, while "poll" differs from "Poll" in case and does count.
        // Renaming ends in every one of these outcomes.
        EXPECT_EQ(card.commitRename(), r.renamedTo) << r.typed;
        EXPECT_FALSE(card.isRenaming);
    }
    // Escape drops the typed text; beginning again starts from the file's name.
    card.beginRename();
    card.draftName = QStringLiteral("Abandoned");
    card.cancelRename();
    EXPECT_FALSE(card.isRenaming);
    card.beginRename();
    EXPECT_EQ(card.draftName, "Poll");
    card.draftName = QStringLiteral("Again");
    card.beginRename(); // "Rename…" while renaming starts over
    EXPECT_EQ(card.draftName, "Poll");
    card.cancelRename();

    using Corner = WorkflowCardModel::FavoriteCorner;
    using Control = WorkflowCardModel::CornerControl;
    const struct {
        bool favorite, selectionMode, hovered, renaming;
        Corner corner;
        Control control;
    } corners[] = {
        {false, false, false, false, Corner::none, Control::none},
        {false, false, true, false, Corner::notFavorite, Control::moreMenu},
        {true, false, false, false, Corner::favorite, Control::none},
        {false, true, true, false, Corner::none, Control::selectionMark},
        {true, true, true, false, Corner::favorite, Control::selectionMark},
        {false, false, true, true, Corner::notFavorite, Control::none},
    };
    // The two corners follow separate rules. Hover brings out the empty star only outside
    // selection mode, while a favourite's star shows regardless. Selection mode puts its mark in
    // the other corner, and renaming removes the menu there but leaves the star.
    for (const auto& c : corners) {
        WorkflowCardModel m;
        m.isFavorite = c.favorite;
        m.selectionMode = c.selectionMode;
        m.isHovered = c.hovered;
        m.isRenaming = c.renaming;
        EXPECT_EQ(m.favoriteCorner(), c.corner);
        EXPECT_EQ(m.cornerControl(), c.control);
    }
}

TEST(WorkflowCardRules, BordersFavourSelectionOverHover) {
    const struct {
        bool selected, hovered;
        QColor color;
        qreal width;
    } cases[] = {
        {true, false, brandGreen(), 1.2},
        {true, true, brandGreen(), 1.2},
        {false, true, withOpacity(brandCyan(), 0.45), 1.2},
        {false, false, withOpacity(brandBorder(), 0.35), 0.6},
    };
    for (const auto& c : cases) {
        WorkflowCardModel m;
        m.isSelected = c.selected;
        m.isHovered = c.hovered;
        EXPECT_EQ(m.borderColor(), c.color);
        EXPECT_EQ(m.borderWidth(), c.width);
    }
}

TEST(WorkflowCardRules, BothMenusListTheSameCommands) {
    for (bool favorite : {false, true}) {
        // The second argument tells the two menus apart: the list made with false carries no
        // symbols, and everything else must match entry by entry.
        const auto more = WorkflowCardModel::menuEntries(favorite, true);
        const auto context = WorkflowCardModel::menuEntries(favorite, false);
        QStringList titles;
        for (const auto& e : more) titles << e.title;
        EXPECT_EQ(titles, (QStringList{"Open in tab", favorite ? "Remove from Favorites" : "Add to Favorites", "Rename…",
                                       "Duplicate", "Share…", "Show in File Manager", "Delete"}));
        // This must stop the test on a mismatch, because the loop below uses one list's index to
        // read the other.
        ASSERT_EQ(more.size(), context.size());
        for (qsizetype i = 0; i < more.size(); ++i) {
            EXPECT_EQ(more[i].title, context[i].title);
            EXPECT_EQ(more[i].action, context[i].action);
            EXPECT_EQ(more[i].separatorBefore, context[i].separatorBefore);
            EXPECT_EQ(more[i].destructive, context[i].destructive);
            EXPECT_TRUE(context[i].symbol.isEmpty());
        }
        EXPECT_EQ(more[3].symbol, "doc.on.doc");
        EXPECT_EQ(more[4].symbol, "square.and.arrow.up");
        EXPECT_EQ(more[5].symbol, "folder");
        // Separators stand before "Share…" (4) and "Delete" (6). The indexes here follow the title
        // order checked above, so a new command in the middle shifts them.
        EXPECT_TRUE(more[4].separatorBefore && more[6].separatorBefore && more[6].destructive);
    }
}

TEST(TemplateTipRules, ShowsAfterRestingAndNeverEarlyUnderAFakeTimer) {
    // Time moves only when the test advances it, so the 1.5 second limit can be checked to the
    // millisecond without waiting.
    auto clock = std::make_shared<rx::VirtualScheduler>();
    int changes = 0;
    TemplateTipModel tip(clock, [&] { ++changes; });
    using std::chrono::milliseconds;

    tip.setHovered(true);
    clock->advanceBy(milliseconds(1000));
    tip.setHovered(false); // left after 1 s
    // This takes the clock to 2000 ms after the pointer came, past the point where the first
    // hover's check falls due at 1500. Having left in between must keep the tip hidden.
    clock->advanceBy(milliseconds(1000));
    EXPECT_FALSE(tip.showTip());

    tip.setHovered(true);
    clock->advanceBy(milliseconds(1499));
    EXPECT_FALSE(tip.showTip());
    clock->advanceBy(milliseconds(1));
    EXPECT_TRUE(tip.showTip());
    tip.setHovered(false);
    EXPECT_FALSE(tip.showTip()); // leaving hides at once

    // Leave and come back: the first hover's check is stale, the 1.5 s count from the return.
    tip.setHovered(true);
    clock->advanceBy(milliseconds(1000));
    tip.setHovered(false);
    tip.setHovered(true);
    clock->advanceBy(milliseconds(600)); // the first check falls due here
    EXPECT_FALSE(tip.showTip());
    // 600 and 900 make exactly 1500 ms since the return, though 2500 ms have passed since the
    // first hover.
    clock->advanceBy(milliseconds(900));
    EXPECT_TRUE(tip.showTip());
    // The three changes are shown, hidden, shown. Leaving before the tip was up altered nothing
    // visible and must not be reported.
    EXPECT_EQ(changes, 3);
}

TEST(TemplateTipRules, TheMainLoopTimerShowsTheTip) {
    // Uses the application's real scheduler, to show that the rule also works when the main event
    // loop, not a test clock, drives the delay.
    TemplateTipModel tip(rx::mainScheduler(), [] {});
    tip.setHovered(true);
    EXPECT_TRUE(test::waitUntil([&] { return tip.showTip(); }));
}

TEST(ExportProgressRules, OddMissingAndFinalValues) {
    using Kind = WorkspaceWindowModel::ProgressUpdate::Kind;
    const struct {
        const char* name;
        QVariantMap info;
        Kind kind;
        double value;
    } cases[] = {
        {"missing", {}, Kind::ignore, 0},
        {"other key", {{"percent", 0.4}}, Kind::ignore, 0},
        {"text", {{"progress", QStringLiteral("0.4")}}, Kind::ignore, 0},
        {"integer", {{"progress", 1}}, Kind::ignore, 0},
        {"start", {{"progress", 0.0}}, Kind::show, 0},
        {"under way", {{"progress", 0.4}}, Kind::show, 0.4},
        {"below zero", {{"progress", -0.2}}, Kind::show, -0.2},
        {"final", {{"progress", 1.0}}, Kind::hide, 1.0},
        {"past the end", {{"progress", 1.7}}, Kind::hide, 1.7},
    };
    for (const auto& c : cases) {
        // Only a value stored as a double counts: the text "0.4" and even the integer 1 are
        // ignored, so an integer 1 does not end an export. Any double of 1.0 or more hides the
        // bar.
        const auto update = WorkspaceWindowModel::progressUpdate(c.info);
        EXPECT_EQ(update.kind, c.kind) << c.name;
        // The number matters only while the bar is shown. It is passed on as it came, -0.2
        // included; limiting it to the range 0 to 1 is the separate step checked below.
        if (c.kind == Kind::show) {
            EXPECT_EQ(update.value, c.value) << c.name;
        }
    }
    EXPECT_EQ(WorkspaceWindowModel::clampedProgress(-0.2), 0);
    EXPECT_EQ(WorkspaceWindowModel::clampedProgress(0.4), 0.4);
    EXPECT_EQ(WorkspaceWindowModel::clampedProgress(1.7), 1);
    // NaN compares false with every number, so what a clamp makes of it depends on how its
    // comparisons are written. This fixes the answer at 1; reordering them could change it.
    EXPECT_EQ(WorkspaceWindowModel::clampedProgress(std::numeric_limits<double>::quiet_NaN()), 1);
}

WorkflowNode node(WorkflowStepKind kind, QPointF at) {
    // Each call makes a new random id, so an edge has to take its ends from the nodes already
    // made.
    return WorkflowNode{QUuid::createUuid(), at, WorkflowStepConfig(kind)};
}

TEST(ThumbnailGeometry, ASingleStartNodeFitsByWidth) {
    WorkflowDocument doc;
    doc.nodes = {node(WorkflowStepKind::start, {40, 60})};
    const QRectF bounds = thumbnailBounds(doc.nodes);
    // The node is 200 by 74 and the bounds add 16 on each side: 40 - 16 = 24, 60 - 16 = 44, 200 +
    // 32 = 232 and 74 + 32 = 106.
    EXPECT_EQ(bounds, QRectF(24, 44, 232, 106));
    const auto layout = ThumbnailLayout::make(doc, QSizeF(220, 120));
    // The width is the tighter fit here: 220 less 12 on each side leaves 196 for 232 units, about
    // 0.845. That one scale serves both directions, so the node becomes 200 × 0.845 ≈ 169 by 74 ×
    // 0.845 ≈ 62.5.
    EXPECT_DOUBLE_EQ(layout.scale, 196.0 / 232.0);
    ASSERT_EQ(layout.nodes.size(), 1);
    const QRectF r = layout.nodes[0].rect;
    EXPECT_NEAR(r.width(), 169, 0.5);
    EXPECT_NEAR(r.height(), 62.5, 0.5);
    EXPECT_NEAR(r.center().x(), 110, 1e-9); // centred in the area
    EXPECT_NEAR(r.center().y(), 60, 1e-9);
    EXPECT_EQ(layout.nodes[0].color, brandGreen());
}

TEST(ThumbnailGeometry, EdgesJoinCentresAndSkipMissingEnds) {
    WorkflowDocument doc;
    const auto a = node(WorkflowStepKind::connect, {-400, -300}); // negative positions are ordinary
    const auto b = node(WorkflowStepKind::end, {0, 0});
    auto duplicate = node(WorkflowStepKind::log, {900, 900});
    duplicate.id = b.id; // a second node with b's id: edges use the first
    doc.nodes = {a, b, duplicate};
    doc.edges = {
        WorkflowEdge{QUuid::createUuid(), a.id, HandlePosition::right, b.id, HandlePosition::left},
        WorkflowEdge{QUuid::createUuid(), a.id, HandlePosition::bottom, QUuid::createUuid(), HandlePosition::top},
        WorkflowEdge{QUuid::createUuid(), QUuid::createUuid(), HandlePosition::right, b.id, HandlePosition::left},
        WorkflowEdge{QUuid::createUuid(), a.id, HandlePosition::top, a.id, HandlePosition::top},
    };
    const auto layout = ThumbnailLayout::make(doc, QSizeF(240, 120));
    // Of the four edges, the second has an unknown target and the third an unknown source, so both
    // are dropped. The edge from a to b and the one from a to itself remain, in their original
    // order.
    ASSERT_EQ(layout.edges.size(), 2);
    // Repeats the layout's mapping by hand: half the node's size is added to its corner, then the
    // bounds' origin is taken off, and the result is scaled and shifted. The height is a parameter
    // because it depends on the kind: 134 for the connect node, 74 for the end node.
    auto centre = [&](const WorkflowNode& n, qreal height) {
        const QRectF bounds = thumbnailBounds(doc.nodes);
        return (n.position + QPointF(100, height / 2) - bounds.topLeft()) * layout.scale + layout.offset;
    };
    EXPECT_EQ(layout.edges[0].p1(), centre(a, 134));
    // The end lies at b's place near (0, 0), not at the duplicate's (900, 900). The handle sides
    // stored in the edge play no part in where the line runs.
    EXPECT_EQ(layout.edges[0].p2(), centre(b, 74));
    EXPECT_EQ(layout.edges[1].length(), 0); // a node to itself
    // The duplicate is passed over when edges look up their ends, but it is still drawn as a node
    // of its own.
    EXPECT_EQ(layout.nodes[2].color, systemTeal());
}

TEST(ThumbnailGeometry, AVeryWideDocumentKeepsNodesVisibleAndColoursByKind) {
    WorkflowDocument doc;
    doc.nodes = {node(WorkflowStepKind::readCharacteristic, {0, 0}), node(WorkflowStepKind::triggerTimer, {100000, 0}),
                 node(WorkflowStepKind::assertion, {50000, 0}), node(WorkflowStepKind::delay, {25000, 0})};
    // The nodes span 100200 units, so the scale is near 0.002 and a node 200 wide would shrink to
    // about 0.4. The smallest size of 4 by 3 takes over, which is why the sizes below are exact.
    const auto layout = ThumbnailLayout::make(doc, QSizeF(220, 120));
    for (const auto& n : layout.nodes) {
        EXPECT_EQ(n.rect.width(), 4);
        EXPECT_EQ(n.rect.height(), 3);
    }
    EXPECT_EQ(layout.nodes[0].color, brandWarning());
    EXPECT_EQ(layout.nodes[1].color, systemYellow());
    EXPECT_EQ(layout.nodes[2].color, systemRed());
    EXPECT_EQ(layout.nodes[3].color, systemPurple());
    // A document without nodes has no extent to scale from, and must give an empty layout.
    EXPECT_TRUE(ThumbnailLayout::make(WorkflowDocument{}, QSizeF(220, 120)).nodes.isEmpty());
}

} // namespace
} // namespace ostrel
