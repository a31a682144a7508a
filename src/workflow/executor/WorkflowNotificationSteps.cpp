// Subscribe and Unsubscribe of every notifiable characteristic, and the two notification waits
// (Wait Notification, On Notification). Device completions may arrive on the Bluetooth layer's
// thread, so each is moved to the main thread before it touches the run; values arrive on the
// main thread with the layer's event stream.

#include "workflow/executor/WorkflowDeviceSteps.h"

#include "workflow/executor/WorkflowLongWait.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/executor/WorkflowStepHandlers.h"

#include <cmath>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;

QString notificationPattern(const QString& notifyMatchHex) {
    QString pattern = notifyMatchHex;
    pattern.remove(QLatin1Char(' '));
    pattern.remove(QLatin1Char(':'));
    return pattern.toUpper();
}

bool notificationMatches(const QString& pattern, const QByteArray& value) {
    if (pattern.isEmpty()) return true;
    // The match text keeps the "0x" of the hex text: "0X0AFF" for the bytes 0A FF.
    QString text = hexText(value);
    text.remove(QLatin1Char(' '));
    return text.toUpper().startsWith(pattern);
}

namespace {

const QString waitLabel = QStringLiteral("Wait Notification");

// The UUIDs of the notifiable characteristics, services in the order given and characteristics
// in theirs; a UUID that two services share is listed twice.
QStringList notifiableUuids(const QList<BLEServicePtr>& services, bool upperCased) {
    QStringList uuids;
    for (const BLEServicePtr& service : services)
        for (const BLECharacteristicPtr& characteristic : service->characteristics())
            if (characteristic->hasProperty(BLEProperty::notify | BLEProperty::indicate))
                uuids.append(upperCased ? characteristic->uuid().toUpper() : characteristic->uuid());
    return uuids;
}

std::optional<std::int64_t> limitOf(std::optional<double> seconds) {
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    return clampedMilliseconds(*seconds * 1000.0);
}

// One notify request per UUID, each made only when the one before has completed, failed or run
// out of time; failures are passed over. Completes when every request has been made.
rx::Single<rx::Unit> notifyEach(std::shared_ptr<BLEDevice> device, QString mac, QStringList uuids, bool enabled,
                                std::optional<std::int64_t> limitMs, rx::SchedulerPtr scheduler) {
    using Callback = rx::Single<rx::Unit>::Callback;
    return rx::Single<rx::Unit>::create([=](const Callback& done) {
        struct Sequence {
            rx::SerialDisposable current;
            qsizetype index = 0;
            std::function<void(qsizetype)> request;
        };
        auto sequence = std::make_shared<Sequence>();
        std::weak_ptr<Sequence> weak = sequence;
        sequence->request = [=](qsizetype i) {
            auto s = weak.lock();
            if (!s || s->current.isDisposed()) return;
            s->index = i;
            if (i >= uuids.size()) {
                done(rx::Unit{});
                return;
            }
            // On the main thread before the limit: its timer is armed and cancelled there only.
            rx::Single<rx::Unit> call =
                device->setNotify(mac, uuids[i], enabled).map([](const bool&) { return rx::Unit{}; }).observeOnMain();
            if (limitMs) call = call.timeout(rx::Duration(*limitMs), scheduler);
            rx::Disposable subscription = call.subscribe([weak, i](const rx::Result<rx::Unit>&) {
                if (auto s = weak.lock()) s->request(i + 1);
            });
            // A request that completed at once has already moved the sequence on.
            if (s->index == i) s->current.set(subscription);
        };
        sequence->request(0);
        // The request holds the sequence weakly; the handle keeps it alive until disposed.
        return rx::Disposable::create([sequence] { sequence->current.dispose(); });
    });
}

// Listens for the first value event that `accept` takes, and completes with it.
rx::Single<BLEDeviceEvent::CharacteristicValue>
firstValue(std::shared_ptr<BLEDevice> device,
           std::function<bool(const BLEDeviceEvent::CharacteristicValue&)> accept) {
    using Value = BLEDeviceEvent::CharacteristicValue;
    return rx::Single<Value>::create([device, accept](const rx::Single<Value>::Callback& done) {
        return device->events().subscribe([accept, done](const BLEDeviceEvent& event) {
            const Value* value = event.as<Value>();
            if (value && accept(*value)) done(*value);
        });
    });
}

} // namespace

StepOperation executeSubscribeAll(WorkflowStepContext& run, const WorkflowNode& node, const QString& mac,
                                  bool subscribe) {
    std::shared_ptr<BLEDevice> device = run.bleDevice();
    rx::SchedulerPtr scheduler = run.scheduler();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    const std::optional<std::int64_t> limitMs = limitOf(node.config->subscribeTimeoutSec);
    return device->discoverServices(mac, node.config->discoverTimeoutSec)
        .observeOnMain()
        .flatMap([=](const QList<BLEServicePtr>& services) -> rx::Single<rx::Unit> {
            if (!guard.lock()) return StepOperation::just(rx::Unit{});
            const QStringList uuids = notifiableUuids(services, false);
            if (uuids.isEmpty()) {
                if (auto ex = guard.lock())
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(
                                                     QStringLiteral("No notifiable characteristics on device.")));
                return StepOperation::just(rx::Unit{});
            }
            const qsizetype n = uuids.size();
            return notifyEach(device, mac, uuids, subscribe, limitMs, scheduler).map([guard, nodeId, subscribe, n](const rx::Unit&) {
                if (auto ex = guard.lock()) {
                    const QString text = (subscribe ? QStringLiteral("Subscribed ") : QStringLiteral("Unsubscribed ")) +
                                         QString::number(n) + (n == 1 ? QStringLiteral(" char") : QStringLiteral(" chars"));
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(text));
                }
                return rx::Unit{};
            });
        });
}

StepOperation executeWaitForNotification(WorkflowStepContext& run, const WorkflowNode& node, const QString& mac) {
    const WorkflowStepConfig& c = *node.config;
    std::shared_ptr<BLEDevice> device = run.bleDevice();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    const QString target = c.characteristicUuid.toUpper();
    const QString pattern = notificationPattern(c.notifyMatchHex);
    const QString storeAs = c.notifyStoreAs;
    StepOperation wait =
        device->setNotify(mac, c.characteristicUuid, true)
            .observeOnMain()
            .flatMap([=](const bool&) {
                // Listening starts only now: values from before the request succeeded are not seen.
                return firstValue(device, [mac, target, pattern](const BLEDeviceEvent::CharacteristicValue& v) {
                    return v.mac == mac && v.characteristicUuid.toUpper() == target &&
                           notificationMatches(pattern, v.value);
                });
            })
            .map([guard, nodeId, storeAs](const BLEDeviceEvent::CharacteristicValue& v) {
                if (auto ex = guard.lock()) {
                    const QString hex = hexText(v.value);
                    ex->setLastReadHex(hex);
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::readBytes(v.value));
                    if (!storeAs.isEmpty()) ex->setVariable(storeAs, hex);
                }
                return rx::Unit{};
            });
    return run.withStepTimeout(wait, c.notifyTimeoutSec, waitLabel);
}

StepOperation executeWaitForAnyNotification(WorkflowStepContext& run, const WorkflowNode& node, const QString& mac) {
    const WorkflowStepConfig& c = *node.config;
    std::shared_ptr<BLEDevice> device = run.bleDevice();
    rx::SchedulerPtr scheduler = run.scheduler();
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;
    const QString pattern = notificationPattern(c.notifyMatchHex);
    const QString storeAs = c.notifyStoreAs;
    StepOperation wait =
        device->discoverServices(mac, std::nullopt)
            .observeOnMain()
            .flatMap([=](const QList<BLEServicePtr>& services) -> rx::Single<QStringList> {
                if (!guard.lock()) return rx::Single<QStringList>::just({});
                const QStringList uuids = notifiableUuids(services, true);
                if (uuids.isEmpty()) return rx::Single<QStringList>::just({});
                return notifyEach(device, mac, uuids, true, std::nullopt, scheduler).map([uuids](const rx::Unit&) {
                    return uuids;
                });
            })
            .flatMap([=](const QStringList& uuids) -> rx::Single<BLEDeviceEvent::CharacteristicValue> {
                using Value = BLEDeviceEvent::CharacteristicValue;
                if (!guard.lock())
                    return rx::Single<Value>::error(WorkflowExecutionError{QStringLiteral("Executor was deallocated.")});
                if (uuids.isEmpty())
                    return rx::Single<Value>::error(
                        WorkflowExecutionError{QStringLiteral("No notifiable characteristics on device.")});
                return firstValue(device, [mac, uuids, pattern](const Value& v) {
                    return v.mac == mac && uuids.contains(v.characteristicUuid.toUpper()) &&
                           notificationMatches(pattern, v.value);
                });
            })
            .map([guard, nodeId, storeAs](const BLEDeviceEvent::CharacteristicValue& v) {
                if (auto ex = guard.lock()) {
                    const QString hex = hexText(v.value);
                    ex->setLastReadHex(hex);
                    ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(v.characteristicUuid +
                                                                                QStringLiteral(" \u00B7 ") + hex));
                    if (!storeAs.isEmpty()) ex->setVariable(storeAs, hex);
                }
                return rx::Unit{};
            });
    return run.withStepTimeout(wait, c.notifyTimeoutSec, waitLabel);
}

} // namespace ostrel
