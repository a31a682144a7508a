/*
 * Turns step settings and node results into the short strings a run log shows. Labels and
 * subtitles come from the step's config and the entry for its kind; result text depends on the
 * result's case and, for read bytes, on a config that may be null. An empty optional means there
 * is nothing to show, which differs from an empty string.
 */
#include "workflow/executor/WorkflowRunLogTexts.h"

#include "ble/BLEValueFormat.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/WorkflowStepConfig.h"
#include "workflow/model/WorkflowStepFamily.h"

#include <cmath>

namespace ostrel {

namespace {

const QString middleDot = QStringLiteral(" \u00B7 ");

} // namespace

QString formatByteCount(qint64 count) {
    if (count < 1024) return QString::number(count) + QStringLiteral(" B");
    if (count < 1048576) return fixedDecimalText(double(count) / 1024.0, 1) + QStringLiteral(" KB");
    return fixedDecimalText(double(count) / 1048576.0, 2) + QStringLiteral(" MB");
}

QString runStepLabel(const WorkflowStepConfig& config) {
    return config.label.isEmpty() ? displayName(config.kind) : config.label;
}

std::optional<QString> runStepSubtitle(const WorkflowStepConfig& config) {
    const auto subtitle = stepKindEntry(config.kind).runSubtitle;
    // The subtitle function may be null for a kind, so it is tested before the call.
    if (!subtitle) return std::nullopt;
    return subtitle(config);
}

std::optional<QString> resultTextOf(const WorkflowNodeResult& result, const WorkflowStepConfig* config) {
    using C = WorkflowNodeResult::Kind::Case;
    const auto& kind = result.kind;
    switch (kind.kind()) {
    case C::text:
        return kind.text();
    case C::readBytes:
        if (config) return formatValue(kind.bytes(), config->valueFormat, config->valueEndian);
        return hexText(kind.bytes());
    case C::writeProgress: {
        const auto& p = kind.progress();
        // Truncated rather than rounded: 999 of 1000 bytes shows 99%. A total of 0 gives 0%
        // instead of a division by zero.
        const qint64 percent = p.total > 0 ? static_cast<qint64>(double(p.sent) / double(p.total) * 100.0) : 0;
        QString text = formatByteCount(p.sent) + QStringLiteral(" / ") + formatByteCount(p.total) + middleDot +
                       QString::number(percent) + QLatin1Char('%');
        // With 1536 of 2048 bytes sent at 512 per second the text is "1.5 KB / 2.0 KB · 75% · 512
        // B/s"; without a positive rate the last part is dropped.
        if (p.bytesPerSec > 0) text += middleDot + formatByteCount(p.bytesPerSec) + QStringLiteral("/s");
        return text;
    }
    case C::error:
    case C::ok:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ostrel
