#include "ui/render/RenderCache.h"

#include "ui/render/RenderBudget.h"
#include "ui/render/RenderTricks.h"

#include <QPaintEngine>
#include <QRegion>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace ostrel {

namespace {

std::atomic<bool> renderCacheEnabled{true};

// How many locks of render caches this thread holds: a picture kept while another cache's lock is
// held (a symbol or a card's outline kept by the process's cache while a canvas makes a card's
// picture under its own) must not settle the budget, which takes every member's lock.
thread_local int renderCacheLocksHeld = 0;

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

// A hash of the pixels of `image` at `at`, four bytes each.
quint64 pixelsHash(const QImage& image, const QRect& at) {
    std::size_t seed = 0;
    const qsizetype row = qsizetype(at.width()) * 4;
    for (int y = 0; y < at.height(); ++y)
        seed = qHashBits(image.constScanLine(at.top() + y) + qsizetype(at.left()) * 4, std::size_t(row), seed);
    return seed;
}

// The parts of a picture that hold all its pixels that are not transparent, in bands of rows each
// cut to where its pixels lie, when that leaves out much of the picture; none otherwise (the
// whole picture is blitted), unless `noneWhenAll` is false. Neighbouring bands that lie alike are
// joined: a blit has a cost of its own, about that of a few thousand pixels.
std::vector<QRect> shownParts(const QImage& image, int bandRows = 32, bool noneWhenAll = true) {
    constexpr qint64 blitCost = 2048; // in pixels
    std::vector<QRect> parts;
    qint64 shown = 0;
    const int width = image.width();
    // A band's rows ORed together column by column, so that each band is searched once across,
    // not row by row.
    thread_local std::vector<QRgb> columns;
    constexpr QRgb alpha = 0xff000000u;
    for (int top = 0; top < image.height(); top += bandRows) {
        const int bottom = std::min(image.height(), top + bandRows);
        columns.assign(std::size_t(width), 0);
        int first = bottom, last = -1;
        for (int y = top; y < bottom; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            QRgb any = 0;
            for (int x = 0; x < width; ++x) {
                columns[std::size_t(x)] |= row[x];
                any |= row[x];
            }
            if (!(any & alpha)) continue;
            first = std::min(first, y);
            last = y;
        }
        if (last < 0) continue;
        int left = 0, right = width - 1;
        while (!(columns[std::size_t(left)] & alpha)) ++left;
        while (!(columns[std::size_t(right)] & alpha)) --right;
        const QRect band(QPoint(left, first), QPoint(right, last));
        if (!parts.empty()) {
            const QRect joined = parts.back().united(band);
            const qint64 apart = qint64(parts.back().width()) * parts.back().height() + qint64(band.width()) * band.height();
            if (qint64(joined.width()) * joined.height() <= apart + blitCost) {
                shown += qint64(joined.width()) * joined.height() - qint64(parts.back().width()) * parts.back().height();
                parts.back() = joined;
                continue;
            }
        }
        shown += qint64(band.width()) * band.height();
        parts.push_back(band);
    }
    if (parts.empty() || !noneWhenAll) return parts;
    const qint64 all = qint64(image.width()) * image.height();
    if (shown + qint64(parts.size() - 1) * blitCost >= all || (parts.size() == 1 && parts.front() == image.rect()))
        parts.clear();
    return parts;
}

// The smallest rectangle that holds every pixel of `image` that is not wholly transparent (zero):
// blitting a zero pixel leaves the one under it as it was.
QRect opaqueBounds(const QImage& image) {
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && !row[first]) ++first;
        if (first == image.width()) continue;
        int last = image.width() - 1;
        while (!row[last]) --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Draws `image` over `target` (world coordinates) on whole device pixels, where the painter's
// transform maps the target onto exactly the picture's pixels: the raster engine draws such a
// picture pixel for pixel at the rounded device corner too, but along a path for scaled pictures
// that costs ten times a blit. False, with nothing drawn, where that is not sure: a transform that
// rotates or mirrors, smooth scaling, another opacity or composition, or a target that spans
// other than the picture's pixels once rounded.
bool blitOnWholePixels(QPainter& painter, const QRectF& target, const QImage& image) {
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 ||
        painter.testRenderHint(QPainter::SmoothPixmapTransform) || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QRectF area = device.mapRect(target);
    const int left = qRound(area.left()), top = qRound(area.top());
    if (qRound(area.right()) - left != image.width() || qRound(area.bottom()) - top != image.height()) return false;
    RenderCache::onDevicePixels(painter, device, [&] { painter.drawImage(QPoint(left, top), image); });
    return true;
}

// Draws `image` scaled over `target` (world coordinates) so that each device pixel shows the same
// whatever part of the picture the painter's clip lets through. The raster engine samples a scaled
// picture along each row from where the row's span begins, stepping in fixed point: where a clip's
// side cuts through the picture (a part painted again beside a moved card, along a moved edge) the
// samples past the cut land a shade apart from those of a paint that shows the picture whole. So
// the picture is scaled first, with no clip, onto a scratch picture of whole device pixels anchored
// at the target's first device pixel, and that is blitted pixel for pixel. Only the rows the clip
// reaches are scaled: rows are sampled each on its own, and a clip's top or bottom changes no span.
// False, with nothing drawn, where the transform rotates or mirrors, the painter composes otherwise
// than over what lies beneath, or the device's own transform (its pixel ratio, a widget's place in
// its window) has no exact inverse.
bool blitScaledOnWholePixels(QPainter& painter, const QRectF& target, const QImage& image) {
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QRectF area = device.mapRect(target);
    const QPoint origin(int(std::floor(area.left())), int(std::floor(area.top())));
    const QSize pixels(int(std::ceil(area.right())) - origin.x(), int(std::ceil(area.bottom())) - origin.y());
    if (pixels.isEmpty()) return true;
    QRect rows(origin, pixels);
    if (painter.hasClipping()) rows &= device.mapRect(painter.clipBoundingRect()).toAlignedRect();
    if (rows.isEmpty()) return true;
    // The blit goes on whole device pixels under a transform that is exactly none: the zoom's
    // transform undone leaves its translation a hair off a whole pixel, and under a clip the
    // raster engine then reads the picture a row off.
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(QTransform());
    painter.setWorldTransform(painter.deviceTransform().inverted());
    const QTransform none = painter.deviceTransform();
    if (none.m11() != 1 || none.m22() != 1 || none.m12() != 0 || none.m21() != 0 || none.dx() != 0 || none.dy() != 0) {
        painter.setWorldTransform(world);
        return false;
    }
    rows = QRect(0, rows.top() - origin.y(), pixels.width(), rows.height());
    // Kept by each painting thread for the next picture: fresh memory costs a page fault per 4 KiB
    // on first touch. Only up to a card's size at the zooms mostly worked at: a picture larger
    // than that (a card near the largest zoom on a dense screen) gets memory of its own, so that
    // the threads keep no more than a few MiB beside the budget of kept pictures.
    constexpr qint64 keptScratchBytes = 1 << 20;
    const auto bytesOf = [](QSize size) { return qint64(size.width()) * size.height() * 4; };
    thread_local QImage kept;
    QImage own;
    if (bytesOf(pixels) <= keptScratchBytes) {
        if (kept.width() < pixels.width() || kept.height() < pixels.height()) {
            const QSize grown = pixels.expandedTo(kept.size());
            kept = QImage(bytesOf(grown) <= keptScratchBytes ? grown : pixels, QImage::Format_ARGB32_Premultiplied);
        }
    } else {
        own = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    QImage& canvas = own.isNull() ? kept : own;
    QImage scaled(canvas.bits(), pixels.width(), pixels.height(), canvas.bytesPerLine(), canvas.format());
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(scaled.scanLine(y)), pixels.width(), QRgb(0));
    {
        QPainter p(&scaled);
        p.setClipRect(rows);
        // Without antialiasing, each row's span begins at the target's edge whichever rows are
        // scaled: antialiased, the rasterizer lays a rectangle's sides out otherwise where a clip
        // cuts its top or bottom, and the samples along the row with them. Only the target's rim
        // of partly covered pixels comes whole or not at all: a card's rim is its shadow's
        // transparent margin.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(device * QTransform::fromTranslate(-origin.x(), -origin.y()));
        p.drawImage(target, image);
    }
    painter.drawImage(origin + rows.topLeft(), scaled, rows);
    painter.setWorldTransform(world);
    return true;
}

// Takes a lock with `attempt` (a try), trying again for a while before `wait` sleeps on it.
template <typename Attempt, typename Wait>
void takeSpinning(Attempt&& attempt, Wait&& wait) {
    if (attempt()) return;
    // Longer than the lock is held for a layer's look-ups, much shorter than a wake-up on a busy
    // machine; a picture being made holds it longer, and then the thread sleeps.
    constexpr auto trying = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + trying;
    do {
        for (int i = 0; i < 32; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#else
            std::this_thread::yield();
#endif
        }
        if (attempt()) return;
    } while (std::chrono::steady_clock::now() < until);
    wait();
}

// What draw blits of a picture kept or made at `resolution` for `target`.
RenderCache::Blit shownAt(const QImage& image, const QRectF& target, double resolution, double deviceScale) {
    const bool exact = std::abs(resolution - deviceScale) < 1e-6;
    return {image, QRectF(target.topLeft(), QSizeF(image.size()) / resolution),
            exact ? RenderCache::Blit::Kind::exact : RenderCache::Blit::Kind::scaled};
}

} // namespace

RenderCache::RenderCache(Options options) : m_options(options) { RenderBudget::shared().join(this); }

RenderCache& RenderCache::shared() {
    static RenderCache made(Options{.newestStays = true});
    return made;
}

bool RenderCache::enabled() {
    // keptLooks off (docs/render-tricks.md): a drag's move 0.39 -> 0.51x the plain view at 1x; at 2x a
    // frame at zoom 1 26.8 -> 35.6 ms, at zoom 0.25 0.53 -> 0.61x.
    return renderCacheEnabled.load(std::memory_order_relaxed) && renderTrickOn(RenderTrick::keptLooks);
}

void RenderCache::setEnabled(bool on) { renderCacheEnabled.store(on, std::memory_order_relaxed); }

void RenderCache::forgetAll() { RenderBudget::shared().forgetAll(); }

void RenderCache::paintOrBlitLook(QPainter& painter, const QRect& rect, const RenderLook& look,
                                  const std::function<void()>& paint) {
    const auto target = keptLookTarget(painter, rect);
    if (!target) {
        paint();
        return;
    }
    const auto& [image, at] = *target;
    QByteArray key;
    appendLookBytes(key, LookOverPixels{KeyKind::look, look.bytes(), at.size(), int(image->format()),
                                        qRound(painter.deviceTransform().m11()), pixelsHash(*image, at)});
    // Written in place only where the painter's image holds its pixels alone: writing to pixels
    // shared with a copy would first part them from the ones the painter paints.
    if (image->isDetached()) {
        std::unique_lock<Lock> guard(m_lock);
        touch();
        if (const Picture* kept = use(key, QRectF()); kept && samePixelsAt(kept->under, *image, at)) {
            const QImage painted = kept->image;
            guard.unlock();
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
    keepMade(key, image->copy(at), std::move(under));
}

QImage RenderCache::pictureOf(const RenderLook& look, const std::function<QImage()>& make) {
    QByteArray key;
    appendLookBytes(key, PictureByKey{KeyKind::picture, look.bytes()});
    {
        // Found with the lock shared: the threads of a banded paint ask for the same symbols and
        // outlines side by side.
        Finding finding(*this, 1);
        if (const Picture* kept = finding.find(key, QRectF(), 0)) return kept->image;
    }
    QImage made = make();
    keepMade(key, made, QImage());
    return made;
}

void RenderCache::keepMade(const QByteArray& key, QImage image, QImage under) {
    const Settling settling(*this); // after the lock is let go
    const std::lock_guard<Lock> guard(m_lock);
    touch();
    auto made = std::make_unique<Picture>();
    made->image = std::move(image);
    made->under = std::move(under);
    const qint64 cost = made->image.sizeInBytes() + made->under.sizeInBytes();
    if (!m_options.newestStays) {
        keep(key, made, cost, QRectF());
        return;
    }
    insert(key, made, cost, QRectF());
    keepWithin(m_options.byteLimit, true);
}

RenderCache::~RenderCache() { RenderBudget::shared().leave(this); }

qint64 RenderCache::keptBytes() const { return bytes(); }

void RenderCache::release(qint64 bytes) {
    const std::lock_guard<Lock> guard(m_lock);
    keepWithin(m_bytes - bytes, true);
}

void RenderCache::beginFrame(const QRectF& view) {
    if (!m_options.shownFirst) return;
    const std::lock_guard<Lock> guard(m_lock);
    ++m_frame;
    m_view = view;
    m_frameBytes.store(0, std::memory_order_relaxed);
}

RenderCache::Picture* RenderCache::use(const QByteArray& key, const QRectF& place) {
    const auto found = m_index.constFind(key);
    if (found == m_index.cend()) return nullptr;
    const auto at = found.value();
    // Held alone, the cache puts it first itself, with the newest mark.
    m_lru.splice(m_lru.begin(), m_lru, at);
    Picture* picture = at->second.get();
    picture->used.store(m_clock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    picture->place.store(place);
    if (m_frame && picture->frame.load(std::memory_order_relaxed) != m_frame) {
        picture->frame.store(m_frame, std::memory_order_relaxed);
        m_frameBytes.fetch_add(picture->cost, std::memory_order_relaxed);
    }
    return picture;
}

RenderCache::Finding::Finding(RenderCache& cache, std::size_t count)
    : m_cache(cache), m_guard(cache.m_lock), m_first(cache.m_clock.fetch_add(count, std::memory_order_relaxed) + 1) {
    cache.touch();
}

RenderCache::Finding::~Finding() {
    if (m_frameBytes) m_cache.m_frameBytes.fetch_add(m_frameBytes, std::memory_order_relaxed);
    if (m_found) m_cache.m_reordered.store(true, std::memory_order_relaxed);
}

const RenderCache::Picture* RenderCache::Finding::find(QByteArrayView key, const QRectF& place,
                                                                 std::size_t index) {
    const auto& pictures = std::as_const(m_cache.m_index);
    const auto found = pictures.constFind(QByteArray::fromRawData(key.data(), key.size()));
    if (found == pictures.cend()) return nullptr;
    Picture* picture = found.value()->second.get();
    // Another pass may mark it at once: the later mark stays.
    const quint64 stamp = m_first + index;
    quint64 marked = picture->used.load(std::memory_order_relaxed);
    while (marked < stamp && !picture->used.compare_exchange_weak(marked, stamp, std::memory_order_relaxed)) {}
    picture->place.store(place);
    // Counted once in a frame, by the pass that marks it as shown in it.
    const quint64 frame = m_cache.m_frame;
    quint64 shown = picture->frame.load(std::memory_order_relaxed);
    if (frame && shown != frame && picture->frame.compare_exchange_strong(shown, frame, std::memory_order_relaxed))
        m_frameBytes += picture->cost;
    m_found = true;
    return picture;
}

bool RenderCache::keep(const QByteArray& key, std::unique_ptr<Picture>& made, qint64 cost, const QRectF& place) {
    const qint64 limit = m_options.byteLimit;
    if (cost > limit || (m_frame && m_frameBytes.load(std::memory_order_relaxed) + cost > limit)) return false;
    keepWithin(limit - cost, false);
    if (m_bytes + cost > limit) return false;
    insert(key, made, cost, place);
    return true;
}

void RenderCache::insert(const QByteArray& key, std::unique_ptr<Picture>& made, qint64 cost, const QRectF& place) {
    made->place.store(place);
    made->frame.store(m_frame, std::memory_order_relaxed);
    made->used.store(m_clock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    made->cost = cost;
    if (m_frame) m_frameBytes.fetch_add(cost, std::memory_order_relaxed);
    if (const auto before = m_index.constFind(key); before != m_index.cend()) drop(before.value());
    m_lru.emplace_front(key, std::move(made));
    m_index.insert(key, m_lru.begin());
    m_bytes += cost;
    m_grew = true;
}

std::unique_ptr<RenderCache::Picture> RenderCache::take(const QByteArray& key) {
    const auto found = m_index.constFind(key);
    if (found == m_index.cend()) return nullptr;
    return drop(found.value());
}

std::unique_ptr<RenderCache::Picture> RenderCache::drop(Pictures::iterator at) {
    std::unique_ptr<Picture> picture = std::move(at->second);
    m_bytes -= picture->cost;
    if (m_frame && picture->frame.load(std::memory_order_relaxed) == m_frame)
        m_frameBytes.fetch_sub(picture->cost, std::memory_order_relaxed);
    m_index.remove(at->first);
    m_lru.erase(at);
    return picture;
}

void RenderCache::keepWithin(qint64 bytes, bool all) {
    if (m_bytes <= bytes) return;
    // Pictures found with the lock shared were marked, not moved: they take their places first.
    if (m_reordered.exchange(false, std::memory_order_relaxed)) {
        m_lru.sort([](const auto& a, const auto& b) {
            return a.second->used.load(std::memory_order_relaxed) > b.second->used.load(std::memory_order_relaxed);
        });
    }
    // What lies outside the view: a frame will not show it until the view moves there.
    if (m_frame && !m_view.isEmpty()) {
        for (auto it = m_lru.end(); it != m_lru.begin() && m_bytes > bytes;) {
            --it;
            const Picture& p = *it->second;
            if (m_options.newestStays && it == m_lru.begin()) break;
            if (p.frame.load(std::memory_order_relaxed) == m_frame || p.place.load().intersects(m_view)) continue;
            drop(it++);
        }
    }
    // The least recently used first. Unless `all`, what the frame before showed stays too: it is
    // likely to be shown again later in this frame, which would push out another picture then.
    for (auto it = m_lru.end(); it != m_lru.begin() && m_bytes > bytes;) {
        --it;
        if (m_options.newestStays && it == m_lru.begin()) break; // the picture kept last stays
        if (!all && m_frame && it->second->frame.load(std::memory_order_relaxed) + 1 >= m_frame)
            break; // the rest were shown since
        drop(it++);
    }
}

void RenderCache::forget() { clear(); }

RenderCache::Settling::~Settling() {
    // Under another cache's lock the settling waits: that cache settles the budget once its lock
    // is let go if it kept a picture meanwhile (the one it was making), or this one at its next.
    if (renderCacheLocksHeld > 0) return;
    if (m_cache.m_grew.exchange(false, std::memory_order_relaxed)) RenderBudget::shared().settle();
}

namespace {

// Whether a lock was taken, counted as held by this thread when it was.
bool countedIfTaken(bool taken) {
    if (taken) ++renderCacheLocksHeld;
    return taken;
}

} // namespace

void RenderCache::Lock::lock() {
    takeSpinning([this] { return m_mutex.try_lock(); }, [this] { m_mutex.lock(); });
    ++renderCacheLocksHeld;
}

void RenderCache::Lock::lock_shared() {
    takeSpinning([this] { return m_mutex.try_lock_shared(); }, [this] { m_mutex.lock_shared(); });
    ++renderCacheLocksHeld;
}

bool RenderCache::Lock::try_lock() { return countedIfTaken(m_mutex.try_lock()); }
bool RenderCache::Lock::try_lock_shared() { return countedIfTaken(m_mutex.try_lock_shared()); }

void RenderCache::Lock::unlock() {
    --renderCacheLocksHeld;
    m_mutex.unlock();
}

void RenderCache::Lock::unlock_shared() {
    --renderCacheLocksHeld;
    m_mutex.unlock_shared();
}

double RenderCache::resolutionFor(double deviceScale) {
    const double s = std::max(deviceScale, 1.0 / 64);
    return std::exp2(std::ceil(std::log2(s) * 4 - 1e-9) / 4);
}

void RenderCache::pictureKey(QByteArray& out, QByteArrayView key, double resolution, const QRectF& target) {
    appendLookBytes(out, ScaledPicture{KeyKind::scaled, key, resolution, target.size()});
}

void RenderCache::draw(QPainter& painter, const QByteArray& key, const QRectF& target,
                       const std::function<void(QPainter&)>& paint, bool plainClip) {
    const auto shown = lookUp(painter.deviceTransform(), {Request{key, target}}, [&](QPainter& p, std::size_t) { paint(p); });
    blit(painter, shown.front(), plainClip);
}

template <typename Requests, typename Find, typename Make>
std::vector<RenderCache::Blit> RenderCache::lookUpScaled(const QTransform& device, const Requests& requests, Find&& find,
                                                         Make&& make) {
    const double deviceScale = std::hypot(device.m11(), device.m12());
    const double resolution = resolutionFor(deviceScale);
    const FullKeys keys = pictureKeys(requests, resolution);
    std::vector<Blit> shown(requests.size());
    lookUpInTwoPasses(
        requests.size(), requests.size(),
        [&](Finding& finding, std::size_t i) {
            const Picture* kept = find(finding, keys[i], resolution, i);
            if (kept) shown[i] = shownAt(kept->image, requests[i].target, resolution, deviceScale);
            return kept != nullptr;
        },
        [&](std::size_t i) { shown[i] = make(keys.owned(i), resolution, deviceScale, i); });
    return shown;
}

std::vector<RenderCache::Blit> RenderCache::lookUp(const QTransform& device, const std::vector<Request>& requests,
                                                   const std::function<void(QPainter&, std::size_t)>& paint) {
    return lookUpScaled(
        device, requests,
        [&](Finding& finding, QByteArrayView key, double, std::size_t i) { return finding.find(key, requests[i].target, i); },
        [&](const QByteArray& fullKey, double resolution, double deviceScale, std::size_t i) {
            return picture(fullKey, resolution, deviceScale, requests[i].target, [&](QPainter& p) { paint(p, i); });
        });
}

void RenderCache::drawLatest(QPainter& painter, const QUuid& owner, const QByteArray& key,
                             const QRectF& target, const std::function<void(QPainter&)>& paint,
                             bool plainClip) {
    const auto shown = lookUpLatest(painter.deviceTransform(), {LatestRequest{owner, key, target}},
                                    [&](QPainter& p, std::size_t) { paint(p); });
    blit(painter, shown.front(), plainClip);
}

std::vector<RenderCache::Blit> RenderCache::lookUpLatest(
    const QTransform& device, const std::vector<LatestRequest>& requests,
    const std::function<void(QPainter&, std::size_t)>& paint) {
    return lookUpScaled(
        device, requests,
        [&](Finding& finding, QByteArrayView key, double resolution, std::size_t i) -> const Picture* {
            const LatestRequest& r = requests[i];
            // Found only as what its owner shows already: anything else changes what the owner shows.
            const auto latest = std::as_const(m_latest).constFind({r.owner, resolution});
            return latest != m_latest.cend() && QByteArrayView(*latest) == key ? finding.find(key, r.target, i) : nullptr;
        },
        [&](const QByteArray& fullKey, double resolution, double deviceScale, std::size_t i) {
            const LatestRequest& r = requests[i];
            // What the owner showed until now lends its memory to what it shows next: a running
            // card changes its look on every frame, and fresh memory costs a page fault per 4 KiB
            // the first time it is written.
            std::unique_ptr<Picture> spare = showLatest(r.owner, resolution, fullKey);
            return picture(fullKey, resolution, deviceScale, r.target, [&](QPainter& p) { paint(p, i); },
                           std::move(spare));
        });
}

std::unique_ptr<RenderCache::Picture> RenderCache::showLatest(const QUuid& owner, double resolution,
                                                              const QByteArray& fullKey) {
    QByteArray& latest = m_latest[{owner, resolution}];
    if (latest == fullKey) return nullptr;
    std::unique_ptr<Picture> before;
    if (!latest.isEmpty()) {
        const auto shown = m_owners.find(latest);
        if (shown != m_owners.end() && --shown.value() == 0) {
            m_owners.erase(shown);
            before = take(latest);
        }
    }
    ++m_owners[fullKey];
    latest = fullKey;
    return before;
}

RenderCache::Blit RenderCache::picture(const QByteArray& fullKey, double resolution, double deviceScale,
                                       const QRectF& target, const std::function<void(QPainter&)>& paint,
                                       std::unique_ptr<Picture> spare) {
    if (const Picture* kept = use(fullKey, target)) return shownAt(kept->image, target, resolution, deviceScale);
    const QSize pixels(std::max(1, int(std::ceil(target.width() * resolution))),
                       std::max(1, int(std::ceil(target.height() * resolution))));
    // A spare picture of the same size is painted over, unless a blit still reads its pixels (a
    // copy waiting to be blitted shares them).
    std::unique_ptr<Picture> made;
    if (spare && spare->bands.empty() && spare->image.size() == pixels && spare->image.isDetached() &&
        spare->image.devicePixelRatio() == 1.0) {
        made = std::move(spare);
    } else {
        made = std::make_unique<Picture>();
        made->image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    made->image.fill(Qt::transparent);
    {
        QPainter p(&made->image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.scale(resolution, resolution);
        paint(p);
    }
    Blit shown = shownAt(made->image, target, resolution, deviceScale);
    const qint64 cost = made->image.sizeInBytes();
    // A picture larger than the whole budget is drawn once and not kept.
    if (!m_options.keepsPictures || cost > m_options.byteLimit) shown.kind = Blit::Kind::unkept;
    // Shown as a kept picture is, whether there is room to keep it or not: the same pixels.
    else keep(fullKey, made, cost, target);
    return shown;
}

void RenderCache::blit(QPainter& painter, const Blit& blit, bool plainClip) {
    switch (blit.kind) {
    case Blit::Kind::unkept: painter.drawImage(blit.to, blit.image); break;
    case Blit::Kind::scaled: {
        if (blitScaledOnWholePixels(painter, blit.to, blit.image)) break;
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(blit.to, blit.image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        break;
    }
    case Blit::Kind::exact:
        if (!plainClip || !blitOnWholePixels(painter, blit.to, blit.image)) painter.drawImage(blit.to, blit.image);
        break;
    }
}

void RenderCache::drawOnDevicePixels(QPainter& painter, QByteArrayView key, const QRectF& bounds,
                                     const std::function<void(QPainter&)>& paint) {
    const QTransform device = painter.deviceTransform();
    std::unique_lock<Lock> guard(m_lock);
    const auto at = devicePlace(device, bounds);
    // Painted in place in turn with the making of pictures, whose tables it shares, and from the
    // corner as the picture is.
    if (!at) {
        painter.save();
        painter.translate(bounds.topLeft());
        paint(painter);
        painter.restore();
        return;
    }
    QByteArray fullKey;
    deviceKey(fullKey, key, device, at->corner);
    const DeviceBlit shown = devicePicture(device, painter.renderHints(), fullKey, *at, bounds, paint);
    guard.unlock();
    onDevicePixels(painter, device, [&] { blit(painter, shown); });
}

std::vector<RenderCache::DeviceBlit> RenderCache::lookUpOnDevicePixels(
    const QTransform& device, QPainter::RenderHints hints, const std::vector<DeviceRequest>& requests,
    const std::function<void(QPainter&, std::size_t)>& paint) {
    std::vector<std::optional<DevicePlace>> places(requests.size());
    FullKeys keys(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        places[i] = devicePlace(device, requests[i].bounds);
        if (places[i]) deviceKey(keys.bytes(), requests[i].key, device, places[i]->corner);
        keys.endKey();
    }
    std::vector<DeviceBlit> shown(requests.size());
    lookUpInTwoPasses(
        requests.size(), requests.size(),
        [&](Finding& finding, std::size_t i) {
            if (!places[i]) {
                shown[i].inPlace = true;
                return true;
            }
            const Picture* kept = finding.find(keys[i], requests[i].bounds, i);
            if (kept) shown[i] = deviceBlit(places[i]->origin, *kept);
            return kept != nullptr;
        },
        [&](std::size_t i) {
            shown[i] = devicePicture(device, hints, keys.owned(i), *places[i], requests[i].bounds,
                                     [&](QPainter& p) { paint(p, i); });
        });
    return shown;
}

void RenderCache::blit(QPainter& painter, const DeviceBlit& blit) {
    if (!blit.image.isNull()) painter.drawImage(blit.origin + blit.image.offset(), blit.image);
    for (const QImage& band : blit.bands) painter.drawImage(blit.origin + band.offset(), band);
}

std::optional<RenderCache::DevicePlace> RenderCache::devicePlace(const QTransform& device,
                                                                 const QRectF& bounds) const {
    if (!m_options.keepsPictures || device.type() > QTransform::TxScale) return std::nullopt;
    const QRectF area = device.mapRect(bounds);
    const QPoint origin(int(std::floor(area.left())), int(std::floor(area.top())));
    const QSize pixels(int(std::ceil(area.right())) - origin.x() + 1, int(std::ceil(area.bottom())) - origin.y() + 1);
    if (qint64(pixels.width()) * pixels.height() > bandedPictureMaxPixels) return std::nullopt;
    // Where the drawing's corner falls within its pixel: the same drawing lands on the same
    // coverage only at the same phase.
    return DevicePlace{origin, pixels, device.map(bounds.topLeft()) - QPointF(origin)};
}

void RenderCache::deviceKey(QByteArray& out, QByteArrayView key, const QTransform& device, QPointF corner) {
    appendLookBytes(out, DevicePicture{KeyKind::device, key, device.m11(), device.m22(), corner});
}

RenderCache::DeviceBlit RenderCache::deviceBlit(QPoint origin, const Picture& picture) {
    DeviceBlit shown;
    shown.origin = origin;
    shown.image = picture.image;
    shown.bands = picture.bands;
    return shown;
}

RenderCache::DeviceBlit RenderCache::devicePicture(const QTransform& device, QPainter::RenderHints hints,
                                                   const QByteArray& fullKey, const DevicePlace& at,
                                                   const QRectF& bounds,
                                                   const std::function<void(QPainter&)>& paint) {
    const bool large = qint64(at.pixels.width()) * at.pixels.height() > devicePictureMaxPixels;
    const Picture* picture = use(fullKey, bounds);
    std::unique_ptr<Picture> made;
    if (!picture) {
        made = std::make_unique<Picture>();
        // A large picture is made on a canvas that the painting thread keeps for it, and only its
        // bands are kept: memory touched for the first time costs more than painting the edge.
        thread_local QImage canvas;
        QImage image;
        if (large) {
            if (canvas.width() < at.pixels.width() || canvas.height() < at.pixels.height()) {
                QSize side = at.pixels.expandedTo(canvas.size());
                if (qint64(side.width()) * side.height() > bandedPictureMaxPixels) side = at.pixels;
                canvas = QImage(side, QImage::Format_ARGB32_Premultiplied);
            }
            image = QImage(canvas.bits(), at.pixels.width(), at.pixels.height(), canvas.bytesPerLine(),
                           QImage::Format_ARGB32_Premultiplied);
        } else {
            image = QImage(at.pixels, QImage::Format_ARGB32_Premultiplied);
        }
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHints(hints);
            // Made of what the key names alone (the scale and the corner's phase), not of where
            // the drawing lies: the sums that place a drawing far out on the canvas round
            // otherwise than those of one alike nearer the origin, and a shape the stroker cuts
            // finely (a curve that runs back over itself) then comes out otherwise at its turns.
            // The picture serves every drawing under its key, whichever was painted first.
            p.setTransform(QTransform(device.m11(), 0, 0, device.m22(), at.corner.x(), at.corner.y()));
            paint(p);
        }
        qint64 cost = image.sizeInBytes();
        if (large) {
            cost = 64;
            for (const QRect& part : shownParts(image, 8, false)) {
                QImage band = image.copy(part);
                band.setOffset(part.topLeft());
                cost += band.sizeInBytes();
                made->bands.push_back(std::move(band));
            }
        } else {
            // Kept cut to where its pixels lie: a curve's box has room around it for the stroke's
            // rim at every scale, and its transparent pixels, read on every blit, change nothing.
            const QRect opaque = opaqueBounds(image);
            cost = 64;
            if (!opaque.isEmpty()) {
                made->image = opaque == image.rect() ? std::move(image) : image.copy(opaque);
                made->image.setOffset(opaque.topLeft());
                cost += made->image.sizeInBytes();
            }
        }
        picture = made.get();
        // Not kept, it is shown this once from the pixels made.
        if (!keep(fullKey, made, cost, bounds)) picture = nullptr;
    }
    if (!picture) picture = made.get();
    return deviceBlit(at.origin, *picture);
}

std::optional<QPoint> RenderCache::tileOrigin(const QTransform& device) {
    if (device.type() > QTransform::TxScale || std::min(device.m11(), device.m22()) < tileMinimumScale) return std::nullopt;
    const QPointF zero = device.map(QPointF(0, 0));
    const QPoint origin(int(std::lround(zero.x())), int(std::lround(zero.y())));
    if (std::abs(zero.x() - origin.x()) > 1e-6 || std::abs(zero.y() - origin.y()) > 1e-6) return std::nullopt;
    return origin;
}

RenderCache::TileIndices RenderCache::tilesMet(const QTransform& device, QPoint origin,
                                               const std::vector<QRectF>& areas) {
    auto tileIndex = [](int offset) { return int(std::floor(double(offset) / tileSide)); };
    TileIndices tiles;
    for (const QRectF& area : areas) {
        const QRect pixels = device.mapRect(area).toAlignedRect();
        if (pixels.isEmpty()) continue;
        for (int ty = tileIndex(pixels.top() - origin.y()); ty <= tileIndex(pixels.bottom() - origin.y()); ++ty)
            for (int tx = tileIndex(pixels.left() - origin.x()); tx <= tileIndex(pixels.right() - origin.x()); ++tx)
                tiles.emplace_back(ty, tx);
    }
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    return tiles;
}

QByteArray RenderCache::tileKeyPrefix(const QByteArray& key, const QTransform& device) {
    // Every tile's key starts alike; only the tile's place is written for each.
    QByteArray prefix;
    appendLookBytes(prefix, TilesOfAShape{KeyKind::tile, key, device.m11(), device.m22()});
    return prefix;
}

void RenderCache::writeTileKey(QByteArray& out, qsizetype prefix, int tx, int ty) {
    out.resize(prefix);
    appendLookBytes(out, TilePlace{tx, ty});
}

QRect RenderCache::tilePixels(QPoint origin, int tx, int ty) {
    return QRect(origin.x() + tx * tileSide, origin.y() + ty * tileSide, tileSide, tileSide);
}

void RenderCache::lookUpTilesLocked(const QTransform& device, QPoint origin, QPainter::RenderHints hints,
                                    const QByteArray& prefix, const TileIndices& tiles,
                                    const std::function<std::optional<QRectF>(const QRectF&)>& reach,
                                    const std::function<void(QPainter&)>& paint, Tiles& shown) {
    const QTransform toCanvas = device.inverted();
    QByteArray tileKey = prefix;
    const qsizetype common = tileKey.size();
    shown.reserve(shown.size() + tiles.size());
    for (const auto& [ty, tx] : tiles) {
        const QRect tile = tilePixels(origin, tx, ty);
        writeTileKey(tileKey, common, tx, ty);
        const QRectF place = toCanvas.mapRect(QRectF(tile));
        const Picture* picture = use(tileKey, place);
        if (!picture) {
            auto made = std::make_unique<Picture>();
            qint64 cost = 64; // a tile the shape leaves alone is kept as a picture of nothing
            if (const auto covered = reach(place)) {
                const QRect crop = device.mapRect(*covered).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(tile);
                if (!crop.isEmpty()) {
                    // Painted on a canvas the painting thread keeps for it, and kept as the bands
                    // of rows where its pixels lie: a curve crossing a tile from corner to corner
                    // leaves most of it empty, and at two device pixels a point a view's tiles
                    // alone would fill the budget.
                    thread_local QImage canvas(tileSide, tileSide, QImage::Format_ARGB32_Premultiplied);
                    QImage image(canvas.bits(), crop.width(), crop.height(), canvas.bytesPerLine(), canvas.format());
                    image.fill(Qt::transparent);
                    {
                        QPainter p(&image);
                        p.setRenderHints(hints);
                        p.setTransform(device * QTransform::fromTranslate(-crop.left(), -crop.top()));
                        paint(p);
                    }
                    std::vector<QRect> parts = shownParts(image);
                    if (parts.empty()) parts.push_back(image.rect());
                    for (const QRect& part : parts) {
                        QImage band = image.copy(part);
                        // Its corner from the canvas origin.
                        band.setOffset(crop.topLeft() - origin + part.topLeft());
                        cost += band.sizeInBytes();
                        made->bands.push_back(std::move(band));
                    }
                }
            }
            picture = made.get();
            // Not kept, it is shown this once from the pixels made.
            if (!keep(tileKey, made, cost, place)) {
                shown.insert(shown.end(), picture->bands.begin(), picture->bands.end());
                continue;
            }
        }
        shown.insert(shown.end(), picture->bands.begin(), picture->bands.end());
    }
}

std::optional<std::vector<RenderCache::Tiles>>
RenderCache::lookUpTiles(const QTransform& device, QPainter::RenderHints hints, const std::vector<TileRequest>& requests,
                              const std::function<std::optional<QRectF>(std::size_t, const QRectF&)>& reach,
                              const std::function<void(QPainter&, std::size_t)>& paint) {
    const auto origin = tileOrigin(device);
    if (!origin || !m_options.keepsPictures) return std::nullopt;
    std::vector<TileIndices> tiles(requests.size());
    std::vector<QByteArray> prefixes(requests.size());
    std::vector<std::size_t> firsts(requests.size()); // each request's first tile among all
    std::size_t count = 0;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        tiles[r] = tilesMet(device, *origin, requests[r].areas);
        prefixes[r] = tileKeyPrefix(requests[r].key, device);
        firsts[r] = count;
        count += tiles[r].size();
    }
    const QTransform toCanvas = device.inverted();
    std::vector<Tiles> shown(requests.size());
    // A request with a tile missing is looked up again whole, with the lock held alone.
    lookUpInTwoPasses(
        requests.size(), count,
        [&](Finding& finding, std::size_t r) {
            QByteArray key = prefixes[r];
            const qsizetype common = key.size();
            for (std::size_t t = 0; t < tiles[r].size(); ++t) {
                const auto [ty, tx] = tiles[r][t];
                writeTileKey(key, common, tx, ty);
                const Picture* kept =
                    finding.find(key, toCanvas.mapRect(QRectF(tilePixels(*origin, tx, ty))), firsts[r] + t);
                if (!kept) {
                    shown[r].clear();
                    return false;
                }
                shown[r].insert(shown[r].end(), kept->bands.begin(), kept->bands.end());
            }
            return true;
        },
        [&](std::size_t r) {
            lookUpTilesLocked(
                device, *origin, hints, prefixes[r], tiles[r], [&](const QRectF& tile) { return reach(r, tile); },
                [&](QPainter& p) { paint(p, r); }, shown[r]);
        });
    return shown;
}

void RenderCache::blitTiles(QPainter& painter, const QTransform& device, QPoint origin, const Tiles& tiles) {
    if (tiles.empty()) return;
    const QTransform world = painter.worldTransform();
    // Blitted on device pixels: world × device-to-pixels = identity.
    painter.setWorldTransform(device.inverted() * world);
    for (const QImage& band : tiles) painter.drawImage(origin + band.offset(), band);
    painter.setWorldTransform(world);
}

} // namespace ostrel
