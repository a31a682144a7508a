#pragma once

#include "workflow/executor/WorkflowDataOutput.h"
#include "workflow/model/WorkflowStepOptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ostrel {

// One CRC in the parameter model of the published CRC catalogue (width, polynomial, initial
// value, reflection, final XOR), plus how the CRC step lays the result out as bytes.
struct WorkflowCrcParameters {
    int width = 0;               // 8, 16 or 32
    std::uint32_t polynomial = 0; // normal (not reflected) form
    std::uint32_t initial = 0;
    bool reflected = false;       // reflected input and reflected output
    std::uint32_t finalXor = 0;
    bool lowByteFirst = false;    // byte order of the output bytes
    const char* label = "";       // shown in the step's result text

    static const WorkflowCrcParameters& crc8();        // CRC-8/SMBUS
    static const WorkflowCrcParameters& crc16Ccitt();  // CRC-16/CCITT-FALSE
    static const WorkflowCrcParameters& crc16Modbus(); // CRC-16/MODBUS
    static const WorkflowCrcParameters& crc32();       // CRC-32/ISO-HDLC
};

// The CRC of the bytes, processed in order with a 256-entry table per variant.
std::uint32_t computeCrc(const WorkflowCrcParameters& parameters, const QByteArray& bytes);

// The CRC as the step writes it: width / 8 bytes in the variant's byte order.
QByteArray crcOutputBytes(const WorkflowCrcParameters& parameters, std::uint32_t crc);

const WorkflowCrcParameters& crcParameters(WorkflowCRCVariant variant);

// The CRC step over the hex bytes of `input`: the value is the CRC's hex text, the result text
// "<label>: <hex>". Fails when the input has no bytes, naming it by `inputName` or "last read".
WorkflowDataResult runCrc(WorkflowCRCVariant variant, const QString& input, const QString& inputName);

} // namespace ostrel
