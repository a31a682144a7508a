#include "workflow/executor/WorkflowStepHandlers.h"

#include "workflow/executor/WorkflowDataSteps.h"
#include "workflow/executor/WorkflowDeviceSteps.h"
#include "workflow/executor/WorkflowOutsideSteps.h"

namespace ostrel {

WorkflowStepHandler workflowStepHandler(WorkflowStepKind kind) {
    using K = WorkflowStepKind;
    // Every kind is listed, so that a new kind cannot be forgotten here (-Wswitch).
    switch (kind) {
    case K::start:
    case K::end:
    case K::repeat:
    case K::parallel:
    case K::join:
    case K::tryCatch:
    case K::ifBranch:
    case K::retry:
    case K::switchCase:
    case K::foreach:
        return &executeControlStep;
    case K::startScan: return &executeStartScan;
    case K::stopScan: return &executeStopScan;
    case K::connect: return &executeConnect;
    case K::disconnect: return &executeDisconnect;
    case K::discoverServices:
    case K::discoverCharacteristics:
        return &executeDiscovery;
    case K::readCharacteristic: return &executeReadCharacteristic;
    case K::readRSSI: return &executeReadRSSI;
    case K::mtu: return &executeReadMTU;
    case K::readDescriptor: return &executeReadDescriptor;
    case K::writeDescriptor: return &executeWriteDescriptor;
    case K::subscribe: return &executeSubscribeStep;
    case K::unsubscribe: return &executeUnsubscribeStep;
    case K::waitForNotification: return &executeWaitForNotificationStep;
    case K::triggerNotificationReceived: return &executeNotificationTriggerStep;
    case K::delay: return &executeDelay;
    case K::log: return &executeLog;
    case K::endless: return &executeEndless;
    case K::setVariable: return &executeSetVariable;
    case K::transform: return &executeTransform;
    case K::payloadParser: return &executePayloadParser;
    case K::assertion: return &executeAssertion;
    case K::expression: return &executeExpression;
    case K::counter: return &executeCounter;
    case K::stopwatch: return &executeStopwatch;
    case K::crc: return &executeCRC;
    case K::jsonExtract: return &executeJSONExtract;
    case K::random: return &executeRandom;
    case K::base64: return &executeBase64;
    case K::bitMask: return &executeBitMask;
    case K::writeCharacteristic: return &executeWriteCharacteristic;
    case K::triggerDeviceDiscovered: return &executeDeviceDiscoveredTrigger;
    case K::triggerDeviceConnected: return &executeDeviceConnectedTrigger;
    case K::triggerDeviceDisconnected: return &executeDeviceDisconnectedTrigger;
    case K::captureAdvertisement: return &executeCaptureAdvertisement;
    case K::triggerTimer: return &executeTimerTrigger;
    case K::stopTimer: return &executeStopTimer;
    // Held by their gates before dispatch; dispatched anyway, they pass.
    case K::debounce:
    case K::throttle:
        return &executeControlStep;
    case K::httpRequest: return &executeHttpRequest;
    case K::appendCSV: return &executeAppendCSV;
    case K::saveToFile: return &executeSaveToFile;
    case K::macNotification: return &executeDesktopNotification;
    case K::gps: return &executeGPS;
    }
    return &executeNotAvailable;
}

WorkflowExecutor::DispatchedStep WorkflowExecutor::dispatchStep(const WorkflowNode& node) {
    if (m_skippedNodeIds.contains(node.id)) {
        recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("skipped (permission)")));
        return succeedStep();
    }
    // The handler sees only what a step may use of its run.
    WorkflowStepContext run(shared_from_this());
    return workflowStepHandler(node.config.kind)(run, node);
}

} // namespace ostrel
