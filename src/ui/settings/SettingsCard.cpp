/*
 * Builds the settings cards from nested widgets: the card paints shadow, panel and outline, and
 * its header lays out the icon chip, the title and a stretch for whatever a card adds. Chip, title
 * and chevron let mouse events through, so a click on them reaches the header button beneath. The
 * chevron keeps its angle in an animated value whose change signal repaints it.
 */
#include "ui/settings/SettingsCard.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {
constexpr qreal kChipSide = 28;
constexpr qreal kCardRadius = 12;
} // namespace

BrandIconChip::BrandIconChip(const QString& symbol, QWidget* parent) : QWidget(parent), m_symbol(symbol) {
    setFixedSize(int(kChipSide), int(kChipSide));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrandIconChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, kChipSide, kChipSide);
    p.fillPath(roundedRectPath(box, 7), withOpacity(brandCyan(), 0.12));
    const qreal side = SymbolImage::sideFor(13);
    const QRectF symbol(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    SymbolImage::paint(p, symbol, m_symbol, brandGradient().over(symbol), QFont::DemiBold);
}

DisclosureChevron::DisclosureChevron(QWidget* parent) : QWidget(parent) {
    // A square box, rounded up, so the symbol has the same room after a quarter turn.
    const int side = qCeil(SymbolImage::sideFor(11));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_turn, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
}

void DisclosureChevron::setOpen(bool open) {
    const qreal target = open ? M_PI / 2 : 0.0;
    if (BrandAnimation::enabled()) m_turn.animateTo(target, 200, QEasingCurve::InOutQuad);
    else m_turn.setValue(target);
}

qreal DisclosureChevron::angle() const { return m_turn.value(); }

void DisclosureChevron::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // Turns about the box's centre. With y pointing down, a positive angle is clockwise, which
    // takes the chevron from right to down.
    p.translate(box.center());
    p.rotate(qRadiansToDegrees(m_turn.value()));
    p.translate(-box.center());
    SymbolImage::paint(p, box, QStringLiteral("chevron.right"), brandMuted(), QFont::DemiBold);
}

SettingsCardHeader::SettingsCardHeader(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    // The button never draws this text; it gives assistive technology a name for it.
    setText(title);
    // Neither Tab nor a click focuses a header by default; a card with a clickable header sets its
    // own policy.
    setFocusPolicy(Qt::NoFocus);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_chip = new BrandIconChip(symbol, this);
    m_row->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_title = new QLabel(title, this);
    m_title->setFont(systemFont(14, QFont::DemiBold));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(m_title, 0, Qt::AlignVCenter);
    // The stretch comes last, so widgets added to the row later end up at its right edge.
    m_row->addStretch(1);
}

QString SettingsCardHeader::title() const { return m_title->text(); }

// The row's children draw everything; the button only takes the clicks of its whole rectangle.
void SettingsCardHeader::paintEvent(QPaintEvent*) {}

SettingsCard::SettingsCard(const QString& symbol, const QString& title, bool singleRow, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    // The content starts 8 + 18 = 26 from the widget's edge, which is 18 inside the panel.
    const int inset = shadowMargin + padding;
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->setSpacing(14);
    m_header = new SettingsCardHeader(symbol, title, this);
    outer->addWidget(m_header);
    if (!singleRow) {
        m_body = new QVBoxLayout();
        m_body->setContentsMargins(0, 0, 0, 0);
        m_body->setSpacing(0);
        outer->addLayout(m_body);
    }
    // The card takes the width it is offered but never grows taller than its content asks for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QRectF SettingsCard::panelRect() const {
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    const QPainterPath shape = roundedRectPath(panel, kCardRadius);
    // The shadow has to come first, since the panel's fill then covers the part of it that lies
    // under the panel.
    paintShadow(p, shape, withOpacity(Qt::black, 0.05), 10, QPointF(0, 2));
    p.fillPath(shape, brandSurface().resolve(palette()));
    p.setPen(QPen(withOpacity(brandBorder(), 0.25), 0.5));
    // Inset by half the pen's width of 0.5, so the outline falls wholly inside the panel.
    p.drawPath(roundedRectPath(panel.adjusted(0.25, 0.25, -0.25, -0.25), kCardRadius));
}

} // namespace ostrel
