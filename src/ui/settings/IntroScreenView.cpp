/*
 * Lays out a welcome screen as a column of emblem, title and detail, held in the middle by equal
 * stretches above and below. The two free functions make the white label and the width-limited row
 * that the constructor uses for its texts.
 */
#include "ui/settings/IntroScreenView.h"

#include "ui/kit/BrandFonts.h"
#include "ui/settings/SymbolEmblem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

QLabel* onboardingLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps QLabel from reading a text with tags in it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, float(opacity)));
    label->setPalette(palette);
    return label;
}

QLayout* centredRow(QWidget* widget, int maxWidth) {
    widget->setMaximumWidth(maxWidth);
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    // The large stretch gives the widget nearly all the width until its maximum stops it: with a
    // maximum of 520, a row of 600 leaves 40 at each side, and a row of 400 leaves almost nothing.
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

IntroScreenView::IntroScreenView(const QString& icon, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), m_icon(icon) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 0, 40, 0);
    column->setSpacing(28);
    column->addStretch(1);
    column->addWidget(new SymbolEmblem(icon, 160, 72, this), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(12);
    m_title = onboardingLabel(title, systemFont(30, QFont::Bold), 1.0, this);
    m_detail = onboardingLabel(detail, systemFont(16), 0.9, this);
    texts->addWidget(m_title);
    texts->addLayout(centredRow(m_detail, 520));
    column->addLayout(texts);
    column->addStretch(1);
}

} // namespace ostrel
