#include "ui/main/ScreenWidgets.h"

#include "ui/kit/AccessibleItems.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/SymbolImage.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QEnterEvent>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QFontInfo>
#include <QFrame>
#include <QPainter>
#include <QTimer>

namespace ostrel {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // What these labels show is often the outside world's (device names, errors, file names),
    // which is shown as its characters; no screen writes markup into them.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color.isValid()) setLabelColor(label, color);
    return label;
}

ValueLabel::ValueLabel(QWidget* parent) : QLabel(parent) {
    // A device's bytes decoded as text are shown as they are, whatever markup they look like.
    setTextFormat(Qt::PlainText);
}

void ValueLabel::setSurface(const SchemeColor& surface) {
    m_surface = surface;
    setAttribute(Qt::WA_OpaquePaintEvent, m_surface.isValid());
    update();
}

int ValueLabel::heightForWidth(int width) const {
    if (text() != m_measured || font() != m_measuredFont) {
        m_measured = text();
        m_measuredFont = font();
        m_heights.clear();
    }
    return m_heights.at(width, [this](int w) { return QLabel::heightForWidth(w); });
}

void ValueLabel::paintEvent(QPaintEvent* event) {
    if (m_surface.isValid()) {
        QPainter p(this);
        p.fillRect(event->rect(), m_surface.resolve(palette()));
    }
    QLabel::paintEvent(event);
}

void ValueLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ValueLabel::mousePressEvent(QMouseEvent* event) {
    // A label scrolled or shown under a resting pointer hears no enter: the press makes it selectable.
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) setTextInteractionFlags(Qt::TextSelectableByMouse);
    QLabel::mousePressEvent(event);
}

void ValueLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (!hasSelectedText()) setTextInteractionFlags(Qt::NoTextInteraction);
}

ValueLabel* makeValueLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new ValueLabel(parent);
    label->setFont(font);
    if (color.isValid()) setLabelColor(label, color);
    return label;
}

LiveValueSlot::LiveValueSlot(QLabel* label, QWidget* parent) : QWidget(parent), m_label(label) {
    label->setParent(this);
    setSizePolicy(label->sizePolicy());
    m_told = measure();
    m_measuredText = label->text();
}

LiveValueSlot::Sizes LiveValueSlot::measure() const {
    return {m_label->sizeHint(), m_label->minimumSizeHint(),
            m_label->hasHeightForWidth() ? m_label->heightForWidth(width()) : m_label->sizeHint().height()};
}

bool LiveValueSlot::keepsMeasuredShape() const {
    const QString text = m_label->text();
    if (text.size() != m_measuredText.size() || m_label->textFormat() == Qt::RichText) return false;
    if (m_label->font() != m_pitchFont) {
        auto* self = const_cast<LiveValueSlot*>(this);
        self->m_pitchFont = m_label->font();
        self->m_fixedPitch = QFontInfo(m_pitchFont).fixedPitch();
    }
    if (!m_fixedPitch) return false;
    // Letters and digits lie side by side without a chance to break a line between them; any other
    // character must be the same one, as it may offer a break (a hyphen, a slash) or not.
    auto alphanumeric = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar now = text.at(i), before = m_measuredText.at(i);
        if (now == before && now.unicode() >= 0x20 && now.unicode() < 0x7F) continue;
        if (!alphanumeric(now) || !alphanumeric(before)) return false;
    }
    return true;
}

bool LiveValueSlot::event(QEvent* event) {
    // The label asks for a new layout at each text: passed on only when its sizes changed.
    if (event->type() == QEvent::LayoutRequest) {
        if (keepsMeasuredShape()) {
            m_measuredText = m_label->text();
            return true;
        }
        m_measuredText = m_label->text();
        const Sizes now = measure();
        if (now != m_told) {
            m_told = now;
            m_untold = false;
            updateGeometry();
        } else {
            m_untold = true;
        }
        return true;
    }
    return QWidget::event(event);
}

void LiveValueSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_label->setGeometry(rect());
    if (m_untold) {
        m_untold = false;
        updateGeometry();
    }
    // What the layout has just read, whether or not the label asked while hidden.
    m_told = measure();
    m_measuredText = m_label->text();
}

void LiveValueSlot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A label out of sight asks for nothing at a new text: what changed meanwhile is told now.
    const Sizes now = measure();
    m_measuredText = m_label->text();
    if (now != m_told || m_untold) {
        m_told = now;
        m_untold = false;
        updateGeometry();
    }
}

ElidedLabel* makeElidedLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setFont(font);
    if (color.isValid()) setLabelColor(label, color);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) { setSchemeTextColor(label, color); }

namespace {

// What the style paints down the middle of a push button's face in `button`'s palette, top to
// bottom inside its border, at rest and under the pointer: the face is shaded from the palette's
// button colour (lighter than it in the dark scheme, and lighter still when hovered), so a
// coloured title is measured against everything it is drawn on rather than against the palette.
QList<QColor> pushButtonFace(const QWidget& button) {
    QList<QColor> face;
    for (const bool hovered : {false, true}) {
        QPushButton probe;
        probe.setPalette(button.palette());
        probe.resize(80, 28);
        probe.setAttribute(Qt::WA_UnderMouse, hovered);
        const QImage image = probe.grab().toImage();
        for (int y = 3; y < image.height() - 3; ++y) face << image.pixelColor(image.width() / 2, y);
    }
    return face;
}

} // namespace

void setButtonTextColor(QAbstractButton* button, const QColor& color) {
    setSchemeTextColor(button, color, {QPalette::ButtonText}, pushButtonFace);
}

ListKey listKey(const QKeyEvent& event, int current, int count) {
    ListKey key;
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || count <= 0) return key;
    const auto in = [count](int row) { return qBound(0, row, count - 1); };
    switch (event.key()) {
    case Qt::Key_Down: key.moveTo = in(current + 1); break;
    case Qt::Key_Up: key.moveTo = in(current - 1); break;
    case Qt::Key_Home: key.moveTo = 0; break;
    case Qt::Key_End: key.moveTo = count - 1; break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: key.activates = current >= 0; break;
    default: break;
    }
    return key;
}

void announceFocusedItem(QWidget* control, int index) {
    if (!QAccessible::isActive()) return;
    if (QAccessibleInterface* item = AccessibleItems::item(control, index)) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

QWidget* makeDivider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, withOpacity(brandBorder(), 0.6));
    line->setPalette(palette);
    return line;
}

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), m_side(side), m_timer(new QTimer(this)) {
    setFixedSize(side, side);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent*) { m_timer->start(); }
void BusyIndicator::hideEvent(QHideEvent*) { m_timer->stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(1.5, m_side / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(withOpacity(brandMuted(), 0.25), pen));
    p.drawEllipse(box);
    p.setPen(QPen(brandMuted(), pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

KindTile::KindTile(int side, qreal symbolSize, QWidget* parent) : QWidget(parent), m_symbolSize(symbolSize) {
    setFixedSize(side, side);
}

void KindTile::setKind(const QString& symbol, const QColor& color) {
    if (symbol == m_symbol && color == m_color) return;
    m_symbol = symbol;
    m_color = color;
    update();
}

void KindTile::setShape(qreal cornerRadius, qreal fillOpacity, QFont::Weight weight) {
    m_cornerRadius = cornerRadius;
    m_fillOpacity = fillOpacity;
    m_weight = weight;
    update();
}

void KindTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(QRectF(rect()), m_cornerRadius), withOpacity(m_color, m_fillOpacity));
    const qreal side = SymbolImage::sideFor(m_symbolSize);
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    SymbolImage::paint(p, box, m_symbol, m_color, m_weight);
}

void ShapeBackground::setShape(qreal radius, ColorSource fill, QColor stroke, qreal strokeWidth) {
    m_radius = radius;
    m_fill = std::move(fill);
    m_stroke = stroke;
    m_strokeWidth = strokeWidth;
    update();
}

void ShapeBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_strokeWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QPainterPath path = m_radius < 0 ? capsulePath(box) : roundedRectPath(box, m_radius);
    if (m_fill) p.fillPath(path, fillColor());
    if (m_stroke.isValid() && m_strokeWidth > 0) {
        p.setPen(QPen(m_stroke, m_strokeWidth));
        p.drawPath(path);
    }
}

} // namespace ostrel
