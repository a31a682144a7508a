#pragma once

// The brand typeface Barlow, shipped as four faces and registered for this process only, and the
// stand-ins for the platform's system font: Inter for text, a monospaced face for monospaced text.
// Sizes are logical pixels.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ostrel {

// Resource root that holds the faces, in its "Barlow" folder or at its top level.
QString bundledFontsRoot();

// The face files found under `root`, in the order Regular, Medium, SemiBold, Bold: each from the
// "Barlow" folder when it is there, else from the top level; a face found nowhere is left out.
QStringList bundledFontFiles(const QString& root);

// Registers every face found under `root` with the process's font database. Missing files and
// refused registrations are passed over silently: start-up never depends on them.
void registerBundledFonts(const QString& root = bundledFontsRoot());

// A font of the family "Barlow" at `size` with `weight`.
QFont barlow(qreal size, QFont::Weight weight = QFont::Normal);

enum class SystemFontDesign { standard, monospaced, rounded };

// The stand-in for the platform's system font at `size`, `weight` and `design`.
QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal,
                 SystemFontDesign design = SystemFontDesign::standard);

// Has the font database find and load `font` at its size, and the widths of the printable ASCII
// characters in it, which is most of what the first text measured in it costs. For work done
// while the window is idle, ahead of views that will show text in that font.
void prepareFont(const QFont& font);

} // namespace ostrel
