#pragma once

#include "workflow/executor/WorkflowDataOutput.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace ostrel {

// A run of bits inside a payload of up to eight bytes, read as one unsigned number with the
// first byte most significant; bit 0 is the lowest bit of the last byte used.
struct WorkflowBitRange {
    std::int64_t offset = 0; // never negative
    std::int64_t width = 1;  // 1 to 64

    // Negative offsets count as 0 and widths below 1 as 1. Nothing when offset + width passes
    // 64 bits (however large the two are).
    static std::optional<WorkflowBitRange> adjusted(std::int64_t offset, std::int64_t width);
    // "Bit Mask: offset + width must be ≤ 64 bits (got offset …, width …)." for the adjusted values.
    static QString outOfBoundsMessage(std::int64_t offset, std::int64_t width);

    // "bit 3" for one bit (as configured: width below 2), "bits 4…7" otherwise.
    QString rangeText(std::int64_t configuredWidth) const;
};

// The number the first eight bytes form (0 for no bytes).
std::uint64_t bitMaskNumber(const QByteArray& bytes);

// The bits of the range as an unsigned number.
std::uint64_t extractBits(std::uint64_t number, WorkflowBitRange range);

// The bytes with the range replaced by the low bits of `value` (two's complement when negative);
// as many bytes as the input used (at most eight), at least one, most significant first.
QByteArray setBits(const QByteArray& bytes, WorkflowBitRange range, std::int64_t value);

// The Bit Mask step over the hex bytes of `input`: extract gives the bits as unsigned decimal,
// set gives the payload's hex text with the bits replaced; result text "Extract bits 4…7: 10".
WorkflowDataResult runBitMask(WorkflowBitMaskMode mode, const QString& input, std::int64_t offset,
                              std::int64_t width, std::int64_t value);

} // namespace ostrel
