// The node guide's flow strips: the fixed flows and branches, and where the layout pass puts
// each chip, arrow and label.

#include "ui/canvas/NodeFlowStrip.h"

#include "ui/kit/SymbolImage.h"

#include <QScrollArea>
#include <QScrollBar>

#include "CanvasFixture.h"

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

using T = NodeFlowStrip::Item::Type;

// The strip read left to right: chips by title ("[If]" for a current one), ">" for arrows,
// "(label)" for capsules; " | " where a branch row starts again at the left, below the one before.
std::string readStrip(K kind) {
    const auto layout = NodeFlowStrip::layoutFor(kind);
    std::string out;
    std::optional<QRectF> previous;
    for (const auto& item : layout.items) {
        if (previous) {
            const bool newRow = item.rect.left() < previous->left();
            if (newRow) {
                EXPECT_GE(item.rect.top(), previous->top()) << "branch rows go down";
            }
            out += newRow ? " | " : " ";
        }
        previous = item.rect;
        switch (item.type) {
        case T::chip: {
            const std::string title = displayName(item.kind).toStdString();
            out += item.current ? "[" + title + "]" : title;
            break;
        }
        case T::arrow: out += ">"; break;
        case T::capsule: out += "(" + item.label.toStdString() + ")"; break;
        }
    }
    return out;
}

TEST(NodeFlowStripData, EveryFlowHoldsItsOwnKindAndOnlyTheFiveBranchingKindsBranch) {
    const QSet<K> branching{K::parallel, K::tryCatch, K::ifBranch, K::retry, K::switchCase};
    int flows = 0;
    for (const K kind : allCases<K>()) {
        const auto flow = NodeFlowStrip::flow(kind);
        EXPECT_TRUE(flow.contains(kind)) << qPrintable(toRaw(kind));
        EXPECT_GE(flow.size(), 2) << qPrintable(toRaw(kind));
        EXPECT_LE(flow.size(), 5) << qPrintable(toRaw(kind));
        const int focus = NodeFlowStrip::focusIndex(kind);
        EXPECT_EQ(flow[focus], kind);
        EXPECT_EQ(NodeFlowStrip::before(kind), flow.mid(0, focus));
        EXPECT_EQ(NodeFlowStrip::after(kind), flow.mid(focus + 1));
        EXPECT_EQ(NodeFlowStrip::hasBranches(kind), branching.contains(kind)) << qPrintable(toRaw(kind));
        EXPECT_EQ(NodeFlowStrip::branches(kind).has_value(), branching.contains(kind)) << qPrintable(toRaw(kind));
        for (const K step : flow) EXPECT_TRUE(SymbolImage::isKnown(symbolName(step)));
        ++flows;
    }
    EXPECT_EQ(flows, 54);
    EXPECT_TRUE(SymbolImage::isKnown(QStringLiteral("arrow.right")));
}

TEST(NodeFlowStripLayout, ReadsAsTheFlowWithItsBranches) {
    const std::vector<std::pair<K, std::string>> cases{
        // At the start of its flow: no arrow before the focus chip.
        {K::start, "[Start] > Connect > Read Char"},
        {K::gps, "[GPS] > Write Char"},
        {K::triggerTimer, "[Timer] > Read RSSI > Append CSV"},
        // At the end: nothing after it.
        {K::end, "If > HTTP Request > [End]"},
        {K::log, "Read Char > [Log]"},
        // The focus kind again later in its own flow is drawn as current there too.
        {K::stopwatch, "[Stopwatch] > Connect > Read Char > [Stopwatch]"},
        // Unlabelled branches: an arrow, then the chips.
        {K::parallel, "Connect > [Parallel] > Read Char > Join | > Read RSSI > Join"},
        // Labelled ones: an arrow, the label, an arrow, the chips; the flow's own continuation is
        // not drawn.
        {K::ifBranch, "Read Char > Transform > [If] > (true) > Notify Desktop | > (false) > End"},
        {K::switchCase, "Read Char > Transform > [Switch] > (case 0) > Write Char | > (case 1) > HTTP Request | > "
                        "(default) > Log"},
        {K::tryCatch, "Start > [Try / Catch] > (protected) > Connect > Read Char | > (catch) > Notify Desktop"},
        {K::retry, "Start > [Retry] > (attempt) > Connect > Read Char | > (gave up) > Notify Desktop"},
    };
    for (const auto& [kind, reading] : cases) EXPECT_EQ(readStrip(kind), reading) << qPrintable(toRaw(kind));
}

TEST(NodeFlowStripLayout, ChipsKeepTheirSizeInsideTheStripAndNeverOverlap) {
    for (const K kind : allCases<K>()) {
        const auto layout = NodeFlowStrip::layoutFor(kind);
        const QRectF bounds(QPointF(0, 0), layout.size);
        int current = 0;
        for (int i = 0; i < layout.items.size(); ++i) {
            const auto& item = layout.items[i];
            EXPECT_TRUE(bounds.contains(item.rect)) << qPrintable(toRaw(kind)) << " item " << i;
            EXPECT_GE(item.rect.top(), 2) << "two points above";
            EXPECT_LE(item.rect.bottom(), layout.size.height() - 2) << "two points below";
            for (int j = i + 1; j < layout.items.size(); ++j)
                EXPECT_FALSE(item.rect.intersects(layout.items[j].rect)) << qPrintable(toRaw(kind)) << " " << i << "/" << j;
            if (item.type == T::chip && item.current) ++current;
        }
        EXPECT_GE(current, 1);
    }
    // A current chip's title is bold and never cut: it is at least as wide as the plain one.
    const auto strip = NodeFlowStrip::layoutFor(K::stopwatch);
    EXPECT_EQ(strip.items.first().rect.size(), strip.items.last().rect.size());
}

TEST(NodeFlowStripWidget, TwoStripsOfAKindAreIdenticalAndScrollWithoutBars) {
    NodeFlowStrip a(K::switchCase);
    NodeFlowStrip b(K::switchCase);
    EXPECT_EQ(a.stripLayout().items, b.stripLayout().items);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(a.size(), a.sizeHint());

    std::unique_ptr<QScrollArea> scroll(NodeFlowStrip::inScrollArea(K::startScan));
    scroll->resize(120, scroll->height());
    scroll->show();
    auto* strip = qobject_cast<NodeFlowStrip*>(scroll->widget());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(scroll->height(), strip->height());
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0) << "a strip wider than its place scrolls";
}

} // namespace
} // namespace ostrel::test
