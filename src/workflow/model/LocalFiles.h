#pragma once

// Paths on the local disk built from text that comes from outside the program: archive entries,
// names listed in a folder, names stored in a file, typed names and paths given on the command
// line. Qt reads a path that begins with ":" as one of the program's own resources and takes it
// for absolute, so QDir::filePath(":x") is ":x" and QFile(":x") opens a resource, or, through the
// system's calls, a file in the working folder. Every place that turns outside text into a path
// goes through here instead.

#include "rx/Result.h"

#include <QString>

namespace ostrel {

// `folder`, one "/", and `name`, whatever `name` begins with: ":" stays part of the name and
// leading "/" are dropped, so the result always lies below `folder`. "." and ".." parts are not
// resolved: a caller that must stay inside refuses them first. An empty name gives `folder`.
QString joinOutsideName(const QString& folder, const QString& name);

// `path` made absolute without Qt's resource rule: a path that begins with "/" as it is, any
// other (one beginning with ":" included) below the working folder. Not cleaned; links are not
// resolved. An empty path stays empty.
QString absoluteOutsidePath(const QString& path);

// Copies `source` over `destination` without ever losing the file already there: the copy is
// written beside the destination under a temporary name and renamed over it only once complete.
// A failed read or write leaves the old destination untouched and no temporary file behind. A
// destination that is the source itself is left as it is. Errors carry the system's description.
rx::Result<rx::Unit> copyFileReplacing(const QString& source, const QString& destination);

} // namespace ostrel
