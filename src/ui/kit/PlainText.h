#pragma once

// Outside text (device names, file names, errors) where Qt takes a string that looks like markup
// for markup: a tooltip, a message box. Such text is shown as its characters.

#include <QString>

class QMessageBox;

namespace ostrel {

// `text` as a tooltip should be given it: unchanged when Qt would show it as it is, else escaped
// into markup that shows its characters, its spaces and its line breaks.
QString plainToolTip(const QString& text);

// Has `box` show its text and its informative text as their characters. Called once both are set.
void showPlainTexts(QMessageBox& box);

} // namespace ostrel
