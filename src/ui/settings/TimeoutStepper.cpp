/*
 * Shows a timeout and turns clicks on its two halves, the Up and Down keys and assistive
 * technology's input into step requests. All of them meet in `requestStep`, which works out the
 * clamped target and emits `stepRequested` without touching the value shown. The display moves
 * only when the owner answers with `setValue`, which rewrites the label and announces a changed
 * value to accessibility.
 */
#include "ui/settings/TimeoutStepper.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/SymbolImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// One half of the stepper's pair: a chevron on the upper or lower half of a small rounded field.
class StepperHalf : public QAbstractButton {
public:
    StepperHalf(bool up, QWidget* parent) : QAbstractButton(parent), m_up(up) {
        setFixedSize(18, 11);
        setCursor(Qt::PointingHandCursor);
        // The halves take no focus, so the whole stepper is a single Tab stop and keeps the arrow
        // keys.
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(up ? QStringLiteral("Increment") : QStringLiteral("Decrement"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        if (isDown()) p.fillRect(box, withOpacity(brandCyan(), 0.15));
        const qreal side = 9;
        const QRectF symbol(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        SymbolImage::paint(p, symbol, m_up ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                           palette().color(QPalette::WindowText), QFont::DemiBold);
    }

private:
    bool m_up;
};

// The rounded field that holds the two halves, like the platform's stepper.
class StepperField : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = roundedRectPath(box, 5);
        p.fillPath(shape, textBackgroundColor(*this));
        p.setPen(QPen(withOpacity(brandBorder(), 0.8), 1));
        p.drawPath(shape);
        p.drawLine(QPointF(box.left() + 3, box.center().y()), QPointF(box.right() - 3, box.center().y()));
    }
};

// The stepper as a spin box: its value, its range and its step; a value set by assistive technology
// asks for the nearest step toward it, as the keys would.
class StepperAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StepperAccessible(TimeoutStepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}
    // Qt finds the value interface through this cast; without it the range, step and current value
    // would not be reachable.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return stepper()->labelText();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return stepper()->value(); }
    // Moves by one step however far away the wanted value is: with 30 shown, asking for 60
    // requests 35. Asking for the value already shown does nothing.
    void setCurrentValue(const QVariant& value) override {
        const double wanted = value.toDouble();
        if (wanted > stepper()->value()) stepper()->requestStep(1);
        else if (wanted < stepper()->value()) stepper()->requestStep(-1);
    }
    QVariant maximumValue() const override { return TimeoutStepper::maximum; }
    QVariant minimumValue() const override { return TimeoutStepper::minimum; }
    QVariant minimumStepSize() const override { return TimeoutStepper::step; }

private:
    TimeoutStepper* stepper() const { return static_cast<TimeoutStepper*>(widget()); }
};

// Qt offers the factory objects of other classes too; null leaves them to other factories.
QAccessibleInterface* stepperAccessible(const QString&, QObject* object) {
    auto* stepper = qobject_cast<TimeoutStepper*>(object);
    return stepper ? new StepperAccessible(stepper) : nullptr;
}

} // namespace

TimeoutStepper::TimeoutStepper(QWidget* parent) : QWidget(parent) {
    // The static's initializer runs once per process, with the first stepper, so further steppers
    // don't install the factory again.
    static const bool accessible = (QAccessible::installFactory(stepperAccessible), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::TabFocus);
    FocusRingOverlay::follow(this, 5);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setFont(systemFont(12, QFont::DemiBold, SystemFontDesign::monospaced));
    m_label->setMinimumWidth(40);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The brand cyan toned until it reads on the card in the scheme in force.
    setSchemeTextColor(m_label, brandCyan(), {QPalette::WindowText});
    row->addWidget(m_label);

    auto* field = new StepperField(this);
    auto* pair = new QVBoxLayout(field);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    m_up = new StepperHalf(true, field);
    m_down = new StepperHalf(false, field);
    pair->addWidget(m_up);
    pair->addWidget(m_down);
    row->addWidget(field);

    connect(m_up, &QAbstractButton::clicked, this, [this] { requestStep(1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { requestStep(-1); });
    // Zero is already held, so this only fills the label with "0 s" and sends no accessibility
    // event.
    setValue(0);
}

void TimeoutStepper::setValue(double seconds) {
    // Written as a negated equality; NaN equals nothing, so setting NaN counts as a change each
    // time.
    const bool changed = !(seconds == m_value);
    m_value = seconds;
    // Comes before the early return, so the label is filled even when the value is unchanged, as
    // the constructor relies on.
    m_label->setText(label(seconds));
    if (!changed) return;
    QAccessibleValueChangeEvent event(this, seconds);
    QAccessible::updateAccessibility(&event);
}

void TimeoutStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: requestStep(1); break;
    case Qt::Key_Down: requestStep(-1); break;
    // Unhandled keys go to the base class, which ignores them so that the parent can have them.
    default: QWidget::keyPressEvent(event); break;
    }
}

QString TimeoutStepper::labelText() const { return m_label->text(); }

// Adds the step first and clamps afterwards, without snapping to multiples of 5: 12.5 up gives
// 17.5, 118 up gives 120, and 300 down gives 120 because 295 is still too large. NaN has no
// neighbour to step to and starts from the minimum.
double TimeoutStepper::stepped(double seconds, int direction) {
    if (std::isnan(seconds)) return minimum;
    return std::clamp(seconds + direction * step, minimum, maximum);
}

QString TimeoutStepper::label(double seconds) {
    if (std::isnan(seconds)) return QStringLiteral("\u2014 s");
    // Cut toward zero; a value beyond what a whole number holds shows the nearest one it does.
    constexpr double limit = 9.2e18;
    // The clamp has to precede the cast, since converting a double outside the integer's range is
    // undefined; it also catches the infinities. 29.9 becomes "29 s".
    const qint64 whole = static_cast<qint64>(std::trunc(std::clamp(seconds, -limit, limit)));
    return QString::asprintf("%lld", static_cast<long long>(whole)) + QStringLiteral(" s");
}

void TimeoutStepper::requestStep(int direction) {
    const double next = stepped(m_value, direction);
    // At a limit the clamped target equals the current value, so 120 up emits nothing. A held NaN
    // differs from any target, so a step from it asks for 5.
    if (next != m_value) emit stepRequested(next);
}

} // namespace ostrel
