/*
 * Lays out and paints blocks of plain-text paragraphs whose height depends on their width.
 * Measuring, line counting and painting all go through laidOutFor, so what is painted matches what
 * a layout was told. Its results are cached by width alone, which works because the paragraphs
 * never change after construction; a setter for them would have to clear the cache. The functions
 * at the end assemble such blocks for attributes, examples and captions.
 */
#include "ui/canvas/StepDocsViews.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace ostrel {

DocsTextBlock::DocsTextBlock(QList<Paragraph> paragraphs, QWidget* parent)
    : QWidget(parent), m_paragraphs(std::move(paragraphs)) {
    // The policy gives the same answer as hasHeightForWidth, whichever of the two a layout or
    // scroll area asks.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The reference stays good until its entry is dropped, which a later call for a new width can do,
// so it should not be kept. A hit does not move its entry to the front: the entry laid out longest
// ago goes first, however often it is used.
const DocsTextBlock::Laid& DocsTextBlock::laidOutFor(int width) const {
    for (const auto& laid : m_laid)
        if (laid->width == width) return *laid;
    if (m_laid.size() >= 4) m_laid.pop_back();
    // Entries are held by pointer so that inserting at the front shifts pointers and leaves the
    // entries where they are.
    m_laid.insert(m_laid.begin(), std::make_unique<Laid>());
    Laid& out = *m_laid.front();
    out.width = width;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double y = 0;
    for (int i = 0; i < m_paragraphs.size(); ++i) {
        const Paragraph& p = m_paragraphs[i];
        if (i > 0) y += p.spacingBefore;
        // A line feed in the text is a forced break, as the text's author wrote it.
        QString text = p.text;
        // QTextLayout does not break at a plain line feed, only at the separator character.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        auto layout = std::make_unique<QTextLayout>(text, p.font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        double height = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // The width must be set before the height is read, as this is what fills the line with
            // text. A width of 0 or less is raised to 1.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout->endLayout();
        out.tops.push_back(y);
        // Rounding up keeps paragraphs from overlapping: heights 13.4 and 26.8 with 2 between them
        // give tops 0 and 16 and a total of 43.
        y += std::ceil(height);
        out.layouts.push_back(std::move(layout));
    }
    out.height = y;
    return out;
}

int DocsTextBlock::lineCount(int paragraph, int width) const {
    const Laid& laid = laidOutFor(width);
    // An index outside the block's paragraphs gives 0 lines.
    if (paragraph < 0 || paragraph >= int(laid.layouts.size())) return 0;
    return laid.layouts[paragraph]->lineCount();
}

int DocsTextBlock::heightForWidth(int width) const { return int(std::ceil(laidOutFor(width).height)); }

QSize DocsTextBlock::sizeHint() const {
    const int width = 260;
    return {width, heightForWidth(width)};
}

// The real height comes from heightForWidth; the minimum is one line, so that a layout's minimum
// never stacks up every block laid out at some narrow width.
QSize DocsTextBlock::minimumSizeHint() const {
    // `this->` is needed: a bare `font` would name the variable being declared.
    const QFont font = m_paragraphs.isEmpty() ? this->font() : m_paragraphs.first().font;
    return {40, int(std::ceil(QFontMetricsF(font).height()))};
}

void DocsTextBlock::paintEvent(QPaintEvent*) {
    const Laid& laid = laidOutFor(width());
    QPainter painter(this);
    // Colours are read at each paint and are not part of the cached layout, so a palette change
    // needs no new layout.
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = textTone(brandMuted(), colorSchemeOf(palette()));
    for (int i = 0; i < m_paragraphs.size(); ++i) {
        // The layouts carry no colours of their own and draw with the painter's pen. Layouts and
        // tops share the paragraphs' indexes.
        painter.setPen(m_paragraphs[i].tone == Tone::primary ? primary : secondary);
        laid.layouts[i]->draw(&painter, QPointF(0, laid.tops[i]));
    }
}

DocsTextBlock* stepDocsAttributeRow(const WorkflowStepDocs::Attribute& attribute, QWidget* parent) {
    return new DocsTextBlock({{attribute.name, systemFont(11, QFont::DemiBold), DocsTextBlock::Tone::primary, 0},
                              {attribute.detail, systemFont(11), DocsTextBlock::Tone::secondary, 2}},
                             parent);
}

DocsTextBlock* stepDocsExampleRow(const WorkflowStepDocs::Example& example, QWidget* parent) {
    return new DocsTextBlock(
        {{example.title, systemFont(11, QFont::DemiBold), DocsTextBlock::Tone::primary, 0},
         {example.body, systemFont(11, QFont::Normal, SystemFontDesign::monospaced), DocsTextBlock::Tone::secondary, 2}},
        parent);
}

DocsTextBlock* stepDocsCaption(const QString& title, double size, QWidget* parent) {
    // The stored text itself is upper-cased, so text(0) returns the capitals, not the title as
    // passed.
    return new DocsTextBlock({{title.toUpper(), systemFont(size, QFont::DemiBold), DocsTextBlock::Tone::secondary, 0}},
                             parent);
}

} // namespace ostrel
