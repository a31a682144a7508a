#pragma once

// Drawing pieces the run monitor's views share: text cut to a number of lines, the small
// spinner of a running step, the pale capsule behind badges and pills, and their labels.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace ostrel {

// The lines `text` takes in `width` of `font`, wrapped at word boundaries (anywhere inside a word
// longer than a line) and explicit line feeds; past `maxLines` the last line ends in "…".
QStringList endElidedLines(const QString& text, const QFont& font, qreal width, int maxLines);

// The platform's small indeterminate spinner: eight spokes, the brightest at `phase` (0...7).
void paintRunSpinner(QPainter& painter, const QRectF& box, const QColor& color, int phase = 0);

// `painter.fillRect(rect, color)`, pixel for pixel, in pieces of a few rows: an antialiased
// rectangle with fractional sides makes spans on every device row, and a connector as tall as a
// step list's row is enough at two device pixels a point for the raster engine to hand it to the
// thread pool and wait.
void fillRectInRowBands(QPainter& painter, const QRectF& rect, const QColor& color);

// A capsule of `color` at `opacity` filling `rect`.
void paintTintedCapsule(QPainter& painter, const QRectF& rect, const QColor& color, qreal opacity);

// A label of plain `text` in `font`, in `color` when it is valid (else the palette's text colour).
QLabel* runMonitorLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// What the run monitor lays its texts on besides the scheme's surfaces: the panel's and the
// drawer's fills of the button colour (half and whole) over each of them.
QList<QColor> runMonitorSurfaces(const QWidget& widget);
// `color` as text on the run monitor's surfaces in `widget`'s scheme.
QColor runMonitorTextTone(const QColor& color, const QWidget& widget);
// Gives `label`'s text `color`.
void setRunMonitorLabelColor(QLabel* label, const QColor& color);

} // namespace ostrel
