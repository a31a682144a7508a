#pragma once

// The output file of the file-writing steps (Save File, Append CSV): a path field whose
// placeholder is the step's default file name, a Reveal button that shows the file (or the
// folder it will go to) in the desktop's file manager, and below them the line that says where
// the file will really be written, as the step resolves the path when it runs.
//
// The path is written on every keystroke, like every text field of the form. The Reveal button
// and the path line read the path the node holds now. GUI thread only.

#include "ui/inspector/InspectorRow.h"

namespace ostrel {

// "→ " and the file the step writes for `storedPath`; a bare name or relative path is marked
// "  (app data folder)" (it goes into the application's own folder among the user's data), an
// absolute or home-relative one is shown as it resolves.
QString resolvedOutputPathText(const QString& storedPath);

// The editor over `filePath`, with `defaultName` as the path field's placeholder.
InspectorRow outputFileRow(const QString& defaultName);

} // namespace ostrel
