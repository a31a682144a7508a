// Operand readings and comparisons, and the value sources of If, Assert and Switch.

#include "workflow/executor/WorkflowCompareInterpretations.h"

#include "text/TextRules.h"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace ostrel {

namespace {

// The locale object is created on the first call, kept for the life of the process and shared by
// all later calls, so it must not be freed by a caller. Numbers read with it take a dot as the
// decimal point even after the program has called setlocale.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Accepts the ASCII digits only. QByteArray::fromHex silently skips characters it does not know,
// so this test is what keeps ordinary words from being read as bytes.
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Stateless decoding makes a sequence cut off at the end an error instead of a remainder kept for
// a later call, so the single byte C3 gives none.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The variable is a QString and not auto because decode returns a lazy object. The conversion
    // does the decoding, and hasError means something only after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool containsIgnoringCase(const QString& haystack, const QString& needle) {
    // Nothing contains the empty text.
    return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

} // namespace

std::optional<double> parseCNumber(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // Whole numbers of up to 15 digits, what counters hold, are read directly: exactly the value
    // strtod gives them (every such number is a double), -0 included.
    {
        const bool negative = text[0] == QLatin1Char('-');
        const qsizetype digits = text.size() - (negative ? 1 : 0);
        // Fifteen digits stay below 2^53, so the double is exact and the multiplication cannot
        // overflow. A lone "-" has no digits and goes on to strtod, which consumes nothing, so the
        // end check rejects it.
        if (digits >= 1 && digits <= 15) {
            qint64 whole = 0;
            qsizetype i = negative ? 1 : 0;
            for (; i < text.size(); ++i) {
                const char16_t u = text[i].unicode();
                if (u < '0' || u > '9') break;
                whole = whole * 10 + (u - '0');
            }
            // A stop before the end, as at the dot of "1.5", leaves the text to strtod. The sign
            // is applied to the double because an integer has no negative zero.
            if (i == text.size()) return negative ? -double(whole) : double(whole);
        }
    }
    // This has to come before the narrowing to char below: U+0131 would otherwise be cut to 0x31
    // and pass for the digit 1.
    for (QChar c : text)
        if (c.unicode() > 0x7F) return std::nullopt;
    // Counters and comparisons read numbers on every visit: a short text is read from the stack.
    char buffer[64];
    // Declared outside the branch because latin may point into it until strtod has finished.
    QByteArray longText;
    const char* latin = buffer;
    // The strict comparison leaves room for the terminator, so at most 63 characters go into the
    // buffer.
    if (text.size() < qsizetype(sizeof buffer)) {
        for (qsizetype i = 0; i < text.size(); ++i) buffer[i] = char(text[i].unicode());
        buffer[text.size()] = '\0';
    } else {
        longText = text.toLatin1();
        latin = longText.constData();
    }
    // strtod would skip leading white space; the whole text must be the number.
    if (std::isspace(static_cast<unsigned char>(latin[0]))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(latin, &end, cLocale());
    // Comparing with the full length rejects trailing characters, as in "12 mV", and also text
    // with an embedded null character, where strtod stops early.
    if (end != latin + text.size()) return std::nullopt;
    return value;
}

// Fills the readings in order, each from the one before. "0A" is no C number, so its number comes
// from the byte 0A and is 10. "10" is the byte 10 in hex, but its number is the decimal 10,
// because the parsed number takes precedence over the bytes.
WorkflowExecutor::CompareInterpretations::CompareInterpretations(const QString& text)
    : raw(trimBlanksAndLineBreaks(text)) {
    const std::optional<double> parsed = parseCNumber(raw);

    // Only one leading prefix is dropped. "0x01 0x02" keeps its second x, fails the hex test and
    // has no bytes, while "01:02" and "01 02" both give two.
    QString body = raw.toLower().startsWith(QLatin1String("0x")) ? raw.mid(2) : raw;
    body.removeIf([](QChar c) { return isBlank(c) || c == QLatin1Char(':'); });
    if (!body.isEmpty() && std::all_of(body.cbegin(), body.cend(), isHexDigit)) {
        // An odd count gets its missing zero in front, so "ABC" becomes the bytes 0A BC and keeps
        // its numeric value.
        if (body.size() % 2 != 0) body.prepend(QLatin1Char('0'));
        bytes = QByteArray::fromHex(body.toLatin1());
        utf8 = decodeUtf8(*bytes);
    }

    if (parsed) {
        number = parsed;
    } else if (bytes && !bytes->isEmpty() && bytes->size() <= 8) {
        quint64 value = 0;
        // The first byte is the most significant, so "01 00" is 256, and eight bytes are the most
        // that fit. The cast to an unsigned byte stops a char such as FF from being sign-extended
        // over the higher bits.
        for (char b : *bytes) value = (value << 8) | static_cast<quint8>(b);
        number = static_cast<double>(value);
    }
}

// Agreement of one reading is enough, so matching is not transitive: "10" matches "0x0A" as a
// number and "0x10" as bytes, yet those two do not match each other. Two "nan" operands match
// through their text, since NaN never equals itself.
bool WorkflowExecutor::CompareInterpretations::matches(const CompareInterpretations& right) const {
    if (raw.compare(right.raw, Qt::CaseInsensitive) == 0) return true;
    if (bytes && right.bytes && *bytes == *right.bytes) return true;
    if (utf8 && utf8->compare(right.raw, Qt::CaseInsensitive) == 0) return true;
    if (right.utf8 && right.utf8->compare(raw, Qt::CaseInsensitive) == 0) return true;
    if (utf8 && right.utf8 && utf8->compare(*right.utf8, Qt::CaseInsensitive) == 0) return true;
    if (number && right.number && *number == *right.number) return true;
    return false;
}

// Tests whether the left operand holds the right one; numbers play no part. The text test ignores
// byte boundaries: "A1B2" contains "1B" as text although the bytes A1 B2 do not include 1B.
bool WorkflowExecutor::CompareInterpretations::contains(const CompareInterpretations& right) const {
    if (containsIgnoringCase(raw, right.raw)) return true;
    if (utf8 && containsIgnoringCase(*utf8, right.raw)) return true;
    if (right.utf8 && containsIgnoringCase(raw, *right.utf8)) return true;
    if (utf8 && right.utf8 && containsIgnoringCase(*utf8, *right.utf8)) return true;
    if (bytes && right.bytes && !right.bytes->isEmpty() && bytes->contains(*right.bytes)) return true;
    return false;
}

// Unlike contains, the text tests have no guard for an empty right operand, and the empty text is
// a prefix of any non-empty left text.
bool WorkflowExecutor::CompareInterpretations::startsWith(const CompareInterpretations& right) const {
    const QString left = raw.toLower();
    const QString prefix = right.raw.toLower();
    if (left.startsWith(prefix)) return true;
    if (utf8 && utf8->toLower().startsWith(prefix)) return true;
    if (right.utf8 && left.startsWith(right.utf8->toLower())) return true;
    if (utf8 && right.utf8 && utf8->toLower().startsWith(right.utf8->toLower())) return true;
    if (bytes && right.bytes && !right.bytes->isEmpty() && bytes->startsWith(*right.bytes)) return true;
    return false;
}

namespace {

// A missing RSSI becomes empty text, which has no number, so the ordering operators are false for
// it.
QString sourceText(const WorkflowExecutor& executor, WorkflowIfSource source, const QString& variableName) {
    switch (source) {
    case WorkflowIfSource::variable:
        return executor.variable(variableName);
    case WorkflowIfSource::lastRSSI:
        return executor.lastRSSI() ? QString::number(*executor.lastRSSI()) : QString();
    case WorkflowIfSource::lastReadHex:
        return executor.lastReadHex();
    case WorkflowIfSource::isConnected:
        return executor.activeMac() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

} // namespace

WorkflowExecutor::IfVerdict WorkflowExecutor::evaluateIf(const WorkflowNode& node) const {
    const WorkflowStepConfig& config = *node.config;
    // The connection source ignores the operator and the comparison value, and its right text
    // stays empty. Assert shows these texts in its detail.
    if (config.ifSource == WorkflowIfSource::isConnected) {
        const bool connected = m_activeMac.has_value();
        return {connected, connected ? QStringLiteral("connected") : QStringLiteral("not connected"), QString()};
    }
    IfVerdict result;
    result.left = sourceText(*this, config.ifSource, config.ifVariableName);
    // Placeholders are resolved in the comparison value only; the source text on the left is
    // compared as it stands.
    result.right = interpolateVariables(config.ifValue);
    const CompareInterpretations left(result.left);
    const CompareInterpretations right(result.right);
    // Without a number on both sides all four ordering operators are false, so a false lt does not
    // imply gte. The neq operator is the exact opposite of eq and needs no number.
    const bool numbers = left.number && right.number;
    switch (config.ifOp) {
    case WorkflowCompareOp::eq: result.verdict = left.matches(right); break;
    case WorkflowCompareOp::neq: result.verdict = !left.matches(right); break;
    case WorkflowCompareOp::lt: result.verdict = numbers && *left.number < *right.number; break;
    case WorkflowCompareOp::lte: result.verdict = numbers && *left.number <= *right.number; break;
    case WorkflowCompareOp::gt: result.verdict = numbers && *left.number > *right.number; break;
    case WorkflowCompareOp::gte: result.verdict = numbers && *left.number >= *right.number; break;
    case WorkflowCompareOp::contains: result.verdict = left.contains(right); break;
    case WorkflowCompareOp::startsWith: result.verdict = left.startsWith(right); break;
    }
    return result;
}

// A connection source yields "true" or "false" here, not the "connected" wording that evaluateIf
// returns.
QString WorkflowExecutor::switchValue(const WorkflowNode& node) const {
    return sourceText(*this, node.config->switchSource, node.config->switchVariableName);
}

} // namespace ostrel
