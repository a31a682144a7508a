#include "ui/kit/FocusRing.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QWidget>

namespace ostrel {

bool FocusRing::shows(const QWidget& control) {
    return control.hasFocus() && control.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QColor FocusRing::color(ColorScheme scheme) {
    const auto toned = [](ColorScheme s) {
        QColor ring = brandPrimary();
        // Twice over: a tone moved for one surface may fall short on another.
        for (int pass = 0; pass < 2; ++pass)
            for (const QColor& surface : textSurfaces(s)) ring = readableOn(ring, surface, minimumContrast);
        return ring;
    };
    static const QColor light = toned(ColorScheme::light);
    static const QColor dark = toned(ColorScheme::dark);
    return scheme == ColorScheme::dark ? dark : light;
}

QColor FocusRing::color(const QWidget& control) { return color(colorSchemeOf(control.palette())); }

void FocusRing::paint(QPainter& painter, const QPainterPath& ring, const QWidget& control, qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The hairline: the ring's inner edge stroked again in the surface, so the ring reads against
    // the surface on both of its sides.
    QPainterPathStroker inner;
    inner.setWidth(width + 2);
    inner.setJoinStyle(Qt::RoundJoin);
    const QPainterPath halo = inner.createStroke(ring);
    painter.fillPath(halo, control.palette().color(QPalette::Window));
    painter.strokePath(ring, QPen(color(control), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

} // namespace ostrel
