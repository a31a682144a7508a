#include "ui/replay/ZoomablePanImage.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>

namespace ostrel {

namespace {

constexpr int kBarInset = 10;

// The floating bar: an ultra-thin material capsule with a hairline outline.
class ZoomBar : public QWidget {
public:
    explicit ZoomBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = capsulePath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
        p.fillPath(shape, withOpacity(palette().color(QPalette::Window), 0.72));
        p.setPen(QPen(withOpacity(brandBorder(), 0.3), 0.5));
        p.drawPath(shape);
    }
};

class BarDivider : public QWidget {
public:
    explicit BarDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), withOpacity(palette().color(QPalette::WindowText), 0.2));
    }
};

QAbstractButton* barButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new SymbolButton(symbol, 12, QFont::Medium, parent);
    button->setFixedSize(22, 18);
    button->setToolTip(help);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

qreal lerp(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

} // namespace

ZoomablePanImage::ZoomablePanImage(const PreviewImage& image, QWidget* parent)
    : QWidget(parent), m_image(image), m_bar(new ZoomBar(this)) {
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    connect(&m_progress, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));

    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    m_zoomOut = barButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"), m_bar);
    m_percent = new QLabel(m_bar);
    m_percent->setFont(systemFont(11, QFont::Medium, SystemFontDesign::monospaced));
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setFixedWidth(42);
    m_zoomIn = barButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"), m_bar);
    m_reset = barButton(QStringLiteral("arrow.counterclockwise"), QStringLiteral("Reset"), m_bar);
    row->addWidget(m_zoomOut, 0, Qt::AlignVCenter);
    row->addWidget(m_percent, 0, Qt::AlignVCenter);
    row->addWidget(m_zoomIn, 0, Qt::AlignVCenter);
    row->addWidget(new BarDivider(m_bar), 0, Qt::AlignVCenter);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);
    connect(m_zoomOut, &QAbstractButton::clicked, this, &ZoomablePanImage::zoomOut);
    connect(m_zoomIn, &QAbstractButton::clicked, this, &ZoomablePanImage::zoomIn);
    connect(m_reset, &QAbstractButton::clicked, this, &ZoomablePanImage::resetZoom);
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

QRectF ZoomablePanImage::fittedImageRect() const {
    const QRectF reader(readerRect());
    QSizeF image = m_image.pointSize;
    if (image.isEmpty() || reader.isEmpty()) return {};
    image.scale(reader.size(), Qt::KeepAspectRatio);
    return QRectF(reader.center() - QPointF(image.width() / 2, image.height() / 2), image);
}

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

void ZoomablePanImage::placeBar() {
    m_bar->adjustSize();
    const QSize bar = m_bar->sizeHint();
    const QRect reader = readerRect();
    m_bar->setGeometry(reader.center().x() + 1 - bar.width() / 2, reader.bottom() + 1 - kBarInset - bar.height(),
                       bar.width(), bar.height());
    m_bar->raise();
}

void ZoomablePanImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBar();
}

bool ZoomablePanImage::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinching = true;
            m_pinchRecognised = false;
            m_pinch = 1.0;
            break;
        case Qt::ZoomNativeGesture:
            if (!m_pinching) {
                m_pinching = true;
                m_pinchRecognised = false;
                m_pinch = 1.0;
            }
            m_pinch *= 1.0 + gesture->value();
            if (!m_pinchRecognised && qAbs(m_pinch - 1.0) < ZoomPanModel::minimumMagnificationChange) break;
            m_pinchRecognised = true;
            m_model.magnificationChanged(m_pinch);
            showModel();
            break;
        case Qt::EndNativeGesture:
            if (m_pinching && m_pinchRecognised) {
                m_model.magnificationEnded(readerRect().size());
                showModel();
            }
            m_pinching = false;
            m_pinchRecognised = false;
            break;
        default:
            break;
        }
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ZoomablePanImage::wheelEvent(QWheelEvent* event) {
    // Ctrl with the wheel stands in for a pinch: each step is a small pinch of its own.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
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
    const QPointF translation = event->position() - m_pressPosition;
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
