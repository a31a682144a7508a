// The review sheet as the user meets it: its texts, the rows and their choices, what Apply hands
// over, and the keys and the title bar's close.

#include "PermissionTestSupport.h"

#include "ui/editor/permissions/WorkflowPermissionSheet.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using namespace Qt::StringLiterals;
using Choice = WorkflowPermissionChoice;
using Item = WorkflowPermissionSheetItem;

namespace {

// Builds permission sheets from a list of starting choices, works them with real clicks and key
// presses, and compares what their callbacks receive with expectations worked out in each test.
// Sheet items come from one helper. Tests that need interaction wrap the sheet in a struct that
// shows it, waits until it is on screen and records cancels and applied answers. Those callbacks
// only record, so the sheet has to stay visible after Apply or a cancel, and one sheet can take
// several actions in a row. The text test builds its sheets without showing them.
QList<Item> itemsStartingOn(const QList<Choice>& initial) {
    QList<Item> items;
    for (qsizetype i = 0; i < initial.size(); ++i) {
        // The kinds alternate by index, so three choices give an HTTP request, a CSV step and
        // another HTTP request.
        const WorkflowNode node = i % 2 ? stepNode(K::appendCSV, [](auto& c) { c.filePath = u"log.csv"_s; })
                                        : PermissionFixture::httpTo(u"https://api.example/devices/${id}"_s);
        // The result is dereferenced without a check, so this helper may only build kinds for
        // which gatedNode returns a value.
        items.append({*WorkflowPermissionInfo::gatedNode(node), initial[i]});
    }
    return items;
}


// A sheet with recorded callbacks, shown the way its host shows it.
struct ShownSheet {
    // Both callbacks capture this, so a ShownSheet must stay where it was built; moving it would
    // leave the sheet calling into the old object.
    explicit ShownSheet(QList<Item> items, std::optional<QString> fileName = u"Poll"_s) {
        sheet = std::make_unique<WorkflowPermissionSheet>(
            std::move(items), std::move(fileName), [this] { ++cancels; },
            [this](const WorkflowPermissionStore::Decisions& d, const QSet<QUuid>& x) {
                applied.append({d, x});
            });
        sheet->show();
        // Clicks and geometry checks need a window that is really laid out, so wait for exposure
        // and then let the remaining events run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        processEvents();
    }
    std::unique_ptr<WorkflowPermissionSheet> sheet;
    int cancels = 0;
    // One entry per Apply, so the size also tells how often the callback fired.
    QList<WorkflowPermissionReview::Answer> applied;
};

} // namespace

TEST(PermissionSheet, TheCountLineAndFooterFollowTheFileNameAndTheNumberOfSteps) {
    const QString saved = u"Saved for this workflow \u2014 you can change it later in the Workflow Permission tab."_s;
    const QString unsaved = u"Save the workflow to remember these choices."_s;
    struct Case {
        std::optional<QString> fileName;
        int count;
        QString countLine;
        QString footer;
    };
    // A missing name and an empty one both read as an unsaved workflow. Only a count of 1 takes
    // the singular, so 0 gives "0 steps that reach", and quotes inside a name are kept as they
    // are.
    const QList<Case> cases = {
        {u"Poll"_s, 2, u"\u201CPoll\u201D has 2 steps that reach outside the app."_s, saved},
        {u"Poll"_s, 1, u"\u201CPoll\u201D has 1 step that reaches outside the app."_s, saved},
        {std::nullopt, 1, u"This workflow has 1 step that reaches outside the app."_s, unsaved},
        {u""_s, 3, u"This workflow has 3 steps that reach outside the app."_s, unsaved},
        {u"My \u201Cbest\u201D flow"_s, 0, u"\u201CMy \u201Cbest\u201D flow\u201D has 0 steps that reach outside the app."_s, saved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.countLine.toStdString());
        // Empty callbacks are enough here, because nothing is pressed and the labels are read
        // straight after construction.
        WorkflowPermissionSheet sheet(itemsStartingOn(QList<Choice>(c.count, Choice::approve)), c.fileName, {}, {});
        EXPECT_EQ(sheet.countLabel()->text(), c.countLine);
        EXPECT_EQ(sheet.footerLabel()->text(), c.footer);
        EXPECT_EQ(sheet.windowTitle(), u"Review external access"_s);
        EXPECT_GE(sheet.minimumWidth(), 560);
    }
    // The name shown is the file's name without its extension.
    EXPECT_EQ(WorkflowPermissionReview::fileName(u"/w/Workflows/Poll.ostrel"_s), u"Poll"_s);
    // A trailing slash does not turn the name into an empty one.
    EXPECT_EQ(WorkflowPermissionReview::fileName(u"/w/Workflows/Poll.ostrel/"_s), u"Poll"_s);
    // Only the last extension is cut, so a name with inner dots keeps them.
    EXPECT_EQ(WorkflowPermissionReview::fileName(u"/w/old.flow.json"_s), u"old.flow"_s);
    EXPECT_EQ(WorkflowPermissionReview::fileName(std::nullopt), std::nullopt);
}

TEST(PermissionSheet, ApplyHandsOverEveryItemInExactlyOneOfDecisionsAndDeleted) {
    using P = WorkflowNodePermission;
    struct Case {
        const char* name;
        QList<Choice> initial;
        QList<std::pair<int, int>> clicks; // (row, segment) in the order picked
        QList<std::optional<P>> decided; // per row; none: deleted
    };
    // Segments 0, 1 and 2 are Approve, Skip and Delete. In "one row on Delete", row 0 goes to
    // Delete, row 1 moves from Approve to Skip and the unclicked row 2 keeps Approve, so one id is
    // deleted and two decisions are handed over.
    const QList<Case> cases = {
        {"untouched rows keep their stored choices", {Choice::approve, Choice::skip, Choice::approve}, {},
         {P::approve, P::skip, P::approve}},
        {"one row on Delete", {Choice::skip, Choice::approve, Choice::approve}, {{0, 2}, {1, 1}},
         {std::nullopt, P::skip, P::approve}},
        {"every row on Delete", {Choice::approve, Choice::skip}, {{0, 2}, {1, 2}}, {std::nullopt, std::nullopt}},
        {"back from Delete", {Choice::skip}, {{0, 2}, {0, 0}}, {P::approve}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownSheet shown(itemsStartingOn(c.initial));
        WorkflowPermissionSheet& sheet = *shown.sheet;
        for (int i = 0; i < c.initial.size(); ++i) {
            // The control's selection holds the numeric value of the choice, which is why the enum
            // is compared as an int.
            EXPECT_EQ(sheet.choiceControl(i)->selection().toInt(), int(c.initial[i])) << "no row starts on Delete";
            EXPECT_EQ(sheet.choiceControl(i)->width(), 220);
        }
        for (const auto& [row, segment] : c.clicks) clickSegment(sheet.choiceControl(row), segment);
        WorkflowPermissionStore::Decisions decisions;
        QSet<QUuid> deleted;
        // Each row goes into exactly one of the two expected collections, so comparing both with
        // the callback's answer catches a row that is missing, doubled or on the wrong side.
        // Deleted nodes are listed by id, decisions by the id's text form.
        for (int i = 0; i < c.decided.size(); ++i) {
            const QUuid id = sheet.items()[i].node.id;
            const bool red = !c.decided[i].has_value();
            EXPECT_EQ(sheet.rowFill(i), red ? withOpacity(systemRed(), 0.1) : withOpacity(brandMuted(), 0.08)) << i;
            if (red) deleted.insert(id);
            else decisions.insert(WorkflowPermissionStore::nodeIdText(id), *c.decided[i]);
        }
        EXPECT_TRUE(sheet.applyButton()->isEnabled());
        QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
        // Asserted rather than expected, since the lines below read the first entry.
        ASSERT_EQ(shown.applied.size(), 1);
        EXPECT_EQ(shown.applied[0].decisions, decisions);
        EXPECT_EQ(shown.applied[0].deleted, deleted);
        EXPECT_EQ(shown.cancels, 0);
        EXPECT_TRUE(sheet.isVisible()) << "the host closes it";
    }
}

TEST(PermissionSheet, ReturnAppliesWhileEscapeDontRunAndTheTitleBarCloseOnlyCancel) {
    ShownSheet shown(itemsStartingOn({Choice::skip, Choice::approve}));
    WorkflowPermissionSheet& sheet = *shown.sheet;
    EXPECT_TRUE(sheet.applyButton()->isDefault());

    // Three ways out, each adding one cancel, give the 3 checked below. The sheet must also refuse
    // to hide on close(), or it could not take the Return key afterwards.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet.dontRunButton(), Qt::LeftButton);
    sheet.close(); // what the title bar's close button sends
    processEvents();
    EXPECT_EQ(shown.cancels, 3);
    EXPECT_TRUE(shown.applied.isEmpty());
    EXPECT_TRUE(sheet.isVisible()) << "the host closes it";

    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_EQ(shown.applied.size(), 1);
    EXPECT_EQ(shown.applied[0].decisions.size(), 2);
    // Row 0 began on Skip and was not touched, so Return hands over the starting choice.
    EXPECT_EQ(shown.applied[0].decisions.value(WorkflowPermissionStore::nodeIdText(sheet.items()[0].node.id)),
              WorkflowNodePermission::skip);
}

TEST(PermissionSheet, ManyStepsScrollWithinTheCapWhileHeaderAndFooterStayInView) {
    {
        // The inner scope destroys the short sheet before the long one is shown.
        ShownSheet few(itemsStartingOn({Choice::approve}));
        WorkflowPermissionSheet& sheet = *few.sheet;
        EXPECT_LT(sheet.list()->height(), 280);
        EXPECT_FALSE(sheet.list()->verticalScrollBar()->isVisible());
        // A short list is as tall as its rows, and the sheet as tall as its parts: no blank band
        // between the last row and the footer.
        EXPECT_EQ(sheet.list()->height(), sheet.row(0)->height() + 4);
        // Positions are mapped into the sheet's coordinates, because the list, the label and the
        // button may have different parents.
        const int listBottom = sheet.list()->mapTo(&sheet, QPoint(0, sheet.list()->height())).y();
        // The footer begins at whichever is higher, its text or its button.
        const int footerTop = std::min(sheet.footerLabel()->mapTo(&sheet, QPoint(0, 0)).y(),
                                       sheet.applyButton()->mapTo(&sheet, QPoint(0, 0)).y());
        // The second number is slack: a gap of up to 16 pixels passes, a wider one counts as a
        // blank band.
        EXPECT_LE(footerTop - listBottom, 14 + 2);
        EXPECT_LE(sheet.height() - (sheet.applyButton()->mapTo(&sheet, QPoint(0, 0)).y() + sheet.applyButton()->height()),
                  20 + 2);
    }
    // Fourteen rows are more than the height cap of 280 can hold, so the list must stop there and
    // scroll.
    ShownSheet many(itemsStartingOn(QList<Choice>(14, Choice::approve)));
    WorkflowPermissionSheet& sheet = *many.sheet;
    EXPECT_EQ(sheet.list()->height(), 280);
    QScrollBar* bar = sheet.list()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    for (QWidget* part : std::initializer_list<QWidget*>{sheet.countLabel(), sheet.footerLabel(), sheet.applyButton(),
                                                          sheet.dontRunButton()}) {
        EXPECT_TRUE(part->isVisible());
        // The part's whole rectangle must lie inside the sheet; visible alone would also hold for
        // a part pushed past the edge.
        EXPECT_TRUE(sheet.rect().contains(QRect(part->mapTo(&sheet, QPoint(0, 0)), part->size())));
    }
    // The last row is reached by scrolling.
    bar->setValue(bar->maximum());
    // Lets the scroll take effect before the last row, index 13 of 14, is measured against the
    // viewport.
    processEvents();
    QWidget* last = sheet.row(13);
    const QRect inViewport(last->mapTo(sheet.list()->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(sheet.list()->viewport()->rect().contains(inViewport));
}
