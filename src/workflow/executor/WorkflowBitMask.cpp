/*
 * Reads a run of bits from a payload of up to eight bytes, or replaces it, for the Bit Mask step.
 * The step function checks the range before it parses the hex, then both modes work on the same
 * unsigned number built from the bytes. Extracting shifts and masks that number; setting merges
 * the new bits and writes it back as bytes.
 */
#include "workflow/executor/WorkflowBitMask.h"

#include "ble/BLEValueFormat.h"

#include <algorithm>

namespace ostrel {

namespace {

std::uint64_t maskOf(std::int64_t width) {
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its own case. A
    // width of 4 gives 0xF.
    return width >= 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << width) - 1);
}

} // namespace

std::optional<WorkflowBitRange> WorkflowBitRange::adjusted(std::int64_t offset, std::int64_t width) {
    const std::int64_t o = std::max<std::int64_t>(offset, 0);
    const std::int64_t w = std::max<std::int64_t>(width, 1);
    // Compared without adding, so huge values cannot overflow into a small sum.
    if (o > 64 || w > 64 - o) return std::nullopt;
    return WorkflowBitRange{o, w};
}

QString WorkflowBitRange::outOfBoundsMessage(std::int64_t offset, std::int64_t width) {
    const std::int64_t o = std::max<std::int64_t>(offset, 0);
    const std::int64_t w = std::max<std::int64_t>(width, 1);
    return QStringLiteral("Bit Mask: offset + width must be \u2264 64 bits (got offset %1, width %2).")
        .arg(QString::number(o), QString::number(w));
}

QString WorkflowBitRange::rangeText(std::int64_t configuredWidth) const {
    if (configuredWidth > 1)
        return QStringLiteral("bits %1\u2026%2").arg(QString::number(offset), QString::number(offset + width - 1));
    return QStringLiteral("bit %1").arg(offset);
}

std::uint64_t bitMaskNumber(const QByteArray& bytes) {
    std::uint64_t number = 0;
    const qsizetype n = std::min<qsizetype>(bytes.size(), 8);
    for (qsizetype i = 0; i < n; ++i) number = (number << 8) | static_cast<unsigned char>(bytes[i]);
    return number;
}

std::uint64_t extractBits(std::uint64_t number, WorkflowBitRange range) {
    // A range built without `adjusted` may hold a larger offset, and a shift that long would be
    // undefined.
    const std::uint64_t shifted = range.offset >= 64 ? 0 : number >> range.offset;
    return shifted & maskOf(range.width);
}

QByteArray setBits(const QByteArray& bytes, WorkflowBitRange range, std::int64_t value) {
    const std::uint64_t number = bitMaskNumber(bytes);
    const std::uint64_t mask = maskOf(range.width);
    const std::uint64_t placedMask = range.offset >= 64 ? 0 : mask << range.offset;
    const std::uint64_t placedValue = range.offset >= 64 ? 0 : (static_cast<std::uint64_t>(value) & mask) << range.offset;
    // Clears the range, then fills it. With byte 0xA5, offset 4, width 4 and value 3, the placed
    // mask is 0xF0, the placed value 0x30 and the result 0x35.
    const std::uint64_t result = (number & ~placedMask) | placedValue;

    const qsizetype count = std::clamp<qsizetype>(bytes.size(), 1, 8);
    QByteArray out(count, '\0');
    // Byte i counted from the low end goes to the mirrored position, undoing the
    // first-byte-highest order used when the number was read.
    for (qsizetype i = 0; i < count; ++i) out[count - 1 - i] = char((result >> (8 * i)) & 0xFF);
    return out;
}

WorkflowDataResult runBitMask(WorkflowBitMaskMode mode, const QString& input, std::int64_t offset,
                              std::int64_t width, std::int64_t value) {
    const auto range = WorkflowBitRange::adjusted(offset, width);
    if (!range) return workflowDataFailure(WorkflowBitRange::outOfBoundsMessage(offset, width));
    const QByteArray bytes = parseHexString(input);
    QString text;
    QString modeText;
    if (mode == WorkflowBitMaskMode::extract) {
        text = QString::number(extractBits(bitMaskNumber(bytes), *range));
        modeText = QStringLiteral("Extract");
    } else {
        text = formatValue(setBits(bytes, *range, value), BLEValueFormat::hex, BLEEndian::little);
        modeText = QStringLiteral("Set");
    }
    return WorkflowDataOutput{text, modeText + QLatin1Char(' ') + range->rangeText(width) + QStringLiteral(": ") + text};
}

} // namespace ostrel
