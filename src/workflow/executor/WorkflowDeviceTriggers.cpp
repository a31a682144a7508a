// On Device Discovered, On Device Connected, On Device Disconnected and Capture Ad: steps that
// hold their token until the Bluetooth layer reports a matching advertisement or connection
// change. Scan requests complete on the layer's own thread; everything they lead to is moved to
// the main thread before it touches the run.

#include "workflow/executor/WorkflowDeviceSteps.h"

#include "workflow/executor/WorkflowLongWait.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/executor/WorkflowStepHandlers.h"
#include "text/TextRules.h"

#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

namespace {

const QString triggerSeparator = QStringLiteral(" \u00B7 ");

// The filters an advertisement must pass; an empty filter passes everything.
struct AdvertisementFilter {
    QString address;      // trimmed, lower-cased
    QString name;         // trimmed, lower-cased
    QString manufacturer; // spaces and colons removed, upper-cased
    std::optional<qint64> minimumSignal;

    // Address, name and manufacturer are compared in the case each filter was prepared in, so the
    // filters must come through lowerTrimmed and manufacturerFilter. The address must be equal,
    // the name may match anywhere in the advertised name, and an advertisement without a name
    // fails a name filter.
    bool passes(const DeviceDetected& d) const {
        if (!address.isEmpty() && d.mac.toLower() != address) return false;
        if (!name.isEmpty() && !d.localName.value_or(QString()).toLower().contains(name)) return false;
        // The data is compared as upper-case hex from its first byte. The filter "4C00" accepts
        // the bytes 4C 00 02, whose text is "4C0002", but not 02 4C 00. Absent data gives an empty
        // text and fails.
        if (!manufacturer.isEmpty() &&
            !QString::fromLatin1(d.manufacturerData.value_or(QByteArray()).toHex().toUpper()).startsWith(manufacturer))
            return false;
        // An advertisement with no signal strength fails once a minimum is set. The minimum itself
        // passes: with -70, a reading of -70 is accepted and -71 is not.
        if (minimumSignal && (!d.signalStrength || *d.signalStrength < *minimumSignal)) return false;
        return true;
    }
};

QString lowerTrimmed(const QString& text) { return trimBlanksAndLineBreaks(text).toLower(); }

// Turns "4c:00" or "4c 00" into "4C00", the form passes() compares with. Other characters stay in
// the text, so the rest must be plain hex digits for the filter to match.
QString manufacturerFilter(const QString& text) {
    QString filter = text;
    filter.remove(QLatin1Char(' '));
    filter.remove(QLatin1Char(':'));
    return filter.toUpper();
}

// `operation` limited to `seconds` on the scheduler (none or not above 0: no limit); past the
// limit it fails with `prefix`, the whole seconds and `suffix`. `operation` completes on the main
// thread: its completion cancels the limit's timer, which only the main thread may do.
template <class T>
rx::Single<T> limited(const rx::Single<T>& operation, std::optional<double> seconds, const rx::SchedulerPtr& scheduler,
                      const QString& prefix, const QString& suffix) {
    // Written as a negated comparison so that a NaN limit also counts as no limit.
    if (!seconds || !(*seconds > 0)) return operation;
    // The message drops the fraction but the wait keeps it: 2.5 seconds waits 2500 ms and reports
    // "timed out after 2s".
    const QString message = prefix + QStringLiteral(" timed out after ") +
                            QString::number(clampedMilliseconds(std::trunc(*seconds))) + suffix;
    return operation.timeout(rx::Duration(clampedMilliseconds(*seconds * 1000.0)), scheduler,
                             WorkflowExecutionError{message}.toError());
}

// A scan or stop request whose failure does not matter, finished on the main thread.
rx::Single<rx::Unit> regardless(const rx::Single<rx::Unit>& request) {
    // The error is caught before the hop to the main thread, so success and failure alike arrive
    // there as a plain completion. The steps chained behind it can then touch the run.
    return request.catchError([](const Error&) { return rx::Single<rx::Unit>::just(rx::Unit{}); }).observeOnMain();
}

rx::Single<rx::Unit> scanRequest(const std::shared_ptr<BLEDevice>& device) {
    // Made when subscribed, so that the scan starts with the step and not when it is dispatched.
    return rx::Single<rx::Unit>::create([device](const rx::Single<rx::Unit>::Callback& done) {
        return regardless(device->startScan({}, true, std::nullopt)).subscribe(done);
    });
}

rx::Single<rx::Unit> stopRequest(const std::shared_ptr<BLEDevice>& device) {
    // Deferred like scanRequest: stopScan is called on subscription, not when the operation is put
    // together.
    return rx::Single<rx::Unit>::create([device](const rx::Single<rx::Unit>::Callback& done) {
        return regardless(device->stopScan()).subscribe(done);
    });
}

// The first event of the layer's stream that `pick` turns into a value.
template <class T>
rx::Single<T> firstEvent(std::shared_ptr<BLEDevice> device, std::function<std::optional<T>(const BLEDeviceEvent&)> pick) {
    return rx::Single<T>::create([device, pick](const typename rx::Single<T>::Callback& done) {
        // Events that pick rejects are passed over, so without a match the operation stays open
        // until its subscription is disposed or a limit around it fails it.
        return device->events().subscribe([pick, done](const BLEDeviceEvent& event) {
            if (std::optional<T> value = pick(event)) done(*value);
        });
    });
}

// With autoScan, listening begins once the scan request has completed. A failed request has been
// turned into a completion by then, so the step still listens, and a scan that is already running
// can serve it.
rx::Single<DeviceDetected> firstAdvertisement(const std::shared_ptr<BLEDevice>& device, bool autoScan,
                                              const AdvertisementFilter& filter) {
    auto listen = firstEvent<DeviceDetected>(device, [filter](const BLEDeviceEvent& event) -> std::optional<DeviceDetected> {
        const DeviceDetected* d = event.as<DeviceDetected>();
        if (d && filter.passes(*d)) return *d;
        return std::nullopt;
    });
    if (!autoScan) return listen;
    return scanRequest(device).flatMap([listen](const rx::Unit&) { return listen; });
}

} // namespace

// Waits for a matching advertisement, stops the scan if this step asked for one, then records the
// match. The settings are copied into locals because the closures run long after this call has
// returned. The filter's address stays empty, so a device of any address can match.
DispatchedStep executeDeviceDiscoveredTrigger(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    AdvertisementFilter filter;
    filter.name = lowerTrimmed(c.triggerNameMatch);
    filter.manufacturer = manufacturerFilter(c.triggerManufacturerHex);
    filter.minimumSignal = c.triggerRssiMin;
    const bool autoScan = c.triggerAutoScan;
    std::shared_ptr<BLEDevice> device = run.bleDevice();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    const QString storeAs = c.triggerStoreAs;

    // The guard yields nothing once the run is cancelled or the executor is gone, so a late match
    // leaves a newer run's variables and results alone. An advertisement without a name is
    // recorded as "?".
    auto record = [guard, nodeId, storeAs](const DeviceDetected& d) {
        auto ex = guard.lock();
        if (!ex) return;
        if (!storeAs.isEmpty()) ex->setVariable(storeAs, d.mac);
        ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(d.localName.value_or(QStringLiteral("?")) +
                                                                    triggerSeparator + d.mac));
    };
    // The limit covers the scan request and the wait for a match. The stop request is chained
    // behind it and is not timed.
    return limited(firstAdvertisement(device, autoScan, filter), c.triggerTimeoutSec, run.scheduler(),
                   QStringLiteral("On Device Discovered"), QStringLiteral("s."))
        .flatMap([=](const DeviceDetected& d) -> StepOperation {
            // A scan this step did not ask for is left running. If the run has ended, record does
            // nothing and the step merely completes.
            if (!autoScan || !guard.lock()) {
                record(d);
                return StepOperation::just(rx::Unit{});
            }
            // The scan stops before the match is recorded.
            return stopRequest(device).map([record, d](const rx::Unit&) {
                record(d);
                return rx::Unit{};
            });
        });
}

// Serves both connection triggers: waits for a change to the wanted state, stores the address, and
// keeps the run's active device in step with what happened. An empty deviceMac accepts a change of
// any device.
StepOperation executeConnectionTrigger(WorkflowStepContext& run, const WorkflowNode& node, bool connected) {
    const WorkflowStepConfig& c = *node.config;
    const QString address = lowerTrimmed(c.deviceMac);
    const DeviceConnectionState wanted = connected ? DeviceConnectionState::connected : DeviceConnectionState::disconnected;
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    const QString storeAs = c.triggerStoreAs;
    using Change = BLEDeviceEvent::ConnectionStateChange;
    auto change = firstEvent<QString>(run.bleDevice(), [address, wanted](const BLEDeviceEvent& event) -> std::optional<QString> {
        const Change* change = event.as<Change>();
        if (!change || change->state != wanted) return std::nullopt;
        if (!address.isEmpty() && change->mac.toLower() != address) return std::nullopt;
        // The address is passed on as the layer spelled it; lower case is used for the comparison
        // only.
        return change->mac;
    });
    return limited(change, c.triggerTimeoutSec, run.scheduler(),
                   connected ? QStringLiteral("On Device Connected") : QStringLiteral("On Device Disconnected"),
                   QStringLiteral("s."))
        .map([guard, nodeId, storeAs, connected](const QString& mac) {
            if (auto ex = guard.lock()) {
                if (!storeAs.isEmpty()) ex->setVariable(storeAs, mac);
                // A new connection becomes the active device. A disconnection clears the active
                // device only when it is the one that left, ignoring case; otherwise losing a
                // second device would take the active one away from the steps that follow.
                if (connected) {
                    ex->setActiveMac(mac);
                } else if (ex->activeMac() && ex->activeMac()->compare(mac, Qt::CaseInsensitive) == 0) {
                    ex->setActiveMac(std::nullopt);
                }
                ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(mac));
            }
            return rx::Unit{};
        });
}

DispatchedStep executeDeviceConnectedTrigger(WorkflowStepContext& run, const WorkflowNode& node) {
    return executeConnectionTrigger(run, node, true);
}

DispatchedStep executeDeviceDisconnectedTrigger(WorkflowStepContext& run, const WorkflowNode& node) {
    return executeConnectionTrigger(run, node, false);
}

// Follows the same path as On Device Discovered, but can filter by address, has no minimum signal,
// and stores the advertisement's fields as a group of variables. They share a prefix: "ad" gives
// ad_mac, ad_name, ad_rssi and so on.
DispatchedStep executeCaptureAdvertisement(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    AdvertisementFilter filter;
    filter.address = lowerTrimmed(c.captureAdMac);
    filter.name = lowerTrimmed(c.captureAdNameMatch);
    filter.manufacturer = manufacturerFilter(c.captureAdMfgHex);
    const bool autoScan = c.captureAdAutoScan;
    const QString prefix = c.captureAdPrefix.isEmpty() ? QStringLiteral("ad") : c.captureAdPrefix;
    std::shared_ptr<BLEDevice> device = run.bleDevice();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;

    auto record = [guard, nodeId, prefix](const DeviceDetected& d) {
        auto ex = guard.lock();
        if (!ex) return;
        // The fields are collected first and handed over in one setVariables call, so the
        // variables of one advertisement are published together and not mixed with those of an
        // earlier capture.
        WorkflowExecutor::Variables variables;
        variables.insert(prefix + QStringLiteral("_mac"), d.mac);
        variables.insert(prefix + QStringLiteral("_name"), d.localName.value_or(QString()));
        // A missing value is stored as an empty text and not left out; otherwise a second capture
        // with the same prefix would keep the first one's reading.
        variables.insert(prefix + QStringLiteral("_rssi"), d.signalStrength ? QString::number(*d.signalStrength) : QString());
        variables.insert(prefix + QStringLiteral("_mfg"), d.manufacturerData ? hexText(*d.manufacturerData) : QString());
        variables.insert(prefix + QStringLiteral("_services"), d.serviceUuids.join(QLatin1Char(',')));
        variables.insert(prefix + QStringLiteral("_connectable"),
                         d.isConnectable ? QStringLiteral("true") : QStringLiteral("false"));
        ex->setVariables(variables);
        QString text = d.localName.value_or(QStringLiteral("?")) + triggerSeparator + d.mac;
        if (d.signalStrength) text += triggerSeparator + QString::number(*d.signalStrength) + QStringLiteral(" dBm");
        ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(text));
    };
    // With a limit of 10 the failure reads "Capture Ad timed out after 10s with no matching
    // advertisement."
    return limited(firstAdvertisement(device, autoScan, filter), c.captureAdTimeoutSec, run.scheduler(),
                   QStringLiteral("Capture Ad"), QStringLiteral("s with no matching advertisement."))
        .flatMap([=](const DeviceDetected& d) -> StepOperation {
            // Checked before the stop request, so a match that arrives after the run has ended
            // makes no further device call.
            if (!guard.lock()) return StepOperation::just(rx::Unit{});
            if (!autoScan) {
                record(d);
                return StepOperation::just(rx::Unit{});
            }
            // Recording waits for the stop request, which comes back on the main thread even when
            // stopping failed, so a captured advertisement is not lost to a scan error.
            return stopRequest(device).map([record, d](const rx::Unit&) {
                record(d);
                return rx::Unit{};
            });
        });
}

} // namespace ostrel
