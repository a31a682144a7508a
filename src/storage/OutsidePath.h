#pragma once

// Paths on the local disk built from text that comes from outside the program: archive entries,
// names listed in a folder, names stored in a file, typed names and paths given on the command
// line. Qt reads a path that begins with ":" as one of the program's own resources and takes it
// for absolute, so QDir::filePath(":x") is ":x" and QFile(":x") opens a resource, or, through the
// system's calls, a file in the working folder. Every place that turns outside text into a path
// goes through here instead, once: where the text comes in (the command line, another instance's
// message, a chosen or stored file, a typed name), so that what is passed on inside is already a
// clean absolute path.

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

// absoluteOutsidePath with "." and ".." parts, repeated and trailing "/" taken out (as
// QDir::cleanPath takes them out): the one form a path has once it came in. Links are not
// resolved. An empty path stays empty.
QString cleanOutsidePath(const QString& path);

} // namespace ostrel
