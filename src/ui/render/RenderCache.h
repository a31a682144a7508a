#pragma once

// The one kind of cache of kept pictures: the process's cache (`shared`) of the kit's looks and
// of the pictures painted alike wherever they are shown (symbols, shadows, cards' outlines, the
// grid's tiles, the workspace cards' frames) and each canvas's cache of its cards, chips and
// edges (one per editor tab) are each one of these, and every one's pictures count against the
// process's one budget (RenderBudget): past it, the cache used least recently lets go first, so
// a tab in the background gives up its pictures before the one shown. Each is bounded by bytes
// of its own too: the least recently used pictures go first when a new one would pass its
// limit. A change of fonts, of the appearance (the application's palette) or of a screen's pixel
// ratio forgets every picture of every cache, since each may paint every picture anew.
//
// Every picture is kept under a key: a look key (LookKey.h), walked into bytes that only an equal
// key writes, led by what kind of picture it is and followed by what the cache adds (the
// resolution, the size, the place on the device's pixels, the tile). A caller's key names
// everything that decides the picture's pixels apart from what the cache adds; equal keys must
// draw equal pictures. Where a caller asks by bytes (a canvas's pictures of its items), they are a
// look key's, as RenderLook writes them, and a member of the key the cache walks.
//
// Its pictures, by how they are asked for:
// - A look over pixels (`paintOrBlit`): a widget runs its paint through it with a look key it
//   declares, and a look painted before over the same pixels is copied instead of painted. Qt's
//   raster engine hands an antialiased fill or outline of more than about a hundred spans (a
//   capsule a few dozen rows tall) from the painting thread to the global thread pool and waits
//   for it, and a control repainted with its window waits every time. The pixels a paint leaves
//   are kept with the pixels it was painted over, compared exactly, so what is shown is what
//   painting there shows, blending and rounding included. Looks alike share their pixels,
//   whichever widget painted them. Kept only where the whole rect is painted on an image at a
//   whole number of device pixels a point, at full opacity, over what is there; elsewhere the
//   paint runs as it is. `setEnabled(false)` turns these off for the benchmarks.
// - A picture by key alone (`picture`), the same wherever it is shown, over pixels that change
//   under it (a frame drawn over a view's moving content), as its maker draws it.
// - A picture scaled to its place (`draw`, `lookUp`, and `drawLatest`, `lookUpLatest` for an item
//   whose look changes as it is used), made so that a repaint blits instead of laying out text and
//   rasterising symbols again. Level of detail lives only here, in the resolution of a picture:
//   it is drawn at the device scale rounded up to a quarter octave (so a pinch reuses a few
//   resolutions instead of making one per frame) and scaled to its place; what a picture shows
//   never depends on the zoom.
// - A picture on whole device pixels (`drawOnDevicePixels`, `lookUpOnDevicePixels`), for shapes
//   whose rasterisation costs more than a blit, and tiles of long shapes (`lookUpTiles`).
//
// Its options (Options) are the policies a user of it chooses: its byte limit, whether pictures
// by key are kept at all, whether a frame's pictures are kept first, and whether the picture kept
// last stays past the limit. Kept first: a view that paints frames says so (`beginFrame`), and
// then what it shows is kept over what it does not: when a new picture needs room, the pictures of
// what lies outside the view go first, then the least recently used ones that neither this frame
// nor the one before showed, and never one of those two frames' (the frame before shows most of
// what this one will). A picture that could only be kept so is drawn for its one use. Where a view
// shows more pictures than the limit holds (many cards at two device pixels a point), plain
// least-recently-used order would let each picture of a frame push out one the same frame shows
// later, and every frame would draw all of them again; this way a frame finds all but the excess
// kept.
//
// Several threads may draw from one cache at once (parts of one view painted side by side on the
// global pool, the kit's controls painted by the threads of a banded paint). A look-up of many
// pictures finds those kept in two passes: first with the lock shared, side by side with the other
// threads' look-ups: a found picture is only marked with when and where it was shown, and the order
// in which pictures go is worked out from those marks when room is made. Only the pictures missing
// are made, in turn, with the lock held alone, so what a picture's `paint` draws (cards, chips,
// curves) is drawn by one thread at a time and may use tables that are not shared safely. Every
// picture is blitted after the lock. A look or a picture by key alone is painted or made with no
// lock held (its paint may itself paint looks through the cache) and then kept.

#include "ui/render/LookKey.h"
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
#include <typeinfo>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace ostrel {

// A look key of any type, as the bytes it walks into led by its type: keys of two types never
// meet, even with equal members.
class RenderLook {
public:
    template <LookKey Key>
    static RenderLook of(const Key& key) {
        RenderLook look;
        append(look.m_bytes, key);
        return look;
    }
    // Appends the bytes `of` holds for `key` to `out`: a caller that asks for many pictures at
    // once writes their keys one after another into one buffer.
    template <LookKey Key>
    static void append(QByteArray& out, const Key& key) {
        appendLookBytes(out, quintptr(&typeid(Key)));
        appendLookBytes(out, key);
    }
    bool operator==(const RenderLook& other) const { return m_bytes == other.m_bytes; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class RenderCache : public RenderBudget::Member {
public:
    struct Options {
        qint64 byteLimit = RenderBudget::bytes;
        // Whether pictures asked for by a key and a place are kept at all; off, each is drawn for
        // its one use (a benchmark weighing what keeping them saves).
        bool keepsPictures = true;
        // Whether, once frames begin, a frame's pictures are kept over others (see above).
        bool shownFirst = true;
        // Whether the picture kept last stays, whatever it costs; otherwise a picture larger than
        // the limit is drawn for its one use.
        bool newestStays = false;
    };

    explicit RenderCache(Options options);
    ~RenderCache() override;
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;

    // The process's cache of the kit's looks and of the pictures painted alike wherever they are
    // shown: the one kept last stays.
    static RenderCache& shared();

    qint64 keptBytes() const override;
    void release(qint64 bytes) override;
    void forget() override;

    // Runs `paint`, which draws the look `key` names within `rect` (the painter's points, on whole
    // device pixels), or shows the pixels it left the last time it ran over the same pixels there.
    template <LookKey Key>
    void paintOrBlit(QPainter& painter, const QRect& rect, const Key& key, const std::function<void()>& paint) {
        if (!enabled()) {
            paint();
            return;
        }
        paintOrBlitLook(painter, rect, RenderLook::of(key), paint);
    }
    // The picture `key` names, as `make` draws it (an image at its own pixel ratio): made when
    // none is kept, then kept. `key` names everything the picture depends on, its pixel ratio
    // included. Kept whether looks over pixels are or not: each caller has a switch of its own.
    template <LookKey Key>
    QImage picture(const Key& key, const std::function<QImage()>& make) {
        return pictureOf(RenderLook::of(key), make);
    }
    // Whether looks over pixels are kept (on unless a benchmark turns it off).
    static bool enabled();
    static void setEnabled(bool on);
    // Forgets every picture here and in the other members of the budget, as a change of fonts,
    // appearance or pixel ratio does.
    void forgetAll();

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
    void drawOnDevicePixels(QPainter& painter, QByteArrayView key, const QRectF& bounds,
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

    // The largest picture drawOnDevicePixels keeps whole, in device pixels; larger ones are kept
    // in bands up to the second size, and painted in place beyond it.
    static constexpr qint64 devicePictureMaxPixels = 256 * 256;
    static constexpr qint64 bandedPictureMaxPixels = 4096 * 2048;

    qint64 byteLimit() const { return m_options.byteLimit; }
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
    // before the lock is taken, it goes after the lock is let go. Not while the thread holds
    // another cache's lock (a picture of the process's cache made while a canvas makes a card's
    // picture): settling takes every member's lock. The next settling counts the picture.
    class Settling {
    public:
        explicit Settling(RenderCache& cache) : m_cache(cache) {}
        ~Settling();

    private:
        RenderCache& m_cache;
    };
    // What kind of picture a full key names: its first member.
    enum class KeyKind : quint8 { look, picture, scaled, device, tile };
    // The full keys of pictures, walked into bytes: the caller's key and what the cache adds.
    // A look over pixels: its look, and the pixels it was painted over (a hash of them here; the
    // pixels themselves are kept and compared).
    struct LookOverPixels {
        KeyKind kind;
        QByteArrayView look; // RenderLook's bytes
        QSize size; // device pixels
        int format;
        int scale;
        quint64 under;
    };
    struct PictureByKey {
        KeyKind kind;
        QByteArrayView look;
    };
    // A picture scaled to its place: at a resolution, for a target of a size.
    struct ScaledPicture {
        KeyKind kind;
        QByteArrayView key;
        double resolution;
        QSizeF size;
    };
    // A picture on device pixels: at a scale, with the drawing's corner at a phase within its pixel.
    struct DevicePicture {
        KeyKind kind;
        QByteArrayView key;
        double scaleX, scaleY;
        QPointF corner;
    };
    // A tile's key: what every tile of a shape at a scale shares, then the tile's place.
    struct TilesOfAShape {
        KeyKind kind;
        QByteArrayView key;
        double scaleX, scaleY;
    };
    struct TilePlace {
        int tx, ty;
    };
    void paintOrBlitLook(QPainter& painter, const QRect& rect, const RenderLook& look, const std::function<void()>& paint);
    QImage pictureOf(const RenderLook& look, const std::function<QImage()>& make);
    // Keeps a look or a picture by key alone, made with no lock held, under `key`.
    void keepMade(const QByteArray& key, QImage image, QImage under);
    // Appends the full key of a picture scaled to `target` at `resolution` to `out`.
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
    // Appends a device picture's full key: the caller's, the scale and the corner's phase.
    static void deviceKey(QByteArray& out, QByteArrayView key, const QTransform& device, QPointF corner);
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
        // For a look over pixels: the pixels it was painted over.
        QImage under;
    };
    // Shared while pictures are only found, held alone while pictures are made, kept or let go.
    // A thread that finds it taken tries again for a while before it sleeps: on a busy machine one
    // woken from sleep waits for a processor far longer than the lock is held. Readers go first:
    // a look-up never waits for another while it holds the lock shared.
    // Each thread counts the caches' locks it holds (see Settling).
    class Lock {
    public:
        void lock();
        bool try_lock();
        void unlock();
        void lock_shared();
        bool try_lock_shared();
        void unlock_shared();

    private:
        std::shared_mutex m_mutex;
    };
    mutable Lock m_lock;
    // One look-up's pass over the pictures kept, with the lock shared: the `count` pictures it
    // asks for are marked as used in the order asked, after those of the look-ups before it.
    class Finding {
    public:
        Finding(RenderCache& cache, std::size_t count);
        ~Finding();
        Finding(const Finding&) = delete;
        Finding& operator=(const Finding&) = delete;
        // The picture kept under `key`, marked as the `index`th used and as shown at `place` in
        // this frame; none when none is kept.
        const Picture* find(QByteArrayView key, const QRectF& place, std::size_t index);

    private:
        RenderCache& m_cache;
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
    // A look-up of pictures scaled to their targets, at the resolution for `device`'s scale:
    // `find(finding, fullKey, resolution, i)` finds what request `i` asks for with the lock
    // shared, `make(fullKey, resolution, deviceScale, i)` makes it with the lock held alone.
    template <typename Requests, typename Find, typename Make>
    std::vector<Blit> lookUpScaled(const QTransform& device, const Requests& requests, Find&& find, Make&& make);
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
    // Keeps `made` under `key` at `cost`, with no room made.
    void insert(const QByteArray& key, std::unique_ptr<Picture>& made, qint64 cost, const QRectF& place);
    std::unique_ptr<Picture> take(const QByteArray& key);
    // Lets pictures go until at most `bytes` are kept: first those of what lies outside the view,
    // then the least recently used, none that this frame or the one before showed unless `all`,
    // and never the one kept last where it stays (Options::newestStays).
    void keepWithin(qint64 bytes, bool all);
    // The pictures, the most recently used first, and where each lies in that list. Pictures found
    // with the lock shared are not moved: `m_reordered` says the order is to be made again from
    // their marks before it is read.
    using Pictures = std::list<std::pair<QByteArray, std::unique_ptr<Picture>>>;
    std::unique_ptr<Picture> drop(Pictures::iterator at);
    Pictures m_lru;
    QHash<QByteArray, Pictures::iterator> m_index;
    const Options m_options;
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
};

} // namespace ostrel
