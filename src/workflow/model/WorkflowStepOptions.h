/*
 * Pairs each choice a step setting can take with the text that stands for it in stored documents.
 * The enumerations come first, and each has a `RawTextTable` specialisation below that lists its
 * texts in the order of its cases. The pairing is by position alone, so a case and its text must
 * be added or moved together. Two of the enumerations, the comparison operators and the transform
 * operations, also have display texts, which are kept apart from the stored ones.
 */
#pragma once

// The choice-valued settings of a node. Each is stored under its raw text, which is its case
// name except for the HTTP methods, which are stored upper-case.

#include "workflow/model/RawTextEnum.h"

#include <QString>

namespace ostrel {

// The raw text "text" also belongs to `WorkflowBase64Payload`, so a stored text has a meaning only
// together with the enumeration it is read as.
enum class WorkflowWriteSource { text, string, base64, file };
enum class WorkflowIfSource { variable, lastRSSI, lastReadHex, isConnected };
// A new operator needs its raw text at the same position in the table below and a case in
// `symbol`.
enum class WorkflowCompareOp { eq, neq, lt, lte, gt, gte, contains, startsWith };
enum class WorkflowTransformOp {
    hexToUtf8,
    utf8ToHex,
    hexToUInt8,
    hexToUInt16LE,
    hexToUInt16BE,
    hexToInt16LE,
    hexToFloat32LE,
    hexSlice,
};
// `delete` is a C++ keyword, hence the trailing underscore; the stored text is "DELETE", without
// it.
enum class WorkflowHttpMethod { get, post, put, patch, delete_ };
enum class WorkflowTimerMode { after, interval, exactDate };
enum class WorkflowRetryScope { downstream, immediate };
enum class WorkflowStopwatchAction { start, stop };
// The two 16-bit variants give different checksums for the same bytes in general, so one cannot
// stand in for the other.
enum class WorkflowCRCVariant { crc8, crc16CCITT, crc16Modbus, crc32 };
enum class WorkflowRandomMode { intRange, hexBytes };
enum class WorkflowBase64Mode { encode, decode };
enum class WorkflowBase64Payload { hex, text };
enum class WorkflowBitMaskMode { extract, set };
enum class WorkflowGPSMode { currentLocation, manualInput };

namespace detail {
template <>
struct RawTextTable<WorkflowWriteSource> {
    // The count is written out by hand. One text too many does not compile, but one too few does,
    // and leaves the last element an empty text.
    static constexpr std::array<std::string_view, 4> raw{"text", "string", "base64", "file"};
};
template <>
struct RawTextTable<WorkflowIfSource> {
    static constexpr std::array<std::string_view, 4> raw{"variable", "lastRSSI", "lastReadHex",
                                                         "isConnected"};
};
template <>
struct RawTextTable<WorkflowCompareOp> {
    // Position decides the meaning: `lte` has the value 3 and so owns the fourth text. Swapping
    // two texts here would make existing documents read as the other operator.
    static constexpr std::array<std::string_view, 8> raw{"eq", "neq", "lt", "lte",
                                                         "gt", "gte", "contains", "startsWith"};
};
template <>
struct RawTextTable<WorkflowTransformOp> {
    static constexpr std::array<std::string_view, 8> raw{
        "hexToUtf8",     "utf8ToHex",    "hexToUInt8",     "hexToUInt16LE",
        "hexToUInt16BE", "hexToInt16LE", "hexToFloat32LE", "hexSlice"};
};
template <>
struct RawTextTable<WorkflowHttpMethod> {
    // These texts differ from the case names, so renaming a case leaves stored documents readable,
    // while editing a text does not.
    static constexpr std::array<std::string_view, 5> raw{"GET", "POST", "PUT", "PATCH", "DELETE"};
};
template <>
struct RawTextTable<WorkflowTimerMode> {
    static constexpr std::array<std::string_view, 3> raw{"after", "interval", "exactDate"};
};
template <>
struct RawTextTable<WorkflowRetryScope> {
    static constexpr std::array<std::string_view, 2> raw{"downstream", "immediate"};
};
template <>
struct RawTextTable<WorkflowStopwatchAction> {
    static constexpr std::array<std::string_view, 2> raw{"start", "stop"};
};
template <>
struct RawTextTable<WorkflowCRCVariant> {
    static constexpr std::array<std::string_view, 4> raw{"crc8", "crc16CCITT", "crc16Modbus",
                                                         "crc32"};
};
template <>
struct RawTextTable<WorkflowRandomMode> {
    static constexpr std::array<std::string_view, 2> raw{"intRange", "hexBytes"};
};
template <>
struct RawTextTable<WorkflowBase64Mode> {
    static constexpr std::array<std::string_view, 2> raw{"encode", "decode"};
};
template <>
struct RawTextTable<WorkflowBase64Payload> {
    static constexpr std::array<std::string_view, 2> raw{"hex", "text"};
};
template <>
struct RawTextTable<WorkflowBitMaskMode> {
    static constexpr std::array<std::string_view, 2> raw{"extract", "set"};
};
template <>
struct RawTextTable<WorkflowGPSMode> {
    static constexpr std::array<std::string_view, 2> raw{"currentLocation", "manualInput"};
};
} // namespace detail

// The operator as shown on cards: "=", "≠", "<", "≤", ">", "≥", "contains", "starts with".
QString symbol(WorkflowCompareOp op);
// "hex → uint16 (LE)": how cards and messages name a Transform operation.
QString transformTitle(WorkflowTransformOp op);

} // namespace ostrel
