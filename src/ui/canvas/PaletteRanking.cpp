/*
 * Turns search text into an ordered list of step kinds. paletteQueryTokens cuts the text into
 * tokens; rankedPaletteKinds takes them with a category, scores that category's kinds through
 * paletteMatchScore and sorts the survivors. Matching is plain case-sensitive comparison, so it
 * depends on both sides having been lowered first: the tokens when they are split, the kinds'
 * texts while scoring.
 */
#include "ui/canvas/PaletteRanking.h"

#include "workflow/model/WorkflowStepDocs.h"

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {

// `text` in lower case, as QString::toLower gives it. That looks every character up in the
// Unicode tables, which was most of a search's time; the kinds' texts are ASCII but for a few
// dashes and arrows, which have no case. So A to Z are moved down directly and every other
// character is left as it is, unless one of them has a lower case: then Qt lowers the whole text.
QString lowered(QString text) {
    bool upper = false;
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        // The arrow in "A → B" lowers to itself, so the loop goes on and just the two letters are
        // moved; an "Ä" has a lower case and sends the whole text to Qt. Half of a surrogate pair
        // cannot be looked up alone, so it goes there too.
        if (u < 0x80) upper = upper || (u >= u'A' && u <= u'Z');
        else if (c.isSurrogate() || QChar::toLower(char32_t(u)) != u) return std::move(text).toLower();
    }
    // Returning before the writing loop leaves the string's shared data undetached, so an already
    // lower-case text costs no copy.
    if (!upper) return text;
    for (QChar& c : text)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    return text;
}

} // namespace

QStringList paletteQueryTokens(const QString& search) {
    const QString lower = search.toLower();
    QStringList tokens;
    qsizetype start = -1;
    // Runs one step past the end, which counts as white space, so a token touching the end is
    // closed too. For "  http get", "http" opens at 2 and closes at 6, and "get" opens at 7 and
    // closes at 10, the length.
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        const bool space = i == lower.size() || lower.at(i).isSpace();
        if (space) {
            if (start >= 0) tokens.append(lower.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return tokens;
}

QString paletteTitleInitials(const QString& title) {
    QString initials;
    bool inWord = false;
    for (const QChar c : title) {
        const bool wordChar = c.isLetterOrNumber();
        // Only the step from a non-word character into a word adds a letter, so any punctuation
        // starts a new word: "Don't" gives "dt".
        if (wordChar && !inWord) initials += QString(c).toLower();
        inWord = wordChar;
    }
    return initials;
}

QString paletteDocsText(WorkflowStepKind kind) {
    const auto& attributes = WorkflowStepDocs::docs(kind).attributes;
    qsizetype length = 0;
    // The 2 allows for the blanks around each name; the first attribute needs one fewer, so the
    // reserve is never too small.
    for (const auto& attribute : attributes) length += attribute.name.size() + attribute.detail.size() + 2;
    QString text;
    text.reserve(length);
    for (const auto& attribute : attributes) {
        // Tokens hold no white space, so these blanks keep a match from running across two
        // neighbouring texts.
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += attribute.name;
        text += QLatin1Char(' ');
        text += attribute.detail;
    }
    return lowered(std::move(text));
}

std::int64_t paletteMatchScore(WorkflowStepKind kind, const QStringList& tokens, WorkflowStepCategory rankedCategory) {
    if (tokens.isEmpty()) return 0;
    const QString title = lowered(displayName(kind));
    const QString initials = paletteTitleInitials(displayName(kind));
    const QString categoryTitle = lowered(toRaw(rankedCategory));
    const QString symbol = lowered(symbolName(kind));
    const QString docs = paletteDocsText(kind);

    std::int64_t total = 0;
    for (const QString& token : tokens) {
        std::int64_t points = 0;
        // The awards add up: a token equal to the title also starts it and is contained in it,
        // earning 200. For "Try / Catch", "tc" earns 80 + 20 from the initials and 40 because
        // "catch" contains it, 140 before the other texts. An empty token would match everything,
        // so tokens must not be empty.
        if (title == token) points += 100;
        if (title.startsWith(token)) points += 60;
        if (title.contains(token)) points += 40;
        if (initials == token) points += 80;
        if (initials.contains(token)) points += 20;
        if (categoryTitle == token) points += 50;
        if (categoryTitle.contains(token)) points += 15;
        if (symbol.contains(token)) points += 8;
        if (docs.contains(token)) points += 3;
        // One unmatched token discards the points of the earlier ones: all tokens must match, not
        // just some.
        if (points == 0) return 0;
        total += points;
    }
    return total;
}

std::optional<QList<WorkflowStepKind>> rankedPaletteKinds(WorkflowStepCategory rankedCategory, const QStringList& tokens) {
    QList<WorkflowStepKind> kinds;
    for (const WorkflowStepKind kind : allCases<WorkflowStepKind>())
        if (category(kind) == rankedCategory) kinds.append(kind);

    // Without tokens every score would be 0 and every kind would be dropped, so scoring is
    // skipped.
    if (!tokens.isEmpty()) {
        std::vector<std::pair<WorkflowStepKind, std::int64_t>> scored;
        for (const WorkflowStepKind kind : std::as_const(kinds)) {
            const std::int64_t score = paletteMatchScore(kind, tokens, rankedCategory);
            if (score > 0) scored.emplace_back(kind, score);
        }
        // Stability keeps ties in palette order: scores 40, 140, 40 give the second kind, then the
        // first, then the third.
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        kinds.clear();
        for (const auto& [kind, score] : scored) kinds.append(kind);
    }
    if (kinds.isEmpty()) return std::nullopt;
    return kinds;
}

} // namespace ostrel
