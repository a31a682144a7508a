/*
 * Lays a warning symbol, two lines of text and the save button in one row over a translucent
 * yellow wash. The wash is painted in paintEvent, and the grey line's colour is worked out against
 * that same wash, so the two share washOpacity.
 */
#include "ui/editor/SaveToWorkspaceBanner.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ostrel {

SaveToWorkspaceBanner::SaveToWorkspaceBanner(std::function<void()> onSave, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, QFont::Normal, brandWarning(), this),
                   0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(1);
    auto* head = new QLabel(title, this);
    head->setFont(systemFont(12, QFont::DemiBold));
    lines->addWidget(head);
    auto* body = new QLabel(message, this);
    body->setFont(systemFont(11));
    body->setWordWrap(true);
    // Room for two wrapped lines and 2 px more, which keeps the strip low in a narrow window.
    body->setMaximumHeight(QFontMetrics(body->font()).lineSpacing() * 2 + 2);
    // The grey line lies on the banner's yellow wash: toned to read on it in the scheme in force.
    setSchemeTextColor(body, brandMuted(), {QPalette::WindowText}, [](const QWidget&) {
        // The wash lets the window show through, so the text is judged against the blend: the wash
        // laid over each text surface of the current scheme.
        QList<QColor> washed;
        for (const QColor& surface : textSurfaces(colorSchemeOf(QGuiApplication::palette())))
            washed << compositedOver(withOpacity(brandWarning(), washOpacity), surface);
        return washed;
    });
    lines->addWidget(body);
    row->addLayout(lines, 1);
    m_save = new PillButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Save to Workspace"),
                            TintedPillButtonStyle{brandWarning(), BrandButtonSize::small}, this);
    // An empty callback is allowed; the click then does nothing.
    connect(m_save, &QAbstractButton::clicked, this, [onSave = std::move(onSave)] {
        if (onSave) onSave();
    });
    row->addWidget(m_save, 0, Qt::AlignVCenter);
}

void SaveToWorkspaceBanner::setSaveEnabled(bool enabled) { m_save->setEnabled(enabled); }

void SaveToWorkspaceBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(brandWarning(), washOpacity));
    // A half-pixel line along the bottom edge, stronger than the wash.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), withOpacity(brandWarning(), 0.4));
}

} // namespace ostrel
