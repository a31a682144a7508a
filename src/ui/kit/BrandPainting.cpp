#include "ui/kit/BrandPainting.h"

#include <QImage>
#include <QtMath>

#include <vector>

namespace ostrel {

QPainterPath capsulePath(const QRectF& rect) {
    const qreal r = qMin(rect.width(), rect.height()) / 2.0;
    return roundedRectPath(rect, r);
}

QPainterPath roundedRectPath(const QRectF& rect, qreal radius) {
    QPainterPath path;
    const qreal r = qBound(0.0, radius, qMin(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

namespace {

// One box-blur pass over the alpha channel, horizontally then vertically.
void boxBlurAlpha(QImage& image, int r) {
    if (r < 1) return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uchar& {
                uchar* px = horizontal ? image.scanLine(o) + i * 4 : image.scanLine(i) + o * 4;
                return px[3];
            };
            int sum = 0;
            for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < inner) ? at(i) : 0;
            for (int i = 0; i < inner; ++i) {
                line[i] = sum / (2 * r + 1);
                const int out = i - r, in = i + r + 1;
                if (out >= 0) sum -= at(out);
                if (in < inner) sum += at(in);
            }
            for (int i = 0; i < inner; ++i) at(i) = uchar(line[i]);
        }
    };
    pass(true);
    pass(false);
}

} // namespace

ShadowReach shadowReach(qreal radius, QPointF offset) {
    const int blur = qCeil(radius);
    return {qMax(0, blur - qFloor(offset.x())), qMax(0, blur - qFloor(offset.y())),
            qMax(0, blur + qCeil(offset.x())), qMax(0, blur + qCeil(offset.y()))};
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset) {
    if (color.alpha() == 0 || shape.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pad = qCeil(radius) + 2;
    const QRectF bounds = shape.boundingRect().adjusted(-pad, -pad, pad, pad);
    QImage image((bounds.size() * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, QColor(color.red(), color.green(), color.blue()));
    }
    // Three box passes approximate a Gaussian whose spread matches the radius.
    const int box = qMax(1, qRound(radius * dpr / 2.0));
    for (int i = 0; i < 3; ++i) boxBlurAlpha(image, box);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(bounds.topLeft() + offset, image);
    painter.restore();
}

} // namespace ostrel
