#include "ui/render/ViewPainter.h"

#include "ui/render/PaintBands.h"

#include <QPainter>
#include <QThreadPool>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Whether the rectangles of `region` (more than one) cover at least half of their bounding box.
bool coversMostOfItsBox(const QRegion& region) {
    if (region.rectCount() < 2) return false;
    qint64 area = 0;
    for (const QRect& r : region) area += qint64(r.width()) * r.height();
    const QRect box = region.boundingRect();
    return 2 * area >= qint64(box.width()) * box.height();
}

// Copies `region` (viewport points) of `picture` (device pixels of the whole viewport) to the same
// place in `painter`, in place of what is there. The raster engine hands a copy of more than about
// a hundred rows made on the GUI thread to its thread pool and waits for its threads to wake: each
// rectangle goes in bands of rows too few for that.
void copyPicture(QPainter& painter, const QImage& picture, const QRegion& region) {
    constexpr int bandRows = 64;
    const int ratio = int(picture.devicePixelRatio());
    const int step = std::max(1, bandRows / ratio);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); y += step) {
            const QRect band(r.left(), y, r.width(), std::min(step, r.bottom() + 1 - y));
            painter.drawImage(band.topLeft(), picture, QRect(band.topLeft() * ratio, band.size() * ratio));
        }
    painter.restore();
}

} // namespace

ViewPainter::ViewPainter(const QPaintDevice* viewport, ViewPaintSource& source) : m_viewport(viewport), m_source(source) {}

QRect ViewPainter::viewRect() const { return QRect(0, 0, m_viewport->width(), m_viewport->height()); }

void ViewPainter::dropPictures() {
    m_picture = {};
    m_pictureStore = QImage();
    m_poolPicture = QImage();
}

void ViewPainter::paint(QPainter& painter, const QRegion& region, const QRect& rect) {
    if (paintFromPicture(painter, region)) return;
    const QRect exposed = rect.adjusted(-1, -1, 1, 1);
    if (!paintOnPoolThread(painter, region, exposed))
        paintRegion(painter, viewRect().size(), region, m_source.painting());
}

void ViewPainter::paintRegion(QPainter& painter, QSize size, const QRegion& region,
                              const ViewPaintSource::Painting& painting) {
    if (region.rectCount() > regionPaintMaximumRects) {
        painting.paint(painter, size, region.boundingRect().adjusted(-1, -1, 1, 1));
        return;
    }
    // Each rectangle paints only the items that reach into it: a thin band along a moved edge
    // does not make the whole box around it painted again.
    for (const QRect& r : region) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        painting.paint(painter, size, r.adjusted(-1, -1, 1, 1));
        painter.restore();
    }
}

bool ViewPainter::paintOnPoolThread(QPainter& painter, const QRegion& region, const QRect& exposed) {
    // Qt's raster engine hands every fill of more than about a hundred spans from the GUI thread
    // to the global thread pool and waits for it: a frame of the canvas makes hundreds of such
    // fills, and each wait costs a wake-up of the pool's threads (many milliseconds a frame on a
    // busy machine). Painted by a thread of that pool, the same fills run where they are made;
    // the GUI thread waits once, then copies the picture. The picture's pixels are the window's
    // own: same device pixels, same drawing, over the same opaque backdrop.
    if (!m_paintsOnPoolThread) return false;
    const QRect area = exposed.intersected(viewRect());
    const double ratio = m_viewport->devicePixelRatioF();
    if (area.isEmpty() || ratio != std::round(ratio) || !poolPaintPays(area, ratio)) return false;
    // The picture covers the whole viewport, whatever part is painted: the raster engine lays out
    // a dashed stroke (a group's frame) within its device, so a picture of only the part painted
    // would put the dashes a little apart from where a paint of the whole viewport puts them.
    const QSize pixels = viewRect().size() * int(ratio);
    if (m_poolPicture.size() != pixels) m_poolPicture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_poolPicture.setDevicePixelRatio(ratio);
    const QRegion shown = region & area;
    const auto window = windowPixels(painter, m_poolPicture, shown);
    const QRegion copied = paintOnPool(m_poolPicture, region, window ? &*window : nullptr);
    showPicture(painter, m_poolPicture, shown, window, copied);
    return true;
}

bool ViewPainter::poolPaintPays(const QRect& area, double ratio) {
    // A fill is handed over only when it has more spans than about a hundred rows give, and a
    // few items make few fills: there one wake-up of a pool thread costs more than it saves (a
    // shown canvas following a fast run repaints sixty times a second).
    // The whole view pays whatever it holds: its backdrop alone is one fill the height of the view.
    const std::size_t items = m_source.itemCount();
    return area.height() * ratio >= poolPaintMinimumRows &&
           (area == viewRect() || items >= poolPaintMinimumItems);
}

std::optional<WindowPixels> ViewPainter::windowPixels(QPainter& painter, const QImage& picture,
                                                             const QRegion& region) const {
    if (!m_bandsCopyToWindow) return std::nullopt;
    return WindowPixels::under(painter, picture, region);
}

void ViewPainter::showPicture(QPainter& painter, const QImage& picture, const QRegion& region,
                                     const std::optional<WindowPixels>& window, const QRegion& copied) {
    if (window) window->copy(window->pixels() - copied);
    else copyPicture(painter, picture, region);
}

QRegion ViewPainter::paintOnPool(QImage& picture, const QRegion& region, const WindowPixels* window) {
    // Everything the painting reads that the GUI thread owns is made before it starts (the frame,
    // by the caller); the pool's runs are handed it, and their painting is ordered before the copy.
    // What the bands read of the view is gathered here: its palette is not to be read from
    // several threads at once.
    const ViewPaintSource::Painting in = m_source.painting();
    const QSize size = viewRect().size();
    const double ratio = picture.devicePixelRatio();
    // A large region is cut into bands of rows, painted side by side: a part of the view painted
    // on its own shows what a paint of the whole view shows there. Rows of equal height, though a
    // drag's moving edges gather in the middle bands and each band that meets one strokes all of
    // it: bands cut where the rows cost alike (by the thread time each band's rows took on the
    // frame before) with the moving edges stroked on a device of only the band's rows evened the
    // bands out (the dearest of a move of 50 cards at two device pixels a point from 14.8 to
    // 12.5 ms of thread time) yet saved no time a move shows (p50 22.8 ms against 21.5 without,
    // alternated rounds, load 2.4-5.8).
    const QRect bounds = region.boundingRect();
    const int threads = std::min(poolPaintMaximumThreads, QThreadPool::globalInstance()->maxThreadCount());
    const int bandCount = std::clamp(int(bounds.height() * ratio) / poolPaintMinimumRows, 1, std::max(1, threads));
    std::vector<QRegion> bands;
    for (int i = 0; i < bandCount; ++i) {
        const int top = bounds.top() + bounds.height() * i / bandCount;
        const int bottom = bounds.top() + bounds.height() * (i + 1) / bandCount;
        const QRegion band = region & QRect(bounds.left(), top, bounds.width(), bottom - top);
        if (!band.isEmpty()) bands.push_back(band);
    }
    if (bands.size() > 1 && in.beforeBands) in.beforeBands();
    // Each band's painter has a device of its own over the picture's pixels, of the picture's
    // size: the raster engine lays out a dashed stroke within its device. The bands' clips keep
    // each to its own pixels.
    uchar* const bits = picture.bits();
    // The rows of the picture a band paints, whole: no other band paints in them.
    auto bandRows = [&](int i) {
        const QRect b = bands[std::size_t(i)].boundingRect();
        return QRect(0, b.top() * int(ratio), picture.width(), b.height() * int(ratio));
    };
    auto paintBand = [&](int i) {
        {
            QImage device(bits, picture.width(), picture.height(), picture.bytesPerLine(), picture.format());
            device.setDevicePixelRatio(ratio);
            QPainter p(&device);
            // Clipped as the window's painter is: the raster engine takes other (equal-looking but
            // not always bit-equal) paths for scaled pictures under a clip.
            p.setClipRegion(bands[i]);
            paintRegion(p, size, bands[i], in);
        }
        // Its rows are done: copied into the window while they are at hand.
        if (window) window->copy(bandRows(i));
    };
    // The GUI thread paints the bands only when no pool thread has begun once they are late (a
    // busy machine runs them many milliseconds after they are woken): its own large fills go to
    // the same pool and wait there, behind the bands of a drag full of moving edges.
    PaintBands::paint(int(bands.size()), int(bands.size()), paintBand, poolPaintJoinAfter, in.alongside);
    QRegion copied;
    if (window)
        for (int i = 0; i < int(bands.size()); ++i) copied += bandRows(i);
    return copied;
}

bool ViewPainter::paintFromPicture(QPainter& painter, const QRegion& region) {
    // A frame that changes nothing (an exposure, the translucent minimap over the canvas, a run
    // publishing what is shown already) costs a copy, and one that changes a few cards paints
    // those: the picture is painted where it differs from what is to be shown, exactly as a paint
    // event of that region paints the window, then the exposed part is copied to the window.
    if (!m_keepsPicture) return false;
    const double ratio = m_viewport->devicePixelRatioF();
    if (ratio != std::round(ratio)) return false;
    // What the pointer draws moves on every event and lies between the content's layers.
    if (m_source.drawsOverContent()) return false;
    const QRect all = viewRect();
    const PictureLook look{m_source.look(), all.size(), ratio};
    const std::shared_ptr<const void> content = m_source.content();
    QRegion stale;
    bool kept = m_picture.content && m_picture.look == look;
    PictureLook sized = m_picture.look;
    sized.size = look.size;
    const QSize pixels = all.size() * int(ratio);
    if (!kept && m_picture.content && sized == look) {
        // The same view at another size (a banner above it, a drawer below it, the split moved):
        // what the view shows does not move, since the canvas hangs from the view's top-left
        // corner. Only what the new size shows anew, or shows otherwise, is painted.
        if (const auto tied = m_source.regionTiedToViewSize(m_picture.look.size)) {
            kept = placePicture(pixels, ratio);
            if (kept) stale = *tied;
            else m_picture.content.reset();
        }
    }
    if (!kept) {
        // Another view (scroll, zoom, colours) is painted whole or not kept.
        if (!(QRegion(all) - region).isEmpty()) return false;
        stale = all;
        placePicture(pixels, ratio);
    } else {
        if (m_picture.content != content) {
            const auto changed = m_source.changedBetween(m_picture.content, content);
            stale += changed ? *changed : QRegion(all);
        }
        // The running cards' rings and spinners move with the clock: where they are exposed, they
        // show the clock's time (elsewhere the clock's own updates follow).
        stale += m_source.animatedRegion() & region;
        // Painted rectangle by rectangle, each under a rectangular clip, as a paint of the whole
        // view is: under a clip of many rectangles the raster engine scales pictures along other
        // paths, whose pixels differ by a shade. Each rectangle goes over every item of the frame
        // and fills again the large ones it meets (retry scopes, moving edges): where the
        // rectangles cover most of their box, the box alone costs less, and shows the same.
        if (stale.rectCount() > regionPaintMaximumRects || coversMostOfItsBox(stale)) stale = stale.boundingRect();
    }
    const auto window = windowPixels(painter, m_picture.image, region & all);
    QRegion copied;
    if (!stale.isEmpty()) {
        const QRect bounds = stale.boundingRect();
        if (m_paintsOnPoolThread && poolPaintPays(bounds, ratio)) {
            copied = paintOnPool(m_picture.image, stale, window ? &*window : nullptr);
        } else {
            QPainter p(&m_picture.image);
            p.setClipRegion(stale);
            paintRegion(p, all.size(), stale, m_source.painting());
        }
    }
    m_picture.look = look;
    m_picture.content = content;
    // The pool's own picture serves only paints the kept one cannot (a marquee, a drop, a
    // connection being drawn): once they are over, one picture of the view is enough.
    m_poolPicture = QImage();
    showPicture(painter, m_picture.image, region & all, window, copied);
    return true;
}

bool ViewPainter::placePicture(QSize pixels, double ratio) {
    const qint64 wanted = qint64(pixels.width()) * pixels.height();
    const QSize store = m_pictureStore.size();
    const bool fits = store.width() >= pixels.width() && store.height() >= pixels.height() &&
                      qint64(store.width()) * store.height() <= 2 * wanted;
    if (!fits) m_pictureStore = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // The rows keep the store's length: a pixel stays where it was whatever the view's size.
    m_picture.image = QImage(m_pictureStore.bits(), pixels.width(), pixels.height(), m_pictureStore.bytesPerLine(),
                             m_pictureStore.format());
    m_picture.image.setDevicePixelRatio(ratio);
    return fits;
}
} // namespace ostrel
