#pragma once

// Keys as this desktop prints them ("Ctrl+Shift+Z", "Ctrl+.", "Backspace"), for tooltips and the
// shortcut reference, so what a control says is always the sequence it answers to.

#include <QKeySequence>
#include <QString>

namespace ostrel {

inline QString keyText(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

// "Undo (Ctrl+Z)".
inline QString withKeyText(const QString& label, const QKeySequence& keys) {
    return label + QStringLiteral(" (") + keyText(keys) + QLatin1Char(')');
}

} // namespace ostrel
