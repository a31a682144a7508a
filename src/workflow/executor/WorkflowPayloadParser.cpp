/*
 * Cuts named fields out of a byte payload, following a text that describes one field per line.
 * parse takes the lines in order, checks the tokens and numbers of each, and hands them to
 * decodeField for the value. A malformed line ends the parse with a failure, whereas an offset
 * past the end or an unknown type merely gives that field an empty text.
 */
#include "workflow/executor/WorkflowPayloadParser.h"

#include "ble/BLEValueFormat.h"
#include "workflow/executor/WorkflowDataOutput.h"
#include "text/TextRules.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

// A whole token as a signed decimal 64-bit integer.
std::optional<std::int64_t> parseInteger(const QString& token) {
    qsizetype i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    if (i == token.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative side reaches one further, to 9223372036854775808, so that the smallest 64-bit
    // value can be parsed.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < token.size(); ++i) {
        const char16_t c = token[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const unsigned digit = c - u'0';
        // Tests before multiplying, so magnitude never passes limit. With 922337203685477580 read
        // so far, a next digit 7 still fits a positive number and 8 does not.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Subtracting 1 before the cast and again after it avoids converting 2^63, which a signed
    // 64-bit integer cannot hold.
    if (negative) return magnitude == 0 ? 0 : -std::int64_t(magnitude - 1) - 1;
    return std::int64_t(magnitude);
}

// A negative offset counts as 0, and a length of 0 or less means the rest of the payload. A length
// that runs past the end is shortened: offset 8 and length 4 on 10 bytes decode 2 bytes.
QString decodeField(const QByteArray& payload, std::int64_t offset, std::int64_t length, const QString& type, BLEEndian endian) {
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    if (start > payload.size()) return QString();
    const std::int64_t available = payload.size() - start;
    const std::int64_t count = length <= 0 ? available : std::min(length, available);
    const auto format = bleValueFormatFromRaw(type);
    if (!format) return QString();
    return formatValue(payload.mid(start, count), *format, endian);
}

} // namespace

WorkflowPayloadParser WorkflowPayloadParser::parse(const QByteArray& payload, const QString& fieldsText) {
    WorkflowPayloadParser result;
    const QStringList lines = fieldsText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& rawLine : lines) {
        const QString line = trimBlanks(rawLine);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;

        QStringList tokens;
        qsizetype i = 0;
        while (i < line.size()) {
            while (i < line.size() && isBlank(line[i])) ++i;
            const qsizetype start = i;
            while (i < line.size() && !isBlank(line[i])) ++i;
            if (i > start) tokens.append(line.mid(start, i - start));
        }
        // Tokens after the fifth are ignored, so a line may end in a remark.
        if (tokens.size() < 4) {
            result.failure = workflowDataFailure(QStringLiteral("Parser: line '%1' needs name, offset, length, type.").arg(line));
            return result;
        }
        const auto offset = parseInteger(tokens[1]);
        if (!offset) {
            result.failure = workflowDataFailure(QStringLiteral("Parser: '%1' is not a valid offset.").arg(tokens[1]));
            return result;
        }
        const auto length = parseInteger(tokens[2]);
        if (!length) {
            result.failure = workflowDataFailure(QStringLiteral("Parser: '%1' is not a valid length.").arg(tokens[2]));
            return result;
        }
        // Anything but "BE" as the fifth token, or no fifth token, means little-endian.
        const BLEEndian endian =
            tokens.size() > 4 && tokens[4].compare(QLatin1String("BE"), Qt::CaseInsensitive) == 0 ? BLEEndian::big : BLEEndian::little;
        // Names are not checked for duplicates; a repeated name gives a second entry.
        result.fields.append(Field{tokens[0], decodeField(payload, *offset, *length, tokens[3].toLower(), endian)});
    }
    return result;
}

QString WorkflowPayloadParser::resultText() const {
    if (fields.isEmpty()) return QStringLiteral("no fields");
    QStringList parts;
    parts.reserve(fields.size());
    for (const Field& f : fields) parts.append(f.name + QLatin1Char('=') + f.text);
    return parts.join(QStringLiteral(", "));
}

} // namespace ostrel
