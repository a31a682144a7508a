#pragma once

// Shapes and soft shadows that the kit's painted controls share.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <functional>
#include <memory>

class QTextLayout;
class QWidget;

namespace ostrel {

// A capsule: a rounded rectangle whose corner radius is half its shorter side.
QPainterPath capsulePath(const QRectF& rect);
QPainterPath roundedRectPath(const QRectF& rect, qreal radius);

// A soft shadow of `shape` in `color`, blurred by `radius` and moved by `offset`, painted under
// whatever the caller paints next.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset);

// `painter.fillRect(rect, color)`, pixel for pixel, on the calling thread. Qt's raster engine
// hands a translucent fill of more than about a hundred rows to the global thread pool in pieces
// of sixty-four and waits for them: for a pane's background that is a dozen or more threads woken
// on every paint of a window, each able to hold the paint back on a busy machine. Filled in bands
// under that size, on whole device rows, the same pixels are blended the same way here.
void fillRectInBands(QPainter& painter, const QRect& rect, const QColor& color);
// The same for a rectangle with fractional sides, in pieces of `rows` device rows cut on whole
// points: an antialiased rectangle makes spans on every device row it touches, so even a thin
// one a row tall at two device pixels a point is handed to the thread pool and waited for.
void fillRectInBands(QPainter& painter, const QRectF& rect, const QColor& color, int rows);

// Runs `paint`, which draws within `area` (the painter's points), once for each band of `rows`
// device rows across it, with the painter clipped to the band. The raster engine counts a fill's
// work in spans, and an antialiased outline makes several a row: one of a few dozen rows is enough
// for it to wake the pool and wait. Cut on whole device pixels, each band covers and blends its
// pixels as one paint does; under any other transform, and for an area of one band, `paint` runs
// once. Clips that `paint` sets are to intersect. Outlines thinner than a device pixel go along
// another path, whose pixels follow the clip: they are not to be painted in bands.
void paintInBands(QPainter& painter, const QRectF& area, int rows, const std::function<void()>& paint);

// Forgets every kept look, as fonts added or removed do.
void forgetKeptLooks();

// How far a shadow of `radius` and `offset` reaches beyond its shape on each side.
struct ShadowReach {
    int left, top, right, bottom;
};
ShadowReach shadowReach(qreal radius, QPointF offset);

// One line of text laid out once and drawn as often as asked: what a painter on `widget`, its
// font set to `font`, draws with `drawText(rect, Qt::AlignCenter, text)`, pixel for pixel, in the
// painter's pen. That call lays the text out and shapes it on every paint, and for short labels
// that is most of what drawing them costs. Only plain left-to-right text is kept (see `keeps`): no
// tabs, line breaks, ampersands, spaces at either end or right-to-left characters, which the
// painter treats in ways of its own.
class CenteredTextLine {
public:
    CenteredTextLine(const QString& text, const QFont& font, const QWidget& widget);

    static bool keeps(const QString& text);
    // The font drawn with: `font` as the widget's painter takes it.
    static QFont painterFont(const QFont& font, const QWidget& widget);

    void draw(QPainter& painter, const QRectF& rect) const;

private:
    std::shared_ptr<const QTextLayout> m_layout;
    qreal m_width = 0;   // natural width of the line
    qreal m_advance = 0; // its advance, which places it
    qreal m_height = 0;
};

} // namespace ostrel
