#pragma once

// Text rules shared by the executor's steps: which characters count as blanks and line breaks,
// and counting "characters" as a reader sees them (grapheme clusters).

#include <QString>

namespace ostrel {

// Unicode space separators and the tab.
bool isBlank(QChar c);
// U+000A to U+000D, U+0085, and the Unicode line and paragraph separators.
bool isLineBreak(QChar c);

QString trimBlanks(const QString& text);
QString trimBlanksAndLineBreaks(const QString& text);

qsizetype characterCount(const QString& text);
// The first `limit` characters followed by "…" when the text is longer, else the text.
QString truncatedCharacters(const QString& text, qsizetype limit);

} // namespace ostrel
