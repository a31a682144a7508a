#pragma once

// Every text the workspace window composes from its data: titles, counts, the relative age of a
// file, the conflict sheet's sentences and dates. Pure functions; the widgets only place them.

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

namespace workspaceTexts {

// The file name without its extension, or "Untitled" for a workflow that has no file yet.
QString displayTitle(const std::optional<QString>& fileURL);
// "Workspace", or the active tab's display title.
QString windowTitle(const std::optional<QString>& activeTitle);
// "Editing · <title>", or "Visual BLE automation · <n> saved workflow(s)".
QString windowSubtitle(const std::optional<QString>& activeTitle, qsizetype savedCount);

// "<n> files" (no singular form, as the header always read).
QString fileCountText(qsizetype count);
// "<n> sync conflict" with an "s" unless n is 1.
QString conflictBannerCount(qsizetype count);
// "%d nodes", also for one node.
QString nodeCountText(qsizetype count);

// The selection bar: its title, the delete button and the select-all button.
QString selectionTitle(qsizetype selected);
QString deleteButtonTitle(qsizetype selected);
QString selectAllTitle(bool allSelected);

// The relative age of `date` seen from `now` in short units, as "5 min. ago" or "in 2 hr.": the
// largest unit of which at least one whole fits (seconds, minutes, hours, days, weeks, months,
// years), counted toward zero.
QString shortRelativeTime(const QDateTime& date, const QDateTime& now);

// The conflicts sheet: its count sentence, a conflict's name without extension, a date.
QString conflictCountSentence(qsizetype count);
QString conflictDisplayName(const QString& localName);
// Medium date and short time in the user's locale and time zone.
QString conflictDateText(const QDateTime& date);

} // namespace workspaceTexts

} // namespace ostrel
