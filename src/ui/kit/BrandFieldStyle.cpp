/*
 * Wraps a line edit in a drawn frame and builds the captioned rows around such fields. Focus
 * events of the field drive one animated number from 0 to 1, and border colour and width are both
 * computed from it at each repaint. Mouse events on the frame's padding are passed on by a
 * separate event filter, so the frame itself handles no clicks. The caption helpers share one
 * layout function, which `BrandTextField` uses as well.
 */
#include "ui/kit/BrandFieldStyle.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

namespace {
// Linear in each channel, alpha included: t = 0 gives `a`, t = 1 gives `b`, and alphas of 0.5 and
// 0.85 meet at 0.675 halfway.
QColor blend(const QColor& a, const QColor& b, qreal t) {
    auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// The frame sees only the mouse events that fall on its padding (and, once a press there has
// grabbed the mouse, the moves and the release after it); each is handed to the field at the
// nearest point inside it.
class FrameClickRelay final : public QObject {
public:
    FrameClickRelay(QWidget* frame, QWidget* field) : QObject(frame), m_frame(frame), m_field(field) {
        frame->installEventFilter(this);
        frame->setCursor(Qt::IBeamCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A disabled or destroyed field takes nothing, and the frame handles its events as usual.
        if (watched != m_frame || !m_field || !m_field->isEnabled()) return QObject::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_relaying = true;
            // Focus follows a click only when the click reaches the field through the window,
            // which a relayed event does not.
            if (m_field->focusPolicy() & Qt::ClickFocus) m_field->setFocus(Qt::MouseFocusReason);
            relay(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            // Moves with no press before them are hovering, not a drag, and stay with the frame.
            if (!m_relaying) break;
            relay(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            if (!m_relaying) break;
            relay(static_cast<QMouseEvent*>(event));
            // The relay ends with the last button: if left and right are both down, releasing one
            // keeps the drag going.
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) m_relaying = false;
            return true;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void relay(const QMouseEvent* event) {
        auto* area = qobject_cast<QAbstractScrollArea*>(m_field.data());
        QWidget* target = area ? area->viewport() : m_field.data();
        // `mapFrom` needs the field to be a descendant of the frame.
        const QPoint local = target->mapFrom(m_frame, event->position().toPoint());
        // In a field of 100 by 20, a press at (-6, 25) lands at (0, 19). The `qMax` keeps the
        // upper bound from dropping below 0 for an empty target, as `std::clamp` requires ordered
        // bounds.
        const QPoint inside(std::clamp(local.x(), 0, qMax(0, target->width() - 1)),
                            std::clamp(local.y(), 0, qMax(0, target->height() - 1)));
        QMouseEvent relayed(event->type(), QPointF(inside), QPointF(target->mapToGlobal(inside)), event->button(),
                            event->buttons(), event->modifiers(), event->pointingDevice());
        relayed.setTimestamp(event->timestamp());
        QCoreApplication::sendEvent(target, &relayed);
    }

    QWidget* m_frame;
    QPointer<QWidget> m_field;
    bool m_relaying = false;
};
} // namespace

// The relay is a child of `frame` and is deleted with it.
void passFrameClicksToField(QWidget* frame, QWidget* field) { new FrameClickRelay(frame, field); }

void drawNothingUnder(QLineEdit* field) {
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Only the field's palette changes; the surrounding style still finds an opaque base colour in
    // its own.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
}

BrandFieldStyle::BrandFieldStyle(QLineEdit* field, const SchemeColor& background, bool compact, QWidget* parent)
    : QWidget(parent), m_field(field), m_background(background) {
    auto* layout = new QHBoxLayout(this);
    const int vertical = compact ? 4 : 7;
    layout->setContentsMargins(10, vertical, 10, vertical);
    layout->addWidget(field);
    // The field draws no background of its own: the style's fill shows through.
    drawNothingUnder(field);
    field->installEventFilter(this);
    passFrameClicksToField(this, field);
    m_focused = field->hasFocus();
    // Set directly and before the connection, so a field that already has focus starts with its
    // full ring and no animation.
    m_focus.setValue(m_focused ? 1.0 : 0.0);
    connect(&m_focus, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool BrandFieldStyle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        m_focus.animateTo(m_focused ? 1.0 : 0.0, 120);
    }
    // The event is only observed: passing it on lets the field handle its focus change itself.
    return QWidget::eventFilter(watched, event);
}

QColor BrandFieldStyle::borderColor() const {
    return blend(withOpacity(brandBorder(), 0.5), withOpacity(brandPrimary(), 0.85), m_focus.value());
}

// From 0.8 at rest to 1.5 with focus, 1.15 halfway.
qreal BrandFieldStyle::borderWidth() const { return 0.8 + (1.5 - 0.8) * m_focus.value(); }

QColor BrandFieldStyle::backgroundColor() const {
    return m_background.isValid() ? m_background.resolve(palette()) : palette().color(QPalette::Base);
}

void BrandFieldStyle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = borderWidth();
    // The inset follows the pen width, so the border thickens inwards and its outer edge stays on
    // the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    const QPainterPath shape = roundedRectPath(r, 8);
    p.fillPath(shape, backgroundColor());
    p.setPen(QPen(borderColor(), w));
    p.drawPath(shape);
}

QLabel* fieldCaption(const QString& caption, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setFont(systemFont(11, QFont::Medium));
    // Keeps a caption that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    setSchemeTextColor(label, brandMuted());
    return label;
}

QLabel* layOutUnderCaption(QWidget* box, const QString& caption, QWidget* control, Qt::Alignment controlAlignment) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* label = fieldCaption(caption, box);
    column->addWidget(label);
    column->addWidget(control, 0, controlAlignment);
    // Named by its caption, which assistive technology reads as its label.
    label->setBuddy(control);
    return label;
}

QWidget* labeledControl(const QString& caption, QWidget* control, const QString& key, QWidget* parent,
                        Qt::Alignment controlAlignment) {
    auto* box = new QWidget(parent);
    QLabel* label = layOutUnderCaption(box, caption, control, controlAlignment);
    if (!key.isEmpty()) label->setObjectName(QStringLiteral("caption.") + key);
    return box;
}

BrandTextField::BrandTextField(const QString& label, const QString& placeholder, bool monospaced,
                               const SchemeColor& background, QWidget* parent)
    : QWidget(parent) {
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(systemFont(12, QFont::Normal,
                               monospaced ? SystemFontDesign::monospaced : SystemFontDesign::standard));
    // The style takes the edit over as its child, so the layouts below place the style and not the
    // edit.
    m_style = new BrandFieldStyle(m_edit, background, false, this);
    // Without a label `m_caption` stays null, and so does what `captionLabel()` returns.
    if (label.isEmpty()) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_style);
    } else {
        m_caption = layOutUnderCaption(this, label, m_style);
        // The field is named by its caption, which assistive technology reads as its label.
        static_cast<QLabel*>(m_caption)->setBuddy(m_edit);
    }
    // Forwards changes made through `setText` as well as typing.
    connect(m_edit, &QLineEdit::textChanged, this, &BrandTextField::textChanged);
}

QString BrandTextField::text() const { return m_edit->text(); }

void BrandTextField::setText(const QString& text) {
    // Setting equal text again would still move the cursor to the end and clear selection and undo
    // history.
    if (m_edit->text() != text) m_edit->setText(text);
}

} // namespace ostrel
