#pragma once

// The window's own pixels under a widget's painter, so that the threads that painted a picture of
// the widget copy their rows of it straight into them. A picture painted in bands is otherwise
// copied whole by the GUI thread once every band is done: at two device pixels a point a full
// window is 33 MB, several milliseconds on one thread while the bands' threads sit idle. Copied
// by the thread that painted each band, right after painting it, the copy is shared as the
// painting is.
//
// Measured with bench_ui_canvas_screen, CanvasWindowFrame/scrolled:1 (a 1920 x 1080 window, each
// frame a one-pixel scroll painted whole), the trick on and off (OSTREL_RENDER_OFF=bandsToWindow)
// in five alternated rounds, medians of p50 / p95 in ms, load average 4.2-6.9 from other work:
//
//                       zoom 1                 zoom 0.25
//                   on          off          on          off
//   2 px a point    24.2 / 31.3  27.4 / 32.4  36.8 / 48.6  41.5 / 52.8
//   1 px a point     8.0 / 12.4   8.8 / 12.3  13.8 / 19.0  13.5 / 17.9
//
// The same without the anchor view painting between the canvas's frames (three rounds, 2 px a
// point, load 3-4): zoom 1 p50 14.6 against 20.3, zoom 0.25 21.0 against 27.8.
//
// Threads: made and read on the thread that owns the painter, during its paint; `copy` may run
// on several threads at once for disjoint rows, while that thread waits for them and paints
// nothing itself. Valid only as long as the painter is active on its device.

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <optional>

class QPainter;

namespace ostrel {

class WindowPixels {
public:
    // The pixels under `painter` that `region` (the painter's logical coordinates, where `picture`
    // of the whole widget is drawn with CompositionMode_Source at its top-left corner) takes: only
    // where a plain copy of the picture's pixels shows exactly what that drawing shows. Nothing
    // when it would not: a device that is not a raster image (a printer, a GL surface),
    // another pixel format, a transform other than the picture's own scale and whole pixels
    // across, an opacity, an image shared with another holder.
    static std::optional<WindowPixels> under(QPainter& painter, const QImage& picture, const QRegion& region);

    // What is to be copied, in the picture's pixels, within the painter's clip and its device.
    const QRegion& pixels() const { return m_pixels; }

    // Copies the picture's pixels at `part` (the picture's pixels) that lie in pixels() to their
    // place in the window.
    void copy(const QRegion& part) const;

private:
    WindowPixels() = default;

    const QImage* m_picture = nullptr;
    uchar* m_bits = nullptr; // the device's first pixel
    qsizetype m_bytesPerLine = 0;
    QPoint m_origin; // where the picture's top-left pixel lies in the device
    QRegion m_pixels;
};

} // namespace ostrel
