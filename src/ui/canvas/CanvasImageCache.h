#pragma once

// Pictures of canvas items (cards, chips) kept as images, so a repaint blits instead of laying
// out text and rasterising symbols again. Bounded by bytes: the least recently used pictures go
// first when a new one would pass the limit. Every cache's pictures count against the process's one
// budget (RenderBudget) too: a tab in the background lets its pictures go before the one shown.
//
// A view that paints frames says so (`beginFrame`), and then what it shows is kept over what it
// does not: when a new picture needs room, the pictures of what lies outside the view go first,
// then the least recently used ones that neither this frame nor the one before showed, and never
// one of those two frames' (the frame before shows most of what this one will). A picture that
// could only be kept so is drawn for its one use. Where a view shows more pictures than the limit
// holds (many cards at two device pixels a point), plain least-recently-used order would let each
// picture of a frame push out one the same frame shows later, and every frame would draw all of
// them again; this way a frame finds all but the excess kept.
//
// Level of detail lives only here, in the resolution of a picture: a picture is drawn at the
// device scale rounded up to a quarter octave (so a pinch reuses a few resolutions instead of
// making one per frame) and scaled to its place; what a picture shows never depends on the zoom.
//
// A key names everything that decides the picture's pixels apart from its resolution, which the
// cache adds; equal keys must draw equal pictures.
//
// Several threads may draw from one cache at once (parts of one view painted side by side on the
// global pool). A look-up finds the pictures kept with the lock shared, side by side with the
// other threads' look-ups: a found picture is only marked with when and where it was shown, and
// the order in which pictures go is worked out from those marks when room is made. Only the
// pictures missing are made, in turn, with the lock held alone, so what a picture's `paint`
// draws (cards, chips, curves) is drawn by one thread at a time and may use tables that are not
// shared safely. Every picture is blitted after the lock.

#include "ui/render/RenderBudget.h"
#include "ui/render/RenderTricks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace ostrel {

class CanvasImageCache : public RenderBudget::Member {
public:
    static constexpr qint64 defaultByteLimit = RenderBudget::bytes;

    explicit CanvasImageCache(qint64 byteLimit = defaultByteLimit);
    ~CanvasImageCache() override;
    CanvasImageCache(const CanvasImageCache&) = delete;
    CanvasImageCache& operator=(const CanvasImageCache&) = delete;

    qint64 keptBytes() const override;
    void release(qint64 bytes) override;
    void forget() override;

    // A frame of a view over `view` (canvas points) begins: see above. Without frames, pictures go
    // in least-recently-used order alone, as they do when a benchmark turns the frames' order off.
    void beginFrame(const QRectF& view);

    // The resolution a picture is drawn at for a device scale (device pixels per canvas point).
    static double resolutionFor(double deviceScale);

    // Draws the picture under `key` into `target` (canvas points), making it first when missing:
    // `paint` draws it in a painter whose origin is the target's top-left corner, in canvas points.
    // `plainClip`: the painter is clipped to one rectangle at most, so that a picture drawn at its
    // own scale may be blitted on whole device pixels (the raster engine draws it pixel for pixel
    // then too, at the same pixels, along a path ten times slower; under a clip of many rectangles
    // it takes yet another path).
    void draw(QPainter& painter, const QByteArray& key, const QRectF& target,
              const std::function<void(QPainter&)>& paint, bool plainClip = false);
    // The same for the picture of one item whose look changes as it is used (a node's card, whose
    // result line follows every run): only the latest picture of each `owner` is kept at each
    // resolution, so what the item showed before goes as soon as it shows something else, instead
    // of piling up to the byte limit. Owners showing the same picture still share it.
    void drawLatest(QPainter& painter, const QUuid& owner, const QByteArray& key, const QRectF& target,
                    const std::function<void(QPainter&)>& paint, bool plainClip = false);

    // A picture looked up and blitted apart: a layer of many small items (a frame's cards, its
    // edges) looks all its pictures up in one turn of the lock, then blits them in its own order.
    // The blit holds the picture's pixels: the cache may let the picture go meanwhile.
    struct Blit {
        QImage image;
        QRectF to; // in the painter's coordinates
        enum class Kind : quint8 { scaled, exact, unkept } kind = Kind::exact;
    };
    struct Request {
        QByteArrayView key; // as draw's
        QRectF target;
    };
    // What draw blits for each of `requests` under `device` (the painter's device transform),
    // making the missing pictures with `paint(painter, index)`.
    std::vector<Blit> lookUp(const QTransform& device, const std::vector<Request>& requests,
                             const std::function<void(QPainter&, std::size_t)>& paint);
    struct LatestRequest {
        QUuid owner;
        QByteArrayView key; // as drawLatest's
        QRectF target;
    };
    // What drawLatest blits for each of `requests` under `device` (the painter's device transform),
    // making the missing pictures with `paint(painter, index)`.
    std::vector<Blit> lookUpLatest(const QTransform& device, const std::vector<LatestRequest>& requests,
                                   const std::function<void(QPainter&, std::size_t)>& paint);
    static void blit(QPainter& painter, const Blit& blit, bool plainClip);

    // Draws the picture under `key` of what `paint` draws over `bounds` (canvas points), made on
    // whole device pixels at the painter's device transform, so that blitting it back lands every
    // pixel where painting in place would have put it. For shapes whose rasterisation costs more
    // than a blit (antialiased curves). `key` names the drawing relative to `bounds`' top-left
    // corner, and `paint` draws it there: from that corner, in canvas points, out of what the key
    // names (not out of where the drawing lies on the canvas, whose sums round otherwise). The
    // cache adds the scale and where that corner falls within its device pixel. Paints in place
    // when the transform rotates or the picture would be very large. A large picture (a
    // long curve seen whole from afar) is kept as the bands of rows where its pixels lie: a curve
    // across the view leaves most of its box empty.
    void drawOnDevicePixels(QPainter& painter, QByteArray key, const QRectF& bounds,
                            const std::function<void(QPainter&)>& paint);
    // drawOnDevicePixels looked up and blitted apart, as cards are (lookUpLatest).
    struct DeviceRequest {
        QByteArrayView key; // as drawOnDevicePixels's
        QRectF bounds;
    };
    struct DeviceBlit {
        QPoint origin; // device pixels
        QImage image;  // its offset from `origin`; null for a picture kept in bands or one of nothing
        std::vector<QImage> bands;
        bool inPlace = false; // no picture: painted in place
    };
    // What drawOnDevicePixels blits for each of `requests` under `device` (the painter's device
    // transform), making the missing pictures with `paint(painter, index)` and `hints`.
    std::vector<DeviceBlit> lookUpOnDevicePixels(const QTransform& device, QPainter::RenderHints hints,
                                                 const std::vector<DeviceRequest>& requests,
                                                 const std::function<void(QPainter&, std::size_t)>& paint);
    // Blits a picture looked up so, with `painter` drawing on device pixels (see onDevicePixels).
    static void blit(QPainter& painter, const DeviceBlit& blit);
    // Runs `draw` with `painter` drawing on the device pixels of `device`, its device transform.
    template <typename Draw>
    static void onDevicePixels(QPainter& painter, const QTransform& device, Draw&& draw) {
        const QTransform world = painter.worldTransform();
        painter.setWorldTransform(device.inverted() * world);
        draw();
        painter.setWorldTransform(world);
    }
    // Long shapes drawn on whole device pixels, tile by tile: the tiles of a grid of device pixels
    // anchored at the canvas origin that meet any of a request's `areas` (canvas points; for a
    // long curve, the boxes of its pieces leave out the many tiles of its box that it never
    // crosses). `key` names the shape where it lies on the canvas; the cache adds the scale and
    // the tile. A scroll by whole pixels keeps the tiles, so a long edge that crosses the view is
    // drawn once per tile, not on every frame. A frame's part looks up the tiles of all its long
    // edges in one turn of the lock, then blits each in its turn.
    struct TileRequest {
        QByteArray key;
        std::vector<QRectF> areas;
    };
    // A shape's tiles to blit: the bands of rows where their pixels lie, each with its corner from
    // the canvas origin as its offset.
    using Tiles = std::vector<QImage>;
    // The tiles of each of `requests` under `device` (the painter's device transform). Missing
    // ones are made: `reach(index, tileArea)` says what the shape covers within a tile's area
    // (canvas points; none: nothing, and the tile is left out), `paint(painter, index)` draws that
    // part, in canvas points. None when the transform rotates, the canvas origin falls between
    // device pixels or the scale is below `tileMinimumScale`.
    std::optional<std::vector<Tiles>> lookUpTiles(const QTransform& device, QPainter::RenderHints hints,
                                                  const std::vector<TileRequest>& requests,
                                                  const std::function<std::optional<QRectF>(std::size_t, const QRectF&)>& reach,
                                                  const std::function<void(QPainter&, std::size_t)>& paint);
    // Blits tiles looked up so under `device`, the painter's device transform.
    static void blitTiles(QPainter& painter, const QTransform& device, const Tiles& tiles) {
        if (const auto origin = tileOrigin(device)) blitTiles(painter, device, *origin, tiles);
    }
    // A tile's side, in device pixels.
    static constexpr int tileSide = 128;
    // Below this scale a tile covers so much of the canvas that a long edge crosses many of them,
    // and blitting them costs what stroking the edge does.
    static constexpr double tileMinimumScale = 0.5;

    // Appends a number to a key: its bytes, not its text (keys only need to tell values apart).
    static void appendToKey(QByteArray& key, double value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // The largest picture drawOnDevicePixels keeps whole, in device pixels; larger ones are kept
    // in bands up to the second size, and painted in place beyond it.
    static constexpr qint64 devicePictureMaxPixels = 256 * 256;
    static constexpr qint64 bandedPictureMaxPixels = 4096 * 2048;

    qint64 byteLimit() const { return m_limit; }
    // Runs `work` in turn with the cache's draws: for drawing that uses the same tables as the
    // pictures' `paint` (a running card's live parts) while other threads draw from the cache.
    void runExclusively(const std::function<void()>& work) {
        const std::lock_guard<Lock> guard(m_lock);
        work();
    }

    qint64 bytes() const {
        const std::shared_lock<Lock> guard(m_lock);
        return m_bytes;
    }
    qsizetype count() const {
        const std::shared_lock<Lock> guard(m_lock);
        return qsizetype(m_index.size());
    }
    void clear() {
        const std::lock_guard<Lock> guard(m_lock);
        m_lru.clear();
        m_index.clear();
        m_bytes = 0;
        m_frameBytes.store(0, std::memory_order_relaxed);
        m_latest.clear();
        m_owners.clear();
    }

private:
    // Settles the process's budget when it goes, if the cache kept a picture meanwhile: made
    // before the lock is taken, it goes after the lock is let go.
    class Settling {
    public:
        explicit Settling(CanvasImageCache& cache) : m_cache(cache) {}
        ~Settling();

    private:
        CanvasImageCache& m_cache;
    };
    // The full key of a picture: the caller's key, the resolution and the target's size, appended
    // to `out`.
    static void pictureKey(QByteArray& out, QByteArrayView key, double resolution, const QRectF& target);
    // The full keys of one look-up, written one after another before the lock is taken.
    class FullKeys {
    public:
        explicit FullKeys(std::size_t count) { m_ends.reserve(count); }
        QByteArray& bytes() { return m_bytes; }
        void endKey() { m_ends.push_back(m_bytes.size()); }
        QByteArrayView operator[](std::size_t i) const {
            const qsizetype begin = i ? m_ends[i - 1] : 0;
            return QByteArrayView(m_bytes.constData() + begin, m_ends[i] - begin);
        }
        // A copy of its own, to keep.
        QByteArray owned(std::size_t i) const { return (*this)[i].toByteArray(); }

    private:
        QByteArray m_bytes;
        std::vector<qsizetype> m_ends;
    };
    // These three are called with the lock held. The picture under `fullKey`, made when missing.
    // `spare`: a picture that has left the cache, whose memory may take a missing one.
    struct Picture;
    // Where the canvas origin falls on the device's pixels, when tiles can be drawn under `device`.
    static std::optional<QPoint> tileOrigin(const QTransform& device);
    // The tiles a request's `areas` meet, by row and then column, each once.
    using TileIndices = std::vector<std::pair<int, int>>;
    static TileIndices tilesMet(const QTransform& device, QPoint origin, const std::vector<QRectF>& areas);
    // The key of a shape's tile: `prefix` (tileKeyPrefix) followed by the tile's place.
    static QByteArray tileKeyPrefix(const QByteArray& key, const QTransform& device);
    static void writeTileKey(QByteArray& out, qsizetype prefix, int tx, int ty);
    // A tile's place on the canvas, in device pixels and canvas points.
    static QRect tilePixels(QPoint origin, int tx, int ty);
    // lookUpTiles's for one request, with the lock held alone: appends the tiles to blit to `shown`.
    void lookUpTilesLocked(const QTransform& device, QPoint origin, QPainter::RenderHints hints, const QByteArray& prefix,
                           const TileIndices& tiles, const std::function<std::optional<QRectF>(const QRectF&)>& reach,
                           const std::function<void(QPainter&)>& paint, Tiles& shown);
    static void blitTiles(QPainter& painter, const QTransform& device, QPoint origin, const Tiles& tiles);
    Blit picture(const QByteArray& fullKey, double resolution, double deviceScale, const QRectF& target,
                 const std::function<void(QPainter&)>& paint, std::unique_ptr<Picture> spare = nullptr);
    // Keeps `fullKey` as the latest picture of `owner` at `resolution`; the picture the owner
    // showed before, when no other owner shows it, has left the cache and is returned.
    std::unique_ptr<Picture> showLatest(const QUuid& owner, double resolution, const QByteArray& fullKey);
    // Where drawOnDevicePixels's picture of `bounds` lies under `device`, and where the drawing's
    // corner falls within its pixel; none when it is painted in place.
    struct DevicePlace {
        QPoint origin;
        QSize pixels;
        QPointF corner;
    };
    std::optional<DevicePlace> devicePlace(const QTransform& device, const QRectF& bounds) const;
    // Appends what a device picture's key adds to the caller's: the scale and the corner's phase.
    static void deviceKey(QByteArray& out, const QTransform& device, QPointF corner);
    static DeviceBlit deviceBlit(QPoint origin, const Picture& picture);
    // drawOnDevicePixels's picture under its full key, with the lock held alone: kept or made.
    DeviceBlit devicePicture(const QTransform& device, QPainter::RenderHints hints, const QByteArray& fullKey,
                             const DevicePlace& at, const QRectF& bounds, const std::function<void(QPainter&)>& paint);

    // A rectangle that threads finding one picture side by side may each write: two writing at
    // once may leave a mix of their rectangles, which only the choice of what goes first when room
    // is made reads.
    class Place {
    public:
        void store(const QRectF& r) {
            m_x.store(r.x(), std::memory_order_relaxed);
            m_y.store(r.y(), std::memory_order_relaxed);
            m_w.store(r.width(), std::memory_order_relaxed);
            m_h.store(r.height(), std::memory_order_relaxed);
        }
        QRectF load() const {
            return QRectF(m_x.load(std::memory_order_relaxed), m_y.load(std::memory_order_relaxed),
                          m_w.load(std::memory_order_relaxed), m_h.load(std::memory_order_relaxed));
        }

    private:
        std::atomic<double> m_x{0}, m_y{0}, m_w{0}, m_h{0};
    };
    struct Picture {
        // Where it was shown last (canvas points), in which frame (0: none begun), and when it was
        // last used (the cache's clock).
        Place place;
        std::atomic<quint64> frame{0};
        std::atomic<quint64> used{0};
        qint64 cost = 0;
        QImage image;
        // A large picture, or a tile, is kept only as these bands, each with its place as its
        // offset (within the picture; from the canvas origin for a tile); `image` is then null.
        std::vector<QImage> bands;
    };
    // Shared while pictures are only found, held alone while pictures are made, kept or let go.
    // A thread that finds it taken tries again for a while before it sleeps: on a busy machine one
    // woken from sleep waits for a processor far longer than the lock is held. Readers go first:
    // a look-up never waits for another while it holds the lock shared.
    class Lock {
    public:
        void lock();
        bool try_lock() { return m_mutex.try_lock(); }
        void unlock() { m_mutex.unlock(); }
        void lock_shared();
        bool try_lock_shared() { return m_mutex.try_lock_shared(); }
        void unlock_shared() { m_mutex.unlock_shared(); }

    private:
        std::shared_mutex m_mutex;
    };
    mutable Lock m_lock;
    // One look-up's pass over the pictures kept, with the lock shared: the `count` pictures it
    // asks for are marked as used in the order asked, after those of the look-ups before it.
    class Finding {
    public:
        Finding(CanvasImageCache& cache, std::size_t count);
        ~Finding();
        Finding(const Finding&) = delete;
        Finding& operator=(const Finding&) = delete;
        // The picture kept under `key`, marked as the `index`th used and as shown at `place` in
        // this frame; none when none is kept.
        const Picture* find(QByteArrayView key, const QRectF& place, std::size_t index);

    private:
        CanvasImageCache& m_cache;
        const std::shared_lock<Lock> m_guard;
        const quint64 m_first;
        qint64 m_frameBytes = 0; // of the pictures this pass shows first in this frame
        bool m_found = false;
    };
    // A look-up of `count` requests in two passes: `found(finding, i)` finds what request `i` asks
    // for with the lock shared (false: something is missing), among `pictures` pictures asked for
    // in all, then `make(i)` makes what each request with something missing asks for, with the
    // lock held alone.
    template <typename Found, typename Make>
    void lookUpInTwoPasses(std::size_t count, std::size_t pictures, Found&& found, Make&& make) {
        std::vector<std::size_t> missing;
        {
            Finding finding(*this, pictures);
            for (std::size_t i = 0; i < count; ++i)
                if (!found(finding, i)) missing.push_back(i);
        }
        if (missing.empty()) return;
        const Settling settling(*this); // after the lock is let go
        const std::lock_guard<Lock> guard(m_lock);
        for (const std::size_t i : missing) make(i);
    }
    // The full keys of `requests` (each with a key and a target) at `resolution`.
    template <typename Requests>
    static FullKeys pictureKeys(const Requests& requests, double resolution) {
        FullKeys keys(requests.size());
        for (const auto& r : requests) {
            pictureKey(keys.bytes(), r.key, resolution, r.target);
            keys.endKey();
        }
        return keys;
    }
    // These are called with the lock held alone. The picture kept under `key`, as shown at
    // `place` in this frame; none when none is kept.
    Picture* use(const QByteArray& key, const QRectF& place);
    // Keeps `made` under `key` at `cost`, making room as said above; false when it is not kept.
    bool keep(const QByteArray& key, std::unique_ptr<Picture>& made, qint64 cost, const QRectF& place);
    std::unique_ptr<Picture> take(const QByteArray& key);
    // Lets pictures go until at most `bytes` are kept: first those of what lies outside the view,
    // then the least recently used, none that this frame or the one before showed unless `all`.
    void keepWithin(qint64 bytes, bool all);
    // The pictures, the most recently used first, and where each lies in that list. Pictures found
    // with the lock shared are not moved: `m_reordered` says the order is to be made again from
    // their marks before it is read.
    using Pictures = std::list<std::pair<QByteArray, std::unique_ptr<Picture>>>;
    std::unique_ptr<Picture> drop(Pictures::iterator at);
    Pictures m_lru;
    QHash<QByteArray, Pictures::iterator> m_index;
    const qint64 m_limit;
    qint64 m_bytes = 0;
    // The frame being painted (0: none yet), its view, and what the pictures it showed cost.
    quint64 m_frame = 0;
    QRectF m_view;
    std::atomic<qint64> m_frameBytes{0};
    // The clock pictures are marked with when used.
    std::atomic<quint64> m_clock{0};
    std::atomic<bool> m_reordered{false};
    // For drawLatest: the picture each owner showed last at each resolution, and how many owners
    // show each such picture.
    QHash<std::pair<QUuid, double>, QByteArray> m_latest;
    QHash<QByteArray, int> m_owners;
    std::atomic<bool> m_grew{false}; // a picture kept since the budget was last settled
    // Off in a benchmark that weighs what keeping pictures saves: each is drawn for its one use. Off
    // (docs/render-tricks.md): a frame at zoom 1 0.22 -> 1.29x the plain view at 1x, a drag's move 0.42 -> 1.47x at 2x.
    const bool m_keeps = renderTrickOn(RenderTrick::canvasPictures);
    // Off in a benchmark that weighs what keeping a frame's pictures first saves. Off (docs/render-tricks.md):
    // at 2x a frame at zoom 1 26.8 -> 35.3 ms, at zoom 0.25 0.53 -> 0.56x; no bar met with it missed without it.
    const bool m_shownFirst = renderTrickOn(RenderTrick::shownFirst);
};

} // namespace ostrel
