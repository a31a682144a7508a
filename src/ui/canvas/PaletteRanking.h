#pragma once

// How the step palette's search ranks the step kinds of one category. Pure functions over the
// model's fixed tables (titles, symbol names, categories, step documentation): nothing is kept
// between calls, so the same search text always gives the same sections in the same order.
//
// A search text becomes lower-cased tokens split at white space. Each token must earn points
// from at least one of a kind's texts (title, title initials, category title, symbol name, the
// attribute names and details of its documentation) or the kind drops out; the survivors are
// ordered by their total, highest first, equal totals keeping palette order.

#include "workflow/model/WorkflowStepKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ostrel {

// The search text lower-cased and split at every white-space character, empty pieces dropped.
QStringList paletteQueryTokens(const QString& search);

// The first letter or digit of every word of `title`, lower-cased and joined; words are runs of
// letters and digits, so "Try / Catch" gives "tc" and "Base64" gives "b".
QString paletteTitleInitials(const QString& title);

// The attribute names and details of the kind's documentation, joined by blanks, lower-cased.
// Summaries and examples are left out on purpose: they name many other steps.
QString paletteDocsText(WorkflowStepKind kind);

// The kind's score for `tokens` while ranking `category`; 0 when any token earns nothing or
// there are no tokens.
std::int64_t paletteMatchScore(WorkflowStepKind kind, const QStringList& tokens, WorkflowStepCategory category);

// The kinds of `category` to list for `tokens`, best first; with no tokens every kind of the
// category in palette order. Nothing when no kind remains.
std::optional<QList<WorkflowStepKind>> rankedPaletteKinds(WorkflowStepCategory category, const QStringList& tokens);

} // namespace ostrel
