/*
 * Draws the parts of a workflow picture into whatever painter it is given. Fonts, pens and colours
 * come from small helpers that the painters share, and chips and badges are measured first, then
 * painted into the measured rectangle. That works only while the measuring and the painting
 * function use the same font and padding. Symbols take a path of their own: they are rasterised
 * into an image at a rounded resolution, kept in the shared render cache and then drawn scaled
 * into their box. Most painters leave the font and pen they set on the painter, so a caller that
 * needs its own must save them.
 */
#include "ui/canvas/CanvasPainting.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/RenderCache.h"
#include "workflow/model/WorkflowTint.h"

#include <QFontMetricsF>
#include <QImage>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ostrel {

namespace {

QColor fromRgb(RgbColor c) { return QColor(c.red, c.green, c.blue); }

// The horizontal scale from the painter's coordinates to device pixels.
double deviceScale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    // The length of the transformed horizontal unit vector, so a rotation does not change the
    // result. The floor keeps the later logarithm finite when the transform collapses to zero.
    return std::max(1e-3, std::hypot(t.m11(), t.m12()));
}

// What decides a canvas symbol's picture: its place and the zoom do not.
struct CanvasSymbolLook {
    // These values form the cache key, so anything new that changes the pixels must be added here,
    // or a picture made for another look would be handed out.
    QString name;
    double side;
    QColor color;
    int weight;
    double resolution;
};

// A tinted symbol image at the painter's device resolution, kept per name, colour and
// resolution by the process's render cache: a symbol is rasterised from its vector source once,
// not on every card. Snapshots are drawn on worker threads too; the cache hands out shared copies
// and makes a missing symbol with none of its locks held.
QImage tintedSymbol(const QString& name, double side, const QColor& color, QFont::Weight weight, double scale) {
    // Resolutions in quarter-octave steps, so a pinch does not fill the cache.
    const double bucket = std::exp2(std::ceil(std::log2(scale) * 4) / 4);
    // The resolution is rounded up, so a picture is drawn at its own size or shrunk, not enlarged.
    // A scale of 1.1 gives log2 of about 0.14, times 4 is 0.55, rounded up to 1, hence 2^(1/4),
    // about 1.19; a scale of 2 stays 2.
    return RenderCache::shared().picture(CanvasSymbolLook{name, side, color, int(weight), bucket}, [&] {
        // A side of 14 at resolution 1.19 becomes 17 pixels. The lower bound of one pixel matters
        // because a QPainter cannot open on an empty image.
        QImage image(QSizeF(side * bucket, side * bucket).toSize().expandedTo(QSize(1, 1)),
                     QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so the symbol is painted below in points, from 0 to its
        // side.
        image.setDevicePixelRatio(bucket);
        // A new QImage holds uninitialised pixels, and the symbol does not cover them all.
        image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is returned; an image should not
            // leave while it is still being painted on.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            SymbolImage::paint(p, QRectF(0, 0, side, side), name, color, weight);
        }
        return image;
    });
}

} // namespace

void paintCanvasSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                       QFont::Weight weight) {
    // Only the width of the box sets the side of the picture, so a box that is not square
    // stretches the symbol.
    const QImage image = tintedSymbol(name, box.width(), color, weight, deviceScale(painter));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle counts image pixels, not points, so it takes the full pixel size
    // whatever the device pixel ratio.
    painter.drawImage(box, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.restore();
}

namespace {

// The rectangle sits at the origin; callers move it into place or take only its size.
QRectF chipAround(const QString& text, const QFont& font, double padX, double padY) {
    const QFontMetricsF fm(font);
    return QRectF(0, 0, fm.horizontalAdvance(text) + 2 * padX, fm.height() + 2 * padY);
}

} // namespace

QColor kindTint(WorkflowStepKind kind) { return fromRgb(tintColor(tint(kind))); }

QColor edgeLabelColor(EdgeLabelColor color) {
    switch (color) {
    case EdgeLabelColor::brandGreen: return brandGreen();
    case EdgeLabelColor::brandTextSecondary: return brandMuted();
    case EdgeLabelColor::brandRed: return brandDanger();
    }
    // Reached only by a value outside the enumerators.
    return brandGreen();
}

QColor primaryLabelColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor retryAmber() { return QColor::fromRgbF(0.902f, 0.659f, 0.0f); }

QPen dashedPen(const QColor& color, double width, std::initializer_list<double> dashes, Qt::PenCapStyle cap) {
    QPen pen(color, width, Qt::CustomDashLine, cap, Qt::MiterJoin);
    // QPen's own default limit is 2, which would cut sharp corners sooner.
    pen.setMiterLimit(10);
    QList<qreal> pattern;
    // The division needs a width above zero. Dashes of 6 and 5 points at width 1.6 become 3.75 and
    // 3.125 pen widths.
    for (double d : dashes) pattern << d / width;
    pen.setDashPattern(pattern);
    pen.setDashOffset(0);
    return pen;
}

QFont canvasFont(double size, QFont::Weight weight, bool monospaced) {
    QFont font = systemFont(size, weight, monospaced ? SystemFontDesign::monospaced : SystemFontDesign::standard);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

EdgeStyle edgeStyle(EdgeStyleKind kind, ColorScheme scheme) {
    switch (kind) {
    case EdgeStyleKind::selected: return {brandCyan(), 2.5};
    case EdgeStyleKind::traversed: return {brandGreen(), 2.4};
    case EdgeStyleKind::plain: return {withOpacity(primaryLabelColor(scheme), 0.5), 1.8};
    }
    return {brandCyan(), 2.5};
}

QPainterPath edgePath(const EdgeShape& shape) {
    QPainterPath path(shape.start);
    const auto pts = shape.points();
    // The path already stands at the start point, so only the two control points and the end are
    // added.
    path.cubicTo(pts[1], pts[2], pts[3]);
    return path;
}

QPainterPath arrowPath(const EdgeArrow& arrow) {
    const auto c = arrow.corners();
    QPainterPath path(c[0]);
    path.lineTo(c[1]);
    path.lineTo(c[2]);
    path.closeSubpath();
    return path;
}

QPainterPath ownCopy(const QPainterPath& kept) {
    QPainterPath copy;
    // addPath brings the elements alone. Without this line a path with the winding rule would be
    // filled by the odd-even default.
    copy.setFillRule(kept.fillRule());
    copy.addPath(kept);
    return copy;
}

void paintEdge(QPainter& painter, const QPainterPath& curve, const QPainterPath& arrow, const EdgeStyle& style) {
    QPen pen(style.color, style.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(curve, pen);
    // Filled after the stroke, so the head covers the part of the curve that runs beneath it.
    painter.fillPath(arrow, style.color);
}

QRectF edgeLabelChipRect(const QString& text, QPointF anchor) {
    // Must be the font that paintEdgeLabelChip sets, or the text no longer fits. A text 40 by 11
    // gives a chip 50 by 13.
    QRectF chip = chipAround(text, canvasFont(9, QFont::DemiBold), 5, 1);
    chip.moveCenter(anchor);
    return chip;
}

void paintEdgeLabelChip(QPainter& painter, const QRectF& chip, const EdgeLabel& label, ColorScheme scheme) {
    const QColor color = edgeLabelColor(label.color);
    const QPainterPath capsule = capsulePath(chip);
    painter.fillPath(capsule, textBackgroundColor(scheme));
    painter.strokePath(capsule, QPen(withOpacity(color, 0.55), 0.8));
    painter.setFont(canvasFont(9, QFont::DemiBold));
    painter.setPen(color);
    painter.drawText(chip, Qt::AlignCenter, label.text);
}

void paintRetryScope(QPainter& painter, const QRectF& frame) {
    paintRetryScopeFill(painter, frame);
    paintRetryScopeOutline(painter, frame);
}

QColor retryScopeFillColor() { return withOpacity(brandWarning(), 0.08); }

void paintRetryScopeFill(QPainter& painter, const QRectF& frame) {
    painter.fillPath(roundedRectPath(frame, retryScopeCornerRadius), retryScopeFillColor());
}

void paintRetryScopeOutline(QPainter& painter, const QRectF& frame) {
    const double width = retryScopeOutlineWidth;
    // A stroke straddles its path, so the path moves in by half the width, 0.8, and the outer edge
    // of the line falls on the frame.
    const QRectF inset = frame.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.strokePath(roundedRectPath(inset, retryScopeCornerRadius), dashedPen(retryAmber(), width, {6, 5}));
}

QString retryBadgeText(qint64 retryTimes) {
    // Zero and negative counts both read "Retry 1x".
    return QStringLiteral("Retry %1x").arg(std::max<qint64>(retryTimes, 1));
}

QRectF retryBadgeRect(const QRectF& scopeFrame, const QString& text) {
    return retryBadgeRect(scopeFrame, chipAround(text, canvasFont(10, QFont::Bold, true), 6, 1).size());
}

QRectF retryBadgeRect(const QRectF& scopeFrame, QSizeF size) {
    return QRectF(scopeFrame.topLeft() + QPointF(4, 4), size);
}

void paintRetryBadge(QPainter& painter, const QRectF& badge, const QString& text) {
    painter.fillPath(roundedRectPath(badge, 4), retryAmber());
    painter.setFont(canvasFont(10, QFont::Bold, true));
    painter.setPen(withOpacity(Qt::black, 0.85));
    painter.drawText(badge, Qt::AlignCenter, text);
}

void paintGroupFrame(QPainter& painter, const QRectF& frame) {
    // Not inset as the retry outline is: half of the line falls outside the frame.
    painter.strokePath(roundedRectPath(frame, 14), dashedPen(withOpacity(brandCyan(), 0.55), 1, {5, 4}));
}

QFont groupChipFont() { return canvasFont(10, QFont::DemiBold); }

QRectF groupChipRect(const QRectF& groupFrame, double contentWidth) {
    // The 4 is the vertical padding of 2 on both sides, as the 12 below is twice 6. Content 130
    // wide with a font 12 high gives a chip 142 by 16 whose top lies 8 above the frame.
    const double height = QFontMetricsF(groupChipFont()).height() + 4;
    return QRectF(groupFrame.left(), groupFrame.top() - height / 2, contentWidth + 12, height);
}

// Undoes the padding that groupChipRect adds; the two must change together.
QRectF groupChipContentRect(const QRectF& chip) { return chip.adjusted(6, 2, -6, -2); }

void paintGroupChip(QPainter& painter, const QRectF& chip, GroupChipLook look, const QString& text,
                    ColorScheme scheme) {
    const QPainterPath shape = roundedRectPath(chip, 5);
    painter.fillPath(shape, withOpacity(textBackgroundColor(scheme), 0.95));
    const bool editing = look == GroupChipLook::editing;
    painter.strokePath(shape, QPen(withOpacity(brandCyan(), editing ? 0.7 : 0.35), editing ? 1 : 0.8));
    if (editing) return; // the edit field draws the text
    painter.setFont(groupChipFont());
    painter.setPen(look == GroupChipLook::label ? brandCyan() : withOpacity(brandMuted(), 0.7));
    const QRectF content = groupChipContentRect(chip);
    // The given text is used for the label look only. The single-line flag turns line breaks in a
    // name into spaces, so it stays within the chip's height.
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     look == GroupChipLook::label ? text : groupPlaceholderText);
}

void paintAsyncTriggerTopEdge(QPainter& painter, const QRectF& card, const QColor& tint) {
    using E = AsyncTriggerTopEdge;
    const auto line = E::horizontalLine(E::stripFor(card));
    QPen pen = dashedPen(withOpacity(tint, E::opacity), E::lineWidth, {E::dashes[0], E::dashes[1]});
    painter.setPen(pen);
    painter.drawLine(line[0], line[1]);
}

void paintCommentBadge(QPainter& painter, const QRectF& badge, double symbolSize, ColorScheme scheme) {
    QPainterPath circle;
    // Round only if the badge is square.
    circle.addEllipse(badge);
    painter.fillPath(circle, withOpacity(textBackgroundColor(scheme), 0.92));
    painter.strokePath(circle, QPen(withOpacity(brandCyan(), 0.35), 0.6));
    const double side = SymbolImage::sideFor(symbolSize);
    QRectF symbol(0, 0, side, side);
    symbol.moveCenter(badge.center());
    paintCanvasSymbol(painter, symbol, QStringLiteral("text.bubble.fill"), brandCyan(), QFont::DemiBold);
}

void kindIconTile(QPainter& painter, QPointF topLeft, WorkflowStepKind kind) {
    paintKindTile(painter, QRectF(topLeft, QSizeF(kindIconTileSide, kindIconTileSide)), kind, 8, 0.15, 14);
}

void paintKindTile(QPainter& painter, const QRectF& tile, WorkflowStepKind kind, double cornerRadius,
                   double fillOpacity, double symbolSize) {
    const QColor tint = kindTint(kind);
    painter.fillPath(roundedRectPath(tile, cornerRadius), withOpacity(tint, fillOpacity));
    const double side = SymbolImage::sideFor(symbolSize);
    QRectF symbol(0, 0, side, side);
    // The symbol keeps its own size and is centred, so a larger tile adds margin and does not
    // enlarge it.
    symbol.moveCenter(tile.center());
    paintCanvasSymbol(painter, symbol, symbolName(kind), tint, QFont::DemiBold);
}

} // namespace ostrel
