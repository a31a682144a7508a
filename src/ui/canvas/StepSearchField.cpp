/*
 * Wraps a line edit in a painted rounded frame with a symbol before it and a clear button after
 * it. Typing, setText and the clear button all change the line edit, and its textChanged signal is
 * the single point from which the button's visibility and this widget's own textChanged follow. An
 * event filter holds back some keys before the line edit sees them.
 */
#include "ui/canvas/StepSearchField.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace ostrel {

StepSearchField::StepSearchField(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look)) {
    auto* row = new QHBoxLayout(this);
    // `look` has been moved from by now, so the body reads m_look.
    row->setContentsMargins(m_look.padding);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 11, QFont::Normal, brandMuted(), this));
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setFont(systemFont(m_look.textSize));
    m_field->setPlaceholderText(QCoreApplication::translate("StepSearchField", placeholder));
    // What the field reads while empty names it.
    m_field->setAccessibleName(m_field->placeholderText());
    QPalette fieldPalette = m_field->palette();
    // A transparent base lets the fill painted by this widget show through the line edit.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    row->addWidget(m_field, 1);
    m_clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, QFont::Normal, this);
    m_clear->setColor(brandMuted());
    m_clear->setCursor(Qt::PointingHandCursor);
    // Set by hand because textChanged has not fired yet for the empty field.
    m_clear->setVisible(false);
    row->addWidget(m_clear);
    connect(m_clear, &QAbstractButton::clicked, m_field, &QLineEdit::clear);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The button is updated before the signal goes out, so receivers find it matching the
        // text.
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
    // Return in the field does nothing: a line edit passes it on, and in a dialog (the node guide)
    // it would press the default button and close what the user is searching in.
    m_field->installEventFilter(this);
}

bool StepSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Both steps count: returning true keeps the key from the line edit, so its
            // returnPressed does not fire either, and an accepted key is not offered to the parent
            // widgets.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StepSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 0.5 pen width, so the outline lies wholly inside the widget and is not
    // clipped.
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), m_look.cornerRadius);
    // A Look without a fill function gets just the outline; calling an empty std::function would
    // throw.
    if (m_look.fill) painter.fillPath(shape, m_look.fill(*this));
    painter.strokePath(shape, QPen(withOpacity(brandBorder(), 0.4), 0.5));
}

} // namespace ostrel
