/*
 * Pairs the device step kinds with the functions that run them, in a table built once on the first
 * call and shared by reference afterwards.
 */
#include "workflow/executor/WorkflowStepExecution.h"

#include "workflow/executor/WorkflowDeviceSteps.h"

namespace ostrel {

const WorkflowStepExecutionFamily& deviceStepExecution() {
    using K = WorkflowStepKind;
    // Discovery of services and of characteristics goes to the same handler, so any difference
    // between the two has to be made there and not in this table.
    static const WorkflowStepExecutionFamily family{WorkflowStepFamily::device, {
        {K::startScan, &executeStartScan},
        {K::stopScan, &executeStopScan},
        {K::connect, &executeConnect},
        {K::disconnect, &executeDisconnect},
        {K::discoverServices, &executeDiscovery},
        {K::discoverCharacteristics, &executeDiscovery},
        {K::readCharacteristic, &executeReadCharacteristic},
        {K::writeCharacteristic, &executeWriteCharacteristic},
        {K::subscribe, &executeSubscribeStep},
        {K::unsubscribe, &executeUnsubscribeStep},
        {K::readRSSI, &executeReadRSSI},
        {K::mtu, &executeReadMTU},
        {K::readDescriptor, &executeReadDescriptor},
        {K::writeDescriptor, &executeWriteDescriptor},
    }};
    return family;
}

} // namespace ostrel
