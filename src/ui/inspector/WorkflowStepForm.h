#pragma once

// The settings form of the node the inspector shows: which section each of the 54 step kinds
// gets (kinds that share a section get the same one), and that section's rows. Every kind has
// exactly one section and there is no fallback, so a new kind does not compile until it is
// given one. A shared section that must differ between its kinds tests the node's kind in a row's
// visibility, never its label.
//
// Rows are direct children of the inspector's node column, 14 points apart, with no box, card or
// divider of their own around them.

#include "ui/inspector/InspectorRow.h"
#include "workflow/model/WorkflowStepKind.h"

#include <QList>

namespace ostrel {

enum class WorkflowStepSection {
    noParameters, // start, end, stopScan, endless
    // Device steps.
    startScan,
    connect,
    disconnect,
    discovery,     // discoverServices, discoverCharacteristics
    readSubscribe, // readCharacteristic, subscribe, unsubscribe
    writeCharacteristic,
    readRSSI,
    mtu,
    readDescriptor,
    writeDescriptor,
    // Flow and logic steps.
    repeat,
    delay,
    parallel,
    join,
    tryCatch,
    ifBranch,
    waitForNotification,
    retry,
    assertion,
    switchCase,
    debounce,
    throttle,
    foreach,
    // Trigger steps.
    triggerDeviceDiscovered,
    triggerDeviceConnection, // triggerDeviceConnected, triggerDeviceDisconnected
    triggerNotificationReceived,
    triggerTimer,
    stopTimer,
    captureAdvertisement,
    // Data steps.
    setVariable,
    transform,
    payloadParser,
    log,
    expression,
    counter,
    stopwatch,
    macNotification,
    crc,
    jsonExtract,
    random,
    base64,
    bitMask,
    gps,
    // Steps that reach outside the application.
    httpRequest,
    appendCSV,
    saveToFile,
};

// The groups of sections, each built in a file of its own.
enum class WorkflowStepSectionGroup { frame, device, flowAndLogic, trigger, data, external };

WorkflowStepSection stepSection(WorkflowStepKind kind);
WorkflowStepSectionGroup sectionGroup(WorkflowStepSection section);

// The rows of `kind`'s section, in order, with their visibility predicates.
QList<InspectorRow> stepFormRows(WorkflowStepKind kind);

// The sections of each group (the frame's own is the no-parameters line).
QList<InspectorRow> deviceStepRows(WorkflowStepSection section);
QList<InspectorRow> flowAndLogicStepRows(WorkflowStepSection section);
QList<InspectorRow> triggerStepRows(WorkflowStepSection section);
QList<InspectorRow> dataStepRows(WorkflowStepSection section);
QList<InspectorRow> externalStepRows(WorkflowStepSection section);
// The GPS step's section: its editor and nothing else.
QList<InspectorRow> gpsSectionRows();

// The node's comment block below the form's second divider.
QList<InspectorRow> commentSectionRows();

} // namespace ostrel
