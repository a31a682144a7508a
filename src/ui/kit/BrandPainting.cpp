#include "ui/kit/BrandPainting.h"

#include "ui/render/RenderCache.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QTextLayout>
#include <QWidget>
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
    const qsizetype stride = image.bytesPerLine();
    uchar* const alpha = image.bits() + 3;
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        const qsizetype step = horizontal ? 4 : stride;
        for (int o = 0; o < outer; ++o) {
            uchar* const first = alpha + (horizontal ? o * stride : qsizetype(o) * 4);
            auto at = [&](int i) -> uchar& { return first[i * step]; };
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

// Shadows repeat: a card, a row or a button paints the same one on every frame, and screens
// built afresh paint the ones before them again. Blurred images are kept by the process's render
// cache, under the one budget of kept pictures, by everything that decides their pixels: the
// shape (placed at its bounds' corner), its colour without alpha, the radius and the pixel ratio.
// The snapshot painter paints on worker threads: the cache may be asked from any thread.
struct ShadowLook {
    QRgb rgb;
    double radius;
    double dpr;
    int fillRule;
    QByteArray elements; // each element's type and place from the bounds' corner
};

ShadowLook shadowLookOf(const QPainterPath& shape, QPointF origin, QRgb rgb, qreal radius, qreal dpr) {
    QByteArray elements;
    const int count = shape.elementCount();
    elements.reserve(int(sizeof(double)) * 3 * count);
    auto put = [&elements](const auto& value) { elements.append(reinterpret_cast<const char*>(&value), sizeof value); };
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        put(int(e.type));
        put(double(e.x - origin.x()));
        put(double(e.y - origin.y()));
    }
    return {rgb, double(radius), double(dpr), int(shape.fillRule()), elements};
}

QImage blurredShadow(const QPainterPath& shape, const QRectF& bounds, const QColor& color, qreal radius, qreal dpr) {
    return RenderCache::shared().picture(shadowLookOf(shape, bounds.topLeft(), color.rgb(), radius, dpr), [&] {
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
        // In place: a copy is more memory written for the first time.
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        return image;
    });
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
    const QImage image = blurredShadow(shape, bounds, color, radius, dpr);
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.drawImage(bounds.topLeft() + offset, image);
    painter.restore();
}

namespace {

// The points of one band of `rows` device rows under the painter's transform, or 0 when bands
// cannot be cut on whole device rows (any transform but a whole scale and a move by whole rows).
int bandPoints(const QTransform& t, int rows) {
    const qreal scale = t.m22();
    const bool wholeRows = t.type() <= QTransform::TxScale && t.m11() == scale && scale >= 1 && scale == std::floor(scale) &&
                           t.dy() == std::floor(t.dy());
    return wholeRows ? int(rows / scale) : 0;
}

} // namespace

void fillRectInBands(QPainter& painter, const QRect& rect, const QColor& color) {
    // Rows of device pixels per band: the raster engine fills fewer than 96 rows itself.
    constexpr int bandRows = 64;
    const int step = bandPoints(painter.deviceTransform(), bandRows);
    if (step < 1 || rect.height() <= step) {
        painter.fillRect(rect, color);
        return;
    }
    for (int y = rect.top(); y <= rect.bottom(); y += step)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(step, rect.bottom() + 1 - y)), color);
}

void fillRectInBands(QPainter& painter, const QRectF& rect, const QColor& color, int rows) {
    const int step = bandPoints(painter.deviceTransform(), rows);
    if (step < 1 || rect.height() <= step) {
        painter.fillRect(rect, color);
        return;
    }
    // Pieces cut on whole points cover their rows as the whole rectangle does: the rows inside
    // wholly, the first and last as far as the rectangle reaches into them.
    qreal top = rect.top();
    for (qreal cut = std::floor(top) + step; cut < rect.bottom(); cut += step) {
        painter.fillRect(QRectF(rect.left(), top, rect.width(), cut - top), color);
        top = cut;
    }
    painter.fillRect(QRectF(rect.left(), top, rect.width(), rect.bottom() - top), color);
}

void paintInBands(QPainter& painter, const QRectF& area, int rows, const std::function<void()>& paint) {
    const QTransform& t = painter.deviceTransform();
    const qreal scale = t.m22();
    // Whole points are whole device pixels: the bands' edges lie between device pixels.
    const bool wholePixels = t.type() <= QTransform::TxScale && t.m11() == scale && scale >= 1 &&
                             scale == std::floor(scale) && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
    const int step = wholePixels ? int(rows / scale) : 0;
    const int top = int(std::floor(area.top())), bottom = int(std::ceil(area.bottom()));
    if (step < 1 || bottom - top <= step) {
        paint();
        return;
    }
    const int left = int(std::floor(area.left())) - 1, right = int(std::ceil(area.right())) + 1;
    for (int y = top; y < bottom; y += step) {
        painter.save();
        painter.setClipRect(QRect(left, y, right - left, std::min(step, bottom - y)), Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void forgetKeptLooks() { RenderCache::shared().forgetAll(); }

QFont CenteredTextLine::painterFont(const QFont& font, const QWidget& widget) {
    // A widget's painter starts with the widget's font for the widget, and a font set on it takes
    // what it leaves unset from that one.
    const QFont deviceFont(widget.font(), &widget);
    return QFont(font.resolve(deviceFont), &widget);
}

bool CenteredTextLine::keeps(const QString& text) {
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) return false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('&') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
        switch (c.direction()) {
        case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO:
        case QChar::DirLRE: case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI:
        case QChar::DirFSI: case QChar::DirPDI:
            return false; // right-to-left runs and embeddings: the painter orders them itself
        default:
            break;
        }
    }
    return true;
}

CenteredTextLine::CenteredTextLine(const QString& text, const QFont& font, const QWidget& widget) {
    // Laid out as the painter lays out text drawn in a rectangle: left-aligned in the painter's
    // direction on one line of unbounded width at the origin, then placed by its size.
    auto layout = std::make_shared<QTextLayout>(text, painterFont(font, widget));
    QTextOption option;
    option.setTextDirection(widget.layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        m_width = line.naturalTextWidth();
        m_advance = line.horizontalAdvance();
        m_height = line.ascent() + line.descent();
    }
    layout->endLayout();
    m_layout = std::move(layout);
}

void CenteredTextLine::draw(QPainter& painter, const QRectF& rect) const {
    if (!m_layout || m_layout->lineCount() == 0 || painter.pen().style() == Qt::NoPen) return;
    const qreal top = (rect.height() - m_height) / 2;
    const QRectF bounds(rect.x() + (rect.width() - m_width) / 2, rect.y() + top, m_width, m_height);
    const bool clip = !rect.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    m_layout->lineAt(0).draw(&painter, QPointF(rect.x() + (rect.width() - m_advance) / 2, rect.y() + top));
    if (clip) painter.restore();
}

} // namespace ostrel
