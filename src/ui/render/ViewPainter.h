#pragma once

// The paint plumbing of a scrolled, zoomed view whose content is dear to paint (the workflow
// canvas): three tricks between the view's paint event and the painting of its content.
//
// - The kept view picture: what the viewport shows is kept as one picture of device pixels
//   (dropped while hidden); a paint event paints into it only what differs from what it shows
//   (what changed between the content it was painted from and the current one, what moves with
//   a clock) and copies the exposed part to the window.
// - Pool painting: a large part is painted on threads of the global pool in bands of rows side
//   by side, the GUI thread painting the bands no pool thread takes in time.
// - Bands into the window: each band's thread copies the rows it painted into the window's
//   pixels as it ends.
//
// Off, each trick leaves the viewport showing pixel for pixel what painting it in place shows.
// What the view paints, and what of it changed, is asked of its ViewPaintSource: this area knows
// nothing of what the content is. Main thread only, but for the painting the source hands out.

#include "ui/render/RenderTricks.h"
#include "ui/render/WindowPixels.h"

#include <QImage>
#include <QPointF>
#include <QRegion>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPaintDevice;

namespace ostrel {

// What a ViewPainter asks of the view it paints: its content's painting and what changed in it.
class ViewPaintSource {
public:
    // One paint's drawing, made from what the view holds on the GUI thread: threads of the pool
    // call it at once for their bands. `exposed` (viewport points) limits what is painted.
    struct Painting {
        std::function<void(QPainter& painter, QSize size, std::optional<QRect> exposed)> paint;
        // Called once before a region is painted in more than one band.
        std::function<void()> beforeBands;
        // Called on the GUI thread once the pool's threads are given the bands of a region, before
        // it waits for them: work it hands the pool then takes no thread the bands wait for.
        std::function<void()> alongside;
    };
    // What, besides the content and the view's size and pixel ratio, a picture of it depends on.
    struct Look {
        double zoom = 0;
        QPointF offset;
        QRgb backdrop = 0;
        int scheme = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };

    virtual ~ViewPaintSource() = default;
    virtual Painting painting() = 0;
    virtual Look look() = 0;
    // The content as it is now (built if need be), as a token compared by identity and kept
    // alive with the picture painted from it.
    virtual std::shared_ptr<const void> content() = 0;
    // How many items the content holds: a few make few fills.
    virtual std::size_t itemCount() = 0;
    // Where `after` shows something else than `before` in the viewport (none: all of it).
    virtual std::optional<QRegion> changedBetween(const std::shared_ptr<const void>& before,
                                                        const std::shared_ptr<const void>& after) = 0;
    // Whether something that moves on every pointer event draws between the content's layers.
    virtual bool drawsOverContent() = 0;
    // What moves with a clock (viewport points): painted afresh wherever a paint exposes it.
    virtual QRegion animatedRegion() = 0;
    // Where a picture painted for a view of `before` (viewport points) shows other pixels than a
    // paint of the view at its size now, over the part the two share (none: all of it).
    virtual std::optional<QRegion> regionTiedToViewSize(QSize before) = 0;
};

class ViewPainter {
public:
    // Below these a paint event paints in place rather than on a pool thread (device pixel rows
    // of the exposed part; items of the content).
    static constexpr int poolPaintMinimumRows = 128;
    static constexpr std::size_t poolPaintMinimumItems = 40;
    // At most this many threads of the pool paint one region (and no more than the pool has),
    // each a band of at least poolPaintMinimumRows device pixel rows. Eight rather than four
    // since each band's thread copies its rows into the window: the frame's work is then all in
    // the bands. Measured with bench_ui_canvas_screen, three alternated rounds, medians of
    // p50 / p95 in ms, 8 cores, load 2.2-3.2:
    //
    //                          4 bands        8 bands
    //   2x frame, zoom 1       20.9 / 25.6    15.5 / 19.9
    //   2x frame, zoom 0.25    28.6 / 45.4    20.7 / 27.9
    //   2x drag of 50 cards    26.9 / 36.4    22.9 / 29.6
    //   1x frame, zoom 1        6.6 /  8.5     5.4 /  7.1
    //   1x frame, zoom 0.25    10.7 / 14.0     9.3 / 15.7
    //   1x drag of 50 cards    10.3 / 14.3    10.5 / 13.7
    static constexpr int poolPaintMaximumThreads = 8;
    // When no pool thread has begun this long after the bands were handed out, the GUI thread
    // paints them.
    static constexpr std::chrono::microseconds poolPaintJoinAfter{1000};
    // Above this many rectangles a region is painted as its bounding rectangle. One pass under the
    // region's own clip instead (a move of 50 of 1 000 cards changes about 210 rectangles over 42 %
    // of the view) saved nothing (bench_ui_canvas_screen, one device pixel a point, processor time
    // a move 22.9-25.3 ms against 21.2-26.3 ms, three alternated rounds, load 2-4): every item of
    // the box is still gone over, and the raster engine fills and blits under such a clip span by
    // span. Nor does it show the same: it strokes lines thinner than a device pixel (edges at a
    // quarter zoom) a shade apart under a clip of many rectangles and under one.
    static constexpr int regionPaintMaximumRects = 32;

    // `viewport`: the widget painted, whose size and pixel ratio the pictures follow.
    ViewPainter(const QPaintDevice* viewport, ViewPaintSource& source);

    // Paints the exposed `region` (viewport points, `rect` its bounding rectangle) through
    // `painter`, a painter on the viewport clipped to it.
    void paint(QPainter& painter, const QRegion& region, const QRect& rect);
    // Paints `region` (viewport points) rectangle by rectangle when it is made of a few, as the
    // bounding rectangle under the region's clip otherwise.
    static void paintRegion(QPainter& painter, QSize size, const QRegion& region,
                            const ViewPaintSource::Painting& painting);

    // Whether paint events draw on a thread of the global pool (on unless turned off); off, the
    // viewport paints in place on the GUI thread, pixel for pixel the same.
    void setPaintsOnPoolThread(bool on) { m_paintsOnPoolThread = on; }
    // Whether the threads that paint the bands of a picture copy them into the window's pixels
    // (on unless the benchmarks turn the trick off); off, the GUI thread copies the picture whole.
    void setBandsCopyToWindow(bool on) { m_bandsCopyToWindow = on; }
    // Whether the viewport keeps what it shows as a picture of device pixels (on unless turned
    // off). Kept while off: it still shows what it showed, and what changed since is found when it is
    // used again.
    void setKeepsPicture(bool on) { m_keepsPicture = on; }
    // The kept picture is to be painted whole at its next use (colours, fonts or the content's
    // painter changed).
    void invalidatePicture() { m_picture.content.reset(); }
    // The pictures' memory goes (the view is hidden).
    void dropPictures();
    // The bytes the pictures of the viewport hold: the kept one (as large as the largest view it
    // showed since the view was shown, at most twice the view's pixels) and the pool thread's (0
    // while there are none).
    qint64 pictureBytes() const { return m_pictureStore.sizeInBytes() + m_poolPicture.sizeInBytes(); }

private:
    // Paints the exposed part of the viewport on a thread of the global pool while the GUI thread
    // waits, then copies it into `painter`; false when no pool thread is free at once, the
    // screen's scale is fractional, or the part is small or holds few items (the caller then
    // paints in place).
    bool paintOnPoolThread(QPainter& painter, const QRegion& region, const QRect& exposed);
    // Whether painting `area` (viewport points) on a pool thread saves more than the wake-up costs.
    bool poolPaintPays(const QRect& area, double ratio);
    // Paints `region` (viewport points) on threads of the global pool into `picture` (of the
    // whole viewport), a large region in bands side by side; the GUI thread paints the bands that
    // no pool thread takes in time. With `window`, each band's thread copies the rows it painted
    // into the window as it ends; which pixels of the picture were copied so.
    QRegion paintOnPool(QImage& picture, const QRegion& region, const WindowPixels* window = nullptr);
    // Where this paint's bands copy what they painted: the window's pixels under `painter` at
    // `region` (viewport points) of `picture`, when the trick is on and a plain copy shows there
    // what drawing the picture shows.
    std::optional<WindowPixels> windowPixels(QPainter& painter, const QImage& picture, const QRegion& region) const;
    // Shows `region` (viewport points) of `picture` through `painter`: into `window`'s pixels but
    // those the bands copied already, or drawn.
    static void showPicture(QPainter& painter, const QImage& picture, const QRegion& region,
                            const std::optional<WindowPixels>& window, const QRegion& copied);
    // Paints the exposed `region` from the kept picture after painting into it what changed since
    // it was painted; false, with nothing painted, when the picture cannot serve this paint (it is
    // off, the pointer draws over the content, the screen's scale is fractional, or the picture
    // shows another view and the paint is not of the whole viewport).
    bool paintFromPicture(QPainter& painter, const QRegion& region);
    // Makes the kept picture `pixels` large, over the store's memory; false when the store had to
    // be made again (the picture's pixels are then gone).
    bool placePicture(QSize pixels, double ratio);

    QRect viewRect() const;

    const QPaintDevice* m_viewport;
    ViewPaintSource& m_source;
    // The picture a pool thread paints the exposed part of the viewport into, kept between frames.
    QImage m_poolPicture;
    // poolPaint, bandsToWindow off (docs/render-tricks.md): at 2x a frame at zoom 1 26.8 -> 37.9, 34.7 ms,
    // at zoom 0.25 0.53 -> 0.61, 0.58x; no bar met with them is missed without them.
    bool m_paintsOnPoolThread = renderTrickOn(RenderTrick::poolPaint);
    bool m_bandsCopyToWindow = renderTrickOn(RenderTrick::bandsToWindow);
    // What the viewport shows, as device pixels: the whole of it painted for `look` from
    // `content` (with what moves with a clock at some moment of it). Dropped while hidden.
    struct PictureLook {
        ViewPaintSource::Look view;
        QSize size;
        double ratio = 0;
        friend bool operator==(const PictureLook&, const PictureLook&) = default;
    };
    struct ViewPicture {
        QImage image;
        PictureLook look;
        std::shared_ptr<const void> content; // none: the picture shows nothing yet
    };
    ViewPicture m_picture;
    // The memory the kept picture's pixels live in, rows as long as the widest view's: a view
    // whose size changes (a banner shown above it, a drawer sliding in below it) keeps the pixels
    // it shows where they are, and takes no fresh memory, whose first touch costs many times a
    // copy of it.
    QImage m_pictureStore;
    // Off (docs/render-tricks.md): a frame repainted unscrolled 2.1 -> 11.3 ms at 1x; at 2x 5.9 -> 33.0 ms, a
    // timer 13.5 -> 21 ms late.
    bool m_keepsPicture = renderTrickOn(RenderTrick::viewPicture);
};

} // namespace ostrel
