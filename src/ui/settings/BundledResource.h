#pragma once

// Files that ship with the program rather than inside it (movies): beside the executable in a
// build, or in its share folder once installed ("<prefix>/share/ostrel" for "<prefix>/bin").

#include <QString>

namespace ostrel {

// The path of the resource `name` with `extension`, or an empty text when it is in neither place.
QString bundledResourcePath(const QString& name, const QString& extension);

} // namespace ostrel
