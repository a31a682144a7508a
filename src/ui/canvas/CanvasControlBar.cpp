#include "ui/canvas/CanvasControlBar.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/KeyText.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/RenderCache.h"

#include <QPainter>

#include <cmath>

namespace ostrel {

namespace {

constexpr double dividerHeight = 0.5;
constexpr double gap = 1; // between a button and a divider
constexpr double shadowRadius = 4;
const QPointF shadowOffset(0, 1);

double stripHeight() { return 6 * CanvasToolButton::side + 5 * (dividerHeight + 2 * gap); }

// What the control bar's paint reads, as the render cache keys its look (see LookKey.h).
struct ControlBarLook {
    QRectF strip;
    QColor fill;
    QColor border;
};

} // namespace

CanvasToolButton::CanvasToolButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(side, side);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CanvasToolButton::setSymbol(const QString& symbol) {
    if (symbol == m_symbol) return;
    m_symbol = symbol;
    update();
}

void CanvasToolButton::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    update();
}

void CanvasToolButton::setDimsWhenDisabled(bool dims) {
    m_dims = dims;
    update();
}

void CanvasToolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QColor color = m_active ? brandCyan() : palette().color(QPalette::WindowText);
    const double s = SymbolImage::sideFor(11);
    SymbolImage::paint(p, QRectF((side - s) / 2, (side - s) / 2, s, s), m_symbol, color, QFont::DemiBold);
}

CanvasControlBar::CanvasControlBar(QWidget* parent) : QWidget(parent) {
    const std::array<void (CanvasControlBar::*)(), 4> plain{&CanvasControlBar::undoRequested,
                                                            &CanvasControlBar::redoRequested,
                                                            &CanvasControlBar::zoomInRequested,
                                                            &CanvasControlBar::zoomOutRequested};
    for (int i = 0; i < 6; ++i) {
        m_buttons[i] = new CanvasToolButton(this);
        if (i < 4) connect(m_buttons[i], &QAbstractButton::clicked, this, plain[i]);
    }
    connect(m_buttons[lock], &QAbstractButton::clicked, this,
            [this] { emit manualLockRequested(!m_state.manualLock); });
    connect(m_buttons[fullCanvas], &QAbstractButton::clicked, this,
            [this] { emit fullCanvasRequested(!m_state.fullCanvas); });
    m_buttons[fullCanvas]->setDimsWhenDisabled(false);
    m_buttons[undo]->setSymbol(QStringLiteral("arrow.uturn.backward"));
    m_buttons[undo]->setToolTip(withKeyText(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z)));
    m_buttons[redo]->setSymbol(QStringLiteral("arrow.uturn.forward"));
    m_buttons[redo]->setToolTip(withKeyText(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    m_buttons[zoomIn]->setSymbol(QStringLiteral("plus"));
    m_buttons[zoomIn]->setToolTip(QStringLiteral("Zoom in"));
    m_buttons[zoomOut]->setSymbol(QStringLiteral("minus"));
    m_buttons[zoomOut]->setToolTip(QStringLiteral("Zoom out"));
    // The buttons show symbols only: assistive technology reads the tool tips' words, the tool
    // tip (with its keys) as the description.
    const std::array<QString, 4> names{QStringLiteral("Undo"), QStringLiteral("Redo"), QStringLiteral("Zoom in"),
                                       QStringLiteral("Zoom out")};
    for (int i = 0; i < 4; ++i) {
        m_buttons[i]->setAccessibleName(names[size_t(i)]);
        m_buttons[i]->setAccessibleDescription(m_buttons[i]->toolTip());
    }
    apply();
    resize(sizeHint());
}

void CanvasControlBar::setState(const State& state) {
    if (state == m_state) return;
    m_state = state;
    apply();
}

void CanvasControlBar::apply() {
    const State& s = m_state;
    // A run reads the bloc's document: its history stays put until the run ends.
    m_buttons[undo]->setEnabled(s.canUndo && !s.isExecutionLocked && !s.runInProgress);
    m_buttons[redo]->setEnabled(s.canRedo && !s.isExecutionLocked && !s.runInProgress);
    m_buttons[zoomIn]->setEnabled(s.zoom < s.maxZoom - 0.001);
    m_buttons[zoomOut]->setEnabled(s.zoom > s.minZoom + 0.001);

    CanvasToolButton* lockButton = m_buttons[lock];
    lockButton->setEnabled(!s.isExecutionLocked);
    lockButton->setActive(s.manualLock);
    lockButton->setSymbol(s.manualLock ? QStringLiteral("lock.fill") : QStringLiteral("lock.open"));
    lockButton->setToolTip(s.manualLock ? QStringLiteral("Unlock canvas") : QStringLiteral("Lock canvas"));
    lockButton->setAccessibleName(lockButton->toolTip());

    CanvasToolButton* full = m_buttons[fullCanvas];
    full->setActive(s.fullCanvas);
    full->setSymbol(s.fullCanvas ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                 : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    full->setToolTip(s.fullCanvas ? QStringLiteral("Exit full canvas") : QStringLiteral("Full canvas"));
    full->setAccessibleName(full->toolTip());
    for (CanvasToolButton* b : m_buttons) b->update();
}

QRectF CanvasControlBar::stripRect() const {
    const ShadowReach reach = shadowReach(shadowRadius, shadowOffset);
    return QRectF(reach.left, reach.top, CanvasToolButton::side, stripHeight());
}

QSize CanvasControlBar::sizeHint() const {
    const ShadowReach reach = shadowReach(shadowRadius, shadowOffset);
    return QSize(CanvasToolButton::side + reach.left + reach.right,
                 int(std::ceil(stripHeight())) + reach.top + reach.bottom);
}

void CanvasControlBar::resizeEvent(QResizeEvent*) {
    const QRectF strip = stripRect();
    for (int i = 0; i < 6; ++i) {
        const double y = strip.top() + i * (CanvasToolButton::side + dividerHeight + 2 * gap);
        m_buttons[i]->move(int(strip.left()), int(std::round(y)));
    }
}

void CanvasControlBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF strip = stripRect();
    const QColor fill = brandOverlay().resolve(palette());
    const QColor border = brandBorder();
    const auto paint = [&] {
        const QPainterPath shape = roundedRectPath(strip, 8);
        paintShadow(p, shape, withOpacity(Qt::black, 0.08), shadowRadius, shadowOffset);
        p.fillPath(shape, fill);
        p.strokePath(shape, QPen(withOpacity(border, 0.45), 0.5));
        for (int i = 0; i < 5; ++i) {
            const double y = strip.top() + (i + 1) * CanvasToolButton::side + i * (dividerHeight + 2 * gap) + gap;
            p.fillRect(QRectF(strip.left(), y, CanvasToolButton::side, dividerHeight), withOpacity(border, 0.35));
        }
    };
    // The strip is a fill of three hundred device rows at two pixels a point, which the raster
    // engine hands to its thread pool and waits for; over the same canvas pixels (a frame that
    // moves the canvas, as a run's banner does, leaves those under the bar alike) the pixels it
    // left before are copied (in the repaint of a starting run at two pixels a point, 0.06-0.09 ms
    // against 0.83 painted, load 5-10). The look is all the paint reads besides the size.
    const ControlBarLook look{strip, fill, border};
    RenderCache::shared().paintOrBlit(p, rect(), look, paint);
}

} // namespace ostrel
