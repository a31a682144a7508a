/*
 * Turns wheel, pinch, mouse and button input into changes of one zoom model and paints the image
 * where that model puts it. Zooming and dragging take one path: change m_model, then call
 * showModel, which starts a run from the values on screen to the model's. The drawn scale and
 * offset are not stored; they are interpolated from the from/to pairs and m_progress, and painting
 * reads them through shownImageRect. New margins or a resize leave the model alone.
 */
#include "ui/replay/ZoomablePanImage.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ZoomBar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>

namespace ostrel {

namespace {

constexpr int kBarInset = 10;

ZoomBar::Look barLook() {
    ZoomBar::Look look;
    look.padding = QMargins(8, 5, 8, 5);
    look.spacing = 4;
    look.outlineOpacity = 0.3;
    look.symbolWeight = QFont::Medium;
    look.resetSymbol = QStringLiteral("arrow.counterclockwise");
    look.zoomOutHelp = QStringLiteral("Zoom out");
    look.zoomInHelp = QStringLiteral("Zoom in");
    look.resetHelp = QStringLiteral("Reset");
    return look;
}

qreal lerp(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

} // namespace

ZoomablePanImage::ZoomablePanImage(const PreviewImage& image, QWidget* parent)
    : QWidget(parent), m_image(image), m_bar(new ZoomBar(barLook(), this)) {
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    connect(&m_progress, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    m_zoomOut = m_bar->zoomOutButton();
    m_zoomIn = m_bar->zoomInButton();
    m_reset = m_bar->resetButton();
    m_percent = m_bar->percentLabel();
    connect(m_zoomOut, &QAbstractButton::clicked, this, &ZoomablePanImage::zoomOut);
    connect(m_zoomIn, &QAbstractButton::clicked, this, &ZoomablePanImage::zoomIn);
    connect(m_reset, &QAbstractButton::clicked, this, &ZoomablePanImage::resetZoom);
    // Writes the first percentage into the label, so it has to come after m_percent is fetched.
    showModel();
}

qreal ZoomablePanImage::shownScale() const { return lerp(m_fromScale, m_toScale, m_progress.value()); }

QPointF ZoomablePanImage::shownOffset() const {
    const qreal t = m_progress.value();
    return {lerp(m_fromOffset.x(), m_toOffset.x(), t), lerp(m_fromOffset.y(), m_toOffset.y(), t)};
}

void ZoomablePanImage::setReaderMargins(const QMargins& margins) {
    m_readerMargins = margins;
    placeBar();
    update();
}

QRect ZoomablePanImage::readerRect() const { return rect().marginsRemoved(m_readerMargins); }

// An image or reader without area gives an empty rectangle. Otherwise the image is scaled up or
// down until it fills the reader on at least one axis: 400 × 200 in a 200 × 200 reader at the
// origin becomes 200 × 100 at (0, 50).
QRectF ZoomablePanImage::fittedImageRect() const {
    const QRectF reader(readerRect());
    QSizeF image = m_image.pointSize;
    if (image.isEmpty() || reader.isEmpty()) return {};
    image.scale(reader.size(), Qt::KeepAspectRatio);
    return QRectF(reader.center() - QPointF(image.width() / 2, image.height() / 2), image);
}

// Scales the fitted corner's distance from the reader's centre, then adds the offset, so the
// offset is in view points and not multiplied by the scale. With the fitted 200 × 100 at (0, 50),
// centre (100, 100), scale 2 and offset (10, 0), the image lies at (-90, 0) and measures 400 ×
// 200.
QRectF ZoomablePanImage::shownImageRect() const {
    const QRectF fitted = fittedImageRect();
    const QPointF centre = QRectF(readerRect()).center();
    const qreal s = shownScale();
    const QPointF moved = shownOffset();
    return QRectF(centre + (fitted.topLeft() - centre) * s + moved, fitted.size() * s);
}

void ZoomablePanImage::showModel(int durationMs) {
    // From wherever the picture is now, which may be part of the way to an earlier target.
    const qreal fromScale = shownScale();
    const QPointF fromOffset = shownOffset();
    m_fromScale = fromScale;
    m_fromOffset = fromOffset;
    m_toScale = m_model.scale();
    m_toOffset = m_model.offset();
    // Both shown values must be read before this reset: at progress 0 they would give the old
    // starting point and the picture would jump.
    m_progress.setValue(0.0);
    m_progress.animateTo(1.0, durationMs, QEasingCurve::InOutQuad);
    m_percent->setText(m_model.percentText());
    update();
}

void ZoomablePanImage::zoomIn() {
    m_model.zoomIn();
    showModel(zoomButtonAnimationMs);
}

void ZoomablePanImage::zoomOut() {
    m_model.zoomOut();
    showModel(zoomButtonAnimationMs);
}

void ZoomablePanImage::resetZoom() {
    m_model.reset();
    showModel();
}

void ZoomablePanImage::placeBar() { m_bar->placeOver(readerRect(), kBarInset); }

void ZoomablePanImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

bool ZoomablePanImage::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        switch (m_pinch.handle(*static_cast<QNativeGestureEvent*>(event))) {
        case PinchTracker::Step::changed:
            m_model.magnificationChanged(m_pinch.magnification());
            showModel();
            break;
        case PinchTracker::Step::ended:
            m_model.magnificationEnded(readerRect().size());
            showModel();
            break;
        case PinchTracker::Step::none: break;
        }
        // Taken even when the tracker reports no step, so a native gesture doesn't travel on to
        // the parent.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ZoomablePanImage::wheelEvent(QWheelEvent* event) {
    // Ctrl with the wheel stands in for a pinch: each step is a small pinch of its own.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        // Left to the parent, so that a plain wheel can still scroll a surrounding area.
        event->ignore();
        return;
    }
    // One usual notch of 120 gives 2^0.25, about 1.19, so four notches make a factor of two; a
    // notch back gives about 0.84.
    m_model.magnificationChanged(qPow(2.0, event->angleDelta().y() / 480.0));
    m_model.magnificationEnded(readerRect().size());
    showModel();
    event->accept();
}

void ZoomablePanImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_pressPosition = event->position();
}

void ZoomablePanImage::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) return QWidget::mouseMoveEvent(event);
    // Measured from the press, not from the last move, so the model gets the whole drag each time.
    const QPointF translation = event->position() - m_pressPosition;
    // The threshold applies only until the drag has begun; moving back near the press point
    // afterwards still moves the image.
    if (!m_dragging && qHypot(translation.x(), translation.y()) < ZoomPanModel::minimumDragDistance) return;
    m_dragging = true;
    m_model.dragChanged(translation, readerRect().size());
    showModel();
}

void ZoomablePanImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    if (m_dragging) m_model.dragEnded();
    m_pressed = false;
    m_dragging = false;
}

void ZoomablePanImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    m_model.doubleClick();
    showModel(doubleClickAnimationMs);
}

void ZoomablePanImage::paintEvent(QPaintEvent*) {
    if (!m_image.hasPixels()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(shownImageRect(), m_image.pixels);
}

} // namespace ostrel
