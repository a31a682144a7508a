#include "ui/canvas/MinimapView.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"

#include "rx/ThreadHandOff.h"
#include "ui/render/RenderBudget.h"
#include "ui/render/RenderCache.h"
#include "ui/render/RenderTricks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

namespace ostrel {

std::optional<double> MinimapView::scaleFor(QSizeF canvasSize) {
    if (!(canvasSize.width() > 0) || !(canvasSize.height() > 0)) return std::nullopt;
    return std::min(mapWidth / canvasSize.width(), mapHeight / canvasSize.height());
}

MinimapView::Marks MinimapView::marks(const WorkflowCanvasGeometry& geometry, const QRectF& viewportRect,
                                      QSizeF canvasSize) {
    Marks m;
    m.scale = scaleFor(canvasSize);
    if (!m.scale) return m;
    const double s = *m.scale;
    const WorkflowDocument& doc = geometry.document();
    const auto& edges = geometry.edges();
    for (qsizetype i = 0; i < doc.edges.size(); ++i) {
        const auto& e = edges[i];
        if (!e.shape) continue;
        // A straight segment between the two handles, not the curve.
        m.edges.emplace_back(e.shape->start * s, e.shape->end * s);
    }
    m.nodes.reserve(doc.nodes.size());
    for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
        const QRectF f = geometry.nodeFrames()[i];
        m.nodes.push_back(NodeMark{QRectF(f.topLeft() * s, f.size() * s), kindTint(doc.nodes[i].config->kind)});
    }
    if (!viewportRect.isEmpty())
        m.viewport = QRectF(viewportRect.topLeft() * s, viewportRect.size() * s);
    return m;
}

// The picture of the map's latest document, a member of the process's one budget: the budget may
// let it go, or forget it, from a painting thread while the map paints on the GUI thread.
class MinimapView::KeptLayer final : public RenderBudget::Member {
public:
    KeptLayer() { RenderBudget::shared().join(this); }
    ~KeptLayer() override { RenderBudget::shared().leave(this); }

    qint64 keptBytes() const override {
        const std::lock_guard lock(m_mutex);
        return m_image.sizeInBytes();
    }
    void release(qint64 bytes) override {
        if (bytes > 0) forget();
    }
    void forget() override {
        const std::lock_guard lock(m_mutex);
        m_image = QImage();
        m_key = LayerKey{}; // lets the document go too
    }

    std::optional<QImage> find(const LayerKey& key) {
        const std::lock_guard lock(m_mutex);
        if (m_image.isNull() || !(m_key == key)) return std::nullopt;
        touch();
        return m_image;
    }
    bool holds(const LayerKey& key) const {
        const std::lock_guard lock(m_mutex);
        return !m_image.isNull() && m_key == key;
    }
    // Keeps `image` in place of the picture before, then settles the budget with no lock held.
    void keep(const LayerKey& key, const QImage& image) {
        {
            const std::lock_guard lock(m_mutex);
            touch();
            m_key = key;
            m_image = image;
        }
        RenderBudget::shared().settle();
    }

private:
    mutable std::mutex m_mutex;
    LayerKey m_key;
    QImage m_image;
};

MinimapView::MinimapView(QWidget* parent) : QWidget(parent) {
    setFixedSize(mapWidth, mapHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // None in a benchmark that weighs what the pictures save: map and border are drawn in place.
    // Off (docs/render-tricks.md): at 1x a drag's move 0.46 -> 0.53x the plain view, a frame at zoom 1
    // 11.1 -> 19.3 ms; at 2x a tab switch's p95 24.3 -> 50.3 ms, a frame at zoom 0.25 0.56 -> 0.78x.
    if (renderTrickOn(RenderTrick::minimapPicture)) m_layer = std::make_unique<KeptLayer>();
}

MinimapView::~MinimapView() { dropPendingLayer(); }

// A document layer made on a pool thread: `done` is released once `made` is. Whoever claims it
// first makes it: the job when it begins, or the map's paint when the job has not begun by then.
struct MinimapView::LayerJob {
    LayerKey key;
    QImage made;
    QSemaphore done;
    std::atomic<bool> claimed{false};

    bool claim() { return !claimed.exchange(true); }
};

void MinimapView::setDocument(CanvasDocumentDrawingPtr drawing, QSizeF canvasSize) {
    if (drawing == m_drawing && canvasSize == m_canvasSize) return;
    m_drawing = std::move(drawing);
    m_canvasSize = canvasSize;
    update();
}

void MinimapView::setViewportRect(const QRectF& rect) {
    if (rect == m_viewport) return;
    m_viewport = rect;
    update();
}

MinimapView::LayerKey MinimapView::layerKey(ColorScheme scheme, double ratio) const {
    return LayerKey{m_drawing, m_canvasSize, scheme, ratio};
}

void MinimapView::paintBackground(QPainter& p, const LayerKey& key, const Marks& m) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRectPath(QRectF(0, 0, mapWidth, mapHeight), 8), brandOverlay().resolve(key.scheme));
    if (!m.edges.empty()) {
        p.setClipPath(roundedRectPath(QRectF(0, 0, mapWidth, mapHeight), 8), Qt::IntersectClip);
        p.setPen(QPen(withOpacity(primaryLabelColor(key.scheme), 0.45), 0.8));
        p.drawLines(m.edges.data(), int(m.edges.size()));
    }
    p.restore();
}

void MinimapView::paintDocument(QPainter& p, const LayerKey& key) {
    const Marks m = key.drawing ? marks(key.drawing->geometry(), QRectF(), key.canvas) : Marks{};
    paintBackground(p, key, m);
    if (m.nodes.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(roundedRectPath(QRectF(0, 0, mapWidth, mapHeight), 8), Qt::IntersectClip);
    p.setPen(Qt::NoPen);
    for (const NodeMark& n : m.nodes) {
        p.setBrush(withOpacity(n.color, 0.85));
        p.drawRoundedRect(n.rect, 1.5, 1.5);
    }
    p.restore();
}

QImage MinimapView::makeDocumentLayer(const LayerKey& key) {
    const double ratio = key.ratio;
    QImage layer(QSize(int(std::ceil(mapWidth * ratio)), int(std::ceil(mapHeight * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    paintDocument(p, key);
    return layer;
}

void MinimapView::startDocumentLayer(QThreadPool* pool) {
    if (!m_layer || !isVisible() || !m_drawing) return;
    const LayerKey key = layerKey(colorSchemeOf(palette()), devicePixelRatioF());
    if (m_layer->holds(key) || (m_pendingLayer && m_pendingLayer->key == key)) return;
    auto job = std::make_shared<LayerJob>();
    job->key = key;
    // Queued behind what the pool is at (a drawing let go, a moment's work): a job that has not
    // begun when the map paints is made there instead, and does nothing when it begins. It keeps
    // the drawing it reads (immutable, shared) and its own picture.
    rx::startOnPool(pool ? *pool : *QThreadPool::globalInstance(), [job] {
        if (!job->claim()) return;
        job->made = makeDocumentLayer(job->key);
        rx::handOff(&job->done);
        job->done.release();
    });
    dropPendingLayer();
    m_pendingLayer = std::move(job);
}

void MinimapView::dropPendingLayer() {
    if (m_pendingLayer) m_pendingLayer->claim();
    m_pendingLayer.reset();
}

QImage MinimapView::documentLayer(ColorScheme scheme, double ratio) {
    const LayerKey key = layerKey(scheme, ratio);
    if (auto kept = m_layer->find(key)) return *kept;
    QImage made;
    if (m_pendingLayer && m_pendingLayer->key == key && !m_pendingLayer->claim()) {
        m_pendingLayer->done.acquire();
        rx::takeOver(&m_pendingLayer->done);
        made = std::move(m_pendingLayer->made);
    } else {
        made = makeDocumentLayer(key);
    }
    dropPendingLayer();
    m_layer->keep(key, made);
    return made;
}

namespace {

// What decides the pixels of a map's border.
struct MinimapBorderLook {
    ColorScheme scheme;
    double ratio;
};

} // namespace

void MinimapView::paintBorder(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(roundedRectPath(QRectF(0, 0, mapWidth, mapHeight).adjusted(0.25, 0.25, -0.25, -0.25), 8),
                 QPen(withOpacity(brandBorder(), 0.5), 0.5));
    p.restore();
}

QImage MinimapView::borderLayer(ColorScheme scheme, double ratio) {
    // Every map's border is the same picture: a new map (an editor tab's first paint) takes the
    // one made before. The thin outline is one fill the raster engine hands to the pool and
    // waits for, on every map's first paint, and it cannot be cut into bands of rows: its pixels
    // follow the clip.
    return RenderCache::shared().picture(MinimapBorderLook{scheme, ratio}, [ratio] {
        QImage border(QSize(int(std::ceil(mapWidth * ratio)), int(std::ceil(mapHeight * ratio))),
                      QImage::Format_ARGB32_Premultiplied);
        border.setDevicePixelRatio(ratio);
        border.fill(Qt::transparent);
        QPainter p(&border);
        paintBorder(p);
        return border;
    });
}

void MinimapView::paintMap(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorSchemeOf(palette());
    const QRectF bounds(0, 0, mapWidth, mapHeight);
    const QPainterPath shape = roundedRectPath(bounds, 8);
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (m_layer) p.drawImage(QPointF(0, 0), documentLayer(scheme, ratio));
    else paintDocument(p, layerKey(scheme, ratio));
    if (const auto s = scaleFor(m_canvasSize); s && !m_viewport.isEmpty()) {
        const QRectF mark(m_viewport.topLeft() * *s, m_viewport.size() * *s);
        const QPainterPath rect = roundedRectPath(mark, 2);
        // The map's rounded corners clip the mark only where it reaches into a corner.
        const QRectF reach = mark.adjusted(-1, -1, 1, 1);
        const QRectF inner = bounds.adjusted(8, 0, -8, 0), tall = bounds.adjusted(0, 8, 0, -8);
        const bool nearCorner = !inner.contains(reach) && !tall.contains(reach);
        // In bands of a few rows: the mark's outline alone makes enough spans for the raster
        // engine to hand it to the pool and wait, on every repaint.
        paintInBands(p, reach.adjusted(-1, -1, 1, 1), 12, [&] {
            p.save();
            if (nearCorner) p.setClipPath(shape, Qt::IntersectClip);
            p.fillPath(rect, withOpacity(brandCyan(), 0.1));
            p.strokePath(rect, QPen(withOpacity(brandCyan(), 0.85), 1.2));
            p.restore();
        });
    }
    if (m_layer) p.drawImage(QPointF(0, 0), borderLayer(scheme, ratio));
    else paintBorder(p);
}

void MinimapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMap(p);
}

CanvasOverlayButton::CanvasOverlayButton(QSize size, Painter painter, QWidget* parent)
    : QAbstractButton(parent), m_size(size), m_painter(std::move(painter)) {
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
}

void CanvasOverlayButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_painter(p, QRectF(rect()), palette());
}

MinimapArea::MinimapArea(QWidget* parent) : QWidget(parent), m_map(new MinimapView(this)) {
    m_minimize = new CanvasOverlayButton(
        QSize(26, 26),
        [](QPainter& p, const QRectF& r, const QPalette& palette) {
            // 18 × 18, padded 4 on every side.
            const QRectF circle = r.adjusted(4, 4, -4, -4);
            p.setPen(QPen(withOpacity(brandBorder(), 0.4), 0.5));
            p.setBrush(withOpacity(textBackgroundColor(colorSchemeOf(palette)), 0.7));
            p.drawEllipse(circle);
            const double s = SymbolImage::sideFor(10);
            QRectF symbol(0, 0, s, s);
            symbol.moveCenter(circle.center());
            SymbolImage::paint(p, symbol, QStringLiteral("minus"), brandMuted(), QFont::Bold);
        },
        this);
    m_minimize->setToolTip(QStringLiteral("Minimize minimap"));
    m_minimize->setAccessibleName(m_minimize->toolTip());
    m_show = new CanvasOverlayButton(
        QSize(30, 26),
        [](QPainter& p, const QRectF& r, const QPalette& palette) {
            const QPainterPath shape = roundedRectPath(r.adjusted(0.25, 0.25, -0.25, -0.25), 8);
            p.fillPath(shape, brandOverlay().resolve(palette));
            p.strokePath(shape, QPen(withOpacity(brandBorder(), 0.5), 0.5));
            const double s = SymbolImage::sideFor(13);
            QRectF symbol(0, 0, s, s);
            symbol.moveCenter(r.center());
            SymbolImage::paint(p, symbol, QStringLiteral("map"), palette.color(QPalette::WindowText), QFont::DemiBold);
        },
        this);
    m_show->setToolTip(QStringLiteral("Show minimap"));
    m_show->setAccessibleName(m_show->toolTip());
    connect(m_minimize, &QAbstractButton::clicked, this, [this] { emit minimizeRequested(true); });
    connect(m_show, &QAbstractButton::clicked, this, [this] { emit minimizeRequested(false); });
    layoutChildren();
}

void MinimapArea::setMinimized(bool minimized) {
    if (minimized == m_minimized) return;
    m_minimized = minimized;
    layoutChildren();
}

QSize MinimapArea::sizeHint() const {
    return m_minimized ? m_show->sizeHint() : QSize(MinimapView::mapWidth, MinimapView::mapHeight);
}

void MinimapArea::layoutChildren() {
    m_map->setVisible(!m_minimized);
    m_minimize->setVisible(!m_minimized);
    m_show->setVisible(m_minimized);
    m_map->move(0, 0);
    m_minimize->move(MinimapView::mapWidth - m_minimize->width(), 0);
    m_show->move(0, 0);
    resize(sizeHint());
    updateGeometry();
}

void MinimapArea::mousePressEvent(QMouseEvent* event) { event->accept(); }
void MinimapArea::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void MinimapArea::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void MinimapArea::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

} // namespace ostrel
