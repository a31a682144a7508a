#pragma once

// Text rules used all over the program, each named by what it does, so that a rule is chosen by
// name and written once: which characters count as blanks and line breaks (the screens and the
// workflow steps differ, on purpose, in what they strip), and counting characters as a reader
// sees them (grapheme clusters: "é" written as e + accent, or a flag, is one).

#include <QString>
#include <QStringView>

namespace ostrel {

// The space and the tab, nothing else: what the device screens strip from typed UUIDs and the
// scan filter. A line break there stays part of the text.
bool isSpaceOrTab(QChar c);
// The space, the tab, the carriage return and the line feed: a pasted UUID with its line end.
bool isSpaceTabOrNewline(QChar c);
// Unicode space separators and the tab: what the workflow steps strip.
bool isBlank(QChar c);
// U+000A to U+000D, U+0085, and the Unicode line and paragraph separators.
bool isLineBreak(QChar c);

QString trimSpacesAndTabs(const QString& text);
QString trimSpacesTabsAndNewlines(const QString& text);
QString trimBlanks(const QString& text);
QStringView trimBlanks(QStringView text);
QString trimBlanksAndLineBreaks(const QString& text);

// How many characters a reader sees.
qsizetype characterCount(const QString& text);
// The first `count` characters, or the whole text when it has no more.
QString firstCharacters(const QString& text, qsizetype count);
// The first `limit` characters followed by "…" when the text is longer, else the text.
QString truncatedCharacters(const QString& text, qsizetype limit);

} // namespace ostrel
