/*
 * Builds a push button whose style sheet replaces the platform's look with flat fills for its
 * normal, pressed and disabled states.
 */
#include "ui/kit/SheetButtons.h"

#include "ui/kit/BrandPalette.h"

namespace ostrel {

QPushButton* prominentSheetButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setDefault(true);
    // darker(115) divides the colour's HSV value by 1.15, so a value of 230 becomes 200 while the
    // button is pressed.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 4px 14px; font-weight: 600; }"
                                         " QPushButton:pressed { background: %2; }"
                                         " QPushButton:disabled { background: %3; }")
                              // The fill deepened until the white title reads on it.
                              .arg(whiteTextFill().name(), whiteTextFill().darker(115).name(), brandBorder().name()));
    return button;
}

} // namespace ostrel
