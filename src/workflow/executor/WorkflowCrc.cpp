/*
 * Computes table-driven CRCs and runs the CRC step on hex text. runCrc parses the input into
 * bytes, picks the parameters for the chosen variant, passes both to computeCrc, and has
 * crcOutputBytes lay the register out before it is formatted as hex. The tables of the built-in
 * variants are namespace constants, built during static initialisation and only read afterwards.
 * Static initialisers in other source files must therefore not depend on them.
 */
#include "workflow/executor/WorkflowCrc.h"

#include "ble/BLEValueFormat.h"

#include <array>

namespace ostrel {

namespace {

using Table = std::array<std::uint32_t, 256>;

// Width 32 is a case of its own because shifting a 32-bit value by 32 is undefined. Width 8 gives
// 0xFF.
std::uint32_t widthMask(int width) {
    return width >= 32 ? 0xFFFFFFFFu : ((std::uint32_t(1) << width) - 1);
}

// Mirrors the low width bits, so bit 0 changes places with bit width - 1. For width 16, 0x8005
// becomes 0xA001.
std::uint32_t reflectBits(std::uint32_t value, int width) {
    std::uint32_t out = 0;
    for (int i = 0; i < width; ++i) {
        if (value & (std::uint32_t(1) << i)) out |= std::uint32_t(1) << (width - 1 - i);
    }
    return out;
}

// A reflected CRC shifts right through a reflected polynomial; a normal one shifts left with the
// byte entering at the top of the register (width >= 8 for every variant here).
Table buildTable(const WorkflowCrcParameters& p) {
    Table table{};
    const std::uint32_t mask = widthMask(p.width);
    if (p.reflected) {
        const std::uint32_t poly = reflectBits(p.polynomial, p.width);
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t crc = b;
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
            table[b] = crc & mask;
        }
    } else {
        const std::uint32_t top = std::uint32_t(1) << (p.width - 1);
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t crc = b << (p.width - 8);
            // Bits pushed past the width pile up above it without affecting the test of the top
            // bit, and the mask below removes them. For CRC-8 and b = 1, seven shifts give 0x80,
            // the eighth gives 0x100 ^ 0x07 = 0x107, and the entry is 0x07.
            for (int k = 0; k < 8; ++k) crc = (crc & top) ? (crc << 1) ^ p.polynomial : crc << 1;
            table[b] = crc & mask;
        }
    }
    return table;
}

// Keeps a table together with the parameters it was built from, so that computeCrc can find it by
// comparing them.
struct Variant {
    WorkflowCrcParameters parameters;
    Table table;
    explicit Variant(WorkflowCrcParameters p) : parameters(p), table(buildTable(p)) {}
};

const Variant kCrc8({8, 0x07, 0x00, false, 0x00, false, "CRC-8"});
const Variant kCrc16Ccitt({16, 0x1021, 0xFFFF, false, 0x0000, false, "CRC-16/CCITT-FALSE"});
const Variant kCrc16Modbus({16, 0x8005, 0xFFFF, true, 0x0000, true, "CRC-16/Modbus"});
const Variant kCrc32({32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF, false, "CRC-32"});

// The byte order and the label are left out because they do not affect the register, so parameters
// differing only in those still use the prebuilt table.
bool sameParameters(const WorkflowCrcParameters& a, const WorkflowCrcParameters& b) {
    return a.width == b.width && a.polynomial == b.polynomial && a.initial == b.initial &&
           a.reflected == b.reflected && a.finalXor == b.finalXor;
}

} // namespace

const WorkflowCrcParameters& WorkflowCrcParameters::crc8() { return kCrc8.parameters; }
const WorkflowCrcParameters& WorkflowCrcParameters::crc16Ccitt() { return kCrc16Ccitt.parameters; }
const WorkflowCrcParameters& WorkflowCrcParameters::crc16Modbus() { return kCrc16Modbus.parameters; }
const WorkflowCrcParameters& WorkflowCrcParameters::crc32() { return kCrc32.parameters; }

std::uint32_t computeCrc(const WorkflowCrcParameters& p, const QByteArray& bytes) {
    // The four built-in variants use their prebuilt tables; other parameters get one built here.
    const Table* table = nullptr;
    // Declared at function level because table may point to it until the last byte is processed.
    Table local;
    for (const Variant* v : {&kCrc8, &kCrc16Ccitt, &kCrc16Modbus, &kCrc32}) {
        if (sameParameters(v->parameters, p)) table = &v->table;
    }
    if (!table) {
        local = buildTable(p);
        table = &local;
    }

    const std::uint32_t mask = widthMask(p.width);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    std::uint32_t crc;
    if (p.reflected) {
        // The register runs bit-reversed here, so the initial value must be reflected too. An
        // all-ones value is unchanged by that.
        crc = reflectBits(p.initial, p.width);
        for (qsizetype i = 0; i < size; ++i) crc = (crc >> 8) ^ (*table)[(crc ^ data[i]) & 0xFF];
    } else {
        crc = p.initial & mask;
        // Brings the top byte of the register down to index the table. For width 8 the shift is 0
        // and crc << 8 falls wholly outside the mask, so each step reduces to table[crc ^ byte].
        const int shift = p.width - 8;
        for (qsizetype i = 0; i < size; ++i) crc = ((crc << 8) ^ (*table)[((crc >> shift) ^ data[i]) & 0xFF]) & mask;
    }
    // Empty input skips the loops and returns the initial value, reflected where the variant is,
    // combined with the final XOR: 0 for CRC-32.
    return (crc ^ p.finalXor) & mask;
}

// A Modbus register of 0x4B37 is written low byte first as 37 4B, while a CCITT register of 0x29B1
// is written as 29 B1.
QByteArray crcOutputBytes(const WorkflowCrcParameters& p, std::uint32_t crc) {
    const int count = p.width / 8;
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i) {
        const char byte = char((crc >> (8 * i)) & 0xFF); // i-th byte from the low end
        out[p.lowByteFirst ? i : count - 1 - i] = byte;
    }
    return out;
}

const WorkflowCrcParameters& crcParameters(WorkflowCRCVariant variant) {
    switch (variant) {
    case WorkflowCRCVariant::crc8: return WorkflowCrcParameters::crc8();
    case WorkflowCRCVariant::crc16CCITT: return WorkflowCrcParameters::crc16Ccitt();
    case WorkflowCRCVariant::crc16Modbus: return WorkflowCrcParameters::crc16Modbus();
    case WorkflowCRCVariant::crc32: return WorkflowCrcParameters::crc32();
    }
    // Reached only by a value outside the enumerators, since each listed case returns.
    return WorkflowCrcParameters::crc16Ccitt();
}

// A named variable that is not set arrives from the CRC step as empty text and ends in the same
// failure as input without bytes.
WorkflowDataResult runCrc(WorkflowCRCVariant variant, const QString& input, const QString& inputName) {
    const QByteArray bytes = parseHexString(input);
    if (bytes.isEmpty())
        return workflowDataFailure(QStringLiteral("CRC: input '%1' has no bytes.").arg(workflowInputLabel(inputName)));
    const WorkflowCrcParameters& p = crcParameters(variant);
    const QString text = formatValue(crcOutputBytes(p, computeCrc(p, bytes)), BLEValueFormat::hex, BLEEndian::little);
    return WorkflowDataOutput{text, QString::fromLatin1(p.label) + QStringLiteral(": ") + text};
}

} // namespace ostrel
