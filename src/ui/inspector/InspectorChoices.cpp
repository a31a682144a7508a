/*
 * Builds the value and title lists for the pickers, with one `inspectorChoices` overload per
 * enumeration, selected by argument type alone. `titled` numbers its titles by position, whereas
 * `titledBy` takes each number from the case itself. Nothing is cached: every call returns a new
 * list.
 */
#include "ui/inspector/InspectorChoices.h"

#include <initializer_list>

namespace ostrel {

namespace {

// Counts from 0, so {"Start", "Stop"} gives 0 and 1. The titles must follow the enumerators'
// order, because a title inserted in the middle shifts the value of each one after it.
QList<InspectorChoice> titled(std::initializer_list<const char*> titles) {
    QList<InspectorChoice> choices;
    int value = 0;
    for (const char* title : titles) choices.append({value++, QString::fromUtf8(title)});
    return choices;
}

// `E` is named by the caller; the other types are deduced. Since the value is `int(e)`, the order
// of `cases` affects just the display.
template <class E, class TitleOf>
QList<InspectorChoice> titledBy(const auto& cases, TitleOf titleOf) {
    QList<InspectorChoice> choices;
    for (E e : cases) choices.append({int(e), titleOf(e)});
    return choices;
}

} // namespace

QList<InspectorChoice> inspectorChoices(WorkflowWriteSource) { return titled({"Hex", "String", "Base64", "File"}); }

QList<InspectorChoice> inspectorChoices(WorkflowIfSource) {
    return titled({"variable", "last RSSI", "last read (hex)", "isConnected"});
}

QList<InspectorChoice> inspectorChoices(WorkflowCompareOp) {
    using O = WorkflowCompareOp;
    // The list type is spelled out because a bare braced list can't be deduced for a `const auto&`
    // parameter.
    return titledBy<O>(std::initializer_list<O>{O::eq, O::neq, O::lt, O::lte, O::gt, O::gte, O::contains, O::startsWith},
                       [](O o) { return symbol(o); });
}

QList<InspectorChoice> inspectorChoices(WorkflowTransformOp) {
    using O = WorkflowTransformOp;
    return titledBy<O>(std::initializer_list<O>{O::hexToUtf8, O::utf8ToHex, O::hexToUInt8, O::hexToUInt16LE,
                                                O::hexToUInt16BE, O::hexToInt16LE, O::hexToFloat32LE, O::hexSlice},
                       [](O o) { return transformTitle(o); });
}

QList<InspectorChoice> inspectorChoices(WorkflowHttpMethod) { return titled({"GET", "POST", "PUT", "PATCH", "DELETE"}); }

QList<InspectorChoice> inspectorChoices(WorkflowTimerMode) {
    return titled({"After delay", "Next interval tick", "Exact date / time"});
}

QList<InspectorChoice> inspectorChoices(WorkflowRetryScope) { return titled({"Whole downstream", "Only next node"}); }

QList<InspectorChoice> inspectorChoices(WorkflowStopwatchAction) { return titled({"Start", "Stop"}); }

QList<InspectorChoice> inspectorChoices(WorkflowCRCVariant) {
    return titled({"CRC-8", "CRC-16/CCITT-FALSE", "CRC-16/Modbus", "CRC-32"});
}

QList<InspectorChoice> inspectorChoices(WorkflowRandomMode) { return titled({"Integer (range)", "Hex bytes"}); }

QList<InspectorChoice> inspectorChoices(WorkflowBase64Mode) { return titled({"Encode", "Decode"}); }

QList<InspectorChoice> inspectorChoices(WorkflowBase64Payload) { return titled({"Hex bytes", "UTF-8 text"}); }

QList<InspectorChoice> inspectorChoices(WorkflowBitMaskMode) { return titled({"Extract", "Set"}); }

QList<InspectorChoice> inspectorChoices(WorkflowGPSMode) { return titled({"Current location", "Manual input"}); }

// Takes its cases from `allBLEValueFormats()`, so a format added there appears here too.
QList<InspectorChoice> inspectorChoices(BLEValueFormat) {
    return titledBy<BLEValueFormat>(allBLEValueFormats(), [](BLEValueFormat f) { return displayName(f); });
}

QList<InspectorChoice> inspectorChoices(BLEEndian) { return titled({"Little-endian", "Big-endian"}); }

// Written out by hand because the values run 1, 0, which `titled` can't produce.
QList<InspectorChoice> writeModeChoices() {
    return {{1, QStringLiteral("With response")}, {0, QStringLiteral("Without response")}};
}

} // namespace ostrel
