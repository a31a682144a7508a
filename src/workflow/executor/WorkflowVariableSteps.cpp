/*
 * Computes the results of steps that change, measure or check variables, without touching a run.
 * Counter and Expression return the value and the line to show for it, or a failure; the other
 * functions return plain values or message texts. Random words come in through a function the
 * caller passes, so the draw keeps no state of its own.
 */
#include "workflow/executor/WorkflowVariableSteps.h"

#include "workflow/executor/WorkflowCompareInterpretations.h"
#include "workflow/executor/WorkflowExpression.h"
#include "workflow/executor/WorkflowNumberText.h"
#include "text/TextRules.h"
#include "workflow/model/FixedDecimalText.h"

namespace ostrel {

namespace {

// The only blank allowed is the space: a tab within the text is refused, although trimming removes
// one at either end.
bool isExpressionCharacter(QChar c) {
    static const QString allowed = QStringLiteral("0123456789.+-*/() eE");
    return allowed.contains(c);
}

} // namespace

WorkflowDataResult runCounter(const QString& name, const std::optional<QString>& current, double delta, bool reset) {
    if (name.isEmpty()) return workflowDataFailure(QStringLiteral("Counter needs a variable name."));
    if (reset) return WorkflowDataOutput{QStringLiteral("0"), name + QStringLiteral(" = 0")};
    // A missing or unreadable value counts as 0, so "abc" with delta 2 gives 2 instead of failing.
    double value = 0;
    if (current) {
        if (auto parsed = parseCNumber(trimBlanks(*current))) value = *parsed;
    }
    const QString text = formatNumberText(value + delta);
    // Built in one piece: a counter in a loop makes this text on every visit.
    QString resultText;
    resultText.reserve(name.size() + 3 + text.size());
    resultText.append(name).append(QLatin1String(" = ")).append(text);
    return WorkflowDataOutput{text, resultText};
}

WorkflowDataResult runExpression(const QString& interpolated, const QString& outputName) {
    const QString text = trimBlanks(interpolated);
    if (text.isEmpty()) return workflowDataFailure(QStringLiteral("Expression: nothing to evaluate."));
    // Checked before evaluation so that a leftover placeholder gets its own message. Only single
    // characters are looked at: "e+" passes and is left to the evaluator.
    for (QChar c : text) {
        if (!isExpressionCharacter(c))
            return workflowDataFailure(
                QStringLiteral("Expression: \"%1\" contains a non-numeric token. Check for an unresolved ${var}.").arg(text));
    }
    const auto value = evaluateArithmetic(text);
    if (!value)
        return workflowDataFailure(QStringLiteral("Expression: \"%1\" did not evaluate to a number.").arg(text));
    const QString number = formatNumberText(*value);
    const QString resultText = outputName.isEmpty() ? QStringLiteral("= ") + number : outputName + QStringLiteral(" = ") + number;
    return WorkflowDataOutput{number, resultText};
}

QString stopwatchElapsedText(double elapsedMs) {
    return fixedDecimalText(elapsedMs, elapsedMs < 10 ? 2 : 0);
}

QString stopwatchNoStartMessage(const QString& name) {
    return QStringLiteral("Stopwatch: no matching Start for \"%1\". Check the name pairs up.").arg(name);
}

int randomByteCount(std::int64_t configured) {
    return int(WorkflowStepConfig::randomByteCountRange.clamp(configured));
}

std::int64_t drawUniformInt64(std::int64_t a, std::int64_t b, const std::function<std::uint64_t()>& next) {
    const std::int64_t low = std::min(a, b);
    const std::int64_t high = std::max(a, b);
    // Span minus one, computed in unsigned arithmetic so the full range cannot overflow.
    const std::uint64_t spanMinusOne = std::uint64_t(high) - std::uint64_t(low);
    // Here the span would be 2^64, which wraps to 0 and would make the remainder below a division
    // by zero.
    if (spanMinusOne == ~std::uint64_t(0)) return std::int64_t(next());
    const std::uint64_t span = spanMinusOne + 1;
    // Words below 2^64 mod span would make the lowest values more likely; they are drawn again.
    const std::uint64_t threshold = (0 - span) % span;
    std::uint64_t word;
    // For 1 to 6 the span is 6 and the threshold is 2^64 mod 6 = 4: words 0 to 3 are drawn again,
    // and word 4 gives 1 + 4 = 5. The loop ends only once `next` returns a word at or above the
    // threshold.
    do {
        word = next();
    } while (word < threshold);
    // Added as unsigned, so a negative low wraps round to the right value: low -3 with remainder 5
    // gives 2.
    return std::int64_t(std::uint64_t(low) + word % span);
}

QString assertionDetail(const QString& left, WorkflowCompareOp op, const QString& right) {
    // The length in brackets shows up blanks that are easy to miss: 42 with a space after it ends
    // in [3].
    auto quoted = [](const QString& text) {
        return QLatin1Char('"') + text + QLatin1Char('"') + QLatin1Char('[') + QString::number(characterCount(text)) + QLatin1Char(']');
    };
    return quoted(left) + QLatin1Char(' ') + symbol(op) + QLatin1Char(' ') + quoted(right);
}

QString assertionFailureMessage(const QString& assertMessage, const QString& detail) {
    const QString head = assertMessage.isEmpty() ? QStringLiteral("assertion failed") : assertMessage;
    return head + QStringLiteral(": ") + detail;
}

} // namespace ostrel
