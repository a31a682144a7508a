/*
 * Shows a small square preview of a stored picture and opens the picture in a viewer on a click.
 * The first show event starts a background read, whose callback stores the full picture, kept for
 * the viewer, and a scaled copy, used for painting. A generation counter shared by load() and its
 * callback lets the latest request win. The links between thumbnail and viewer are QPointers, as
 * either can go first.
 */
#include "ui/canvas/CommentImageThumb.h"

#include "ui/canvas/CommentImageAsset.h"
#include "ui/canvas/CommentImageViewer.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace ostrel {

namespace {

constexpr double thumbCornerRadius = 6;

// The remove button: a red cross in a disc on the window colour.
class RemoveButton : public SymbolButton {
public:
    explicit RemoveButton(QWidget* parent) : SymbolButton(QStringLiteral("xmark.circle.fill"), 14, QFont::Normal, parent) {
        setColor(brandDanger());
        setToolTip(QStringLiteral("Remove image"));
        setCursor(Qt::PointingHandCursor);
        const int diameter = qCeil(SymbolImage::sideFor(14));
        setFixedSize(diameter, diameter);
    }

protected:
    // The disc goes down first so the cross lands on top of it. The inner block ends its painter
    // before the base class paints, since a widget takes one active painter at a time.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double inset = (width() - 14.0) / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::Window));
            p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
        }
        SymbolButton::paintEvent(event);
    }
};

} // namespace

CommentImageThumb::CommentImageThumb(const QString& assetId, const std::optional<QString>& bundlePath,
                                     std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_assetId(assetId), m_bundlePath(bundlePath), m_onDelete(std::move(onDelete)) {
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to view full size"));
    setAttribute(Qt::WA_Hover);
    if (m_onDelete) {
        m_remove = new RemoveButton(this);
        m_remove->move(side - 2 - m_remove->width(), 2);
        m_remove->hide();
        connect(m_remove, &QAbstractButton::clicked, this, [this] {
            if (m_onDelete) m_onDelete();
        });
    }
}

// m_viewer reads null once the window has destroyed the viewer, and deleting null does nothing.
CommentImageThumb::~CommentImageThumb() {
    // The viewer belongs to the window, not to the thumbnail, yet shows the thumbnail's state.
    delete m_viewer.data();
}

// Before the first show only the id is stored, and showEvent() loads it later. After a first load
// a change reads at once, even while hidden.
void CommentImageThumb::setAssetId(const QString& assetId) {
    if (assetId == m_assetId) return;
    m_assetId = assetId;
    if (m_loadedOnce || isVisible()) load();
}

void CommentImageThumb::load() {
    m_loadedOnce = true;
    // Raised even when there is no bundle, so a read still under way is dropped too. If load 2
    // starts while load 1 is reading, the callback of 1 finds m_generation at 2 and returns.
    const int generation = ++m_generation;
    // Without a saved workflow there is nowhere to look; the picture shown so far stays.
    if (!m_bundlePath) {
        // An earlier read may have left this true, and its callback no longer clears it.
        m_loading = false;
        emit loaded();
        return;
    }
    m_loading = true;
    // The picture is drawn from a copy scaled on the worker for the densest screen in use.
    const double ratio = std::max(2.0, devicePixelRatioF());
    // A ratio of 1 or 2 asks for 128 × 128 pixels, a ratio of 3 for 192 × 192.
    const QSize preview = QSizeF(side * ratio, side * ratio).toSize();
    CommentImageAsset::readInBackground(*m_bundlePath, m_assetId, preview, this,
                                        [this, generation](const QImage& image, const QImage& scaled) {
                                            if (generation != m_generation) return; // an older asset's
                                            m_loading = false;
                                            m_image = image;
                                            m_preview = scaled;
                                            update();
                                            emit loaded();
                                        });
}

CommentImageViewer* CommentImageThumb::viewer() const { return m_viewer.data(); }

// Opens at most one viewer at a time, with the picture held now; a load that finishes later does
// not reach it.
void CommentImageThumb::openViewer() {
    if (m_viewer) return;
    QPointer<CommentImageThumb> self(this);
    m_viewer = new CommentImageViewer(m_image, m_assetId, m_bundlePath, [self] {
        if (!self || !self->m_viewer) return;
        CommentImageViewer* closing = self->m_viewer;
        // Cleared first, so a click can open a new viewer at once. The deletion is deferred
        // because this runs inside the viewer's own done().
        self->m_viewer = nullptr;
        closing->deleteLater();
    }, window());
    m_viewer->open();
}

void CommentImageThumb::setHovered(bool hovered) {
    m_hovered = hovered;
    if (m_remove) m_remove->setVisible(hovered);
}

void CommentImageThumb::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loadedOnce) load();
}

void CommentImageThumb::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void CommentImageThumb::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void CommentImageThumb::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
}

void CommentImageThumb::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // Dragging off the square before letting go cancels the click.
    if (rect().contains(event->position().toPoint())) openViewer();
}

void CommentImageThumb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, side, side);
    const QPainterPath shape = roundedRectPath(box, thumbCornerRadius);
    p.save();
    p.setClipPath(shape);
    if (!m_preview.isNull()) {
        // Aspect fill: the picture covers the square and its overflow is cut off.
        QSizeF covered = QSizeF(m_preview.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 × 100 preview becomes 128 × 64; centred, it loses 32 at the left and 32 at the
        // right.
        QRectF target(QPointF(0, 0), covered);
        target.moveCenter(box.center());
        p.drawImage(target, m_preview);
    } else {
        p.fillRect(box, withOpacity(brandBorder(), 0.25));
        const double symbol = SymbolImage::sideFor(18);
        QRectF glyph(0, 0, symbol, symbol);
        glyph.moveCenter(box.center());
        SymbolImage::paint(p, glyph, QStringLiteral("photo"), withOpacity(brandMuted(), 0.6));
    }
    p.restore();
    // Moved in by half the pen's width, so the whole 0.5 line lies within the widget, and drawn
    // after restore() so the clip does not cut it.
    p.strokePath(roundedRectPath(box.adjusted(0.25, 0.25, -0.25, -0.25), thumbCornerRadius),
                 QPen(withOpacity(brandBorder(), 0.4), 0.5));
}

} // namespace ostrel
