/*
 * Trims and cuts text by two mechanisms. The trimming functions differ only in the character test
 * they hand to one shared scan from both ends; counting and cutting instead step through grapheme
 * boundaries, so a cut never falls inside a character made of several UTF-16 units.
 */
#include "text/TextRules.h"

#include <QTextBoundaryFinder>

namespace ostrel {

namespace {

// The bounds of `text` without the characters `strip` accepts at either end.
template <class Pred>
std::pair<qsizetype, qsizetype> trimmedBounds(QStringView text, Pred strip) {
    // Text made only of strippable characters moves begin up to end, giving an empty range; " a "
    // gives {1, 2}.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin])) ++begin;
    while (end > begin && strip(text[end - 1])) --end;
    return {begin, end};
}

template <class Pred>
QString trimmedBy(const QString& text, Pred strip) {
    const auto [begin, end] = trimmedBounds(text, strip);
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

} // namespace

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

bool isSpaceTabOrNewline(QChar c) { return isSpaceOrTab(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimSpacesAndTabs(const QString& text) { return trimmedBy(text, isSpaceOrTab); }

QString trimSpacesTabsAndNewlines(const QString& text) { return trimmedBy(text, isSpaceTabOrNewline); }

QString trimBlanks(const QString& text) { return trimmedBy(text, isBlank); }

// The result points into the caller's characters, which must outlive it.
QStringView trimBlanks(QStringView text) {
    const auto [begin, end] = trimmedBounds(text, isBlank);
    return text.sliced(begin, end - begin);
}

// One test for both kinds strips mixed runs such as " \n\t" in a single pass.
QString trimBlanksAndLineBreaks(const QString& text) {
    return trimmedBy(text, [](QChar c) { return isBlank(c) || isLineBreak(c); });
}

qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // A count of zero or less skips the loop and yields an empty string.
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        end = next;
    }
    return text.left(end);
}

QString truncatedCharacters(const QString& text, qsizetype limit) {
    const QString head = firstCharacters(text, limit);
    // Sizes differ only when something was cut: "abcd" with limit 3 becomes "abc…", four
    // characters in all.
    if (head.size() >= text.size()) return text;
    return head + QStringLiteral("\u2026");
}

} // namespace ostrel
