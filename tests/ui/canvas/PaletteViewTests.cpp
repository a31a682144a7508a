// The step palette in a shown window beside a real canvas over a real bloc: sections and counts,
// the collapse rules across a search, the locked list, rows that keep or lose their hover and
// docs, the docs popover's blocks, dragging a row onto the canvas and the node guide's button.

#include "CanvasFixture.h"
#include "PaintCount.h"
#include "ScreenshotLook.h"

#include "ui/canvas/CanvasAccessible.h"
#include "ui/canvas/PaletteDocsPopover.h"
#include "ui/canvas/PaletteRanking.h"
#include "ui/canvas/StepDocsViews.h"
#include "ui/canvas/WorkflowNodeGuideSheet.h"
#include "ui/canvas/WorkflowPaletteView.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/RenderCache.h"
#include "workflow/model/WorkflowStepDocs.h"

#include <QAccessible>
#include <QDrag>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <map>

namespace ostrel::test {
namespace {

// Builds a fresh window for each test, with the palette and the canvas sharing one bloc, so a step
// added through either view can be read from the bloc's document. The window owns both views; the
// plain pointers to them are valid from SetUp until the window is reset in TearDown.
class PaletteView : public ::testing::Test {
protected:
    void SetUp() override {
        // Hover then reaches its end value at once, so tests can check it without waiting. The
        // setting is global, which is why TearDown turns it back on.
        BrandAnimation::setEnabled(false);
        // Before the palette's rows exist, as the editor frame does: a row's interface, once
        // asked for, is kept for the row's life.
        installCanvasAccessibleFactory();
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        palette = new WorkflowPaletteView(bloc, false, window.get());
        layout->addWidget(palette);
        canvas = new WorkflowCanvasView({bloc, nullptr, nullptr, nullptr}, window.get());
        // The stretch of 1 hands the spare width to the canvas and leaves the palette at the width
        // it asks for.
        layout->addWidget(canvas, 1);
        window->resize(1100, 900);
        // A child widget counts as visible only once its window is shown, and many checks below
        // rest on isVisible().
        window->show();
        QApplication::setActiveWindow(window.get());
        processEvents();
    }
    void TearDown() override {
        // Destroys the views here, while the bloc they were given is still held by the fixture and
        // before animations come back on.
        window.reset();
        BrandAnimation::setEnabled(true);
    }

    // Sets the whole search text in one go, so going from "r" to "re" is one change. The events
    // are run before returning, so rows and counts can be checked straight away.
    void type(const QString& text) {
        palette->setSearch(text);
        processEvents();
    }
    // Each section shown, with the count its header reads.
    std::vector<std::pair<C, std::string>> shownCounts() const {
        // A section that is not shown has no header, so it is left out rather than listed with a
        // count of zero. The result follows the order of the categories.
        std::vector<std::pair<C, std::string>> out;
        for (const C c : allCases<C>())
            if (auto* header = palette->sectionHeader(c)) out.emplace_back(c, header->countText().toStdString());
        return out;
    }
    // The kinds in the order their rows are listed, checking on the way that each listed row is
    // really visible. A collapsed section gives an empty list.
    QList<K> listed(C category) const {
        QList<K> kinds;
        for (PaletteRow* row : palette->listedRows(category)) {
            EXPECT_TRUE(row->isVisible()) << qPrintable(toRaw(row->kind()));
            kinds.append(row->kind());
        }
        return kinds;
    }
    // A press, a move with the button held, and a release, as the platform delivers them.
    void dragRow(QWidget* row, QPoint from, QPoint to) {
        // Sends the event straight to the row, wherever the real pointer is. A disabled widget
        // drops mouse events delivered this way too, which the locked list test relies on.
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), row->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
            QApplication::sendEvent(row, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // A move carries no button of its own and names the held one separately, as Qt reports it;
        // with nothing held it would be plain hovering and no drag.
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Only tells the widget that the pointer came in; the real pointer stays where it is. The
    // widget therefore stays hovered until a leave event is sent or it clears the state itself.
    void hover(QWidget* w) {
        QEnterEvent enter(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &enter);
    }

    std::shared_ptr<WorkflowBloc> bloc = std::make_shared<WorkflowBloc>();
    std::unique_ptr<QWidget> window;
    WorkflowPaletteView* palette = nullptr;
    WorkflowCanvasView* canvas = nullptr;
};

TEST_F(PaletteView, WithoutASearchListsEightSectionsWithTheirTotals) {
    // Without a search a header shows the bare total, with no "shown/total" pair.
    const std::vector<std::pair<C, std::string>> expected{{C::control, "3"}, {C::trigger, "7"}, {C::flow, "9"},
                                                          {C::logic, "4"},   {C::connection, "8"}, {C::io, "6"},
                                                          {C::data, "14"},   {C::egress, "3"}};
    EXPECT_EQ(shownCounts(), expected);
    int rows = 0;
    for (const auto& [category, count] : expected) {
        // With no tokens the ranking is the palette's own order, so the rows are checked for order
        // as well as number.
        EXPECT_EQ(listed(category), *rankedPaletteKinds(category, {}));
        rows += int(listed(category).size());
    }
    for (const C c : allCases<C>()) qDebug() << toRaw(c) << palette->listedRows(c).size() << palette->collapsed().contains(c);
    EXPECT_EQ(rows, 54);
    EXPECT_FALSE(palette->clearButton()->isVisible());
    EXPECT_FALSE(palette->isEmptyStateShown());
    EXPECT_GE(palette->width(), WorkflowPaletteView::minimumWidth);
    EXPECT_LE(palette->width(), WorkflowPaletteView::maximumWidth);
    // A symbol name is just text, so a misspelt one would compile and be noticed only on screen;
    // this and the loop over the kinds check the names the palette uses.
    for (const char* symbol : {"book.closed", "book.closed.fill", "info.circle", "magnifyingglass", "xmark.circle.fill",
                               "chevron.down", "chevron.right"})
        EXPECT_TRUE(SymbolImage::isKnown(QString::fromLatin1(symbol))) << symbol;
    for (const K kind : allCases<K>()) EXPECT_TRUE(SymbolImage::isKnown(symbolName(kind))) << qPrintable(toRaw(kind));
}

TEST_F(PaletteView, ASearchRanksWithinSectionsAndCountsShownOverTotal) {
    type(QStringLiteral("connect"));
    // Three of seven triggers match, so that header reads "3/7". All eight connection kinds match,
    // so theirs reads "8" and not "8/8". Sections without a match disappear.
    const std::vector<std::pair<C, std::string>> expected{
        {C::trigger, "3/7"}, {C::logic, "3/4"}, {C::connection, "8"}, {C::data, "1/14"}};
    EXPECT_EQ(shownCounts(), expected);
    EXPECT_EQ(listed(C::connection), (QList<K>{K::connect, K::disconnect, K::startScan, K::stopScan,
                                               K::discoverServices, K::discoverCharacteristics, K::subscribe,
                                               K::unsubscribe}));
    EXPECT_EQ(listed(C::trigger), (QList<K>{K::triggerDeviceConnected, K::triggerDeviceDisconnected, K::captureAdvertisement}));
    EXPECT_EQ(palette->sections().size(), 4);

    struct Case {
        C category;
        QStringList tokens;
        qsizetype shown;
        const char* text;
    };
    // The pair is shown only when there are tokens and fewer kinds are shown than exist: 2 of 9
    // gives "2/9", while 3 of 3 gives "3". The number shown is passed in and not worked out from
    // the tokens, so they need not match anything here.
    const std::vector<Case> cases{{C::flow, {QStringLiteral("x")}, 2, "2/9"},
                                  {C::control, {QStringLiteral("x")}, 3, "3"},
                                  {C::flow, {}, 9, "9"},
                                  {C::data, {QStringLiteral("a"), QStringLiteral("b")}, 14, "14"}};
    for (const Case& c : cases)
        EXPECT_EQ(WorkflowPaletteView::countText(c.category, c.tokens, c.shown), QString::fromLatin1(c.text));
}

TEST_F(PaletteView, StartingASearchExpandsEverySectionAndEndingItChangesNothing) {
    // Collapses a section before the search starts, so that the expansion on the first character
    // can be seen.
    palette->sectionHeader(C::flow)->click();
    processEvents();
    EXPECT_EQ(palette->collapsed(), QSet<C>{C::flow});
    EXPECT_TRUE(listed(C::flow).isEmpty());
    EXPECT_EQ(palette->sectionHeader(C::flow)->chevronSymbol(), QStringLiteral("chevron.right"));
    EXPECT_EQ(palette->sectionHeader(C::flow)->countText(), QStringLiteral("9")) << "a collapsed section keeps its count";

    // Going from no text to some text is what empties the set of collapsed sections. The step from
    // "r" to "re" starts with text already there, so it must leave the set as it is.
    type(QStringLiteral("r"));
    EXPECT_TRUE(palette->collapsed().isEmpty()) << "the first character expands every section";
    EXPECT_FALSE(listed(C::flow).isEmpty());

    // A section can be collapsed during a search as well. It goes into the same set, which is why
    // it is still collapsed once the search is cleared.
    palette->sectionHeader(C::logic)->click();
    type(QStringLiteral("re"));
    EXPECT_EQ(palette->collapsed(), QSet<C>{C::logic}) << "later keystrokes leave sections alone";
    ASSERT_NE(palette->sectionHeader(C::logic), nullptr) << "a collapsed section still shows while searching";
    EXPECT_EQ(palette->sectionHeader(C::logic)->chevronSymbol(), QStringLiteral("chevron.right"));
    EXPECT_TRUE(palette->listedRows(C::logic).isEmpty());
    // The expected text is worked out from the ranking and not written down, so this checks only
    // that a collapsed header still counts its matches, whatever "re" finds.
    EXPECT_EQ(palette->sectionHeader(C::logic)->countText().toStdString(),
              WorkflowPaletteView::countText(C::logic, {QStringLiteral("re")},
                                             rankedPaletteKinds(C::logic, {QStringLiteral("re")})->size())
                  .toStdString());

    // Clearing goes from some text to none, the one change that neither expands nor collapses
    // anything. Flow stays open, though it was collapsed before the search: that earlier state is
    // not brought back.
    palette->clearButton()->click();
    processEvents();
    EXPECT_EQ(palette->search(), QString());
    EXPECT_FALSE(palette->clearButton()->isVisible());
    EXPECT_EQ(palette->collapsed(), QSet<C>{C::logic}) << "ending a search leaves a section collapsed during it";
    EXPECT_FALSE(listed(C::flow).isEmpty());
    EXPECT_EQ(palette->sectionHeader(C::logic)->countText(), QStringLiteral("4"));
}

TEST_F(PaletteView, BlanksOnlyShowTheClearButtonAndExpandButDoNotFilter) {
    palette->sectionHeader(C::data)->click();
    // Two different conditions are at work. The clear button and the expansion go by the typed
    // text, which is not empty, while filtering goes by the tokens, of which there are none. So
    // all eight sections stay, with bare totals.
    type(QStringLiteral("  \t "));
    EXPECT_TRUE(palette->clearButton()->isVisible());
    EXPECT_TRUE(palette->collapsed().isEmpty());
    EXPECT_TRUE(palette->paletteQueryTokens().isEmpty());
    EXPECT_EQ(shownCounts().size(), 8u);
    EXPECT_EQ(palette->sectionHeader(C::data)->countText(), QStringLiteral("14"));
    EXPECT_EQ(listed(C::data).size(), 14);
}

TEST_F(PaletteView, NoMatchShowsTheSearchAsTypedAndAMatchBringsTheListBack) {
    // The leading blanks, the capital and the markup must all reach the message unchanged, so it
    // has to be built from the typed text and not from the lowered tokens. Plain text format keeps
    // the label from turning the tags into bold type.
    const QString typed = QStringLiteral("  Zq <b>&amp;</b>");
    type(typed);
    EXPECT_TRUE(palette->isEmptyStateShown());
    EXPECT_TRUE(shownCounts().empty());
    EXPECT_EQ(palette->emptyStateLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(palette->emptyStateLabel()->text(), QStringLiteral("No nodes match \"") + typed + QStringLiteral("\""));
    EXPECT_TRUE(palette->emptyStateLabel()->isVisible());

    type(QStringLiteral("crc"));
    EXPECT_FALSE(palette->isEmptyStateShown());
    EXPECT_EQ(listed(C::data), QList<K>{K::crc});
}

TEST_F(PaletteView, ReturnInTheSearchFieldDoesNothing) {
    type(QStringLiteral("delay"));
    // With one step clearly matching, Return could be taken as choosing it. The checks below rule
    // out a changed search, an opened guide or docs, and an added node.
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    processEvents();
    EXPECT_EQ(palette->search(), QStringLiteral("delay"));
    EXPECT_FALSE(palette->showNodeGuide());
    EXPECT_FALSE(palette->row(K::delay)->showDocs());
    EXPECT_TRUE(bloc->document.value().nodes.isEmpty());
}

TEST_F(PaletteView, ALockedListIsDimmedAndDeafWhileTheHeaderAndSearchStayLive) {
    struct Drags {
        int started = 0;
    } drags;
    // Takes the place of the real drag, which would wait for the platform's pointer, and counts
    // the attempts. A drag that got through the lock would show as a count above 0.
    palette->setDragRunner([&](QDrag*, Qt::DropActions, Qt::DropAction) {
        ++drags.started;
        return Qt::IgnoreAction;
    });
    palette->setLocked(true);
    processEvents();
    // Disabling the list disables the rows and headers inside it, which makes them deaf to the
    // mouse. The search field and the guide button stay enabled, so they must not be inside it.
    EXPECT_FALSE(palette->list()->isEnabled());
    EXPECT_DOUBLE_EQ(palette->listOpacity(), WorkflowPaletteView::lockedOpacity);
    EXPECT_TRUE(palette->searchField()->isEnabled());
    EXPECT_TRUE(palette->nodeGuideButton()->isEnabled());

    PaletteRow* delay = palette->row(K::delay);
    ASSERT_NE(delay, nullptr);
    // Tries all three ways in while locked: a click that would open docs, a drag, and a click on a
    // header that would collapse its section.
    QTest::mouseClick(delay, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    dragRow(delay, QPoint(20, 10), QPoint(90, 30));
    QTest::mouseClick(palette->sectionHeader(C::flow), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(delay->showDocs());
    EXPECT_EQ(drags.started, 0);
    EXPECT_TRUE(palette->collapsed().isEmpty());

    type(QStringLiteral("hourglass"));
    EXPECT_EQ(listed(C::flow), QList<K>{K::delay}) << "typing still filters";
    palette->nodeGuideButton()->click();
    EXPECT_TRUE(palette->showNodeGuide());

    // Unlocking must bring back both the full opacity and the answer to clicks, so the same header
    // is clicked again and now collapses.
    palette->setLocked(false);
    EXPECT_TRUE(palette->list()->isEnabled());
    EXPECT_DOUBLE_EQ(palette->listOpacity(), 1.0);
    palette->sectionHeader(C::flow)->click();
    EXPECT_EQ(palette->collapsed(), QSet<C>{C::flow});
}

// A locked list is drawn dimmed: it shows exactly what the whole list dimmed at once shows, prepared
// beforehand or not, at the top, scrolled, narrower and with nothing listed, and rows out of view
// are not drawn.
TEST_F(PaletteView, ALockedListShowsItsRowsDimmedAndDrawsOnlyTheRowsInView) {
    // One counter listens to the paint events of all the rows together, so its number is the total
    // over the whole list.
    PaintCount counter;
    QList<PaletteRow*> rows;
    for (const C c : allCases<C>())
        for (PaletteRow* row : palette->listedRows(c)) {
            row->installEventFilter(&counter);
            rows.append(row);
        }
    QScrollArea* scroll = palette->listScrollArea();
    // Prepared while live, with a row under the pointer: the lock shows no row hovered.
    hover(rows.first());
    processEvents();
    palette->prepareLock();
    palette->setLocked(true);
    processEvents();
    // What the same list shows disabled by hand, unlocked, and dimmed as a whole by an opacity effect.
    const auto dimmedAsAWhole = [&] {
        palette->setLocked(false);
        // Rows look different when disabled, so the reference has to disable them too; otherwise
        // it would show live rows dimmed.
        palette->list()->setEnabled(false);
        auto* whole = new QGraphicsOpacityEffect;
        whole->setOpacity(WorkflowPaletteView::lockedOpacity);
        palette->list()->setGraphicsEffect(whole);
        const QImage reference = palette->grab().toImage();
        // Taking the effect off also deletes it, as the widget owns it. Left on, it would dim the
        // locked list a second time.
        palette->list()->setGraphicsEffect(nullptr);
        palette->setLocked(true);
        return reference;
    };
    for (const int at : {0, scroll->verticalScrollBar()->maximum() / 2}) {
        scroll->verticalScrollBar()->setValue(at);
        processEvents();
        // Reset after the scroll has been handled, so only the paints of the grab below are
        // counted.
        counter.paints = 0;
        const QImage shown = palette->grab().toImage();
        int inView = 0;
        for (PaletteRow* row : rows)
            if (QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size()).intersects(scroll->viewport()->rect()))
                ++inView;
        // Some rows must be in view and some out of it, or the count below would hold even if
        // every row were drawn.
        EXPECT_GT(inView, 0);
        EXPECT_LT(inView, rows.size());
        EXPECT_EQ(counter.paints, inView) << "scrolled to " << at;

        EXPECT_TRUE(shown == dimmedAsAWhole()) << "scrolled to " << at;
    }
    // Narrower, its rows and their cut titles change.
    palette->setFixedWidth(palette->width() - 14);
    processEvents();
    EXPECT_TRUE(palette->grab().toImage() == dimmedAsAWhole()) << "narrower";
    // A search that lists nothing shows the empty state, dimmed the same.
    type(QStringLiteral("zzzz"));
    ASSERT_TRUE(palette->isEmptyStateShown());
    EXPECT_TRUE(palette->grab().toImage() == dimmedAsAWhole());
}

// A locked list shows its section headers dimmed from pictures it keeps: what it shows is what
// painting them afresh shows, at one and two device pixels a point, after a header's count and
// collapse change, and in another font and the other scheme.
TEST_F(PaletteView, ALockedListsHeadersShownFromKeptPicturesAreWhatPaintingThemShows) {
    palette->setLocked(true);
    processEvents();
    PaletteSectionHeader* header = palette->sectionHeader(C::flow);
    ASSERT_TRUE(header);
    // Renders the palette at a chosen number of device pixels a point, whatever the screen has.
    // The image has no alpha and starts black, so a spot left unpainted is the same in every
    // picture.
    const auto shown = [&](qreal ratio) {
        QImage image(palette->size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        palette->render(&image);
        return image;
    };
    // The first rendering fills the cache and its result is dropped, the second is drawn from what
    // was kept, and the third, after the cache is emptied, paints afresh. Comparing the last two
    // shows whether a kept picture differs from a painted one.
    const auto expectAsPainted = [&](const char* step) {
        for (const qreal ratio : {1.0, 2.0}) {
            shown(ratio);
            const QImage kept = shown(ratio);
            RenderCache::shared().forgetAll();
            EXPECT_TRUE(kept == shown(ratio)) << step << ", " << ratio << "x";
        }
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ScreenshotLook look(scheme);
        processEvents();
        expectAsPainted(scheme == ColorScheme::dark ? "dark" : "light");
        // Fills the cache with the header's old look at both ratios, so that a picture kept by too
        // narrow a key would be shown after the change below and be caught.
        for (const qreal ratio : {1.0, 2.0}) shown(ratio);
        // Changes the header alone and not the palette's collapsed set. Flipping the look makes
        // each scheme's round a real change, whatever the count was before.
        header->setState(QStringLiteral("99"), !header->isCollapsedLook());
        processEvents();
        for (const qreal ratio : {1.0, 2.0}) {
            // Rendered once only, unlike in expectAsPainted: the first picture after the change is
            // the one that could be out of date.
            const QImage kept = shown(ratio);
            RenderCache::shared().forgetAll();
            EXPECT_TRUE(kept == shown(ratio)) << "another count and collapse, " << ratio << "x";
        }
        QApplication::setFont(systemFont(15));
        processEvents();
        expectAsPainted("another font");
    }
}

TEST_F(PaletteView, NoTwoCutRowsReadAlikeAndACutRowNamesItselfOnHover) {
    // At the palette's own width some names are cut; two cut alike would leave the user guessing.
    PaletteRow* discovered = palette->row(K::triggerDeviceDiscovered);
    PaletteRow* disconnected = palette->row(K::triggerDeviceDisconnected);
    ASSERT_TRUE(discovered && disconnected);
    // Makes sure the first of the two is really altered at this width; with both names shown
    // whole, comparing them would prove nothing.
    ASSERT_NE(discovered->shownTitle(), displayName(K::triggerDeviceDiscovered)) << "cut at this width";
    EXPECT_NE(discovered->shownTitle(), disconnected->shownTitle());
    // Maps each shown title to its full name, so a clash can name both steps.
    QHash<QString, QString> shown;
    for (const K kind : allCases<K>()) {
        PaletteRow* row = palette->row(kind);
        if (!row || !row->isVisible()) continue;
        const QString title = row->shownTitle();
        EXPECT_FALSE(shown.contains(title)) << qPrintable(title) << " reads as " << qPrintable(shown.value(title))
                                            << " and " << qPrintable(displayName(kind));
        shown.insert(title, displayName(kind));
        // A title carried on to a second line counts as cut too, since its line break makes it
        // differ from the name.
        const bool cut = title != displayName(kind);
        EXPECT_EQ(row->toolTip().startsWith(displayName(kind) + u'\n'), cut) << qPrintable(displayName(kind));
        EXPECT_TRUE(row->toolTip().endsWith(QString::fromUtf8(PaletteRow::toolTipText)));
    }

    // What is painted differs too: the two title areas are not the same pixels.
    auto titlePixels = [](PaletteRow* row) {
        QImage image = row->grab().toImage();
        return image.copy(QRect(44, 0, image.width() - 44 - 30, image.height()));
    };
    EXPECT_NE(titlePixels(discovered), titlePixels(disconnected));
}

TEST_F(PaletteView, EveryRowReadsApartAndFromItsStartAtEverySupportedWidth) {
    // The editor gives the palette 180 to 260 wide. Names that begin alike ("On Device ...")
    // must keep their start and read apart by their end; a name that does not fit one line goes
    // on to a second at a word break, and the row grows to hold it.
    for (const int width : {WorkflowPaletteView::minimumWidth, 200, 220, 260}) {
        palette->setFixedWidth(width);
        processEvents();
        // New for each width, since the same title may well come back at another one.
        QHash<QString, QString> shown;
        for (const K kind : allCases<K>()) {
            PaletteRow* row = palette->row(kind);
            if (!row || !row->isVisible()) continue;
            const QString title = row->shownTitle();
            const QString name = displayName(kind);
            EXPECT_FALSE(shown.contains(title)) << width << ": " << qPrintable(name) << " reads as "
                                                << qPrintable(shown.value(title));
            shown.insert(title, name);
            // A single word too long for a line is cut at its end.
            QString firstLine = title.section(QLatin1Char('\n'), 0, 0);
            if (firstLine.endsWith(QChar(0x2026))) firstLine.chop(1);
            EXPECT_TRUE(name.startsWith(firstLine)) << width << ": " << qPrintable(title);
            if (title.contains(QLatin1Char('\n'))) {
                EXPECT_GE(row->height(), 2 * QFontMetrics(systemFont(12)).lineSpacing()) << qPrintable(name);
            }
        }
        for (const K kind : {K::triggerDeviceDiscovered, K::triggerDeviceConnected, K::triggerDeviceDisconnected})
            EXPECT_TRUE(palette->row(kind)->shownTitle().startsWith(QStringLiteral("On Device")))
                << width << ": " << qPrintable(palette->row(kind)->shownTitle());
    }
}

TEST_F(PaletteView, TitlesAtAWidthStayTheSameAfterTitlesAtOtherWidths) {
    // The rows' titles are worked out for a width and kept; a layout asks at several widths in
    // turn (with the list's scroll bar and without), so titles kept for one width must never be
    // given for another, however the widths are asked in turn.
    const int widths[] = {WorkflowPaletteView::minimumWidth, 200, 220, 260, 240, 190};
    // All visible titles at one width, in the order of the kinds, so two lists can be compared as
    // wholes.
    const auto titlesAt = [&](int width) {
        palette->setFixedWidth(width);
        processEvents();
        QStringList titles;
        for (const K kind : allCases<K>())
            if (PaletteRow* row = palette->row(kind); row && row->isVisible()) titles << row->shownTitle();
        return titles;
    };
    QHash<int, QStringList> first;
    for (const int width : widths) first.insert(width, titlesAt(width));
    // Without this the rest could pass with a single set of titles given for every width.
    ASSERT_NE(first.value(WorkflowPaletteView::minimumWidth), first.value(260)) << "no title is cut differently";
    // Goes back through the widths, so each is asked again after a different neighbour. The loop
    // after it swings between the widest and the narrowest, where titles kept for the wrong width
    // would show most.
    for (auto width = std::rbegin(widths); width != std::rend(widths); ++width)
        EXPECT_EQ(titlesAt(*width), first.value(*width)) << *width;
    for (const int width : {260, WorkflowPaletteView::minimumWidth, 260, 200, WorkflowPaletteView::minimumWidth})
        EXPECT_EQ(titlesAt(width), first.value(width)) << width;
}

TEST_F(PaletteView, RowsKeepHoverAndDocsWhileListedAndLoseThemWhenTheyLeave) {
    PaletteRow* delay = palette->row(K::delay);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->toolTip(), QString::fromUtf8(PaletteRow::toolTipText));
    EXPECT_EQ(delay->cursor().shape(), Qt::PointingHandCursor);
    // Gives the row both states, hover and open docs, as the steps below check that the two are
    // kept together and lost together.
    hover(delay);
    QTest::mouseClick(delay, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    processEvents();
    ASSERT_TRUE(delay->showDocs());
    EXPECT_TRUE(delay->isHovered());

    type(QStringLiteral("de")); // Delay and Debounce stay
    ASSERT_EQ(palette->row(K::delay), delay) << "the same row, keyed by its kind";
    EXPECT_TRUE(delay->isHovered());
    EXPECT_TRUE(delay->showDocs());

    type(QStringLiteral("crc")); // Delay leaves the list
    // The palette no longer lists the row, but the row itself lives on; the checks below still use
    // the pointer, and the same row comes back when the search is cleared.
    EXPECT_EQ(palette->row(K::delay), nullptr);
    processEvents();
    EXPECT_FALSE(delay->isHovered());
    EXPECT_FALSE(delay->showDocs());

    type(QString());
    ASSERT_EQ(palette->row(K::delay), delay);
    EXPECT_FALSE(delay->isHovered()) << "a row that comes back starts without hover";
    EXPECT_FALSE(delay->showDocs());
    // The tint's progress has to be back at 0 as well, or the row would return looking hovered
    // although its hover flag is off.
    EXPECT_DOUBLE_EQ(delay->hoverProgress(), 0.0);

    // Collapsing its section takes a row out of the list too.
    hover(delay);
    delay->toggleDocs();
    palette->sectionHeader(C::flow)->click();
    processEvents();
    EXPECT_FALSE(delay->isHovered());
    EXPECT_FALSE(delay->showDocs());
}

TEST_F(PaletteView, ClickingARowOpensItsDocsBesideItAndClickingAgainClosesThem) {
    PaletteRow* row = palette->row(K::readCharacteristic);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    processEvents();
    ASSERT_TRUE(row->showDocs());
    PaletteDocsPopover* docs = row->docsPopover();
    EXPECT_EQ(docs->kind(), K::readCharacteristic);
    EXPECT_TRUE(docs->isVisible());
    EXPECT_TRUE(docs->windowFlags().testFlag(Qt::Popup));
    // The popover's left edge is at or past the row's right edge, so it does not cover the row
    // that the next click needs.
    EXPECT_GE(docs->geometry().left(), row->mapToGlobal(QPoint(row->width(), 0)).x()) << "beside the row, towards the canvas";

    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
    processEvents();
    EXPECT_FALSE(row->showDocs());

    // Closed by any means: the row hears of it.
    row->toggleDocs();
    ASSERT_TRUE(row->showDocs());
    // Closes the popover behind the row's back. The row has to follow, or its next click would try
    // to close docs that are already gone.
    row->docsPopover()->close();
    processEvents();
    EXPECT_FALSE(row->showDocs());
}

TEST_F(PaletteView, HoverTintAnimatesWhenAnimationsRunAndIsImmediateWhenTheyDoNot) {
    for (const bool animated : {true, false}) {
        // The round without animation comes last, so the test ends with the setting SetUp chose.
        BrandAnimation::setEnabled(animated);
        PaletteRow* row = palette->row(K::log);
        ASSERT_NE(row, nullptr);
        hover(row);
        EXPECT_TRUE(row->isHovered());
        if (animated) {
            // Right after the enter event the tint must still be on its way; the end value is
            // checked only once the animation has stopped.
            EXPECT_TRUE(row->hoverAnimation().isRunning());
            EXPECT_LT(row->hoverProgress(), 1.0);
            EXPECT_TRUE(waitUntil([&] { return !row->hoverAnimation().isRunning(); }));
        }
        // In the round without animation no events have been run since the enter event, so the
        // value must have been set within it.
        EXPECT_DOUBLE_EQ(row->hoverProgress(), 1.0) << animated;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        EXPECT_FALSE(row->isHovered());
        if (animated) {
            EXPECT_TRUE(waitUntil([&] { return !row->hoverAnimation().isRunning(); }));
        }
        EXPECT_DOUBLE_EQ(row->hoverProgress(), 0.0) << animated;
    }
}

TEST_F(PaletteView, DraggingARowOffersItsRawValueAsACopyAndTheCanvasAddsTheNode) {
    struct Offer {
        QString text;
        Qt::DropActions actions;
        bool hasImage = false;
        bool accepted = false;
    };
    std::vector<Offer> offers;
    // Stands in for the platform's drag loop: it notes what is offered, then hands the same data
    // to the canvas as an enter and a drop. The enter comes first, as a real drop reaches a widget
    // only after it was entered.
    palette->setDragRunner([&](QDrag* drag, Qt::DropActions offered, Qt::DropAction preferred) {
        Offer offer{drag->mimeData()->text(), offered, !drag->pixmap().isNull()};
        EXPECT_EQ(preferred, Qt::CopyAction);
        // The drag reaches the canvas as the platform would hand it over.
        const QPointF at(400, 300);
        QDragEnterEvent enter(at.toPoint(), offered, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas->viewport(), &enter);
        QDropEvent drop(at, offered, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas->viewport(), &drop);
        // Read after the canvas has handled the drop, since accepting the event is how the canvas
        // says that it took the step.
        offer.accepted = drop.isAccepted();
        offers.push_back(offer);
        return drop.dropAction();
    });
    PaletteRow* row = palette->row(K::readCharacteristic);
    ASSERT_NE(row, nullptr);
    // Goes past the distance at which Qt takes a press for a drag. With a distance of 10 the
    // pointer goes from 30 to 50, with a stop halfway at 40.
    dragRow(row, QPoint(30, 10), QPoint(30 + QApplication::startDragDistance() + 10, 14));
    processEvents();
    processEvents();

    // Two moves were sent with the button held, yet only one drag may come of them.
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].text, QStringLiteral("readCharacteristic"));
    EXPECT_EQ(offers[0].actions, Qt::DropActions(Qt::CopyAction));
    EXPECT_TRUE(offers[0].hasImage);
    EXPECT_TRUE(offers[0].accepted);
    EXPECT_FALSE(row->showDocs()) << "a drag is not a click";
    const auto nodes = bloc->document.value().nodes;
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0].config->kind, K::readCharacteristic);

    const QPixmap preview = PaletteDragPreview::render(K::readCharacteristic, 2.0, palette->palette());
    EXPECT_DOUBLE_EQ(preview.devicePixelRatio(), 2.0);
    // The width is in device pixels, so at a ratio of 2 this asks for a preview more than 100
    // points wide.
    EXPECT_GT(preview.width(), 2 * 100);
}

TEST_F(PaletteView, TheNodeGuideOpensWithAnEmptySearchEachTime) {
    EXPECT_EQ(palette->nodeGuideButton()->toolTip(), QString::fromUtf8(WorkflowPaletteView::guideToolTip));
    type(QStringLiteral("crc"));
    // The first round closes with the Done button and the second by rejecting. Each types a query
    // first, so the empty query at the start of the second round shows that the text did not carry
    // over.
    for (int round = 0; round < 2; ++round) {
        palette->nodeGuideButton()->click();
        ASSERT_TRUE(palette->showNodeGuide());
        WorkflowNodeGuideSheet* guide = palette->nodeGuide();
        EXPECT_TRUE(guide->isVisible());
        EXPECT_EQ(guide->windowModality(), Qt::WindowModal);
        EXPECT_EQ(guide->query(), QString());
        guide->setQuery(QStringLiteral("timer"));
        if (round == 0) guide->doneButton()->click();
        else guide->reject(); // Escape, or the window closed
        processEvents();
        EXPECT_FALSE(palette->showNodeGuide());
    }
    EXPECT_EQ(palette->search(), QStringLiteral("crc")) << "the guide leaves the palette alone";
    EXPECT_TRUE(bloc->document.value().nodes.isEmpty());
}

// ---- Docs popover --------------------------------------------------------------------------------

QStringList blockTexts(QWidget* root) {
    QStringList texts;
    for (auto* block : root->findChildren<DocsTextBlock*>())
        for (int i = 0; i < block->paragraphs().size(); ++i) texts.append(block->text(i));
    return texts;
}

TEST(PaletteDocsPopoverBlocks, ShowTheKindsDocsWithAndWithoutAttributes) {
    struct Case {
        K kind;
        const char* category;
        bool attributes;
    };
    // Whether attributes are expected is written down here and not taken from the docs, so the
    // heading is checked both when it must appear and when it must not.
    const std::vector<Case> cases{{K::connect, "CONNECTION", true}, {K::start, "CONTROL", false},
                                  {K::tryCatch, "FLOW", false}, {K::switchCase, "LOGIC", true}};
    for (const Case& c : cases) {
        PaletteDocsPopover docs(c.kind);
        const auto& entry = WorkflowStepDocs::docs(c.kind);
        const QStringList texts = blockTexts(docs.content());
        EXPECT_TRUE(texts.contains(displayName(c.kind)));
        EXPECT_TRUE(texts.contains(QString::fromLatin1(c.category)));
        EXPECT_TRUE(texts.contains(entry.summary));
        EXPECT_EQ(texts.contains(QStringLiteral("ATTRIBUTES")), c.attributes) << qPrintable(toRaw(c.kind));
        EXPECT_TRUE(texts.contains(QStringLiteral("EXAMPLES")));
        EXPECT_TRUE(texts.contains(QString::fromUtf8(PaletteDocsPopover::footerText)));
        // Stops the test on a different number of rows, before the loop uses the docs' positions
        // to reach into them. The examples do the same.
        ASSERT_EQ(docs.attributeRows().size(), entry.attributes.size());
        for (int i = 0; i < entry.attributes.size(); ++i) {
            EXPECT_EQ(docs.attributeRows()[i]->text(0), entry.attributes[i].name);
            EXPECT_EQ(docs.attributeRows()[i]->text(1), entry.attributes[i].detail);
        }
        ASSERT_EQ(docs.exampleRows().size(), entry.examples.size());
        for (int i = 0; i < entry.examples.size(); ++i) {
            EXPECT_EQ(docs.exampleRows()[i]->text(0), entry.examples[i].title);
            EXPECT_EQ(docs.exampleRows()[i]->text(1), entry.examples[i].body);
            // Paragraph 0 is the example's title and paragraph 1 its body.
            EXPECT_EQ(docs.exampleRows()[i]->paragraphs()[1].font.fixedPitch(), true) << "bodies are monospaced";
        }
    }
}

TEST(PaletteDocsPopoverBlocks, GrowsTo480ThenScrollsAndKeepsLineBreaksUncut) {
    struct Case {
        K kind;
        bool scrolls;
    };
    for (const Case& c : std::vector<Case>{{K::triggerDeviceDiscovered, true}, {K::triggerTimer, true}, {K::end, false}}) {
        PaletteDocsPopover docs(c.kind);
        docs.show();
        processEvents();
        // The limit of 480 is for what is inside the frame, so the frame's two edges are taken off
        // the height before comparing.
        const int frame = 2 * docs.frameWidth();
        EXPECT_EQ(docs.content()->width(), PaletteDocsPopover::contentWidth);
        EXPECT_LE(docs.height() - frame, PaletteDocsPopover::maximumHeight);
        // A scroll bar whose maximum is above 0 has something left to scroll to, which means that
        // the content did not fit.
        EXPECT_EQ(docs.scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls) << qPrintable(toRaw(c.kind));
        if (!c.scrolls) {
            EXPECT_LT(docs.height() - frame, PaletteDocsPopover::maximumHeight);
        }
        // Every block is as tall as its text at the width it got.
        for (auto* block : docs.content()->findChildren<DocsTextBlock*>())
            EXPECT_GE(block->height(), block->heightForWidth(block->width()));
    }
    // A body's line breaks are kept: the switch example's cases stand on lines of their own.
    const auto& sw = WorkflowStepDocs::docs(K::switchCase).examples[1];
    std::unique_ptr<DocsTextBlock> row(stepDocsExampleRow(sw));
    // At 2000 wide no line needs to wrap, so the number of lines is the number of line breaks plus
    // one; a break lost on the way makes it smaller.
    EXPECT_EQ(row->lineCount(1, 2000), sw.body.count(QLatin1Char('\n')) + 1);
    // Text never reads as markup, and a long word breaks rather than being cut off.
    DocsTextBlock plain({{QStringLiteral("<b>bold</b> & x"), QFont(), DocsTextBlock::Tone::primary, 0}});
    EXPECT_EQ(plain.text(0), QStringLiteral("<b>bold</b> & x"));
    // Eighty letters without a blank offer no word break, so more than one line at a width of 60
    // means that the word itself was broken.
    DocsTextBlock longWord({{QString(80, QLatin1Char('w')), QFont(), DocsTextBlock::Tone::primary, 0}});
    EXPECT_GT(longWord.lineCount(0, 60), 1);
}

// What a screen reader reads and works in the palette: each of the 54 steps under its section is
// a list item named by its step and described by its tool tip; its press action
// opens the docs as a click does, and its add action puts the step on the canvas, in view, as a
// drop does (nothing while the list is locked).
TEST_F(PaletteView, EveryStepIsAListItemThatAssistiveTechnologyCanAddToTheCanvas) {
    // Connects the palette's add action to the canvas. The palette is only given a function, so it
    // is this line that decides where an added step goes.
    palette->setStepAdder([this](K kind) { canvas->addStepInView(kind); });
    // Opens any collapsed section first, since a collapsed one lists no rows and its steps would
    // be missing from the count.
    for (const C c : allCases<C>())
        if (palette->collapsed().contains(c)) palette->toggleSection(c);
    processEvents();
    int rows = 0;
    QSet<K> kinds;
    for (const C c : allCases<C>()) {
        for (PaletteRow* row : palette->listedRows(c)) {
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(row);
            ASSERT_NE(item, nullptr);
            SCOPED_TRACE(toRaw(row->kind()).toStdString());
            EXPECT_EQ(item->role(), QAccessible::ListItem);
            EXPECT_EQ(item->text(QAccessible::Name), displayName(row->kind()));
            EXPECT_FALSE(item->text(QAccessible::Description).isEmpty());
            ASSERT_NE(item->actionInterface(), nullptr);
            ++rows;
            kinds.insert(row->kind());
        }
    }
    EXPECT_EQ(rows, 54);
    // Together with the row count this rules out a step listed twice making up for one left out.
    EXPECT_EQ(kinds.size(), 54) << "each step once";

    QAccessibleActionInterface* connect = QAccessible::queryAccessibleInterface(palette->row(K::connect))->actionInterface();
    const QStringList actions = connect->actionNames();
    // Has to hold before the second name is used below; that one is the add action.
    ASSERT_EQ(actions.size(), 2);
    connect->doAction(QAccessibleActionInterface::pressAction());
    processEvents();
    EXPECT_TRUE(palette->row(K::connect)->showDocs());
    // Closes the docs again, so the add action is tried with no popover open.
    palette->row(K::connect)->toggleDocs();
    processEvents();

    connect->doAction(actions[1]);
    processEvents();
    const QList<WorkflowNode> nodes = bloc->document.value().nodes;
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0].config->kind, K::connect);
    // Checks the position and not just the number of nodes, since a step added outside the view
    // would look as if nothing had happened.
    EXPECT_TRUE(canvas->visibleCanvasRect().contains(nodes[0].position)) << "added where the user sees it";

    palette->setLocked(true);
    canvas->setManualLock(true);
    processEvents();
    // Uses the action interface fetched before the lock, so the lock has to be looked at when the
    // action runs and not when the interface is made. The count stays at the one node added above.
    connect->doAction(actions[1]);
    processEvents();
    EXPECT_EQ(bloc->document.value().nodes.size(), 1) << "a locked canvas takes no step";
}

} // namespace
} // namespace ostrel::test
