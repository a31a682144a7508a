/*
 * Shows the BLE simulator's state over the workflow canvas and lets the user steer it. The overlay
 * picks nothing, a restore button or the full panel from the simulator's enabled flag and the
 * canvas's minimised flag, and swaps its child when that choice changes. The panel observes three
 * simulator values; a change leads to refresh, which derives a new SimulatorPanelStatus and writes
 * it into the widgets. refresh and startBreathing call each other, so the status last breathed for
 * must be stored before the inner call.
 */
#include "ui/editor/SimulatorStatusPanel.h"

#include "ble/SimulatedPeripheral.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ostrel {

// ---- Status ----------------------------------------------------------------------------------

SimulatorPanelStatus SimulatorPanelStatus::of(const QString& mac, const MacSet& connected, const MacSet& advertising,
                                              int notifyingCount) {
    // A MAC missing from a set reads as false, so a device the simulator does not list comes out
    // as silent. anyConnection looks past the shown device: with only another MAC connected,
    // connected is false and anyConnection is true.
    SimulatorPanelStatus s;
    s.connected = connected.count(mac) > 0;
    s.advertising = advertising.count(mac) > 0;
    s.anyConnection = !connected.empty();
    s.notifying = notifyingCount;
    return s;
}

// A connection outranks advertising, so a device found in both sets reads as Connected.
SimulatorPanelStatus::Tone SimulatorPanelStatus::tone() const {
    if (connected) return Tone::connected;
    return advertising ? Tone::advertising : Tone::silent;
}

QString SimulatorPanelStatus::text() const {
    switch (tone()) {
    case Tone::connected: return QStringLiteral("Connected");
    case Tone::advertising: return QStringLiteral("Idle \u00B7 advertising");
    case Tone::silent: return QStringLiteral("Not advertising");
    }
    return {};
}

QString SimulatorPanelStatus::subscriptionText() const {
    // Empty text makes refresh hide the label. While connected, a count of 1 gives "1 sub" and 3
    // gives "3 subs".
    if (!connected || notifying < 1) return {};
    return QString::number(notifying) + QStringLiteral(" sub") + (notifying == 1 ? QString() : QStringLiteral("s"));
}

QString SimulatorPanelStatus::advertisingHelp() const {
    return advertising ? QStringLiteral("Stop advertising (device leaves scan results)")
                       : QStringLiteral("Start advertising (device reappears in scans)");
}

// Judged by anyConnection and not by the shown device, because disconnectAll goes through all
// connected MACs; the button can be live while the status line reads as idle.
QString SimulatorPanelStatus::disconnectHelp() const {
    return anyConnection ? QStringLiteral("Disconnect virtual peripheral (simulator stays on)")
                         : QStringLiteral("No active connection to drop");
}

namespace {

QColor simulatorToneColour(SimulatorPanelStatus::Tone tone) {
    switch (tone) {
    case SimulatorPanelStatus::Tone::connected: return brandGreen();
    case SimulatorPanelStatus::Tone::advertising: return brandMuted();
    case SimulatorPanelStatus::Tone::silent: return withOpacity(brandMuted(), 0.55);
    }
    return brandMuted();
}

// A filled circle of one colour and opacity.
class SimulatorDot final : public QWidget {
public:
    SimulatorDot(int side, QWidget* parent) : QWidget(parent) { setFixedSize(side, side); }
    void setColour(const QColor& colour) {
        // The breathing animations call this on each frame, so an unchanged colour must not cost a
        // repaint.
        if (colour == m_colour) return;
        m_colour = colour;
        update();
    }
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour = brandGreen();
};

// The header's small round minimise button: a circle on the text background, outlined.
class SimulatorMinimizeButton final : public SymbolButton {
public:
    explicit SimulatorMinimizeButton(QWidget* parent) : SymbolButton(QStringLiteral("minus"), 10, QFont::Bold, parent) {
        setColor(brandMuted());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The braces end this painter before the base class paints: a widget takes one active
            // painter at a time, and the symbol has to land on top of the circle.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // Inset by half the 0.5 px pen, so the outline stays inside the widget and is not
            // clipped at its edge.
            const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
            p.setBrush(withOpacity(textBackgroundColor(*this), 0.7));
            p.setPen(QPen(withOpacity(brandBorder(), 0.4), 0.5));
            p.drawEllipse(circle);
        }
        SymbolButton::paintEvent(event);
    }
};

// The restore button of the minimised panel.
class SimulatorRestoreButton final : public SymbolButton {
public:
    explicit SimulatorRestoreButton(QWidget* parent) : SymbolButton(QStringLiteral("cpu"), 13, QFont::DemiBold, parent) {
        setColor(brandGreen());
        // SimulatorStatusOverlay::sizeHint repeats this size for the pill; change the two
        // together.
        setFixedSize(30, 26);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Show simulator"));
        setAccessibleName(QStringLiteral("Show Simulator"));
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // The inset is again half the pen's width, here 0.8.
            const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 8);
            p.fillPath(shape, brandOverlay().resolve(palette()));
            p.setPen(QPen(withOpacity(brandGreen(), 0.55), 0.8));
            p.drawPath(shape);
        }
        SymbolButton::paintEvent(event);
    }
};

SymbolButton* simulatorHeaderButton(const QString& symbol, QFont::Weight weight, QWidget* parent) {
    auto* button = new SymbolButton(symbol, 10, weight, parent);
    button->setFixedSize(18, 18);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// One line that ends in "…" where the panel gives it less room than its whole text needs, rather
// than being cut through a letter. It asks for its whole text's width and shrinks to nothing.
class TailElidedLabel final : public QLabel {
public:
    TailElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), m_fullText(text) {}

    // Measured from the full text, not the shown one: a label once cut would otherwise ask only
    // for the shortened width and never grow back. It also keeps the setText in resizeEvent from
    // changing the width asked for.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_fullText), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cut afresh from m_fullText, so a wider label regains its letters. Text set from outside
        // lasts only until the next resize or font change.
        setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, width()));
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new font changes the width of the text without any resize, and styledLabel sets the
        // font after construction.
        if (event->type() == QEvent::FontChange) setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, width()));
    }

private:
    QString m_fullText;
};

QLabel* styledLabel(QLabel* label, qreal size, QFont::Weight weight, const QColor& colour,
                    SystemFontDesign design = SystemFontDesign::standard) {
    label->setFont(systemFont(size, weight, design));
    // An invalid colour, as QColor() gives, leaves the label with the text colour it inherits.
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

QLabel* simulatorLabel(const QString& text, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent,
                       SystemFontDesign design = SystemFontDesign::standard) {
    return styledLabel(new QLabel(text, parent), size, weight, colour, design);
}

// A fixed text on one line: cut short with "…" when the panel has less room for it.
QLabel* simulatorLine(const QString& text, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    return styledLabel(new TailElidedLabel(text, parent), size, weight, colour);
}

} // namespace

// ---- Widget ----------------------------------------------------------------------------------

SimulatorStatusWidget::SimulatorStatusWidget(std::shared_ptr<BLESimulator> simulator, std::function<void()> onMinimize,
                                             rx::SchedulerPtr scheduler, QWidget* parent)
    : QWidget(parent), m_simulator(std::move(simulator)), m_onMinimize(std::move(onMinimize)),
      m_scheduler(std::move(scheduler)) {
    const QList<SimulatedPeripheral> peripherals = m_simulator->peripherals().value();
    // The panel shows one device, chosen here once: the first in the list, or the built-in default
    // when the list is empty. Its name and MAC are written below and refresh does not touch them.
    m_peripheral = peripherals.isEmpty() ? SimulatedPeripheral::defaultDevice() : peripherals.first();
    m_connectedMacs = std::make_unique<RxObservedValue<MacSet>>(m_simulator->connectedMacs());
    m_advertisingMacs = std::make_unique<RxObservedValue<MacSet>>(m_simulator->advertisingMacs());
    connect(m_connectedMacs.get(), &RxObservedValueBase::changed, this, &SimulatorStatusWidget::refresh);
    connect(m_advertisingMacs.get(), &RxObservedValueBase::changed, this, &SimulatorStatusWidget::refresh);
    m_subscriptions = std::make_unique<RxObservedValue<SimulatedSubscriptions>>(m_simulator->subscriptions());
    connect(m_subscriptions.get(), &RxObservedValueBase::changed, this, &SimulatorStatusWidget::refresh);

    setFixedSize(panelWidth, panelHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    m_dot = new SimulatorDot(8, this);
    header->addWidget(m_dot);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    // Both title lines can shrink to nothing, so within the fixed panel width the four 18 px
    // buttons keep their size and the text gives way.
    titles->addWidget(simulatorLine(QStringLiteral("Simulator running"), 11, QFont::DemiBold, QColor(), this));
    titles->addWidget(
        simulatorLine(QStringLiteral("Workflow BLE \u2192 virtual peripheral"), 9, QFont::Normal, brandMuted(), this));
    header->addLayout(titles);
    header->addSpacing(6);
    header->addStretch(1);
    m_minimize = new SimulatorMinimizeButton(this);
    m_minimize->setFixedSize(18, 18);
    m_minimize->setToolTip(QStringLiteral("Minimize simulator"));
    m_minimize->setAccessibleName(QStringLiteral("Minimize Simulator"));
    connect(m_minimize, &QAbstractButton::clicked, this, [this] {
        if (m_onMinimize) m_onMinimize();
    });
    header->addWidget(m_minimize);
    m_advertise = simulatorHeaderButton(QStringLiteral("antenna.radiowaves.left.and.right"), QFont::DemiBold, this);
    connect(m_advertise, &QAbstractButton::clicked, this, &SimulatorStatusWidget::toggleAdvertising);
    header->addWidget(m_advertise);
    m_disconnect = simulatorHeaderButton(QStringLiteral("personalhotspot.slash"), QFont::DemiBold, this);
    connect(m_disconnect, &QAbstractButton::clicked, this, &SimulatorStatusWidget::disconnectAll);
    header->addWidget(m_disconnect);
    m_power = simulatorHeaderButton(QStringLiteral("power"), QFont::Bold, this);
    m_power->setColor(brandDanger());
    m_power->setToolTip(QStringLiteral("Turn simulator off"));
    m_power->setAccessibleName(QStringLiteral("Turn Simulator Off"));
    connect(m_power, &QAbstractButton::clicked, this, &SimulatorStatusWidget::turnOff);
    header->addWidget(m_power);
    column->addLayout(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain child widget draws no background by itself; this makes it fill its one pixel of
    // height with the palette's Window colour.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, withOpacity(brandBorder(), 0.35));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* device = new QVBoxLayout();
    device->setSpacing(3);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    auto* chip = new SymbolView(QStringLiteral("cpu"), 10, QFont::DemiBold, brandCyan(), this);
    nameRow->addWidget(chip);
    m_name = simulatorLine(m_peripheral.name, 11, QFont::Medium, QColor(), this);
    nameRow->addWidget(m_name, 1);
    device->addLayout(nameRow);
    auto* macRow = new QHBoxLayout();
    macRow->setSpacing(4);
    m_mac = simulatorLabel(QString(), 9, QFont::Normal, brandMuted(), this, SystemFontDesign::monospaced);
    // Cut in the middle, so both ends of the address stay legible; the tool tip has it whole. The
    // room is the panel's width less 24 for the two side margins, 18 for the copy button and 8 for
    // gaps. Computing it once is enough because the panel has a fixed size.
    m_mac->setText(
        QFontMetrics(m_mac->font()).elidedText(m_peripheral.mac, Qt::ElideMiddle, panelWidth - 24 - 18 - 8));
    m_mac->setToolTip(m_peripheral.mac);
    macRow->addWidget(m_mac);
    macRow->addStretch(1);
    m_copy = simulatorHeaderButton(QStringLiteral("doc.on.doc"), QFont::DemiBold, this);
    m_copy->setToolTip(QStringLiteral("Copy MAC to clipboard"));
    m_copy->setAccessibleName(QStringLiteral("Copy MAC"));
    connect(m_copy, &QAbstractButton::clicked, this, &SimulatorStatusWidget::copyAddress);
    macRow->addWidget(m_copy);
    device->addLayout(macRow);
    column->addLayout(device);

    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    m_statusDot = new SimulatorDot(6, this);
    statusRow->addWidget(m_statusDot);
    m_statusText = simulatorLabel(QString(), 10, QFont::DemiBold, QColor(), this);
    statusRow->addWidget(m_statusText);
    m_subs = simulatorLabel(QString(), 9, QFont::Normal, brandMuted(), this, SystemFontDesign::monospaced);
    statusRow->addWidget(m_subs);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    auto* note = simulatorLabel(QStringLiteral("Reads return random bytes \u00B7 writes succeed"), 9, QFont::Normal,
                                brandMuted(), this);
    note->setWordWrap(true);
    note->setMaximumHeight(QFontMetrics(note->font()).lineSpacing() * 2 + 2);
    column->addWidget(note);
    column->addStretch(1);

    // Last, because refresh writes to the buttons, dots and labels created above.
    refresh();
}

SimulatorPanelStatus SimulatorStatusWidget::status() const {
    const QString& mac = m_peripheral.mac;
    const MacSet& connected = m_connectedMacs->value();
    // The simulator is asked only about a connected device; otherwise the count is 0.
    const int notifying = connected.count(mac) ? int(m_simulator->notifyingCharacteristics(mac).size()) : 0;
    return SimulatorPanelStatus::of(mac, connected, m_advertisingMacs->value(), notifying);
}

// Rewrites everything that depends on state from one status snapshot, so an extra call does no
// harm. The copy mark comes through here too: its flash leaves the status equal and so starts no
// new breathing. A hidden panel does not start any either; its next showEvent does.
void SimulatorStatusWidget::refresh() {
    const SimulatorPanelStatus s = status();
    // Symbol and colour show the present state, while the tool tip and the accessible name say
    // what a click will do: a green antenna goes with "Stop Advertising".
    m_advertise->setSymbolName(s.advertising ? QStringLiteral("antenna.radiowaves.left.and.right")
                                             : QStringLiteral("antenna.radiowaves.left.and.right.slash"));
    m_advertise->setColor(s.advertising ? brandGreen() : brandMuted());
    m_advertise->setToolTip(s.advertisingHelp());
    m_advertise->setAccessibleName(s.advertising ? QStringLiteral("Stop Advertising") : QStringLiteral("Start Advertising"));
    m_disconnect->setEnabled(s.anyConnection);
    m_disconnect->setColor(s.anyConnection ? brandWarning() : brandMuted());
    m_disconnect->setToolTip(s.disconnectHelp());
    m_disconnect->setAccessibleName(QStringLiteral("Disconnect"));
    m_copy->setSymbolName(m_copiedFlash ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copy->setColor(m_copiedFlash ? brandGreen() : brandMuted());
    const QColor tone = simulatorToneColour(s.tone());
    // The cast relies on the constructor having made both dots as SimulatorDot.
    static_cast<SimulatorDot*>(m_statusDot)->setColour(tone);
    QPalette palette = m_statusText->palette();
    palette.setColor(QPalette::WindowText, tone);
    m_statusText->setPalette(palette);
    m_statusText->setText(s.text());
    const QString subs = s.subscriptionText();
    m_subs->setText(subs);
    m_subs->setVisible(!subs.isEmpty());
    // Opacity follows the pulse from 0.4 to 1, so a level of 0.5 gives 0.7. With m_pulse off, as
    // in a hidden panel, the dot stays at 0.4.
    static_cast<SimulatorDot*>(m_dot)->setColour(withOpacity(brandGreen(), m_pulse ? 0.4 + 0.6 * m_pulseLevel : 0.4));
    update();
    // A change of what the panel says is worth a few breaths again.
    if (isVisible() && m_breathedStatus && !(*m_breathedStatus == s)) startBreathing();
}

void SimulatorStatusWidget::copyAddress() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The whole address is copied, not the shortened text on the label.
    clipboard->setText(m_peripheral.mac);
    m_copiedFlash = true;
    refresh();
    // Each copy ends its own flash; the mark goes 1.5 s after the copy that set it, so a later
    // copy lets an earlier reset through.
    QPointer<SimulatorStatusWidget> self(this);
    // The overlay may drop the panel before the delay is over while the task is still scheduled,
    // so the task holds a guarded pointer and checks it first.
    m_scheduler->schedule(copiedFlashDuration, [self] {
        if (!self) return;
        self->m_copiedFlash = false;
        self->refresh();
    });
}

// Reads the present state and asks for its opposite. Nothing is redrawn here: the button and the
// status line change when the observed advertising set does.
void SimulatorStatusWidget::toggleAdvertising() {
    // A peripheral the simulator does not know (the built-in stand-in of an empty list) cannot
    // advertise; the panel says nothing about it.
    (void)m_simulator->setAdvertising(m_peripheral.mac, !status().advertising);
}

void SimulatorStatusWidget::disconnectAll() {
    // The loop walks its own copy, so a change of the observed set in the middle of it cannot
    // invalidate the iteration.
    const MacSet connected = m_connectedMacs->value();
    for (const QString& mac : connected) m_simulator->disconnect(mac);
}

// The overlay observes the enabled flag and takes this panel away when it turns false.
void SimulatorStatusWidget::turnOff() { m_simulator->setEnabled(false); }

// Runs on each show, so a panel brought back breathes again even if its status is the same as
// before.
void SimulatorStatusWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startBreathing();
}

void SimulatorStatusWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Deleting an animation stops it, so a hidden panel costs no frames. With both flags off the
    // levels are ignored and the quiet look applies until the next show.
    delete m_pulseAnimation.data();
    delete m_glowAnimation.data();
    m_pulse = m_glow = false;
}

void SimulatorStatusWidget::startBreathing() {
    m_pulse = true;
    m_glow = true;
    // Full level first: with animations switched off this is the lasting look, and with them on it
    // is where each breath begins.
    m_pulseLevel = m_glowLevel = 1;
    if (BrandAnimation::enabled()) {
        // Ease-in-out back and forth, 0.9 s for the dot, 1.4 s for the outline and shadow, for a
        // few breaths after the panel appears or its status changes, then at rest in the full
        // look: an endless animation would repaint the canvas beneath for as long as the
        // simulator is on, with nothing new to show.
        auto breathe = [this](int halfPeriodMs, int loops, qreal* level) {
            // One loop runs from 1 down to 0 and back in twice the half period: 1.8 s for the
            // dot's 900 ms, 2.8 s for the outline's 1400 ms. Ending at 1 joins the loops without a
            // jump and leaves the full look at rest.
            auto* animation = new QVariantAnimation(this);
            animation->setStartValue(1.0);
            animation->setKeyValueAt(0.5, 0.0);
            animation->setEndValue(1.0);
            animation->setDuration(2 * halfPeriodMs);
            animation->setEasingCurve(QEasingCurve::InOutSine);
            animation->setLoopCount(loops);
            // The dot is set from m_pulseLevel whichever animation ticks. Once the pulse has come
            // to rest at 1, the outline's remaining frames pass the same colour and setColour
            // ignores it.
            connect(animation, &QVariantAnimation::valueChanged, this, [this, level](const QVariant& v) {
                *level = v.toReal();
                static_cast<SimulatorDot*>(m_dot)->setColour(withOpacity(brandGreen(), 0.4 + 0.6 * m_pulseLevel));
                update();
            });
            // The animation deletes itself after its last loop, which empties the pointer that
            // isBreathing reads.
            animation->start(QAbstractAnimation::DeleteWhenStopped);
            return animation;
        };
        // A restart in mid-breath must drop the old pair, or two animations would write the same
        // level in turn.
        delete m_pulseAnimation.data();
        delete m_glowAnimation.data();
        m_pulseAnimation = breathe(900, pulseBreaths, &m_pulseLevel);
        m_glowAnimation = breathe(1400, glowBreaths, &m_glowLevel);
    }
    // Stored before refresh, which compares against it: with an older, different status still
    // here, refresh would call back into this method without end.
    m_breathedStatus = status();
    refresh();
}

bool SimulatorStatusWidget::isBreathing() const { return m_pulseAnimation || m_glowAnimation; }

void SimulatorStatusWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // g runs from 0, the quiet look, to 1, the full one, and drives shadow and outline alike.
    const qreal g = m_glow ? m_glowLevel : 0;
    // The shadow breathes with the outline: green, from 0.12 to 0.45, radius 4 to 10.
    const QRectF panel = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = 4 + 6 * g;
    const qreal shadowOpacity = 0.12 + (0.45 - 0.12) * g;
    // Three stacked layers imitate a blur, the largest drawn first. At g = 1 the radius is 10, so
    // they are 3, 2 and 1 px larger than the panel on each side, each at 0.45 / 6 = 0.075 opacity,
    // and they add up towards its edge.
    for (int i = 3; i >= 1; --i) {
        const qreal grow = radius * i / 3.0 * 0.3;
        p.fillPath(roundedRectPath(panel.adjusted(-grow, -grow, grow, grow), 8 + grow),
                   withOpacity(brandGreen(), shadowOpacity / 6));
    }
    const QPainterPath shape = roundedRectPath(panel, 8);
    p.fillPath(shape, brandOverlay().resolve(palette()));
    // Halfway, at g = 0.5, the outline has opacity 0.425 and is 1 px wide.
    p.setPen(QPen(withOpacity(brandGreen(), 0.2 + (0.65 - 0.2) * g), 0.8 + (1.2 - 0.8) * g));
    p.drawPath(shape);
}

// ---- Overlay ---------------------------------------------------------------------------------

SimulatorStatusOverlay::SimulatorStatusOverlay(std::shared_ptr<BLESimulator> simulator, WorkflowCanvasView* canvas,
                                               rx::SchedulerPtr scheduler, QWidget* parent)
    : QWidget(parent), m_simulator(std::move(simulator)), m_canvas(canvas), m_scheduler(std::move(scheduler)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the overlay's size to what its layout holds, so swapping the child also resizes the
    // overlay.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_enabled = std::make_unique<RxObservedValue<bool>>(m_simulator->isEnabled());
    connect(m_enabled.get(), &RxObservedValueBase::changed, this, &SimulatorStatusOverlay::refresh);
    // The canvas may be null; the overlay then has no minimised state and is either hidden or
    // expanded.
    if (m_canvas) connect(m_canvas, &WorkflowCanvasView::simulatorMinimizedChanged, this, &SimulatorStatusOverlay::refresh);
    refresh();
}

QSize SimulatorStatusOverlay::sizeHint() const {
    switch (m_form) {
    case Form::hidden: return {0, 0};
    // The fixed size of SimulatorRestoreButton.
    case Form::pill: return {30, 26};
    case Form::expanded: return {SimulatorStatusWidget::panelWidth, SimulatorStatusWidget::panelHeight};
    }
    return {};
}

void SimulatorStatusOverlay::refresh() {
    const bool minimized = m_canvas && m_canvas->simulatorMinimized();
    // Switched off wins over minimised. Nothing here resets the canvas's flag, so a simulator
    // switched on again comes back as the pill if the flag is still set.
    const Form form = !m_enabled->value() ? Form::hidden : minimized ? Form::pill : Form::expanded;
    // The second half matters on the first call: m_form may already equal the wanted form while no
    // widget has been built for it. Hidden needs no widget, so there an equal form is enough.
    if (form == m_form && (form == Form::hidden || m_widget || m_restore)) return;
    m_form = form;
    // The form changes from a click on the form itself (minimise, restore, power): the old one
    // goes once that click has returned.
    for (QWidget* old : {static_cast<QWidget*>(m_widget.data()), static_cast<QWidget*>(m_restore.data())}) {
        if (!old) continue;
        // Out of sight and out of the layout at once, since deleteLater keeps the widget alive
        // until control is back in the event loop. Hiding a panel also ends its animations through
        // hideEvent.
        old->hide();
        layout()->removeWidget(old);
        old->deleteLater();
    }
    // Cleared by hand because the old widget still exists until its deferred deletion, and the
    // next refresh would otherwise take it for the current form.
    m_widget = nullptr;
    m_restore = nullptr;
    // Both click handlers only set the canvas's flag; the form follows when
    // simulatorMinimizedChanged calls refresh. The pointer is guarded because the canvas may be
    // gone by the time of the click.
    QPointer<WorkflowCanvasView> canvas = m_canvas;
    if (form == Form::expanded) {
        m_widget = new SimulatorStatusWidget(
            m_simulator,
            [canvas] {
                if (canvas) canvas->setSimulatorMinimized(true);
            },
            m_scheduler, this);
        layout()->addWidget(m_widget);
        // A child created after its parent was shown stays hidden until it is shown itself.
        m_widget->show();
    } else if (form == Form::pill) {
        m_restore = new SimulatorRestoreButton(this);
        connect(m_restore, &QAbstractButton::clicked, this, [canvas] {
            if (canvas) canvas->setSimulatorMinimized(false);
        });
        layout()->addWidget(m_restore);
        m_restore->show();
    }
    // Hidden is an empty overlay of no size: the canvas keeps its place in the row shown.
    updateGeometry();
}

} // namespace ostrel
