#pragma once

// Finds shown text that reads too faintly: for every shown, enabled label, line edit (its text or
// its placeholder) and push button with text, the window is rendered as it stands, the colour most
// often drawn in the widget's rectangle is taken as what lies under the text, and the text colour
// its palette gives (laid over that) must reach the kit's least contrast ratio against it.
//
// For GUI test programs that link the UI kit.

#include "ReadableText.h"

#include "ui/kit/BrandPalette.h"

namespace ostrel::test {

// One line per text under `ratio`: what it is, its text, the two colours and their ratio.
inline QStringList lowContrastTexts(QWidget& window, double ratio = kMinimumTextContrast) {
    QStringList found;
    forEachShownText(
        window,
        [&](QWidget* w, const QString& text, const QColor& foreground, const QColor& background) {
            const double measured = contrastRatio(foreground, background);
            if (measured < ratio - 0.01)
                found << QStringLiteral("%1 \"%2\": text %3 on %4, %5:1")
                             .arg(QString::fromLatin1(w->metaObject()->className()), text.left(40),
                                  foreground.name(), background.name(), QString::number(measured, 'f', 2));
        },
        true);
    return found;
}

} // namespace ostrel::test
