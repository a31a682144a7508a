#include "ui/render/RenderCache.h"

#include "ui/render/RenderTricks.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

namespace ostrel {

namespace {

std::atomic<bool> renderCacheEnabled{true};

// The image `painter` paints on and where `rect` lies on it, when a look kept for it shows there
// what painting it shows: the painter paints straight on an image of four bytes a pixel, whole
// points are whole device pixels, the rect is painted whole (no clip leaves part of it out), at
// full opacity, over what is there.
std::optional<std::pair<QImage*, QRect>> keptLookTarget(const QPainter& painter, const QRect& rect) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return std::nullopt;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
    if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.hasClipping())
        return std::nullopt;
    const QTransform t = painter.deviceTransform();
    const qreal scale = t.m11();
    if (t.type() > QTransform::TxScale || t.m22() != scale || scale < 1 || scale != std::floor(scale) ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return std::nullopt;
    const QRectF mapped = t.mapRect(QRectF(rect));
    const QRect at = mapped.toRect();
    if (QRectF(at) != mapped || at.isEmpty() || !image->rect().contains(at)) return std::nullopt;
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !QRegion(at).subtracted(clip).isEmpty()) return std::nullopt;
    return std::pair{image, at};
}

bool samePixelsAt(const QImage& pixels, const QImage& target, const QRect& at) {
    if (pixels.size() != at.size() || pixels.format() != target.format()) return false;
    const qsizetype row = qsizetype(at.width()) * 4;
    for (int y = 0; y < at.height(); ++y)
        if (std::memcmp(pixels.constScanLine(y), target.constScanLine(at.top() + y) + qsizetype(at.left()) * 4, row) != 0)
            return false;
    return true;
}

} // namespace

RenderCache& RenderCache::shared() {
    static RenderCache& cache = *[] {
        static RenderCache made;
        RenderBudget::shared().join(&made);
        return &made;
    }();
    return cache;
}

bool RenderCache::enabled() {
    // keptLooks off (docs/render-tricks.md): a drag's move 0.39 -> 0.51x the plain view at 1x; at 2x a
    // frame at zoom 1 26.8 -> 35.6 ms, at zoom 0.25 0.53 -> 0.61x.
    return renderCacheEnabled.load(std::memory_order_relaxed) && renderTrickOn(RenderTrick::keptLooks);
}

void RenderCache::setEnabled(bool on) { renderCacheEnabled.store(on, std::memory_order_relaxed); }

void RenderCache::paintOrBlitLook(QPainter& painter, const QRect& rect, const RenderLook& look,
                                  const std::function<void()>& paint) {
    const auto target = keptLookTarget(painter, rect);
    if (!target) {
        paint();
        return;
    }
    const auto& [image, at] = *target;
    const int format = int(image->format());
    const int scale = qRound(painter.deviceTransform().m11());
    // Written in place only where the painter's image holds its pixels alone: writing to pixels
    // shared with a copy would first part them from the ones the painter paints.
    if (image->isDetached()) {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->size != at.size() || it->format != format || it->scale != scale || !(it->look == look) ||
                !samePixelsAt(it->under, *image, at))
                continue;
            if (it != m_kept.begin()) std::rotate(m_kept.begin(), it, it + 1);
            touch();
            const QImage painted = m_kept.front().painted;
            lock.unlock();
            uchar* const bits = image->bits();
            const qsizetype row = qsizetype(at.width()) * 4;
            for (int y = 0; y < at.height(); ++y)
                std::memcpy(bits + (at.top() + y) * image->bytesPerLine() + qsizetype(at.left()) * 4,
                            painted.constScanLine(y), row);
            return;
        }
    }
    QImage under = image->copy(at);
    paint();
    keep({look, at.size(), format, scale, std::move(under), image->copy(at)});
}

QImage RenderCache::pictureOf(const RenderLook& look, const std::function<QImage()>& make) {
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->size.isValid() || !(it->look == look)) continue;
            if (it != m_kept.begin()) std::rotate(m_kept.begin(), it, it + 1);
            touch();
            return m_kept.front().painted;
        }
    }
    QImage made = make();
    keep({look, QSize(), int(made.format()), 0, QImage(), made});
    return made;
}

qsizetype RenderCache::bytesOf(const Kept& kept) { return kept.under.sizeInBytes() + kept.painted.sizeInBytes(); }

void RenderCache::keep(Kept kept) {
    {
        QMutexLocker lock(&m_mutex);
        touch();
        m_bytes += bytesOf(kept);
        m_kept.push_front(std::move(kept));
    }
    keepWithin(RenderBudget::bytes);
    RenderBudget::shared().settle();
}

void RenderCache::keepWithin(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    // The look shown last stays, whatever it costs.
    while (m_bytes > bytes && m_kept.size() > 1) {
        m_bytes -= bytesOf(m_kept.back());
        m_kept.pop_back();
    }
}

void RenderCache::release(qint64 bytes) { keepWithin(std::max<qint64>(0, this->bytes() - bytes)); }

void RenderCache::forget() {
    QMutexLocker lock(&m_mutex);
    m_kept.clear();
    m_bytes = 0;
}

void RenderCache::forgetAll() { RenderBudget::shared().forgetAll(); }

qsizetype RenderCache::bytes() const {
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

qsizetype RenderCache::count() const {
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_kept.size());
}

} // namespace ostrel
