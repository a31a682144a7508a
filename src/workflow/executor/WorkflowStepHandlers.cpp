#include "workflow/executor/WorkflowStepHandlers.h"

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

    // Built in their own files as they arrive.
    case K::writeCharacteristic:
    case K::setVariable:
    case K::transform:
    case K::httpRequest:
    case K::appendCSV:
    case K::saveToFile:
    case K::triggerDeviceDiscovered:
    case K::triggerDeviceConnected:
    case K::triggerDeviceDisconnected:
    case K::triggerTimer:
    case K::stopTimer:
    case K::payloadParser:
    case K::assertion:
    case K::expression:
    case K::counter:
    case K::stopwatch:
    case K::macNotification:
    case K::crc:
    case K::jsonExtract:
    case K::random:
    case K::captureAdvertisement:
    case K::base64:
    case K::debounce:
    case K::bitMask:
    case K::throttle:
    case K::gps:
        return &executeNotAvailable;
    }
    return &executeNotAvailable;
}

WorkflowExecutor::StepOperation WorkflowExecutor::dispatchStep(const WorkflowNode& node) {
    if (skippedNodeIds.contains(node.id)) {
        recordNodeResult(node.id, WorkflowNodeResult::Kind::text(QStringLiteral("skipped (permission)")));
        return succeedStep();
    }
    return workflowStepHandler(node.config.kind)(*this, node);
}

} // namespace ostrel
