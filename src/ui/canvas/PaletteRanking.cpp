#include "ui/canvas/PaletteRanking.h"

#include "workflow/model/WorkflowStepDocs.h"

#include <algorithm>
#include <utility>

namespace ostrel {

QStringList paletteQueryTokens(const QString& search) {
    const QString lower = search.toLower();
    QStringList tokens;
    qsizetype start = -1;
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
        if (wordChar && !inWord) initials += QString(c).toLower();
        inWord = wordChar;
    }
    return initials;
}

QString paletteDocsText(WorkflowStepKind kind) {
    QStringList parts;
    for (const auto& attribute : WorkflowStepDocs::docs(kind).attributes) {
        parts.append(attribute.name);
        parts.append(attribute.detail);
    }
    return parts.join(QLatin1Char(' ')).toLower();
}

std::int64_t paletteMatchScore(WorkflowStepKind kind, const QStringList& tokens, WorkflowStepCategory rankedCategory) {
    if (tokens.isEmpty()) return 0;
    const QString title = displayName(kind).toLower();
    const QString initials = paletteTitleInitials(displayName(kind));
    const QString categoryTitle = toRaw(rankedCategory).toLower();
    const QString symbol = symbolName(kind).toLower();
    const QString docs = paletteDocsText(kind);

    std::int64_t total = 0;
    for (const QString& token : tokens) {
        std::int64_t points = 0;
        if (title == token) points += 100;
        if (title.startsWith(token)) points += 60;
        if (title.contains(token)) points += 40;
        if (initials == token) points += 80;
        if (initials.contains(token)) points += 20;
        if (categoryTitle == token) points += 50;
        if (categoryTitle.contains(token)) points += 15;
        if (symbol.contains(token)) points += 8;
        if (docs.contains(token)) points += 3;
        if (points == 0) return 0;
        total += points;
    }
    return total;
}

std::optional<QList<WorkflowStepKind>> rankedPaletteKinds(WorkflowStepCategory rankedCategory, const QStringList& tokens) {
    QList<WorkflowStepKind> kinds;
    for (const WorkflowStepKind kind : allCases<WorkflowStepKind>())
        if (category(kind) == rankedCategory) kinds.append(kind);

    if (!tokens.isEmpty()) {
        std::vector<std::pair<WorkflowStepKind, std::int64_t>> scored;
        for (const WorkflowStepKind kind : std::as_const(kinds)) {
            const std::int64_t score = paletteMatchScore(kind, tokens, rankedCategory);
            if (score > 0) scored.emplace_back(kind, score);
        }
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        kinds.clear();
        for (const auto& [kind, score] : scored) kinds.append(kind);
    }
    if (kinds.isEmpty()) return std::nullopt;
    return kinds;
}

} // namespace ostrel
