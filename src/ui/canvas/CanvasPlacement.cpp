/*
 * Works out the solid colour painted beneath the canvas from the widget's current palette, so a
 * palette change shows at the next call.
 */
#include "ui/canvas/CanvasPlacement.h"

#include "ui/kit/BrandPalette.h"

#include <QWidget>

namespace ostrel {

QColor CanvasPlacement::backdropColor() const {
    // Mixed once into one opaque fill.
    const QPalette& palette = m_widget.palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor backdrop = brandBackground().resolve(colorSchemeOf(palette));
    // With 0.2 under and 0.7 over, a channel becomes 0.4.
    auto mix = [](double under, double over) { return under + (over - under) * 0.4; };
    return QColor::fromRgbF(float(mix(window.redF(), backdrop.redF())), float(mix(window.greenF(), backdrop.greenF())),
                            float(mix(window.blueF(), backdrop.blueF())));
}

} // namespace ostrel
