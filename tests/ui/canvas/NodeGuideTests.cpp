// The node guide sheet: its substring filter over each kind's joined texts, sections and badges,
// the fixed header count, the empty state, sections built as they scroll into view, and rows that a
// search holds open and then gives back to their own state, building their details only once they
// come into view.

#include "CanvasFixture.h"

#include "ui/canvas/NodeFlowStrip.h"
#include "ui/canvas/StepDocsViews.h"
#include "ui/canvas/StepSearchField.h"
#include "ui/canvas/WorkflowNodeGuideSheet.h"
#include "ui/kit/SymbolImage.h"
#include "workflow/model/WorkflowStepDocs.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>

namespace ostrel::test {
namespace {

// Each test gets a guide that is already on screen. It changes the query or clicks a row, lets the
// pending events run, and then reads back which kinds are listed and what state their rows are in.
// Checks go through the sheet's own accessors, so a test mostly compares what is shown with the
// kinds, docs and categories of the model.
class NodeGuide : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback captures the fixture and only counts, so the sheet stays alive after a
        // close request and a test can go on using it.
        guide = std::make_unique<WorkflowNodeGuideSheet>([this] { ++closes; });
        guide->show();
        // Layout and visibility settle as events are handled; positions and scroll ranges read
        // before that could be out of date.
        processEvents();
    }
    // Sets the query directly rather than typing it, then handles events, because details of rows
    // held open by a search are built only at that point.
    void search(const QString& text) {
        guide->setQuery(text);
        processEvents();
    }
    // The listed kinds by section, as shown.
    std::map<C, QList<K>> listed() const {
        // A kind counts as listed when its category is shown and the sheet returns a row for it.
        // Kinds are appended in allCases order, so expected lists must be written in that order. A
        // shown category without a single row gets no key, which makes the map smaller than the
        // category list.
        std::map<C, QList<K>> out;
        for (const C c : guide->shownCategories())
            for (const K kind : allCases<K>())
                if (category(kind) == c && guide->row(kind)) out[c].append(kind);
        return out;
    }

    // Number of times the sheet has asked to be closed.
    int closes = 0;
    std::unique_ptr<WorkflowNodeGuideSheet> guide;
};

TEST_F(NodeGuide, WithoutASearchListsEveryKindInEightSectionsUnderAFixedCount) {
    EXPECT_EQ(guide->size(), QSize(WorkflowNodeGuideSheet::sheetWidth, WorkflowNodeGuideSheet::sheetHeight));
    EXPECT_EQ(guide->countLabel()->text(), QStringLiteral("54 nodes"));
    EXPECT_EQ(WorkflowNodeGuideSheet::totalCount(), 54);
    // Compared as a vector, so the order of the sections matters as well as their sizes. The sizes
    // add up to the fixed count: 3 + 7 + 9 + 4 + 8 + 6 + 14 + 3 = 54.
    const std::vector<std::pair<C, int>> expected{{C::control, 3}, {C::trigger, 7}, {C::flow, 9}, {C::logic, 4},
                                                  {C::connection, 8}, {C::io, 6}, {C::data, 14}, {C::egress, 3}};
    std::vector<std::pair<C, int>> shown;
    for (const C c : guide->shownCategories()) {
        shown.emplace_back(c, int(listed()[c].size()));
        EXPECT_EQ(guide->badgeText(c), QString::number(listed()[c].size()));
    }
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(guide->searchField()->clearButton()->isVisible());
    for (const K kind : allCases<K>()) {
        // A row is expected even for a section that has not been scrolled to, so asking for one
        // must not depend on the scroll position.
        ASSERT_NE(guide->row(kind), nullptr);
        EXPECT_FALSE(guide->row(kind)->isOpen());
        EXPECT_EQ(guide->row(kind)->details(), nullptr) << "details are built on first opening";
    }
    EXPECT_TRUE(SymbolImage::isKnown(QStringLiteral("book.closed.fill")));
}

// Every case is checked twice, through the rows and through sections(). The expected sections come
// out in map order, which is enough here because each case has a single category.
TEST_F(NodeGuide, FiltersBySubstringOfTheJoinedTextsIgnoringCase) {
    struct Case {
        QString query;
        std::map<C, QList<K>> expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("crc"), {{C::data, {K::crc}}}},
        {QStringLiteral("CRC"), {{C::data, {K::crc}}}},
        // The display name and the category title meet at one blank.
        {QStringLiteral("stop scan connection"), {{C::connection, {K::stopScan}}}},
        {QStringLiteral("  Read / Write\t"),
         {{C::io, {K::readCharacteristic, K::writeCharacteristic, K::readRSSI, K::mtu, K::readDescriptor,
                   K::writeDescriptor}}}},
    };
    for (const Case& c : cases) {
        // The blanks and the tab around "Read / Write" play no part in matching: that query finds
        // the same six kinds as the bare text does after the loop.
        search(c.query);
        EXPECT_EQ(listed(), c.expected) << qPrintable(c.query);
        EXPECT_EQ(guide->sections(), [&] {
            QList<WorkflowNodeGuideSheet::Section> sections;
            for (const auto& [category, kinds] : c.expected) sections.append({category, kinds});
            return sections;
        }()) << qPrintable(c.query);
        EXPECT_EQ(guide->countLabel()->text(), QStringLiteral("54 nodes"));
    }
    search(QStringLiteral("read / write"));
    EXPECT_EQ(guide->badgeText(C::io), QStringLiteral("6"));

    // The joined text: title, category, summary, attributes, examples, one blank apart.
    const auto& docs = WorkflowStepDocs::docs(K::stopScan);
    // Two blanks follow the summary because this kind has no attributes: the empty part still gets
    // its separator on both sides. The comparison also relies on the kind having exactly one
    // example.
    EXPECT_EQ(WorkflowNodeGuideSheet::searchText(K::stopScan),
              QStringLiteral("Stop Scan Connection ") + docs.summary + QStringLiteral("  ") + docs.examples[0].title +
                  QStringLiteral(" ") + docs.examples[0].body);
}

TEST_F(NodeGuide, BlanksAreNoSearchAndNoMatchQuotesTheTextAsTyped) {
    // Opened before the search so that one row differs from the rest; a query of blanks that
    // wrongly counted as a search would show crc open too.
    guide->row(K::delay)->headerButton()->click();
    search(QStringLiteral(" \t  "));
    EXPECT_TRUE(guide->searchField()->clearButton()->isVisible()) << "the text is not empty";
    EXPECT_EQ(guide->shownCategories().size(), 8);
    EXPECT_TRUE(guide->row(K::delay)->isOpen());
    EXPECT_FALSE(guide->row(K::crc)->isOpen()) << "rows show their own state";

    // The markup must appear literally, hence the plain text format, and the outer blanks must
    // survive in the message although matching ignores them.
    const QString typed = QStringLiteral("  <i>nothing</i> here ");
    search(typed);
    EXPECT_TRUE(guide->isEmptyStateShown());
    EXPECT_TRUE(guide->shownCategories().isEmpty());
    EXPECT_EQ(guide->emptyStateLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(guide->emptyStateLabel()->text(), QStringLiteral("No nodes match \"") + typed + QStringLiteral("\""));
    EXPECT_EQ(guide->countLabel()->text(), QStringLiteral("54 nodes"));

    guide->searchField()->clearButton()->click();
    processEvents();
    EXPECT_EQ(guide->query(), QString());
    EXPECT_FALSE(guide->searchField()->clearButton()->isVisible());
    EXPECT_FALSE(guide->isEmptyStateShown());
    EXPECT_EQ(listed().size(), 8u);
}

TEST_F(NodeGuide, ASearchHoldsRowsOpenAndEndingItGivesThemBackTheirOwnState) {
    // These pointers are kept across both searches, which works only if filtering hides and reuses
    // rows instead of replacing them; the ASSERT_EQ checks on the pointers confirm it before they
    // are used again.
    NodeGuideRow* delay = guide->row(K::delay);
    NodeGuideRow* debounce = guide->row(K::debounce);
    NodeGuideRow* crc = guide->row(K::crc);
    // Own states before the search: delay open, crc open, debounce closed. During it a click flips
    // delay to closed and debounce to open, unseen because both are held open. Afterwards debounce
    // is open and delay closed, while crc, which did not match, has lost its open state.
    delay->headerButton()->click();
    crc->headerButton()->click();
    EXPECT_TRUE(delay->isOpen());
    ASSERT_NE(delay->details(), nullptr);

    search(QStringLiteral("wait"));
    ASSERT_EQ(guide->row(K::debounce), debounce);
    EXPECT_TRUE(debounce->isOpen()) << "held open while searching";
    EXPECT_TRUE(debounce->forceExpanded());
    EXPECT_EQ(guide->row(K::crc), nullptr) << "nothing of crc says \"wait\"";
    debounce->headerButton()->click(); // flips its own state, no visible change
    delay->headerButton()->click();
    EXPECT_TRUE(debounce->isOpen());
    EXPECT_TRUE(delay->isOpen());

    search(QString());
    EXPECT_TRUE(debounce->isOpen()) << "its own state, flipped during the search";
    EXPECT_FALSE(delay->isOpen()) << "its own state, flipped during the search";
    ASSERT_EQ(guide->row(K::crc), crc);
    EXPECT_FALSE(crc->isOpen()) << "a row that left the list comes back closed";
    EXPECT_FALSE(crc->forceExpanded());
}

TEST_F(NodeGuide, ASearchBuildsTheDetailsOfTheOpenRowsAsTheyComeIntoView) {
    search(QStringLiteral("e"));
    // Collected in section order, so the last entry is the lowest row in the list.
    QList<K> kinds;
    for (const auto& section : guide->sections()) kinds.append(section.kinds);
    ASSERT_GT(kinds.size(), 40) << "nearly every kind says \"e\"";
    QScrollBar* bar = guide->list()->verticalScrollBar();
    QWidget* viewport = guide->list()->viewport();
    // Every open row with any part on screen shows its details, at whatever scroll position.
    auto expectOpenRowsInViewShowDetails = [&](const char* where) {
        int inView = 0;
        for (const K kind : kinds) {
            NodeGuideRow* row = guide->row(kind);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->isOpen());
            // The row's rectangle in viewport coordinates; a row scrolled off the top gets a
            // negative y and no longer intersects.
            const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
            if (!at.intersects(viewport->rect())) continue;
            ++inView;
            // An ASSERT inside the lambda leaves only the lambda, so the test itself carries on
            // after a failure here.
            ASSERT_NE(row->details(), nullptr) << where << ": " << qPrintable(toRaw(kind));
            EXPECT_TRUE(row->details()->isVisible()) << where << ": " << qPrintable(toRaw(kind));
        }
        // Without this the loop would pass when no row at all was in view.
        EXPECT_GT(inView, 0) << where;
    };
    expectOpenRowsInViewShowDetails("top");
    // Has to be checked before the first scroll, while the last row is still out of view.
    EXPECT_EQ(guide->row(kinds.last())->details(), nullptr) << "a row far below is not built yet";

    // Scrolling down a page at a time, as a reader would, reaches the end with every row built.
    for (int page = 0; page < 200 && bar->value() < bar->maximum(); ++page) {
        bar->setValue(bar->value() + bar->pageStep());
        processEvents();
        expectOpenRowsInViewShowDetails("scrolled");
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_NE(guide->row(kinds.last())->details(), nullptr);
    EXPECT_TRUE(guide->row(kinds.last())->details()->isVisible());

    // Ending the search closes them again; a row opened by a click shows its details at once.
    search(QString());
    for (const K kind : kinds) EXPECT_FALSE(guide->row(kind)->isOpen());
    NodeGuideRow* last = guide->row(guide->sections().last().kinds.last());
    ASSERT_NE(last, nullptr);
    // No events are handled between the click and the checks, so the details must be built within
    // the click itself. Being visible in Qt's sense does not require being scrolled into view.
    last->headerButton()->click();
    ASSERT_NE(last->details(), nullptr);
    EXPECT_TRUE(last->details()->isVisible());
}

TEST_F(NodeGuide, SectionsAreBuiltAsTheyScrollIntoViewAndStandAtTheirOwnHeightUntilThen) {
    // The first pass has closed rows at a fixed list height, the second has rows held open by a
    // search.
    for (const QString& query : {QString(), QStringLiteral("e")}) {
        SCOPED_TRACE(query.toStdString());
        // A new sheet for each pass, because sections built by scrolling in the first would spoil
        // the check that the last one is not built yet.
        guide = std::make_unique<WorkflowNodeGuideSheet>([] {});
        guide->show();
        processEvents();
        search(query);
        const QList<C> shown = guide->shownCategories();
        int listedKinds = 0;
        for (const auto& section : guide->sections()) listedKinds += int(section.kinds.size());
        QScrollBar* bar = guide->list()->verticalScrollBar();
        QWidget* viewport = guide->list()->viewport();
        QWidget* content = guide->list()->widget();
        ASSERT_FALSE(guide->isSectionBuilt(shown.last())) << "the last section is far below";
        // Counts the row widgets that exist, without calling row(), which is expected to return a
        // row for a listed kind wherever the list is scrolled.
        EXPECT_LT(guide->findChildren<NodeGuideRow*>().size(), listedKinds);
        const int height = content->height();

        // Sections in view are built at once; the open rows' details once events have been handled.
        auto expectViewBuilt = [&](bool settled) {
            for (const C c : shown) {
                QWidget* box = guide->sectionView(c);
                const QRect at(box->mapTo(viewport, QPoint(0, 0)), box->size());
                if (!at.intersects(viewport->rect())) continue;
                EXPECT_TRUE(guide->isSectionBuilt(c)) << qPrintable(toRaw(c)) << " at " << bar->value();
            }
            // Rows of built sections in view are in their search's state, open ones with details.
            for (NodeGuideRow* row : guide->findChildren<NodeGuideRow*>()) {
                if (!settled) break;
                // Skips rows hidden within the content, whatever the scroll position; being
                // scrolled away does not count as hidden.
                if (!row->isVisibleTo(content)) continue;
                EXPECT_EQ(row->forceExpanded(), !query.isEmpty());
                const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
                if (row->isOpen() && at.intersects(viewport->rect())) {
                    EXPECT_TRUE(row->details() && row->details()->isVisible()) << qPrintable(toRaw(row->kind()));
                }
            }
            // Closed rows have no details to add, so building sections never moves the list.
            if (query.isEmpty()) {
                // Holds only without a search: rows held open gain height when their details
                // arrive.
                EXPECT_EQ(content->height(), height) << "at " << bar->value();
            }
        };
        expectViewBuilt(true);
        for (int page = 0; page < 200 && bar->value() < bar->maximum(); ++page) {
            bar->setValue(bar->value() + bar->pageStep());
            expectViewBuilt(false);
            processEvents();
            expectViewBuilt(true);
        }
        EXPECT_EQ(bar->value(), bar->maximum());
        for (const C c : shown) EXPECT_TRUE(guide->isSectionBuilt(c)) << qPrintable(toRaw(c));
        EXPECT_EQ(guide->findChildren<NodeGuideRow*>().size(), listedKinds);
        // Comes last because listed() asks the sheet for rows, which must not influence the checks
        // on what scrolling alone has built.
        EXPECT_EQ(listed().size(), size_t(shown.size()));
    }
}

TEST_F(NodeGuide, OpenRowsShowSummaryFlowAttributesAndExamples) {
    struct Case {
        K kind;
        bool attributes;
    };
    // One kind without attributes and two with them, so the heading is checked both for being left
    // out and for being there.
    for (const Case& c : std::vector<Case>{{K::start, false}, {K::payloadParser, true}, {K::connect, true}}) {
        NodeGuideRow* row = guide->row(c.kind);
        row->headerButton()->click();
        ASSERT_NE(row->details(), nullptr);
        QStringList texts;
        // A block can hold several paragraphs, so each is collected as its own entry; contains()
        // then matches whole paragraphs, not parts of them.
        for (auto* block : row->details()->findChildren<DocsTextBlock*>())
            for (int i = 0; i < block->paragraphs().size(); ++i) texts.append(block->text(i));
        const auto& docs = WorkflowStepDocs::docs(c.kind);
        EXPECT_TRUE(texts.contains(docs.summary));
        EXPECT_TRUE(texts.contains(QStringLiteral("COMMON FLOW")));
        EXPECT_EQ(texts.contains(QStringLiteral("ATTRIBUTES")), c.attributes) << qPrintable(toRaw(c.kind));
        EXPECT_TRUE(texts.contains(QStringLiteral("EXAMPLES")));
        for (const auto& e : docs.examples) EXPECT_TRUE(texts.contains(e.body)) << "bodies as written, line breaks kept";
        for (const auto& a : docs.attributes) EXPECT_TRUE(texts.contains(a.detail));
        const auto strips = row->details()->findChildren<NodeFlowStrip*>();
        ASSERT_EQ(strips.size(), 1);
        EXPECT_EQ(strips[0]->kind(), c.kind);
        row->headerButton()->click();
        EXPECT_FALSE(row->isOpen());
        // Closing only hides the details: the widget is still there to be asked.
        EXPECT_FALSE(row->details()->isVisible());
    }
}

// Done and Return close the guide, except Return typed into the search: the user is searching in
// it, and a search is not a reason to leave.
TEST_F(NodeGuide, DoneAndReturnCallOnCloseButReturnInTheSearchDoesNot) {
    guide->doneButton()->click();
    EXPECT_EQ(closes, 1);
    search(QStringLiteral("crc"));
    // Both the main Return key and the keypad's Enter are tried, and neither may close the guide
    // or change the query.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(guide->searchField()->lineEdit(), key);
        processEvents();
        EXPECT_EQ(closes, 1) << "Return in the search field";
        EXPECT_EQ(guide->query(), QStringLiteral("crc"));
    }
    // Sent to the sheet itself instead of the field, so this one does count: closes goes from 1 to
    // 2.
    QTest::keyClick(guide.get(), Qt::Key_Return);
    EXPECT_EQ(closes, 2) << "Return elsewhere is the default action";
}

} // namespace
} // namespace ostrel::test
