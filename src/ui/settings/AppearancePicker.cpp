/*
 * Draws and runs a row of appearance choices, each a miniature window with a caption beneath.
 * AppearancePicker::preview paints the miniature into an image through paintWindow, and
 * AppearanceTile shows that image with an outline and caption that depend on whether it is
 * selected. A click doesn't select anything: the picker emits selectionRequested, and the tiles
 * change only when its owner calls setSelection. Assistive technology sees the tiles as radio
 * buttons through TileAccessible, whose checked state comes from the same flag that painting uses.
 */
#include "ui/settings/AppearancePicker.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QtMath>

namespace ostrel {

namespace {

constexpr qreal kPreviewAspect = 2.0 / 3.0; // height over width
constexpr qreal kCaptionSpacing = 3;
constexpr qreal kPreviewRadius = 6;

// A miniature of the main window in one scheme: the window background, the sidebar with its
// gradient brand card, and two cards in the detail area.
void paintWindow(QPainter& p, const QRectF& r, ColorScheme scheme) {
    p.fillRect(r, brandBackground().resolve(scheme));
    // Margins and line heights are in sixtieths of the width, so the picture keeps its proportions
    // at any size. At width 60 and height 40 the sidebar is 18 wide, the brand card is 12 × 7 at
    // (3, 3) and the three lines have their tops at 14, 18 and 22.
    const qreal unit = r.width() / 60.0;
    const QRectF sidebar(r.left(), r.top(), r.width() * 0.3, r.height());
    p.fillRect(sidebar, textBackgroundColor(scheme));
    const QRectF brand = sidebar.adjusted(3 * unit, 3 * unit, -3 * unit, 0);
    const QRectF brandCard(brand.left(), brand.top(), brand.width(), 7 * unit);
    p.fillPath(roundedRectPath(brandCard, 2 * unit), brandGradient().over(brandCard));
    const QColor line = withOpacity(brandMuted(), scheme == ColorScheme::dark ? 0.6 : 0.35);
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(brand.left(), brandCard.bottom() + (4 + 4 * i) * unit, brand.width() * 0.8, 1.5 * unit),
                   line);
    const QRectF detail(sidebar.right() + 4 * unit, r.top() + 4 * unit, r.right() - sidebar.right() - 8 * unit,
                        r.height() - 8 * unit);
    const QColor card = brandSurface().resolve(scheme);
    // Two equal cards with a gap of 3 units: at width 60 the detail area runs from 22 to 56, so
    // each card is 15.5 wide and the second starts at 40.5.
    const qreal half = (detail.width() - 3 * unit) / 2;
    for (int i = 0; i < 2; ++i) {
        const QRectF c(detail.left() + i * (half + 3 * unit), detail.top(), half, detail.height());
        p.fillPath(roundedRectPath(c, 2 * unit), card);
        p.fillRect(QRectF(c.left() + 3 * unit, c.top() + 3 * unit, c.width() * 0.5, 1.8 * unit),
                   withOpacity(brandCyan(), 0.8));
        p.fillRect(QRectF(c.left() + 3 * unit, c.top() + 7 * unit, c.width() * 0.7, 1.4 * unit), line);
    }
}

// A tile reads as one of a group of radio buttons, the chosen appearance checked.
class TileAccessible final : public QAccessibleWidget {
public:
    explicit TileAccessible(AppearanceTile* tile) : QAccessibleWidget(tile, QAccessible::RadioButton) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? static_cast<AppearanceTile*>(widget())->text() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<AppearanceTile*>(widget())->isSelected();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Goes through click(), so assistive technology sets off the same clicked signal as the
        // mouse.
        if (name == pressAction()) static_cast<AppearanceTile*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt asks this factory about objects of other kinds too; null leaves them to the other factories.
QAccessibleInterface* tileAccessible(const QString&, QObject* object) {
    auto* tile = qobject_cast<AppearanceTile*>(object);
    return tile ? new TileAccessible(tile) : nullptr;
}

} // namespace

QString AppearancePicker::caption(AppAppearance appearance) {
    switch (appearance) {
    case AppAppearance::automatic: return QStringLiteral("Auto");
    case AppAppearance::light: return QStringLiteral("Light");
    case AppAppearance::dark: return QStringLiteral("Dark");
    }
    return {};
}

QImage AppearancePicker::preview(const QString& name, qreal width, qreal devicePixelRatio) {
    const std::optional<AppAppearance> appearance = appAppearanceFromRaw(name);
    if (!appearance) return {};
    const QSizeF logical(width, width * kPreviewAspect);
    // At least one pixel each way, because a painter can't open an image without area. A width of
    // 60 at ratio 2 gives 120 × 80 pixels, while painting goes on in 60 × 40 points.
    QImage image((logical * devicePixelRatio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), logical);
    switch (*appearance) {
    case AppAppearance::light: paintWindow(p, r, ColorScheme::light); break;
    case AppAppearance::dark: paintWindow(p, r, ColorScheme::dark); break;
    case AppAppearance::automatic: {
        paintWindow(p, r, ColorScheme::light);
        // The dark half below the diagonal from the bottom-left to the top-right corner.
        QPainterPath lower;
        lower.moveTo(r.bottomLeft());
        lower.lineTo(r.topRight());
        lower.lineTo(r.bottomRight());
        lower.closeSubpath();
        // The light window is already painted whole; under the clip the dark one replaces only its
        // lower right half.
        p.setClipPath(lower);
        paintWindow(p, r, ColorScheme::dark);
        break;
    }
    }
    return image;
}

AppearanceTile::AppearanceTile(AppAppearance appearance, qreal tileWidth, QWidget* parent)
    : QAbstractButton(parent), m_appearance(appearance), m_tileWidth(tileWidth) {
    // The static runs the installation once, when the first tile is built, and not for each tile.
    static const bool accessible = (QAccessible::installFactory(tileAccessible), true);
    Q_UNUSED(accessible);
    setText(AppearancePicker::caption(appearance));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; Space or Return chooses it, as a click does.
    setFocusPolicy(Qt::TabFocus);
    KeyActivation::pressOnReturn(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppearanceTile::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
    // The event names which state flags changed, not their new values; a listener reads the value
    // from state(), so m_selected has to be set first.
    QAccessible::State checked;
    checked.checked = true;
    QAccessibleStateChangeEvent event(this, checked);
    QAccessible::updateAccessibility(&event);
}

QFont AppearanceTile::captionFont() const { return systemFont(10, m_selected ? QFont::DemiBold : QFont::Normal); }

QRectF AppearanceTile::previewRect() const {
    // The width never counts as less than the preview's, so the left edge doesn't go negative; a
    // widget 70 wide with a preview of 60 starts it at 5.
    const qreal w = qMax<qreal>(width(), m_tileWidth);
    return QRectF((w - m_tileWidth) / 2, 0, m_tileWidth, m_tileWidth * kPreviewAspect);
}

QSize AppearanceTile::sizeHint() const {
    // Measured in the heavier weight whatever the selection, so choosing a tile doesn't change its
    // size.
    const QFontMetricsF fm(systemFont(10, QFont::DemiBold));
    const qreal w = qMax(m_tileWidth, fm.horizontalAdvance(text()));
    return {qCeil(w), qCeil(m_tileWidth * kPreviewAspect + kCaptionSpacing + fm.height())};
}

void AppearanceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF preview = previewRect();
    const QPainterPath outline = roundedRectPath(preview, kPreviewRadius);
    // The clip rounds the preview's square corners and is dropped again before the outline and
    // caption are drawn, which it would cut.
    p.save();
    p.setClipPath(outline);
    p.drawImage(preview.topLeft(), AppearancePicker::preview(toRaw(m_appearance), m_tileWidth, devicePixelRatioF()));
    p.restore();
    if (m_selected) {
        p.setPen(QPen(QBrush(brandGradient().over(preview)), 2));
        // Inset by half the pen's width, 1 for 2 here and 0.4 for 0.8 below, so the stroke stays
        // within the preview; the radius shrinks by the same amount to keep the curves parallel.
        p.drawPath(roundedRectPath(preview.adjusted(1, 1, -1, -1), kPreviewRadius - 1));
    } else {
        p.setPen(QPen(withOpacity(brandBorder(), 0.5), 0.8));
        p.drawPath(roundedRectPath(preview.adjusted(0.4, 0.4, -0.4, -0.4), kPreviewRadius - 0.4));
    }
    const QFont font = captionFont();
    const QFontMetricsF fm(font);
    const QRectF caption(0, preview.bottom() + kCaptionSpacing, width(), fm.height());
    p.setFont(font);
    if (m_selected) {
        // Text filled with the gradient across the caption's own width, each stop in the tone
        // that reads on the card in this scheme (the hues kept).
        const qreal textWidth = fm.horizontalAdvance(text());
        const QRectF span(caption.center().x() - textWidth / 2, caption.top(), textWidth, caption.height());
        const ColorScheme scheme = colorSchemeOf(palette());
        const BrandGradient toned{textTone(brandGradient().start, scheme), textTone(brandGradient().end, scheme)};
        p.setPen(QPen(QBrush(toned.over(span)), 1));
    } else {
        p.setPen(palette().color(QPalette::WindowText));
    }
    p.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, text());
    if (FocusRing::shows(*this)) FocusRing::paint(p, roundedRectPath(preview.adjusted(1, 1, -1, -1), kPreviewRadius - 1), *this);
}

AppearancePicker::AppearancePicker(AppAppearance selection, qreal tileWidth, QWidget* parent)
    : QWidget(parent), m_selection(selection) {
    setAccessibleName(QStringLiteral("Appearance"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (AppAppearance a : kAppAppearanceAllCases) {
        auto* tile = new AppearanceTile(a, tileWidth, this);
        tile->setObjectName(toRaw(a));
        tile->setSelected(a == selection);
        connect(tile, &QAbstractButton::clicked, this, [this, a] {
            // Compared with the selection at the time of the click, so choosing the current one
            // again asks for nothing.
            if (a != m_selection) emit selectionRequested(a);
        });
        m_tiles.append(tile);
        row->addWidget(tile, 0, Qt::AlignVCenter);
    }
}

// Updates the tiles without emitting selectionRequested, so an owner can call it in answer to that
// signal.
void AppearancePicker::setSelection(AppAppearance selection) {
    m_selection = selection;
    for (AppearanceTile* tile : m_tiles) tile->setSelected(tile->appearance() == selection);
}

} // namespace ostrel
