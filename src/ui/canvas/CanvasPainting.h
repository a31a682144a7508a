#pragma once

// The shared look of a drawn workflow: colours, pens, fonts and painters for edges, arrow heads,
// branch label chips, retry scopes and their badges, group frames and chips, the dashed top edge
// of asynchronous triggers and a kind's icon tile. The live canvas, the minimap and the static
// snapshot paint with these, in canvas points, into any QPainter (a widget or an off-screen
// image); where a shape lies is the model's WorkflowCanvasGeometry.
//
// Colours come from the kit's palette: the accent brandCyan, brandGreen for success, brandDanger
// for failure, brandWarning (yellow) for running, brandMuted for secondary text, brandBorder for
// hairlines. Appearance-dependent colours are resolved for a `ColorScheme`, so an off-screen
// picture can be drawn in either scheme without a window.
//
// Dash patterns are given in points, as designers give them; QPen counts dashes in units of its
// width, so `dashedPen` converts.

#include "ui/kit/BrandPalette.h"
#include "workflow/model/WorkflowCanvasGeometry.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <initializer_list>

namespace ostrel {

// ---- Colours -----------------------------------------------------------------------------------

QColor kindTint(WorkflowStepKind kind);
QColor edgeLabelColor(EdgeLabelColor color);
// The primary label colour of a scheme: black in the light one, white in the dark one.
QColor primaryLabelColor(ColorScheme scheme);
// The amber of retry-scope outlines and badges, #E6A800.
QColor retryAmber();

// ---- Pens and fonts ----------------------------------------------------------------------------

// A pen whose dashes and gaps are `dashes` points long, whatever its width.
QPen dashedPen(const QColor& color, double width, std::initializer_list<double> dashes,
               Qt::PenCapStyle cap = Qt::FlatCap);
// The system font at `size` points, laid out without hinting, so that a text measured at zoom 1
// keeps its proportions at every zoom.
QFont canvasFont(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// ---- Edges -------------------------------------------------------------------------------------

enum class EdgeStyleKind { plain, traversed, selected };

struct EdgeStyle {
    QColor color;
    double width = 1.8;
};
// Selected: brand cyan 2.5 wide; traversed: brand green 2.4; plain: the primary label colour at
// half opacity, 1.8.
EdgeStyle edgeStyle(EdgeStyleKind kind, ColorScheme scheme);

// The open cubic curve of an edge.
QPainterPath edgePath(const EdgeShape& shape);
// The closed triangle of an arrow head.
QPainterPath arrowPath(const EdgeArrow& arrow);
// A path of its own with the same elements and fill rule. A QPainterPath keeps what it works out
// when first filled (its outline for the raster engine, its bounds) inside the data its copies
// share, and works it out without a lock: two threads filling one kept path at once race there.
// A path that other threads may fill at once is filled as a copy made from its elements alone.
QPainterPath ownCopy(const QPainterPath& kept);
// Strokes the curve (round caps) and fills the head in the style's colour.
void paintEdge(QPainter& painter, const QPainterPath& curve, const QPainterPath& arrow, const EdgeStyle& style);

// A branch label chip: text at 9 semibold, padded 5 × 1, on a capsule centred on `anchor`.
QRectF edgeLabelChipRect(const QString& text, QPointF anchor);
void paintEdgeLabelChip(QPainter& painter, const QRectF& chip, const EdgeLabel& label, ColorScheme scheme);

// ---- Retry scopes ------------------------------------------------------------------------------

// The highlight: a rounded rectangle (radius 12) filled with yellow at 0.08 and outlined in amber,
// 1.6 wide, dashes [6, 5]; the fill, then the outline.
void paintRetryScope(QPainter& painter, const QRectF& frame);
void paintRetryScopeFill(QPainter& painter, const QRectF& frame);
void paintRetryScopeOutline(QPainter& painter, const QRectF& frame);
QColor retryScopeFillColor();
inline constexpr double retryScopeCornerRadius = 12;
inline constexpr double retryScopeOutlineWidth = 1.6;
// "Retry 3x": the count shown is the node's retries, at least 1.
QString retryBadgeText(qint64 retryTimes);
// The badge's top-left corner lies 4 points right of and below the scope frame's.
QRectF retryBadgeRect(const QRectF& scopeFrame, const QString& text);
// The same for a badge whose text was measured before, of that size.
QRectF retryBadgeRect(const QRectF& scopeFrame, QSizeF size);
void paintRetryBadge(QPainter& painter, const QRectF& badge, const QString& text);

// ---- Groups ------------------------------------------------------------------------------------

inline const QString groupPlaceholderText = QStringLiteral("Name group");
inline constexpr double groupFieldWidth = 130;

// The dashed frame: a rounded rectangle (radius 14) stroked in cyan at 0.55, 1 wide, dashes [5, 4].
void paintGroupFrame(QPainter& painter, const QRectF& frame);
// The label font: system 10 semibold.
QFont groupChipFont();
// The chip around content `contentWidth` wide: padded 6 × 2, starting at the frame's left edge
// and centred vertically on its top edge.
QRectF groupChipRect(const QRectF& groupFrame, double contentWidth);
// Where the chip's content sits inside it.
QRectF groupChipContentRect(const QRectF& chip);

enum class GroupChipLook { label, placeholder, editing };
void paintGroupChip(QPainter& painter, const QRectF& chip, GroupChipLook look, const QString& text,
                    ColorScheme scheme);

// ---- Symbols -----------------------------------------------------------------------------------

// A symbol in `box` (canvas points), rasterised at the painter's device resolution, so it stays
// sharp at every zoom. The images are kept per name, colour, weight and resolution by the
// process's render cache.
void paintCanvasSymbol(QPainter& painter, const QRectF& box, const QString& symbolName, const QColor& color,
                       QFont::Weight weight);

// ---- Cards -------------------------------------------------------------------------------------

// The dashed top edge of an asynchronous trigger's card.
void paintAsyncTriggerTopEdge(QPainter& painter, const QRectF& card, const QColor& tint);

// A card's comment badge: the circle `badge` filled with the text background at 0.92 and outlined
// in cyan at 0.35, 0.6 wide, round a cyan speech bubble `symbolSize` semibold. The live card and
// the snapshot paint it, each at its own symbol size.
void paintCommentBadge(QPainter& painter, const QRectF& badge, double symbolSize, ColorScheme scheme);

// The 32 × 32 icon tile of a kind: a rounded square (radius 8) in the kind's tint at 0.15 with
// the kind's symbol (14 semibold) in the tint. Shared by the live card and the snapshot.
inline constexpr double kindIconTileSide = 32;
void kindIconTile(QPainter& painter, QPointF topLeft, WorkflowStepKind kind);

// The same tile at another size, as the palette, its docs and the node guide draw it: `tile`
// rounded by `cornerRadius` in the tint at `fillOpacity`, the symbol `symbolSize` semibold.
void paintKindTile(QPainter& painter, const QRectF& tile, WorkflowStepKind kind, double cornerRadius,
                   double fillOpacity, double symbolSize);

} // namespace ostrel
