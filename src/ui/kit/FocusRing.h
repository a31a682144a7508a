#pragma once

// The keyboard's focus ring, one rule for every control that draws its own: a control is ringed
// while it has the focus once the keys have moved the focus in its window (Tab, Shift+Tab, a
// shortcut), as the style's own focus frames are. The focus a click, the window's activation or
// the program hands a control shows no ring. The ring is drawn in the highlight colour toned to
// keep at least 3:1 against every surface a scheme lays controls on, with a hairline of the
// control's surface just inside it, so that it keeps that contrast over the control's own fill
// too (a checked box's gradient, a selected card's border).
//
// Main thread only.

#include "ui/kit/BrandPalette.h"

#include <QColor>

class QPainter;
class QPainterPath;
class QWidget;

namespace ostrel {

class FocusRing {
public:
    // The contrast a ring keeps against what lies beside it.
    static constexpr double minimumContrast = 3.0;

    // Whether `control` is ringed now.
    static bool shows(const QWidget& control);

    // The ring's colour in `scheme`, or in the scheme `control` is drawn in.
    static QColor color(ColorScheme scheme);
    static QColor color(const QWidget& control);

    // Strokes `ring` (a path along the control's outline, inset by half of `width`) in the ring's
    // colour, with the control's surface as a hairline inside it.
    static void paint(QPainter& painter, const QPainterPath& ring, const QWidget& control, qreal width = 2);
};

} // namespace ostrel
