#include "ui/kit/ToastOverlay.h"

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ScreenReaderNotice.h"
#include "ui/kit/SymbolImage.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTextOption>
#include <QtMath>

namespace ostrel {

namespace {
constexpr qreal kIconFont = 12;
constexpr qreal kToastSpacing = 8;
constexpr qreal kPadH = 14;
constexpr qreal kPadV = 8;
constexpr qreal kTop = 18;
constexpr qreal kShadowRadius = 12;
const QPointF kShadowOffset(0, 4);

QFont messageFont() { return systemFont(12, QFont::Medium); }
int springMs() { return springDurationMs(0.32, 0.85); }
} // namespace

ToastOverlay::ToastOverlay(std::shared_ptr<ToastCenter> center, QWidget* parent)
    : QWidget(parent), m_center(std::move(center)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    hide(); // until there is a toast to draw
    // Follows the centre's relay on the main thread (its current value arrives at once); the
    // subscription holds the overlay weakly and ends with it.
    QPointer<ToastOverlay> weak(this);
    m_bag += m_center->currentRelay().asObservable().observeOnMain().subscribe(
        [weak](const std::optional<ToastCenter::Toast>& toast) {
            if (weak) weak->follow(toast);
        });
    raise();
}

ToastOverlay::~ToastOverlay() = default;

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A sibling added later must not cover the toasts.
        if (event->type() == QEvent::ChildAdded) raise();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastOverlay::follow(const std::optional<ToastCenter::Toast>& toast) {
    for (auto& item : m_items) {
        if (toast && item.toast.id == toast->id) return;
    }
    // Progress changes may arrive synchronously below; the list is pruned once at the end.
    m_following = true;
    for (auto& item : m_items) {
        if (item.leaving) continue;
        item.leaving = true;
        item.progress->animateTo(0.0, springMs(), springEasing(0.32, 0.85));
    }
    if (toast) {
        auto* progress = new AnimatedReal(0.0, this);
        connect(progress, &AnimatedReal::changed, this, [this] {
            if (!m_following) prune();
            update();
        });
        m_items.push_back(Item{*toast, progress, false});
        progress->animateTo(1.0, springMs(), springEasing(0.32, 0.85));
        raise();
        // Heard as it appears, once: from the window in front when several show the centre.
        QWidget* active = QApplication::activeWindow();
        if (parentWidget() && window()->isVisible() && (!active || active == window()))
            ScreenReaderNotice::say(parentWidget(), toast->message);
    }
    // What is only painted is read out by name: the present toast's message, none without one.
    setAccessibleName(toast ? toast->message : QString());
    m_following = false;
    prune();
    update();
}

void ToastOverlay::prune() {
    std::erase_if(m_items, [](const Item& item) {
        const bool gone = item.leaving && item.progress->value() <= 0.0 && !item.progress->isRunning();
        if (gone) item.progress->deleteLater();
        return gone;
    });
    // With no toast to draw the overlay steps aside: lying over the whole window, it would
    // otherwise be drawn again over every part that changes, and keep a moved or scrolled part
    // of the window from being copied instead of drawn afresh.
    setVisible(!m_items.empty());
}

std::optional<ToastCenter::Toast> ToastOverlay::shownToast() const {
    for (const auto& item : m_items)
        if (!item.leaving) return item.toast;
    return std::nullopt;
}

QRectF ToastOverlay::capsuleRect() const {
    const auto toast = shownToast();
    return toast ? capsuleFor(*toast) : QRectF();
}

QRectF ToastOverlay::capsuleFor(const ToastCenter::Toast& toast, QRectF* textRect) const {
    const qreal icon = SymbolImage::sideFor(kIconFont);
    // The message wraps when the window is too narrow for it; the capsule grows in height.
    const qreal maxText = qMax(40.0, width() - 2 * kPadH - icon - kToastSpacing - 2 * kShadowRadius);
    const QFontMetricsF fm(messageFont());
    const QRectF bounds =
        fm.boundingRect(QRectF(0, 0, maxText, 10000), Qt::TextWordWrap | Qt::AlignLeft, toast.message);
    const qreal textW = qMin(maxText, qCeil(bounds.width()) + 1.0);
    const qreal textH = qMax(fm.height(), bounds.height());
    const qreal contentH = qMax(icon, textH);
    const qreal w = kPadH + icon + kToastSpacing + textW + kPadH;
    const qreal h = kPadV + contentH + kPadV;
    const QRectF capsule((width() - w) / 2.0, kTop, w, h);
    if (textRect) *textRect = QRectF(capsule.left() + kPadH + icon + kToastSpacing, capsule.top() + kPadV, textW, contentH);
    return capsule;
}

void ToastOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& item : m_items) {
        const qreal t = item.progress->value();
        if (t <= 0.0) continue;
        QRectF textRect;
        QRectF capsule = capsuleFor(item.toast, &textRect);
        // Slides in from (and out to) the top edge while fading.
        const qreal dy = -(capsule.bottom() + kShadowRadius) * (1.0 - t);
        capsule.translate(0, dy);
        textRect.translate(0, dy);
        p.save();
        p.setOpacity(qBound(0.0, t, 1.0));
        const QPainterPath shape = capsulePath(capsule);
        paintShadow(p, shape, QColor(0, 0, 0, qRound(0.18 * 255)), kShadowRadius, kShadowOffset);
        // The translucent material: the window colour, mostly opaque.
        p.fillPath(shape, withOpacity(palette().color(QPalette::Window), 0.92));
        p.setPen(QPen(withOpacity(brandBorder(), 0.4), 0.5));
        p.drawPath(shape);
        const qreal icon = SymbolImage::sideFor(kIconFont);
        SymbolImage::paint(p, QRectF(capsule.left() + kPadH, textRect.center().y() - icon / 2, icon, icon),
                           item.toast.symbol, brandSuccess(), QFont::DemiBold);
        p.setFont(messageFont());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, item.toast.message);
        p.restore();
    }
}

} // namespace ostrel
