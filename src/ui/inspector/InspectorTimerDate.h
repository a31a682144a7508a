#pragma once

// The Timer's exact date and time, kept in the node as ISO 8601 text and edited on the kit's
// calendar. The text is read as strictly as the Timer reads it when it runs (full date, "T",
// time with seconds, an optional fraction, then "Z" or an offset): Qt's own ISO reader would also
// take a date alone or a time without a zone, read as local time, and show an instant the Timer
// never fires at. A pick is stored in UTC with whole seconds, ending in "Z", whatever the locale.
//
// Showing a date never writes: a text that does not read shows the current moment on the
// calendar and stays stored, and shown below it, until the user picks. GUI thread only.

#include "ui/inspector/FieldBinding.h"
#include "ui/inspector/InspectorRow.h"

#include <QDateTime>

#include <optional>

namespace ostrel {

// The instant `text` names, trimmed of blanks and line breaks; nothing for any other text.
std::optional<QDateTime> parseTimerDateISO(const QString& text);
// `date` as stored: UTC, whole seconds, "Z" (2025-03-01T14:30:00Z).
QString timerDateISOText(const QDateTime& date);

// The live node's date, or the current moment when its text does not read.
QDateTime timerDate(const FieldScope& scope);
// Stores `date` in the live node (one commit); nothing when the node has left the document.
void setTimerDate(const QDateTime& date, const FieldScope& scope);

// "Date (ISO-8601)", the calendar with its hour and minute, and the stored text when there is one.
InspectorRow timerExactDateRow();

} // namespace ostrel
