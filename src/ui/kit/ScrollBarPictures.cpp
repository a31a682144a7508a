#include "ui/kit/ScrollBarPictures.h"

#include <QPaintEngine>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel {

namespace {

bool wholeNumber(qreal value) { return std::abs(value - std::round(value)) < 1e-9; }

// The raster engine hands a fill of more than a few dozen rows to its thread pool, in pieces, and
// waits for them; a bar as tall as a window is drawn with several such fills (its groove's and its
// slider's gradients), and on a busy machine the wait for the pool's threads is most of its cost.
// A picture is drawn in strips of this many device rows instead, each strip an image of its own,
// on which every fill is small enough to be done where it is asked for.
constexpr int stripRows = 64;

// A widget measures itself in its own units; images and pixmaps in their pixels.
QSizeF logicalSize(const QPaintDevice* device, qreal dpr) {
    const QSizeF size(device->width(), device->height());
    return device->devType() == QInternal::Widget ? size : size / dpr;
}

} // namespace

ScrollBarPictures::Look ScrollBarPictures::lookOf(const QStyle* style, const QStyleOptionSlider* option,
                                                  const QPainter* painter) {
    const QPaintDevice* device = painter->device();
    return Look{quintptr(style),
                option->rect.size(),
                device ? device->devicePixelRatio() : 1.0,
                painter->renderHints(),
                option->state,
                option->subControls,
                option->activeSubControls,
                option->direction,
                option->orientation,
                option->minimum,
                option->maximum,
                option->sliderPosition,
                option->sliderValue,
                option->singleStep,
                option->pageStep,
                option->upsideDown,
                option->palette,
                option->palette.currentColorGroup()};
}

ScrollBarPictures::ScrollBarPictures(std::size_t capacity) : m_capacity(capacity) { RenderBudget::shared().join(this); }

ScrollBarPictures::~ScrollBarPictures() { RenderBudget::shared().leave(this); }

qint64 ScrollBarPictures::keptBytes() const {
    const std::lock_guard lock(m_mutex);
    qint64 bytes = 0;
    for (const Entry& e : m_pictures) bytes += e.picture.sizeInBytes();
    return bytes;
}

void ScrollBarPictures::release(qint64 bytes) {
    const std::lock_guard lock(m_mutex);
    while (bytes > 0 && !m_pictures.empty()) {
        bytes -= m_pictures.back().picture.sizeInBytes();
        m_pictures.pop_back();
    }
}

void ScrollBarPictures::forget() {
    const std::lock_guard lock(m_mutex);
    m_pictures.clear();
    m_seenOnce.clear();
}

void ScrollBarPictures::draw(const QStyle* style, const QStyleOptionSlider* option, QPainter* painter,
                             const QWidget* widget) {
    const QPaintDevice* device = painter->device();
    const QPaintEngine* engine = painter->paintEngine();
    const QTransform& world = painter->worldTransform();
    const qreal dpr = device ? device->devicePixelRatio() : 1.0;
    // Styles paint a bar's slider a little beyond the bar's rectangle, and place its parts from its
    // size alone, as if at the origin; what lies beyond is cut off only where the bar fills the
    // device it is painted on, as every scroll bar widget does. The picture is that device.
    const bool fillsDevice = device && world.isIdentity() && option->rect.topLeft().isNull() &&
                             QSizeF(option->rect.size()) == logicalSize(device, dpr);
    const bool copyable = m_capacity > 0 && fillsDevice && engine && engine->type() == QPaintEngine::Raster &&
                          !option->rect.isEmpty() && wholeNumber(dpr) && dpr >= 1 && painter->opacity() == 1.0 &&
                          painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
                          // A fading bar is drawn from its animation's state, which no option holds.
                          !style->styleHint(QStyle::SH_ScrollBar_Transient, option, widget);
    if (!copyable) {
        style->drawComplexControl(QStyle::CC_ScrollBar, option, painter, widget);
        return;
    }

    Look look = lookOf(style, option, painter);
    const std::size_t hash = lookHash(look);
    const auto same = [&](const Look& kept, std::size_t keptHash) { return keptHash == hash && lookKeysEqual(kept, look); };

    std::unique_lock lock(m_mutex);
    touch();
    auto pictured = m_pictures.begin();
    while (pictured != m_pictures.end() && !same(pictured->look, pictured->hash)) ++pictured;
    if (pictured != m_pictures.end()) {
        m_pictures.splice(m_pictures.begin(), m_pictures, pictured);
    } else {
        auto seen = m_seenOnce.begin();
        while (seen != m_seenOnce.end() && !same(seen->look, seen->hash)) ++seen;
        if (seen == m_seenOnce.end()) {
            // Not kept, but drawn the way a picture is, and copied when it is opaque: that skips
            // the thread pool's tall fills.
            const QImage picture = render(style, option, widget, dpr, look.hints);
            m_seenOnce.push_front(Seen{std::move(look), hash});
            while (m_seenOnce.size() > m_capacity) m_seenOnce.pop_back();
            lock.unlock();
            show(style, option, painter, widget, picture);
            return;
        }
        m_seenOnce.erase(seen);
        QImage picture = render(style, option, widget, dpr, look.hints);
        m_pictures.push_front(Entry{std::move(look), hash, std::move(picture)});
        while (m_pictures.size() > m_capacity) m_pictures.pop_back();
        const QImage kept = m_pictures.front().picture;
        lock.unlock();
        RenderBudget::shared().settle();
        show(style, option, painter, widget, kept);
        return;
    }
    const QImage picture = m_pictures.front().picture;
    lock.unlock();
    show(style, option, painter, widget, picture);
}

void ScrollBarPictures::show(const QStyle* style, const QStyleOptionSlider* option, QPainter* painter,
                             const QWidget* widget, const QImage& picture) {
    if (picture.isNull()) {
        style->drawComplexControl(QStyle::CC_ScrollBar, option, painter, widget);
        return;
    }
    // Copied on the device's own pixels: under a painter's scale (two pixels a point) the raster
    // engine copies through its general path, which hands a bar taller than a few dozen rows to its
    // thread pool and waits for it; with no scale the copy is a plain one, of the same pixels.
    const QTransform device = painter->deviceTransform();
    const qreal dpr = picture.devicePixelRatio();
    if (device.type() > QTransform::TxScale || device.m11() != dpr || device.m22() != dpr ||
        device.dx() != std::round(device.dx()) || device.dy() != std::round(device.dy())) {
        painter->drawImage(QPoint(0, 0), picture);
        return;
    }
    const QImage pixels(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                        picture.format());
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(device.inverted() * world);
    painter->drawImage(QPointF(device.dx(), device.dy()), pixels);
    painter->setWorldTransform(world);
}

QImage ScrollBarPictures::render(const QStyle* style, const QStyleOptionSlider* option, const QWidget* widget,
                                 qreal dpr, QPainter::RenderHints hints) {
    const int ratio = int(std::round(dpr));
    QImage trial(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    trial.setDevicePixelRatio(dpr);
    // Each strip is the bar drawn moved up by whole device rows onto an image of the strip's
    // height: every pixel is drawn as on one image of the whole bar.
    const int rowsPerStrip = std::max(1, stripRows / ratio) * ratio;
    QImage strip(trial.width(), std::min(rowsPerStrip, trial.height()), QImage::Format_ARGB32_Premultiplied);
    strip.setDevicePixelRatio(dpr);
    const qsizetype lineBytes = qsizetype(trial.width()) * 4;
    for (int top = 0; top < trial.height(); top += rowsPerStrip) {
        strip.fill(Qt::transparent);
        {
            QPainter p(&strip);
            p.setRenderHints(hints);
            p.translate(0, -top / ratio);
            style->drawComplexControl(QStyle::CC_ScrollBar, option, &p, widget);
        }
        for (int row = 0; row < strip.height() && top + row < trial.height(); ++row)
            std::memcpy(trial.scanLine(top + row), strip.constScanLine(row), std::size_t(lineBytes));
    }
    for (int y = 0; y < trial.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(trial.constScanLine(y));
        for (int x = 0; x < trial.width(); ++x)
            if (qAlpha(line[x]) != 255) return {};
    }
    // Opaque throughout, so the copy is a plain one: no blending, the same pixels.
    return trial.convertToFormat(QImage::Format_RGB32);
}

} // namespace ostrel
