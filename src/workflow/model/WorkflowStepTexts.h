#pragma once

// The small text rules the step families share when they write a node's card summary, its chips
// and its run-log subtitle. Every number is written independently of the locale.

#include "workflow/model/WorkflowStepOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ostrel {

struct WorkflowStepConfig;

// The name a characteristic UUID is known by, or the UUID exactly as given.
QString characteristicNameOrUuid(const QString& uuid);

// The filter of a device-discovered trigger: "name: …", "mfg: …" and "≥ N dBm", joined by " · ";
// "Any device" without any. The node card shows it before any run.
QString triggerFilterSummary(const WorkflowStepConfig& config);

namespace detail {

extern const QString arrow;     // " \u2192 "
extern const QString separator; // " \u00B7 "
extern const QString ellipsis;  // "\u2026"
extern const QString question;  // "?", a setting not yet given
extern const QString hexPayloadPrefix;

QString orText(const QString& field, const QString& fallback);
std::optional<QString> unlessEmpty(const QString& text);
QString integerText(std::int64_t value);
// Whole numbers within the signed 64-bit range; anything else is shown as its real text.
QString wholeNumberText(double value);
// Seconds shown as milliseconds, rounded half away from zero.
QString ms(double seconds);
// The fraction cut off towards zero.
QString whole(double value);
QString plural(std::int64_t count, const QString& word); // "1 field", "2 fields"
// The lines of `text` that are not empty; a carriage return before a line feed stays in its line.
QStringList nonEmptyLines(const QString& text);
QString conditionSource(WorkflowIfSource source, const QString& variableName);
QString variableSourceWord(WorkflowIfSource source);
QString crcTitle(WorkflowCRCVariant variant);
QString httpMethodText(WorkflowHttpMethod method);
QString bitRange(std::int64_t offset, std::int64_t width);
QString timeoutChip(double seconds);
QString autoScanChip(bool on);
void appendIfSet(QStringList& chips, const QString& prefix, const QString& field);
// The one chip `prefix` + `field`, or none when the field is empty.
QStringList chipIfSet(const QString& prefix, const QString& field);

// Texts that kinds of several families share.
QString characteristicSummary(const WorkflowStepConfig& c);
std::optional<QString> characteristicSubtitle(const WorkflowStepConfig& c);
std::optional<QString> timerSubtitle(const WorkflowStepConfig& c);
QStringList notificationChips(const WorkflowStepConfig& c);

} // namespace detail
} // namespace ostrel
