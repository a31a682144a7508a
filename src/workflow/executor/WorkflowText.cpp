/*
 * Trims, counts and shortens text for the workflow steps. Both trims share one helper and differ
 * only in the test they pass to it. Counting and shortening both walk grapheme boundaries, so a
 * letter or emoji built from several QChars counts once and is not cut in half.
 */
#include "workflow/executor/WorkflowText.h"

#include <QTextBoundaryFinder>

namespace ostrel {

namespace {

template <class Pred>
QString trimmed(const QString& text, Pred strip) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text[begin])) ++begin;
    while (end > begin && strip(text[end - 1])) --end;
    // Text made only of stripped characters ends with begin equal to end and gives an empty
    // string.
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

} // namespace

bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimBlanks(const QString& text) { return trimmed(text, isBlank); }

QString trimBlanksAndLineBreaks(const QString& text) {
    return trimmed(text, [](QChar c) { return isBlank(c) || isLineBreak(c); });
}

qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString truncatedCharacters(const QString& text, qsizetype limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text; // fewer characters than the limit
        position = next;
        ++count;
    }
    // Text of exactly `limit` characters gets no ellipsis: "abc" with limit 3 stays "abc", with
    // limit 2 it becomes "ab…".
    if (position >= text.size()) return text;
    return text.left(position) + QStringLiteral("\u2026");
}

} // namespace ostrel
