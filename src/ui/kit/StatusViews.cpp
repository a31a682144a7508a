/*
 * Small widgets that show state: a section heading, an empty pane's message, a text badge, signal
 * bars, a favourite corner and a coloured dot. Most paint themselves from a few stored values, and
 * their setters store a value and ask for a repaint. The empty pane instead lays out child labels
 * and refits its subtitle on every resize, which works together with the smaller minimum width it
 * reports.
 */
#include "ui/kit/StatusViews.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {
void setTextColor(QWidget* w, const QColor& c) { setSchemeTextColor(w, c, {QPalette::WindowText}); }

// The icon of the empty state: a pale circle with the symbol centred on it.
class EmptyStateIcon : public QWidget {
public:
    EmptyStateIcon(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) { setFixedSize(68, 68); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(brandPrimary(), 0.08));
        p.drawEllipse(QRectF(rect()));
        const qreal side = SymbolImage::sideFor(28);
        // 34 is half of the fixed 68, so the symbol's box is centred on the circle.
        SymbolImage::paint(p, QRectF(34 - side / 2, 34 - side / 2, side, side), m_symbol,
                           withOpacity(brandPrimary(), 0.7), QFont::Light);
    }

private:
    QString m_symbol;
};
} // namespace

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QLabel(parent) {
    setFont(systemFont(11, QFont::DemiBold));
    setTextColor(this, brandMuted());
    setContentsMargins(0, 0, 0, 4);
    setTitle(title);
}

void SectionHeader::setTitle(const QString& title) {
    // The title is kept as given, because the label holds it in capitals and the original case
    // can't be recovered from that.
    m_title = title;
    setText(title.toUpper());
}

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const std::optional<QString>& subtitle,
                               QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    // The 32 above and below are room that gives way in a short pane (the stack then stays
    // whole); with room to spare the stack is centred as before.
    outer->setContentsMargins(32, 0, 32, 0);
    // An Expanding spacer may shrink below its 32 as well as grow; the equal one below the stack
    // takes the same share, which keeps the stack centred.
    outer->addSpacerItem(new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* stack = new QVBoxLayout();
    stack->setSpacing(14);
    stack->addWidget(new EmptyStateIcon(symbol, this), 0, Qt::AlignHCenter);
    m_title = new QLabel(title, this);
    m_title->setFont(systemFont(13, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    if (subtitle) {
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setFont(systemFont(12));
        m_subtitle->setWordWrap(true);
        m_subtitle->setAlignment(Qt::AlignHCenter);
        // A fixed width lets the layout give the wrapped text all the height it needs.
        const QFontMetricsF fm(m_subtitle->font());
        // The 2 extra pixels keep a one-line subtitle from wrapping through rounding: an advance
        // of 200.4 gives 203, while one of 500 is held to 320 and wraps.
        m_subtitleWidth = qMin(320, qCeil(fm.horizontalAdvance(*subtitle)) + 2);
        m_subtitle->setFixedWidth(m_subtitleWidth);
        m_subtitle->setMinimumHeight(m_subtitle->heightForWidth(m_subtitle->width()));
        setTextColor(m_subtitle, brandMuted());
        stack->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    }
    outer->addLayout(stack);
    outer->addSpacerItem(new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

namespace {
// The left and right margins of the outer layout together; change both in step.
constexpr int kEmptyStateMargins = 2 * 32;
constexpr int kNarrowestSubtitle = 120;
} // namespace

QSize EmptyStateView::minimumSizeHint() const {
    QSize size = QWidget::minimumSizeHint();
    // The subtitle's fixed width would otherwise count as the view's minimum, and a layout could
    // not make the pane narrow enough for fitSubtitle() to shrink it. With a 320 wide subtitle the
    // minimum is at most 64 + 120 = 184.
    if (m_subtitle) size.setWidth(qMin(size.width(), kEmptyStateMargins + qMin(kNarrowestSubtitle, m_subtitleWidth)));
    return size;
}

void EmptyStateView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitSubtitle();
}

void EmptyStateView::fitSubtitle() {
    if (!m_subtitle) return;
    // For a subtitle of 320, a view 250 wide gives 186 and a view 100 wide stops at 120. A
    // subtitle of 80 stays at 80, since it is never widened beyond its own text.
    const int width = qMax(qMin(kNarrowestSubtitle, m_subtitleWidth), qMin(m_subtitleWidth, this->width() - kEmptyStateMargins));
    if (width == m_subtitle->width() && m_subtitle->minimumWidth() == width) return;
    m_subtitle->setFixedWidth(width);
    // Narrower text wraps onto more lines, so the height has to be worked out again with the
    // width.
    m_subtitle->setMinimumHeight(m_subtitle->heightForWidth(width));
}

PillBadge::PillBadge(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillBadge::setText(const QString& text) {
    // Lists set their rows' badges on every refresh: the same text costs no layout or repaint.
    if (text == m_text) return;
    m_text = text;
    // The size hint depends on the text, so the layout must ask for it again; a colour change
    // needs a repaint alone.
    updateGeometry();
    update();
}

void PillBadge::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

QSize PillBadge::sizeHint() const { return sizeFor(m_text); }

QSize PillBadge::sizeFor(const QString& text) {
    // This must be the font paint() uses, or the text would not fit its capsule. Text 30.2 wide
    // gives a badge 43 wide, and centring splits the spare room between both sides.
    const QFontMetricsF fm(systemFont(10, QFont::DemiBold));
    return QSize(qCeil(fm.horizontalAdvance(text) + 12), qCeil(fm.height() + 4));
}

void PillBadge::paint(QPainter& p, const QRectF& rect, const QString& text, const QColor& color,
                      std::optional<ColorScheme> scheme) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsulePath(rect), withOpacity(color, fillOpacity));
    p.setFont(systemFont(10, QFont::DemiBold));
    // The text tone is chosen against the badge's own tint. Without a scheme from the caller, the
    // application palette decides.
    p.setPen(textToneOnTint(color, color, fillOpacity, scheme.value_or(colorSchemeOf(QGuiApplication::palette()))));
    p.drawText(rect, Qt::AlignCenter, text);
    p.restore();
}

void PillBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_text, m_color, colorSchemeOf(palette()));
}

RssiBars::RssiBars(std::optional<int> rssi, QWidget* parent) : QWidget(parent), m_rssi(rssi) {
    setFixedSize(18, 13);
}

void RssiBars::setRssi(std::optional<int> rssi) {
    m_rssi = rssi;
    update();
}

// The limits are inclusive: -90 and -76 fill two bars, -75 and -61 three, -60 four. No reading
// fills none, while any reading below -90 still fills one.
int RssiBars::filledCount(std::optional<int> rssi) {
    if (!rssi) return 0;
    if (*rssi < -90) return 1;
    if (*rssi <= -76) return 2;
    if (*rssi <= -61) return 3;
    return 4;
}

// The colour bands don't line up with the bar counts: -72 and -65 both fill three bars, but the
// first is orange and the second the warning colour. A missing reading falls in the danger band,
// though paintEvent() then has no filled bar to colour.
QColor RssiBars::filledColor(std::optional<int> rssi) {
    const int v = rssi.value_or(-200);
    if (v < -90) return brandDanger();
    if (v <= -71) return systemOrange();
    if (v <= -56) return brandWarning();
    return brandSuccess();
}

QColor RssiBars::unfilledColor() { return withOpacity(brandBorder(), 0.4); }

void RssiBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int filled = filledCount(m_rssi);
    const qreal cy = height() / 2.0;
    for (int i = 0; i < 4; ++i) {
        // Heights run 4, 7, 10, 13 and left edges 0, 5, 10, 15, so the last bar ends exactly at
        // the widget's 18 by 13. The bars are centred on the middle line, not stood on a common
        // base.
        const qreal h = 4 + 3 * i;
        const QRectF bar(i * 5.0, cy - h / 2, 3, h);
        p.fillPath(roundedRectPath(bar, 1), i < filled ? filledColor(m_rssi) : unfilledColor());
    }
}

QPainterPath cornerTrianglePath(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.bottomLeft());
    path.closeSubpath();
    return path;
}

// The member starts as the opposite of the argument so that setFavorite() sees a change and sets
// the first tooltip instead of returning early.
FavoriteCornerBanner::FavoriteCornerBanner(bool isFavorite, QWidget* parent)
    : QAbstractButton(parent), m_isFavorite(!isFavorite) {
    setFixedSize(36, 36);
    setFavorite(isFavorite);
}

void FavoriteCornerBanner::setFavorite(bool isFavorite) {
    if (isFavorite == m_isFavorite) return;
    m_isFavorite = isFavorite;
    setToolTip(isFavorite ? QStringLiteral("Remove from favorites") : QStringLiteral("Add to favorites"));
    update();
}

QString FavoriteCornerBanner::symbolName() const {
    return m_isFavorite ? QStringLiteral("star.fill") : QStringLiteral("star");
}

// Only the painted triangle takes clicks; a press in the other half is left to the parent widget.
// The half pixel tests the pixel's centre: (17, 17) is inside, (20, 20) outside.
bool FavoriteCornerBanner::hitButton(const QPoint& pos) const {
    return cornerTrianglePath(QRectF(0, 0, 36, 36)).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void FavoriteCornerBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(cornerTrianglePath(QRectF(0, 0, 36, 36)), brandWarning());
    const qreal side = SymbolImage::sideFor(11);
    SymbolImage::paint(p, QRectF(6, 4, side, side), symbolName(), QColor(Qt::white), QFont::Bold);
}

ColorDot::ColorDot(const QColor& color, QWidget* parent, int diameter, int height)
    : QWidget(parent), m_color(color), m_diameter(diameter) {
    // A height below the diameter is raised to it, so the dot is not cut off.
    setFixedSize(diameter, std::max(diameter, height));
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // Spare height goes above the dot: a diameter of 8 in a height of 12 is drawn from 4 down to
    // 12.
    p.drawEllipse(QRectF(0, height() - m_diameter, m_diameter, m_diameter));
}

} // namespace ostrel
