#include "ui/render/WindowPixels.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <cstring>

namespace ostrel {

namespace {

// Whether a copy of `picture`'s bytes onto `device` shows what the raster engine's drawing of it
// with CompositionMode_Source does: the same 32-bit pixels, or premultiplied pixels onto RGB32,
// which keeps them as they are (an opaque premultiplied pixel is the RGB32 one).
bool copiesAsDrawn(const QImage& picture, const QImage& device) {
    if (picture.format() != QImage::Format_ARGB32_Premultiplied) return false;
    return device.format() == QImage::Format_ARGB32_Premultiplied || device.format() == QImage::Format_RGB32;
}

} // namespace

std::optional<WindowPixels> WindowPixels::under(QPainter& painter, const QImage& picture, const QRegion& region) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image || painter.opacity() != 1.0)
        return std::nullopt;
    auto* device = static_cast<QImage*>(engine->paintDevice());
    // A device shared with another holder would be copied away from the painter by a write.
    if (!device->isDetached() || !copiesAsDrawn(picture, *device)) return std::nullopt;
    const double ratio = picture.devicePixelRatio();
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != ratio || t.m22() != ratio || t.dx() != std::round(t.dx()) ||
        t.dy() != std::round(t.dy()) || ratio != std::round(ratio))
        return std::nullopt;
    WindowPixels out;
    out.m_picture = &picture;
    out.m_origin = QPoint(int(t.dx()), int(t.dy()));
    const int scale = int(ratio);
    QRegion logical = region;
    if (painter.hasClipping()) logical &= painter.clipRegion();
    QRegion reached;
    for (const QRect& r : logical) reached += QRect(r.topLeft() * scale + out.m_origin, r.size() * scale);
    // The system clip is what the window asked its widget to paint (device pixels).
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) reached &= system;
    reached &= device->rect() & QRect(out.m_origin, picture.size());
    out.m_pixels = reached.translated(-out.m_origin);
    out.m_bits = device->bits();
    out.m_bytesPerLine = device->bytesPerLine();
    return out;
}

void WindowPixels::copy(const QRegion& part) const {
    for (const QRect& r : m_pixels & part) {
        const qsizetype bytes = qsizetype(r.width()) * 4;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uchar* to = m_bits + qsizetype(y + m_origin.y()) * m_bytesPerLine + qsizetype(r.left() + m_origin.x()) * 4;
            std::memcpy(to, m_picture->constScanLine(y) + qsizetype(r.left()) * 4, std::size_t(bytes));
        }
    }
}

} // namespace ostrel
