#pragma once

// What a workflow node does, and how the palette, the node cards and the inspector present it.
// The raw texts are a file format: documents and exported run logs store them, so they never
// change and are matched exactly.

#include "workflow/model/RawTextEnum.h"
#include "workflow/model/WorkflowTint.h"

#include <QString>

namespace ostrel {

enum class WorkflowStepKind {
    start,
    end,
    startScan,
    stopScan,
    connect,
    disconnect,
    discoverServices,
    discoverCharacteristics,
    readCharacteristic,
    writeCharacteristic,
    subscribe,
    unsubscribe,
    repeat,
    delay,
    parallel,
    join,
    tryCatch,
    ifBranch,
    waitForNotification,
    setVariable,
    transform,
    readRSSI,
    mtu,
    readDescriptor,
    writeDescriptor,
    httpRequest,
    appendCSV,
    saveToFile,
    triggerDeviceDiscovered,
    triggerDeviceConnected,
    triggerDeviceDisconnected,
    triggerNotificationReceived,
    triggerTimer,
    stopTimer,
    retry,
    payloadParser,
    assertion,
    log,
    expression,
    counter,
    switchCase,
    stopwatch,
    macNotification,
    crc,
    jsonExtract,
    random,
    captureAdvertisement,
    endless,
    base64,
    debounce,
    bitMask,
    throttle,
    foreach,
    gps,
};

// Palette sections. The raw text of a category is its title; categories are never stored.
// Four of them (scan, discovery, notify, link) hold no kind.
enum class WorkflowStepCategory {
    control,
    trigger,
    flow,
    logic,
    scan,
    connection,
    discovery,
    io,
    notify,
    link,
    data,
    egress,
};

namespace detail {
template <>
struct RawTextTable<WorkflowStepKind> {
    static constexpr std::array<std::string_view, 54> raw{
        "start", "end", "startScan", "stopScan", "connect", "disconnect", "discoverServices",
        "discoverCharacteristics", "readCharacteristic", "writeCharacteristic", "subscribe",
        "unsubscribe", "repeat", "delay", "parallel", "join", "tryCatch", "ifBranch",
        "waitForNotification", "setVariable", "transform", "readRSSI", "mtu", "readDescriptor",
        "writeDescriptor", "httpRequest", "appendCSV", "saveToFile", "triggerDeviceDiscovered",
        "triggerDeviceConnected", "triggerDeviceDisconnected", "triggerNotificationReceived",
        "triggerTimer", "stopTimer", "retry", "payloadParser", "assertion", "log", "expression",
        "counter", "switchCase", "stopwatch", "macNotification", "crc", "jsonExtract", "random",
        "captureAdvertisement", "endless", "base64", "debounce", "bitMask", "throttle", "foreach",
        "gps"};
};

template <>
struct RawTextTable<WorkflowStepCategory> {
    static constexpr std::array<std::string_view, 12> raw{
        "Control", "Triggers", "Flow", "Logic", "Scan", "Connection", "Discovery", "Read / Write",
        "Notify", "Link", "Data", "External"};
};
} // namespace detail

// The default node label, the card title and the word used in connection messages.
QString displayName(WorkflowStepKind kind);
// An icon name of the symbol set the UI maps to drawn icons.
QString symbolName(WorkflowStepKind kind);
WorkflowStepCategory category(WorkflowStepKind kind);
WorkflowTint tint(WorkflowStepKind kind);

WorkflowTint tint(WorkflowStepCategory category);

} // namespace ostrel
