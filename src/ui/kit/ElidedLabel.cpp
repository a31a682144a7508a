/*
 * Keeps the whole text apart from the QLabel text, which holds just what fits. A new text, a
 * resize or a font change runs relayout(), which elides the whole text to the contents width and
 * sets the tooltip. Both size hints are measured from the whole text, so shortening it does not
 * shrink what the label asks for.
 */
#include "ui/kit/ElidedLabel.h"

#include "ui/kit/PlainText.h"
#include <QEvent>

namespace ostrel {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_fullText && !this->text().isEmpty()) return;
    m_fullText = text;
    relayout();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_fullText) + m.left() + m.right() + 1,
            fontMetrics().height() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // The first and last characters around an ellipsis: for "Speaker" this measures "S…r".
    const int shortest = fontMetrics().horizontalAdvance(m_fullText.left(1) + QChar(0x2026) + m_fullText.right(1));
    return {qMin(shortest, sizeHint().width()) + m.left() + m.right(), sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

void ElidedLabel::relayout() {
    const QString shown = fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width());
    if (shown != text()) setText(shown);
    setToolTip(shown == m_fullText ? QString() : plainToolTip(m_fullText));
}

} // namespace ostrel
