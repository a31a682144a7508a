#include "ui/settings/TimeoutStepper.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QHBoxLayout>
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

} // namespace

TimeoutStepper::TimeoutStepper(QWidget* parent) : QWidget(parent) {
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
    setValue(0);
}

void TimeoutStepper::setValue(double seconds) {
    m_value = seconds;
    m_label->setText(label(seconds));
}

QString TimeoutStepper::labelText() const { return m_label->text(); }

double TimeoutStepper::stepped(double seconds, int direction) {
    if (std::isnan(seconds)) return minimum;
    return std::clamp(seconds + direction * step, minimum, maximum);
}

QString TimeoutStepper::label(double seconds) {
    if (std::isnan(seconds)) return QStringLiteral("\u2014 s");
    // Cut toward zero; a value beyond what a whole number holds shows the nearest one it does.
    constexpr double limit = 9.2e18;
    const qint64 whole = static_cast<qint64>(std::trunc(std::clamp(seconds, -limit, limit)));
    return QString::asprintf("%lld", static_cast<long long>(whole)) + QStringLiteral(" s");
}

void TimeoutStepper::requestStep(int direction) {
    const double next = stepped(m_value, direction);
    if (next != m_value) emit stepRequested(next);
}

} // namespace ostrel
