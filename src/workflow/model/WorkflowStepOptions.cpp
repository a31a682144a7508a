/*
 * Maps comparison operators and transform operations to the texts a user reads. These are separate
 * from the stored raw texts: `neq` is stored as "neq" but shown as "≠", so a wording can change
 * here without touching saved documents.
 */
#include "workflow/model/WorkflowStepOptions.h"

namespace ostrel {

QString symbol(WorkflowCompareOp op) {
    switch (op) {
    case WorkflowCompareOp::eq: return QStringLiteral("=");
    case WorkflowCompareOp::neq: return QStringLiteral("\u2260");
    case WorkflowCompareOp::lt: return QStringLiteral("<");
    case WorkflowCompareOp::lte: return QStringLiteral("\u2264");
    case WorkflowCompareOp::gt: return QStringLiteral(">");
    case WorkflowCompareOp::gte: return QStringLiteral("\u2265");
    case WorkflowCompareOp::contains: return QStringLiteral("contains");
    case WorkflowCompareOp::startsWith: return QStringLiteral("starts with");
    }
    // Every listed operator has returned by now; a value outside the enumeration gets an empty
    // text.
    return {};
}


QString transformTitle(WorkflowTransformOp op) {
    // A new operation needs its case here as well as its raw text, or it would fall through to the
    // empty title below.
    switch (op) {
    case WorkflowTransformOp::hexToUtf8: return QStringLiteral("hex \u2192 utf8");
    case WorkflowTransformOp::utf8ToHex: return QStringLiteral("utf8 \u2192 hex");
    case WorkflowTransformOp::hexToUInt8: return QStringLiteral("hex \u2192 uint8");
    case WorkflowTransformOp::hexToUInt16LE: return QStringLiteral("hex \u2192 uint16 (LE)");
    case WorkflowTransformOp::hexToUInt16BE: return QStringLiteral("hex \u2192 uint16 (BE)");
    case WorkflowTransformOp::hexToInt16LE: return QStringLiteral("hex \u2192 int16 (LE)");
    case WorkflowTransformOp::hexToFloat32LE: return QStringLiteral("hex \u2192 float32 (LE)");
    case WorkflowTransformOp::hexSlice: return QStringLiteral("hex slice");
    }
    return {};
}

} // namespace ostrel
