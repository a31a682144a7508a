/*
 * Draws a step kind's place in its typical flow as a line of chips joined by arrows: the steps
 * before it, the kind itself emphasised, then the steps after it or a stack of branches.
 * layoutFor() builds small blocks, each laid out from its own origin, and nests them into rows and
 * columns until one list of positioned items is left. The widget computes that list once, takes
 * its fixed size from it, and on each paint only draws the items, with colours read from the
 * current palette.
 */
#include "ui/canvas/NodeFlowStrip.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>

#include <cmath>

namespace ostrel {

namespace {

using K = WorkflowStepKind;

// The branches a strip draws after its focus chip: the kind's own, or one unlabelled branch of
// the flow's continuation.
QList<GuideBranch> continuationBranches(K kind) {
    // A kind without branches of its own yields exactly one unlabelled branch, which hasBranches()
    // does not count, so layoutFor() then draws a straight line.
    if (auto own = NodeFlowStrip::branches(kind)) return *own;
    return {GuideBranch{std::nullopt, NodeFlowStrip::after(kind)}};
}

constexpr double stripSpacing = 6;
constexpr double stripBranchSpacing = 7;
constexpr double stripArrowSize = 9;

QFont chipTitleFont(bool current) { return systemFont(10, current ? QFont::Bold : QFont::Medium); }

// A horizontal or vertical run of items, laid out relative to its own top-left corner.
struct StripBlock {
    QSizeF size;
    QList<NodeFlowStrip::Item> items;

    // Shifts the items only; the size does not depend on the position. Each level of nesting adds
    // its own offset, so the rectangles end up in the strip's coordinates.
    void moveBy(QPointF offset) {
        for (auto& item : items) item.rect.translate(offset);
    }
};

// The paddings 8, 5 and 8, the symbol size 10 and the title font are used again in
// paintStripItem(); a change here has to be made there too. With a symbol 14 wide and a title 50
// wide, the chip is 8 + 14 + 5 + 50 + 8 = 85 wide. The current chip is measured in bold, as it is
// drawn.
StripBlock chipBlock(K kind, bool current) {
    const QFontMetricsF fm(chipTitleFont(current));
    const double symbol = SymbolImage::sideFor(10);
    const QSizeF size(8 + symbol + 5 + std::ceil(fm.horizontalAdvance(displayName(kind))) + 8,
                      6 + std::max(symbol, std::ceil(fm.height())) + 6);
    NodeFlowStrip::Item item;
    item.type = NodeFlowStrip::Item::Type::chip;
    item.rect = QRectF(QPointF(0, 0), size);
    item.kind = kind;
    item.current = current;
    return {size, {item}};
}

StripBlock arrowBlock() {
    const double side = SymbolImage::sideFor(stripArrowSize);
    NodeFlowStrip::Item item;
    item.type = NodeFlowStrip::Item::Type::arrow;
    item.rect = QRectF(0, 0, side, side);
    return {item.rect.size(), {item}};
}

// Measured in the font paintStripItem() sets for the label, with 6 free at each side and 2 above
// and below.
StripBlock capsuleBlock(const QString& label) {
    const QFontMetricsF fm(systemFont(9, QFont::DemiBold));
    NodeFlowStrip::Item item;
    item.type = NodeFlowStrip::Item::Type::capsule;
    item.rect = QRectF(0, 0, 6 + std::ceil(fm.horizontalAdvance(label)) + 6, 2 + std::ceil(fm.height()) + 2);
    item.label = label;
    return {item.rect.size(), {item}};
}

// Blocks side by side, centred vertically.
StripBlock rowOf(const QList<StripBlock>& blocks) {
    StripBlock row;
    double height = 0;
    for (const auto& b : blocks) height = std::max(height, b.size.height());
    double x = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        if (i > 0) x += stripSpacing;
        StripBlock b = blocks[i];
        b.moveBy(QPointF(x, (height - b.size.height()) / 2));
        row.items += b.items;
        x += b.size.width();
    }
    row.size = QSizeF(x, height);
    return row;
}

// Blocks stacked, aligned on their leading edges.
StripBlock columnOf(const QList<StripBlock>& blocks) {
    StripBlock column;
    double width = 0;
    double y = 0;
    for (int i = 0; i < blocks.size(); ++i) {
        if (i > 0) y += stripBranchSpacing;
        StripBlock b = blocks[i];
        b.moveBy(QPointF(0, y));
        column.items += b.items;
        y += b.size.height();
        width = std::max(width, b.size.width());
    }
    column.size = QSizeF(width, y);
    return column;
}

// A group of kinds: each but the first preceded by an arrow.
QList<StripBlock> itemsOf(const QList<K>& kinds, K focus) {
    QList<StripBlock> blocks;
    for (int i = 0; i < kinds.size(); ++i) {
        if (i > 0) blocks.append(arrowBlock());
        blocks.append(chipBlock(kinds[i], rawText(kinds[i]) == rawText(focus)));
    }
    return blocks;
}

void paintStripItem(QPainter& painter, const NodeFlowStrip::Item& item, const QColor& primary, ColorScheme scheme) {
    using T = NodeFlowStrip::Item::Type;
    switch (item.type) {
    case T::arrow:
        SymbolImage::paint(painter, item.rect, QStringLiteral("arrow.right"), withOpacity(brandMuted(), 0.6), QFont::DemiBold);
        return;
    case T::capsule: {
        painter.fillPath(capsulePath(item.rect), withOpacity(brandMuted(), 0.12));
        painter.setFont(systemFont(9, QFont::DemiBold));
        // Toned for its own wash in the scheme in force: the plain grey reads too faintly on it.
        painter.setPen(textToneOnTint(brandMuted(), brandMuted(), 0.12, scheme));
        painter.drawText(item.rect, Qt::AlignCenter, item.label);
        return;
    }
    case T::chip: {
        const QColor tint = kindTint(item.kind);
        // The wash of 0.08 is also what the title's tone is computed for below; the two values
        // have to change together.
        painter.fillPath(roundedRectPath(item.rect, 7), withOpacity(tint, item.current ? 0.2 : 0.08));
        const double line = item.current ? 1.5 : 0.5;
        // A stroke is centred on its path, so the path is drawn in by half the line to keep the
        // border within the chip. The current chip's 1.5 line gives an inset of 0.75 and a radius
        // of 6.25, which keeps the outer corner at 7.
        const QRectF inside = item.rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.strokePath(roundedRectPath(inside, 7 - line / 2),
                           QPen(item.current ? tint : withOpacity(brandBorder(), 0.4), line));
        const double symbol = SymbolImage::sideFor(10);
        const QRectF symbolBox(item.rect.left() + 8, item.rect.center().y() - symbol / 2, symbol, symbol);
        SymbolImage::paint(painter, symbolBox, symbolName(item.kind), tint, QFont::DemiBold);
        painter.setFont(chipTitleFont(item.current));
        painter.setPen(item.current ? primary : textToneOnTint(brandMuted(), tint, 0.08, scheme));
        // In a chip 85 wide at x 0 with a symbol 14 wide, the title starts at 27 and gets 85 - 8 -
        // 22 - 5 + 1 = 51, one more than its measured 50.
        painter.drawText(QRectF(symbolBox.right() + 5, item.rect.top(), item.rect.right() - 8 - symbolBox.right() - 5 + 1,
                                item.rect.height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, displayName(item.kind));
        return;
    }
    }
}

} // namespace

// Never empty: a kind without a guide flow stands alone in its own, so its strip can still show a
// single chip.
QList<WorkflowStepKind> NodeFlowStrip::flow(WorkflowStepKind kind) {
    const QList<K>& flow = stepKindEntry(kind).guideFlow;
    return flow.isEmpty() ? QList<K>{kind} : flow;
}

// The first match counts when a kind occurs twice. A kind absent from its own flow gives 0, and
// before() is then empty.
int NodeFlowStrip::focusIndex(WorkflowStepKind kind) {
    const QList<K> steps = flow(kind);
    for (int i = 0; i < steps.size(); ++i)
        if (rawText(steps[i]) == rawText(kind)) return i;
    return 0;
}

QList<WorkflowStepKind> NodeFlowStrip::before(WorkflowStepKind kind) { return flow(kind).mid(0, focusIndex(kind)); }

// In a flow A, B, C with B in focus the index is 1: before() takes the one step ahead of it, A,
// and this takes the rest from index 2, C. For the last step mid() starts past the end and returns
// an empty list.
QList<WorkflowStepKind> NodeFlowStrip::after(WorkflowStepKind kind) { return flow(kind).mid(focusIndex(kind) + 1); }

std::optional<QList<GuideBranch>> NodeFlowStrip::branches(WorkflowStepKind kind) {
    return stepKindEntry(kind).guideBranches;
}

// Two or more branches count with or without labels, a lone one only when it has a label.
bool NodeFlowStrip::hasBranches(WorkflowStepKind kind) {
    const QList<GuideBranch> list = continuationBranches(kind);
    return list.size() > 1 || (!list.isEmpty() && list.first().label.has_value());
}

NodeFlowStrip::Layout NodeFlowStrip::layoutFor(WorkflowStepKind kind) {
    QList<StripBlock> main;
    const QList<K> earlier = before(kind);
    if (!earlier.isEmpty()) {
        main.append(rowOf(itemsOf(earlier, kind)));
        main.append(arrowBlock());
    }
    main.append(chipBlock(kind, true));
    if (hasBranches(kind)) {
        QList<StripBlock> rows;
        for (const GuideBranch& branch : continuationBranches(kind)) {
            // A labelled branch reads arrow, label, arrow, steps, and ends at its label when it
            // has no steps; an unlabelled one goes from the arrow straight to its steps.
            QList<StripBlock> row{arrowBlock()};
            if (branch.label) row.append(capsuleBlock(*branch.label));
            if (!branch.steps.isEmpty()) {
                if (branch.label) row.append(arrowBlock());
                row.append(rowOf(itemsOf(branch.steps, kind)));
            }
            rows.append(rowOf(row));
        }
        // The branches join the main row as one block, so the focus chip is centred against the
        // height of the whole stack.
        main.append(columnOf(rows));
    } else if (const QList<K> later = after(kind); !later.isEmpty()) {
        main.append(arrowBlock());
        main.append(rowOf(itemsOf(later, kind)));
    }
    StripBlock strip = rowOf(main);
    // Leaves 2 free above and below: a strip 24 high becomes 28, with its items from 2 to 26.
    strip.moveBy(QPointF(0, 2));
    return {QSizeF(strip.size.width(), strip.size.height() + 4), strip.items};
}

NodeFlowStrip::NodeFlowStrip(WorkflowStepKind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_layout(layoutFor(kind)) {
    // Reads m_layout through sizeHint(), so the layout has to be computed in the initialiser list.
    // Kind and size stay fixed from here on.
    setFixedSize(sizeHint());
}

QSize NodeFlowStrip::sizeHint() const {
    // Rounded up so that no fraction of an item is cut off, with one more point in width: 85.2 by
    // 28.4 becomes 87 by 29.
    return {int(std::ceil(m_layout.size.width())) + 1, int(std::ceil(m_layout.size.height()))};
}

void NodeFlowStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The layout holds no colours, so a change of palette needs a repaint but no new layout.
    const QColor primary = palette().color(QPalette::WindowText);
    const ColorScheme scheme = colorSchemeOf(palette());
    for (const Item& item : m_layout.items) paintStripItem(painter, item, primary, scheme);
}

QScrollArea* NodeFlowStrip::inScrollArea(WorkflowStepKind kind, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps its own width, and a narrower area shows part of it, scrollable without a
    // visible bar.
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    auto* strip = new NodeFlowStrip(kind);
    // Hands the strip over to the scroll area and turns its autoFillBackground on, so the call
    // that clears it has to come after this one.
    scroll->setWidget(strip);
    // The scroll area paints what it holds on the window colour; the strip sits on the row's card.
    strip->setAutoFillBackground(false);
    // Without a frame or bars the viewport is exactly as high as the strip, so nothing is left to
    // scroll vertically.
    scroll->setFixedHeight(strip->height());
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return scroll;
}

} // namespace ostrel
