/*
 * Lays out a compact row of zoom controls on a painted capsule and, separately, folds native pinch
 * events into one running magnification. The bar connects no button itself: its owner reaches the
 * buttons through accessors, supplies the percent text and calls placeOver to position it. The
 * tracker shares no state with the bar; its owner passes it each gesture event and reads
 * magnification() when the returned step calls for it.
 */
#include "ui/kit/ZoomBar.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QtMath>

namespace ostrel {

namespace {

class BarDivider : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(palette().color(QPalette::WindowText), 0.2));
    }
};

// Without a focus policy, a click on a button leaves the keyboard focus where it was.
QAbstractButton* barButton(const QString& symbol, const QString& help, QFont::Weight weight, QWidget* parent) {
    auto* button = new SymbolButton(symbol, 12, weight, parent);
    button->setFixedSize(22, 18);
    button->setToolTip(help);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ZoomBar::ZoomBar(const Look& look, QWidget* parent) : QWidget(parent), m_outlineOpacity(look.outlineOpacity) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look.padding);
    row->setSpacing(look.spacing);
    m_zoomOut = barButton(QStringLiteral("minus.magnifyingglass"), look.zoomOutHelp, look.symbolWeight, this);
    m_percent = new QLabel(this);
    m_percent->setFont(systemFont(11, QFont::Medium, SystemFontDesign::monospaced));
    m_percent->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the buttons beside the label from shifting as the text grows or shrinks.
    m_percent->setFixedWidth(42);
    m_zoomIn = barButton(QStringLiteral("plus.magnifyingglass"), look.zoomInHelp, look.symbolWeight, this);
    m_reset = barButton(look.resetSymbol, look.resetHelp, look.symbolWeight, this);
    row->addWidget(m_zoomOut, 0, Qt::AlignVCenter);
    row->addWidget(m_percent, 0, Qt::AlignVCenter);
    row->addWidget(m_zoomIn, 0, Qt::AlignVCenter);
    row->addWidget(new BarDivider(this), 0, Qt::AlignVCenter);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);
}

void ZoomBar::setPercentText(const QString& text) { m_percent->setText(text); }

void ZoomBar::placeOver(const QRect& area, int inset) {
    adjustSize();
    const QSize bar = sizeHint();
    // QRect's right and bottom are one less than the true edges, hence the + 1. For an area of 200
    // × 100 at the origin, an inset of 10 and a bar 30 high, the top is 99 + 1 - 10 - 30 = 60,
    // leaving 10 pixels below.
    setGeometry(area.center().x() + 1 - bar.width() / 2, area.bottom() + 1 - inset - bar.height(), bar.width(),
                bar.height());
    raise();
}

void ZoomBar::paintEvent(QPaintEvent*) {
    // A thin material: the window colour, mostly opaque, over whatever lies below.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the 0.5 pen width is taken off each side, so that the outline is not clipped by the
    // widget's edge.
    const QPainterPath shape = capsulePath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    p.fillPath(shape, withOpacity(palette().color(QPalette::Window), 0.72));
    p.setPen(QPen(withOpacity(brandBorder(), m_outlineOpacity), 0.5));
    p.drawPath(shape);
}

PinchTracker::Step PinchTracker::handle(const QNativeGestureEvent& event) {
    switch (event.gestureType()) {
    case Qt::BeginNativeGesture:
        m_pinching = true;
        m_recognised = false;
        m_magnification = 1.0;
        return Step::none;
    case Qt::ZoomNativeGesture:
        if (!m_pinching) {
            m_pinching = true;
            m_recognised = false;
            m_magnification = 1.0;
        }
        // Each event carries only the change since the previous one, so the steps multiply: two of
        // 0.1 give 1.21.
        m_magnification *= 1.0 + event.value();
        // With a minimum of 0.01, steps of 0.004 give 1.004, 1.008 and 1.012: the third is the
        // first reported, with the whole change so far. Once recognised, a pinch goes on reporting
        // even when it returns close to 1.
        if (!m_recognised && qAbs(m_magnification - 1.0) < m_minimumChange) return Step::none;
        m_recognised = true;
        return Step::changed;
    case Qt::EndNativeGesture: {
        // Read before the flags are cleared; the magnification itself is kept until the next pinch
        // begins.
        const bool ended = m_pinching && m_recognised;
        m_pinching = false;
        m_recognised = false;
        return ended ? Step::ended : Step::none;
    }
    default:
        return Step::none;
    }
}

} // namespace ostrel
