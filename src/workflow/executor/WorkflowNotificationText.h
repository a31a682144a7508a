#pragma once

// How the Notify Desktop step cleans the texts it shows: invisible and control characters
// removed, white space tidied, and a length limit in characters as a reader counts them.

#include <QString>

namespace ostrel {

// Keeps tab, line feed and everything from U+0020 up, except U+007F–U+009F, zero-width and
// direction-control characters and the byte-order mark. Single-line: every run of white space
// becomes one blank; multi-line: three or more line feeds in a row become two. Trimmed; a text
// longer than `maxLength` characters is cut to `maxLength` - 1, trimmed again, and ends in "…".
QString cleanNotificationText(const QString& text, bool singleLine, qsizetype maxLength);

// The title shown: the cleaned title (one line, at most 120 characters), starting with the
// application's name ("Ostrel: " put in front unless it already starts with it, in any case);
// "Ostrel" alone for an empty title.
QString notificationTitle(const QString& title);

} // namespace ostrel
