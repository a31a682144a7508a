// The steps that make one BLEDevice call each: scan, connect, disconnect, discovery, reads of
// characteristics, signal strength, MTU and descriptors, and descriptor writes. The device layer
// may complete on its own thread, so every success effect is moved to the main thread first and
// applied before the executor sees the step succeed.

#include "workflow/executor/WorkflowStepHandlers.h"

#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "text/TextRules.h"

#include <QElapsedTimer>

#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

namespace {

// Used by the steps that apply nothing to the run on success, so no move to the main thread is
// added here.
StepOperation toStep(const rx::Single<rx::Unit>& operation) { return operation; }

// `effect` applied to the value of an operation that already completes on the main thread.
template <class T, class Effect>
StepOperation applied(const rx::Single<T>& onMain, WorkflowStepContext::RunGuard guard, Effect effect) {
    // The run is looked up only when the value arrives, so a pending operation does not rely on
    // the run still being there. If it is gone, the effect is skipped and the operation still
    // completes with its value.
    return onMain.map([guard, effect](const T& value) {
        if (auto run = guard.lock()) effect(*run, value);
        return rx::Unit{};
    });
}

template <class T, class Effect>
StepOperation onSuccess(const rx::Single<T>& operation, WorkflowStepContext::RunGuard guard, Effect effect) {
    // The move to the main thread has to come before the effect, because the effects change the
    // run's state.
    return applied(operation.observeOnMain(), guard, effect);
}

// The characteristic's properties as tags, in a fixed order, e.g. "R · N".
QString propertyTags(unsigned properties) {
    static const std::pair<unsigned, const char*> tags[] = {
        {BLEProperty::read, "R"},   {BLEProperty::writeWithoutResponse, "Wnr"}, {BLEProperty::write, "W"},
        {BLEProperty::notify, "N"}, {BLEProperty::indicate, "I"},               {BLEProperty::broadcast, "B"},
    };
    QStringList set;
    // Tags follow the order of the table, whatever the numeric values of the bits. A
    // characteristic with none of these properties gives an empty string.
    for (const auto& [bit, tag] : tags)
        if (properties & bit) set.append(QLatin1String(tag));
    return set.join(QStringLiteral(" \u00B7 "));
}

QString counted(qsizetype n, const char* word) {
    // Only a count of exactly one stays singular: 0 gives "0 services" and 1 gives "1 service".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

// Shared by characteristic and descriptor reads, so either kind replaces the run's last read hex,
// while the node result stays under the node that made the read.
void recordRead(WorkflowStepContext& run, const QUuid& nodeId, const QByteArray& value) {
    run.recordNodeResult(nodeId, WorkflowNodeResult::Kind::readBytes(value));
    run.setLastReadHex(hexText(value));
}

} // namespace

DispatchedStep executeStartScan(WorkflowStepContext& run, const WorkflowNode& node) {
    // The configuration is dereferenced without a check, here and in the other handlers that use
    // it, so they must be given nodes that carry one.
    const WorkflowStepConfig& c = *node.config;
    // An empty UUID has to become an empty list; a list holding one empty string would be a filter
    // with an entry.
    const QStringList filter = c.scanServiceUuid.isEmpty() ? QStringList() : QStringList{c.scanServiceUuid};
    return toStep(run.bleDevice()->startScan(filter, c.scanAllowDuplicates, c.scanTimeoutSec));
}

DispatchedStep executeStopScan(WorkflowStepContext& run, const WorkflowNode&) {
    return toStep(run.bleDevice()->stopScan());
}

DispatchedStep executeConnect(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    // Variables are filled in before trimming, so blanks that come from a variable's value are
    // removed too, and a value of blanks alone is caught by the next check.
    const QString address = trimBlanks(run.interpolateVariables(c.deviceMac));
    if (address.isEmpty()) return failStep(QStringLiteral("Connect node has no device address."));
    // The comparison is written so that zero, negative numbers and NaN all fail it and fall back
    // to the minimum.
    const double timeout = c.connectTimeoutSec > 0.1 ? c.connectTimeoutSec : 0.1; // NaN gives 0.1
    const QString name = run.interpolateVariables(c.deviceName);
    const QString label = name.isEmpty() ? address : name + QStringLiteral(" (") + address + QLatin1Char(')');

    // A timeout too long to count means waiting without a limit.
    const std::optional<rx::Duration> guard = rx::finiteWait(timeout);
    // One flag settles both sides: the device layer gets the timeout or none, and the limit below
    // is added or left out, so the two cannot disagree.
    const bool limited = guard.has_value();
    std::shared_ptr<BLEDevice> device = run.bleDevice();
    // Shared between the callback that starts the clock and the one that reads it, since both run
    // after this function has returned.
    auto started = std::make_shared<QElapsedTimer>();
    // The device layer answers on its own thread. The answer moves to the main thread before it
    // reaches the limit: the limit's timer belongs to the run's scheduler, whose timers are armed
    // and cancelled on the main thread only.
    auto call = rx::Single<bool>::create([device, address, timeout, limited, started](const rx::Single<bool>::Callback& done) {
        // The clock starts when the operation is subscribed to, not when the handler builds it, so
        // the reported time leaves out any wait before that.
        started->start();
        return device->connect(address, limited ? std::optional<double>(timeout) : std::nullopt).subscribe(done);
    }).observeOnMain();
    if (limited) {
        // The seconds are cut to a whole number for the message only: a timeout of 2.9 is waited
        // in full but reads "2s".
        const QString message = QStringLiteral("Connect to ") + address + QStringLiteral(" timed out after ") +
                                QString::number(static_cast<qint64>(std::trunc(timeout))) + QStringLiteral("s.");
        call = call.timeout(*guard, run.scheduler(), WorkflowExecutionError{message}.toError());
    }
    const QUuid nodeId = node.id;
    // The call already completes on the main thread, so the effect is attached directly, without a
    // second move. Setting the active address is what lets the later read and discovery steps find
    // their device.
    return applied(call, run.runGuard(), [nodeId, address, label, started](WorkflowStepContext& ex, const bool&) {
        ex.setActiveMac(address);
        ex.recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QStringLiteral("Connected \u00B7 ") + label +
                                                                   QStringLiteral(" \u00B7 ") +
                                                                   QString::number(started->elapsed()) +
                                                                   QStringLiteral(" ms")));
    });
}

DispatchedStep executeDisconnect(WorkflowStepContext& run, const WorkflowNode& node) {
    QString address = trimBlanks(run.interpolateVariables(node.config->deviceMac));
    // A configured address takes precedence; the active device is used only when the configured
    // text is empty after variables and trimming.
    if (address.isEmpty()) address = run.activeMac().value_or(QString());
    if (address.isEmpty()) return failStep(QStringLiteral("Disconnect needs an active device or a configured address."));
    return onSuccess(run.bleDevice()->disconnect(address), run.runGuard(),
                     [address](WorkflowStepContext& ex, const rx::Unit&) {
                         // The active device is compared when the disconnect completes, not when
                         // it was requested. If it is another device by then, or the step
                         // disconnected one that was not active, the active address stays.
                         if (ex.activeMac() == address) ex.setActiveMac(std::nullopt);
                     });
}

DispatchedStep executeDiscovery(WorkflowStepContext& run, const WorkflowNode& node) {
    // This check must stay ahead of the dereference of the active address in the device call
    // below; the read and write handlers follow the same order.
    if (!run.activeMac()) return failStep(QStringLiteral("Discovery needs a connected device."));
    // Both discovery kinds make the same device call. The kind only decides whether the
    // characteristic count appears in the result text and how the details are flagged.
    const bool withCharacteristics = node.config->kind == WorkflowStepKind::discoverCharacteristics;
    const QUuid nodeId = node.id;
    return onSuccess(
        run.bleDevice()->discoverServices(*run.activeMac(), node.config->discoverTimeoutSec),
        run.runGuard(), [nodeId, withCharacteristics](WorkflowStepContext& ex, const QList<BLEServicePtr>& services) {
            WorkflowDiscoveryDetails details;
            details.includesCharacteristics = withCharacteristics;
            qsizetype characteristics = 0;
            for (const BLEServicePtr& service : services) {
                // Identifiers, names and tags are copied into a snapshot, so the recorded details
                // do not hold on to the device layer's service objects.
                WorkflowDiscoveryDetails::Snapshot snapshot;
                snapshot.uuid = service->uuid();
                // A UUID without a known name gets the placeholder, so the snapshot's name is
                // filled either way; characteristics below are treated alike.
                snapshot.name = serviceName(service->uuid()).value_or(unknownServiceName);
                for (const BLECharacteristicPtr& characteristic : service->characteristics()) {
                    snapshot.characteristics.append(
                        {characteristic->uuid(),
                         characteristicName(characteristic->uuid()).value_or(unknownCharacteristicName),
                         propertyTags(characteristic->properties())});
                }
                // Counted over all services for the summary, even when the step only asked for
                // services.
                characteristics += service->characteristics().size();
                details.services.append(std::move(snapshot));
            }
            // Two services with three and four characteristics give "2 services · 7 chars", or
            // just "2 services" when only services were asked for.
            QString text = counted(services.size(), "service");
            if (withCharacteristics) text += QStringLiteral(" \u00B7 ") + counted(characteristics, "char");
            ex.recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(text));
            ex.recordDiscoveryDetails(nodeId, std::move(details));
        });
}

DispatchedStep executeReadCharacteristic(WorkflowStepContext& run, const WorkflowNode& node) {
    if (!run.activeMac()) return failStep(QStringLiteral("Read needs a connected device."));
    if (node.config->characteristicUuid.isEmpty()) return failStep(QStringLiteral("Read node has no characteristic UUID."));
    const QUuid nodeId = node.id;
    // "Store as": the value this read returned, decoded as the node shows it, kept under its own
    // name. Branches that read in parallel each keep their own value this way, where `lastReadHex`
    // holds whichever read finished last.
    const QString storeAs = node.config->variableName;
    // The format and byte order are copied now because the callback runs later and should not
    // depend on the node reference.
    const BLEValueFormat format = node.config->valueFormat;
    const BLEEndian endian = node.config->valueEndian;
    return onSuccess(run.bleDevice()->read(*run.activeMac(), node.config->characteristicUuid), run.runGuard(),
                     [nodeId, storeAs, format, endian](WorkflowStepContext& ex, const QByteArray& value) {
                         // The raw bytes are recorded whether or not a variable name is set; the
                         // chosen format and byte order affect only the stored variable.
                         recordRead(ex, nodeId, value);
                         if (!storeAs.isEmpty()) ex.setVariable(storeAs, formatValue(value, format, endian));
                     });
}

DispatchedStep executeReadDescriptor(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    if (!run.activeMac()) return failStep(QStringLiteral("Read Descriptor needs a connected device."));
    // A descriptor is addressed through its characteristic, so one UUID without the other is
    // refused before the device is called.
    if (c.characteristicUuid.isEmpty() || c.descriptorUuid.isEmpty())
        return failStep(QStringLiteral("Read Descriptor needs both characteristic and descriptor UUIDs."));
    const QUuid nodeId = node.id;
    return onSuccess(run.bleDevice()->readDescriptor(*run.activeMac(), c.characteristicUuid, c.descriptorUuid),
                     run.runGuard(),
                     [nodeId](WorkflowStepContext& ex, const QByteArray& value) { recordRead(ex, nodeId, value); });
}

DispatchedStep executeWriteDescriptor(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    if (!run.activeMac()) return failStep(QStringLiteral("Write Descriptor needs a connected device."));
    if (c.characteristicUuid.isEmpty() || c.descriptorUuid.isEmpty())
        return failStep(QStringLiteral("Write Descriptor needs both characteristic and descriptor UUIDs."));
    // Variables are replaced before the hex is parsed, so a variable can supply all or part of the
    // payload's digits.
    const QByteArray payload = parseHexString(run.interpolateVariables(c.descriptorPayloadHex));
    return toStep(
        run.bleDevice()->writeDescriptor(*run.activeMac(), c.characteristicUuid, c.descriptorUuid, payload));
}

DispatchedStep executeReadRSSI(WorkflowStepContext& run, const WorkflowNode& node) {
    if (!run.activeMac()) return failStep(QStringLiteral("Read RSSI needs a connected device."));
    const QUuid nodeId = node.id;
    return onSuccess(run.bleDevice()->readRSSI(*run.activeMac()), run.runGuard(),
                     [nodeId](WorkflowStepContext& ex, const int& rssi) {
                         // The signal strength is kept twice: as a number for the run and as text
                         // with its unit for the node, such as "-60 dBm".
                         ex.setLastRSSI(rssi);
                         ex.recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QString::number(rssi) +
                                                                                    QStringLiteral(" dBm")));
                     });
}

DispatchedStep executeReadMTU(WorkflowStepContext& run, const WorkflowNode& node) {
    if (!run.activeMac()) return failStep(QStringLiteral("Request MTU needs a connected device."));
    const QUuid nodeId = node.id;
    const QString variableName = node.config->variableName;
    // This reads the MTU and passes no desired size to the device, although the failure text above
    // speaks of a request.
    return onSuccess(run.bleDevice()->readMTU(*run.activeMac()), run.runGuard(),
                     [nodeId, variableName](WorkflowStepContext& ex, const int& mtu) {
                         ex.recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QString::number(mtu) +
                                                                                    QStringLiteral(" bytes")));
                         // The variable gets the bare number so later steps can use it as a value:
                         // an MTU of 247 shows as "247 bytes" on the node and is stored as "247".
                         if (!variableName.isEmpty()) ex.setVariable(variableName, QString::number(mtu));
                     });
}

} // namespace ostrel
