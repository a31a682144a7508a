/*
 * Builds a popup that documents one step kind, and paints the icon tile shown in its header. The
 * constructor does nearly all the work: it stacks the blocks from the kind's documentation, hands
 * the stack to a scroll area, then measures it and fixes the window's size. Since that size is
 * final before the popup is shown, showBeside has only to choose a position in global coordinates
 * and show the window. Hiding it, by whatever route, ends in hideEvent, which emits `closed`.
 */
#include "ui/canvas/PaletteDocsPopover.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/canvas/NodeCardPopover.h"
#include "ui/canvas/StepDocsViews.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "workflow/model/WorkflowStepDocs.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ostrel {

KindTileView::KindTileView(WorkflowStepKind kind, double side, double cornerRadius, double fillOpacity,
                           double symbolSize, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_radius(cornerRadius), m_fill(fillOpacity), m_symbol(symbolSize) {
    // The side is cut to whole pixels, so 14.9 would give 14, and paintEvent fills whatever square
    // results.
    setFixedSize(int(side), int(side));
}

void KindTileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintKindTile(painter, QRectF(rect()), m_kind, m_radius, m_fill, m_symbol);
}

namespace {

// A vertical stack of blocks with the docs' spacing.
QVBoxLayout* docsStack(QWidget* owner, int spacing) {
    // Passing the owner to the constructor installs the layout on it. The zero margins suit nested
    // blocks; the outermost stack sets its own 14 afterwards.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

PaletteDocsPopover::PaletteDocsPopover(WorkflowStepKind kind, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_kind(kind) {
    // Closing merely hides the popup. It lives on until its parent or its holder deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("PaletteDocsPopover"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(true);
    outer->addWidget(m_scroll);

    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_content = new QWidget;
    auto* stack = docsStack(m_content, 14);
    stack->setContentsMargins(14, 14, 14, 14);

    const auto& docs = WorkflowStepDocs::docs(kind);

    auto* header = new QWidget(m_content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(new KindTileView(kind, 32, 7, 0.18, 14, header), 0, Qt::AlignVCenter);
    headerRow->addWidget(new DocsTextBlock({{displayName(kind), systemFont(14, QFont::Bold), DocsTextBlock::Tone::primary, 0},
                                            {toRaw(category(kind)).toUpper(), systemFont(10),
                                             DocsTextBlock::Tone::secondary, 1}},
                                           header),
                         1, Qt::AlignVCenter);
    stack->addWidget(header);

    stack->addWidget(new DocsTextBlock({{docs.summary, systemFont(12), DocsTextBlock::Tone::primary, 0}}, m_content));

    // Adds one captioned block to the stack. `rows` is called at once with the block, as parent
    // for the new rows, and its column, which they must be added to; capturing locals by reference
    // is therefore fine.
    auto section = [&](const QString& title, auto&& rows) {
        auto* block = new QWidget(m_content);
        auto* column = docsStack(block, 6);
        column->addWidget(stepDocsCaption(title, 10, block));
        rows(block, column);
        stack->addWidget(block);
    };
    // A kind without attributes gets no block at all, so no caption stands over an empty section.
    // Examples are treated alike.
    if (!docs.attributes.isEmpty())
        section(QStringLiteral("Attributes"), [&](QWidget* block, QVBoxLayout* column) {
            for (const auto& attribute : docs.attributes) {
                // The list only points at the rows; the block owns them as their parent.
                m_attributeRows.append(stepDocsAttributeRow(attribute, block));
                column->addWidget(m_attributeRows.last());
            }
        });
    if (!docs.examples.isEmpty())
        section(QStringLiteral("Examples"), [&](QWidget* block, QVBoxLayout* column) {
            for (const auto& example : docs.examples) {
                m_exampleRows.append(stepDocsExampleRow(example, block));
                column->addWidget(m_exampleRows.last());
            }
        });

    stack->addSpacing(4);
    stack->addWidget(new DocsTextBlock(
        {{QCoreApplication::translate("PaletteDocsPopover", footerText), systemFont(10), DocsTextBlock::Tone::secondary, 0}},
        m_content));
    // Takes up spare height at the bottom, so the text blocks are not stretched apart.
    stack->addStretch(1);

    // The width is fixed before measuring, so the text is laid out at the same width when measured
    // and when shown: 320 less the two margins of 14, that is 292.
    m_content->setFixedWidth(contentWidth);
    m_scroll->setWidget(m_content);

    // The height follows the content up to the limit; past it the content scrolls and the
    // scroll bar takes room beside the fixed-width content.
    const int contentHeight = stack->totalHeightForWidth(contentWidth);
    const int shown = std::min(contentHeight, maximumHeight);
    // Content of exactly 480 still fits and needs no bar. With 700 of content, 480 is shown and
    // the bar's width is added to the window, so the bar does not cover the text.
    const int bar = contentHeight > maximumHeight ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    const int frame = 2 * frameWidth();
    setFixedSize(contentWidth + bar + frame, shown + frame);
}

void PaletteDocsPopover::showBeside(QWidget* anchor) {
    const int gap = 6;
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() + gap, 0));
    // The anchor's rectangle is passed in global coordinates, like `at`. Example: an anchor from x
    // 1000 to 1200 puts a 322 wide popup at 1206; if the room ends at 1500, 1528 is too far, so it
    // moves to 1000 - 6 - 322 = 672. The + 1 is there because QRect::right() is the last column
    // inside the rectangle.
    const QRect room = NodeCardPopover::roomFor(anchor, QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
    // Past the window's right edge it opens on the leading side instead.
    if (room.isValid() && at.x() + width() > room.right() + 1)
        at.setX(anchor->mapToGlobal(QPoint(0, 0)).x() - gap - width());
    move(NodeCardPopover::keptInside(QRect(at, size()), room));
    show();
}

// Emitting here covers an outside click and a direct hide() alike, so code that hides the popup
// need not signal it.
void PaletteDocsPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

} // namespace ostrel
