#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

using K = WorkflowStepKind;
using S = WorkflowStepSection;

WorkflowStepSection stepSection(WorkflowStepKind kind) {
    switch (kind) {
    case K::start:
    case K::end:
    case K::stopScan:
    case K::endless: return S::noParameters;
    case K::startScan: return S::startScan;
    case K::connect: return S::connect;
    case K::disconnect: return S::disconnect;
    case K::discoverServices:
    case K::discoverCharacteristics: return S::discovery;
    case K::readCharacteristic:
    case K::subscribe:
    case K::unsubscribe: return S::readSubscribe;
    case K::writeCharacteristic: return S::writeCharacteristic;
    case K::readRSSI: return S::readRSSI;
    case K::mtu: return S::mtu;
    case K::readDescriptor: return S::readDescriptor;
    case K::writeDescriptor: return S::writeDescriptor;
    case K::repeat: return S::repeat;
    case K::delay: return S::delay;
    case K::parallel: return S::parallel;
    case K::join: return S::join;
    case K::tryCatch: return S::tryCatch;
    case K::ifBranch: return S::ifBranch;
    case K::waitForNotification: return S::waitForNotification;
    case K::retry: return S::retry;
    case K::assertion: return S::assertion;
    case K::switchCase: return S::switchCase;
    case K::debounce: return S::debounce;
    case K::throttle: return S::throttle;
    case K::foreach: return S::foreach;
    case K::triggerDeviceDiscovered: return S::triggerDeviceDiscovered;
    case K::triggerDeviceConnected:
    case K::triggerDeviceDisconnected: return S::triggerDeviceConnection;
    case K::triggerNotificationReceived: return S::triggerNotificationReceived;
    case K::triggerTimer: return S::triggerTimer;
    case K::stopTimer: return S::stopTimer;
    case K::captureAdvertisement: return S::captureAdvertisement;
    case K::setVariable: return S::setVariable;
    case K::transform: return S::transform;
    case K::payloadParser: return S::payloadParser;
    case K::log: return S::log;
    case K::expression: return S::expression;
    case K::counter: return S::counter;
    case K::stopwatch: return S::stopwatch;
    case K::macNotification: return S::macNotification;
    case K::crc: return S::crc;
    case K::jsonExtract: return S::jsonExtract;
    case K::random: return S::random;
    case K::base64: return S::base64;
    case K::bitMask: return S::bitMask;
    case K::gps: return S::gps;
    case K::httpRequest: return S::httpRequest;
    case K::appendCSV: return S::appendCSV;
    case K::saveToFile: return S::saveToFile;
    }
    Q_UNREACHABLE();
    return S::noParameters;
}

WorkflowStepSectionGroup sectionGroup(WorkflowStepSection section) {
    using G = WorkflowStepSectionGroup;
    switch (section) {
    case S::noParameters: return G::frame;
    case S::startScan:
    case S::connect:
    case S::disconnect:
    case S::discovery:
    case S::readSubscribe:
    case S::writeCharacteristic:
    case S::readRSSI:
    case S::mtu:
    case S::readDescriptor:
    case S::writeDescriptor: return G::device;
    case S::repeat:
    case S::delay:
    case S::parallel:
    case S::join:
    case S::tryCatch:
    case S::ifBranch:
    case S::waitForNotification:
    case S::retry:
    case S::assertion:
    case S::switchCase:
    case S::debounce:
    case S::throttle:
    case S::foreach: return G::flowAndLogic;
    case S::triggerDeviceDiscovered:
    case S::triggerDeviceConnection:
    case S::triggerNotificationReceived:
    case S::triggerTimer:
    case S::stopTimer:
    case S::captureAdvertisement: return G::trigger;
    case S::setVariable:
    case S::transform:
    case S::payloadParser:
    case S::log:
    case S::expression:
    case S::counter:
    case S::stopwatch:
    case S::macNotification:
    case S::crc:
    case S::jsonExtract:
    case S::random:
    case S::base64:
    case S::bitMask:
    case S::gps: return G::data;
    case S::httpRequest:
    case S::appendCSV:
    case S::saveToFile: return G::external;
    }
    Q_UNREACHABLE();
    return G::frame;
}

QList<InspectorRow> stepFormRows(WorkflowStepKind kind) {
    const WorkflowStepSection section = stepSection(kind);
    using G = WorkflowStepSectionGroup;
    switch (sectionGroup(section)) {
    case G::frame: return {noParametersLine()};
    case G::device: return deviceStepRows(section);
    case G::flowAndLogic: return flowAndLogicStepRows(section);
    case G::trigger: return triggerStepRows(section);
    case G::data: return dataStepRows(section);
    case G::external: return externalStepRows(section);
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace ostrel
