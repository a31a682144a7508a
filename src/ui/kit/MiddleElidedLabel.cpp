/*
 * Shows a text on a limited number of lines, dropping characters from its middle when it needs
 * more. setFullText(), a resize and a font change lead to relayout(), which hands the whole text
 * to layoutLines(). That wraps the text as it is and, if there are too many lines, searches for
 * the largest number of kept characters that fits. The lines are joined with newlines while
 * QLabel's word wrap is off, so the breaks shown are the ones computed here.
 */
#include "ui/kit/MiddleElidedLabel.h"

#include <QEvent>
#include <QTextLayout>

namespace ostrel {

namespace {

// The text broken into lines of at most `width`, anywhere within words.
QStringList wrapAnywhere(const QString& text, const QFont& font, qreal width) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// `text` keeping `kept` characters around an ellipsis in its middle, never splitting a pair of
// surrogates.
QString shortened(const QString& text, qsizetype kept) {
    // An odd count gives its spare character to the head: 5 kept is 3 in front and 2 behind.
    qsizetype head = (kept + 1) / 2;
    qsizetype tail = kept / 2;
    if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate()) --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

} // namespace

MiddleElidedLabel::MiddleElidedLabel(int maxLines, QWidget* parent) : QLabel(parent), m_maxLines(qMax(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText && !this->text().isEmpty()) return;
    m_fullText = text;
    relayout();
}

QStringList MiddleElidedLabel::layoutLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    // Without a width there is nothing to wrap to, so the text goes out whole as one line.
    if (text.isEmpty() || width <= 0) return {text};
    QStringList lines = wrapAnywhere(text, font, width);
    if (lines.size() <= maxLines) return lines;
    // The most characters that still fit: fewer kept characters never need more lines.
    qsizetype low = 0, high = text.size() - 1;
    while (low < high) {
        // Rounded up so that `low = mid` makes progress: with low 3 and high 4, mid is 4, where
        // rounding down would give 3 again and loop forever.
        const qsizetype mid = (low + high + 1) / 2;
        if (wrapAnywhere(shortened(text, mid), font, width).size() <= maxLines) low = mid;
        else high = mid - 1;
    }
    return wrapAnywhere(shortened(text, low), font, width);
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void MiddleElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

void MiddleElidedLabel::relayout() {
    const qreal width = contentsRect().width();
    const QString shown = layoutLines(m_fullText, font(), width, m_maxLines).join(QLatin1Char('\n'));
    if (shown != text()) setText(shown);
}

} // namespace ostrel
