/*
 * Stands in for the Bluetooth layer in memory. Operations are cold: calling one returns a Single,
 * and subscribing to it records the request or counts it, then answers at once or leaves it for
 * the test, while a few plain ones just return a fixed result. Copies of a FakeRequest share their
 * callback and timer through shared pointers, so answering the copy in a list answers the
 * subscriber. Events take a separate path through one relay, and only a connect timeout makes an
 * operation publish one.
 */
#include "FakeBLEDevice.h"

namespace ostrel::test {

void FakeBLEDevice::publish(const BLEDeviceEvent& event) {
    // Stored before the event goes out, so that anyone who subscribes while it is being delivered
    // already starts from the new state.
    if (const auto* change = event.as<BLEDeviceEvent::BluetoothStateChange>()) m_state = change->state;
    m_events.accept(event);
}

void FakeBLEDevice::setBluetoothState(BluetoothState state) { publish(BLEDeviceEvent::bluetoothState(state)); }

rx::Observable<BLEDeviceEvent> FakeBLEDevice::events() {
    // The current state first, then every later event.
    return rx::Observable<BLEDeviceEvent>::create([this](const rx::ObserverPtr<BLEDeviceEvent>& observer) {
        // The relay does not repeat past events, so without this a late subscriber would not know
        // the state until it next changed.
        observer->next(BLEDeviceEvent::bluetoothState(m_state));
        return m_events.asObservable().subscribe(observer);
    });
}

// The list is held by reference and has to outlive the Single; the request and the answer are
// copies taken when the operation was called. An empty answer leaves the request pending.
template <class T>
rx::Single<T> FakeBLEDevice::record(QList<FakeRequest<T>>& list, FakeRequest<T> request,
                                    std::optional<rx::Result<T>> answer) {
    // Cold like the real layer: each subscription records (and may answer) a new request.
    return rx::Single<T>::create([&list, request, answer](typename rx::Single<T>::Callback done) {
        FakeRequest<T> r = request;
        // A new callback and timer for each subscription. Copies of the request would otherwise
        // share one callback, and a second subscriber would replace the first.
        r.done = std::make_shared<typename rx::Single<T>::Callback>(std::move(done));
        r.timer = std::make_shared<rx::Disposable>();
        // Recorded before it is answered, so code run by the answer already finds the request in
        // the list. Answering r also ends the listed copy, which shares its callback.
        list.append(r);
        if (answer) {
            if (answer->hasValue()) r.succeed(answer->value());
            else r.fail(answer->error());
        }
        return rx::Disposable();
    });
}

rx::Single<rx::Unit> FakeBLEDevice::startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                              std::optional<double>) {
    FakeRequest<rx::Unit> r;
    r.serviceUuids = serviceUuids;
    r.flag = allowDuplicates;
    // scanAnswer is read here, when startScan is called, not at the subscription, so a later
    // change does not affect a Single already handed out.
    return record(startScans, r, scanAnswer);
}

rx::Single<rx::Unit> FakeBLEDevice::stopScan() {
    auto answer = stopScanAnswer;
    return rx::Single<rx::Unit>::create([this, answer](rx::Single<rx::Unit>::Callback done) {
        // Counts subscriptions, not calls. Without an answer the callback is dropped, so such a
        // stop does not complete and cannot be answered later.
        ++stopScans;
        if (answer) done(*answer);
        return rx::Disposable();
    });
}

rx::Single<bool> FakeBLEDevice::connect(const QString& mac, std::optional<double> timeout) {
    return rx::Single<bool>::create([this, mac, timeout](rx::Single<bool>::Callback done) {
        // Built inside the subscription, which gives each attempt its own callback and timer.
        // There is no automatic answer for a connect: the test answers it through connects, or the
        // timeout does.
        FakeRequest<bool> r;
        r.mac = mac;
        r.timeout = timeout;
        *r.done = std::move(done);
        // Needs both a scheduler and a timeout; otherwise the attempt waits for the test. The copy
        // of r in the timer shares its callback with the one in connects, so whichever answers
        // first settles both.
        if (m_scheduler && timeout) {
            *r.timer = m_scheduler->schedule(rx::seconds(*timeout), [this, r, mac] {
                // An attempt already answered must not publish a connect failure as well.
                if (!r.pending()) return;
                r.fail(toError(BLEError::connectTimeout));
                publish(BLEDeviceEvent::deviceConnectFailed(0, mac, message(BLEError::connectTimeout)));
            });
        }
        connects.append(r);
        return rx::Disposable();
    });
}

rx::Single<rx::Unit> FakeBLEDevice::disconnect(const QString& mac) {
    return rx::Single<rx::Unit>::create([this, mac](rx::Single<rx::Unit>::Callback done) {
        // Succeeds at once but publishes no event, so a test that needs the disconnected state has
        // to publish it.
        disconnects.append(mac);
        done(rx::Unit{});
        return rx::Disposable();
    });
}

rx::Single<QList<BLEServicePtr>> FakeBLEDevice::discoverServices(const QString& mac, std::optional<double> timeout) {
    return rx::Single<QList<BLEServicePtr>>::create(
        [this, mac, timeout](rx::Single<QList<BLEServicePtr>>::Callback done) {
            FakeRequest<QList<BLEServicePtr>> r;
            r.mac = mac;
            r.timeout = timeout;
            *r.done = std::move(done);
            if (m_scheduler && timeout) {
                *r.timer = m_scheduler->schedule(rx::seconds(*timeout), [r] {
                    // Unlike a connect, a discovery that runs out of time only fails its request;
                    // no event follows.
                    if (r.pending()) r.fail(toError(BLEError::timeout));
                });
            }
            discoveries.append(r);
            return rx::Disposable();
        });
}

rx::Single<QByteArray> FakeBLEDevice::read(const QString& mac, const QString& characteristicUuid) {
    FakeRequest<QByteArray> r;
    r.mac = mac;
    r.uuid = characteristicUuid;
    return rx::Single<QByteArray>::create([this, r](rx::Single<QByteArray>::Callback done) {
        std::optional<rx::Result<QByteArray>> answer;
        // Asked at the subscription, so the function sees the state of the test at that moment. It
        // may return nothing for a UUID, which leaves that read pending.
        if (readAnswer) answer = readAnswer(r.uuid);
        return record(reads, r, answer).subscribe(std::move(done));
    });
}

rx::Single<rx::Unit> FakeBLEDevice::write(const QString& mac, const QString& characteristicUuid,
                                          const QByteArray& value, bool withResponse) {
    FakeRequest<rx::Unit> r;
    r.mac = mac;
    r.uuid = characteristicUuid;
    r.value = value;
    r.flag = withResponse;
    // writeAnswer is fixed when write is called, whereas the answers to reads and notify requests
    // are worked out on subscribing.
    return record(writes, r, writeAnswer);
}

rx::Single<bool> FakeBLEDevice::setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) {
    FakeRequest<bool> r;
    r.mac = mac;
    r.uuid = characteristicUuid;
    r.flag = enabled;
    return rx::Single<bool>::create([this, r](rx::Single<bool>::Callback done) {
        std::optional<rx::Result<bool>> answer;
        // The function gets the requested flag, so it can confirm it or report the opposite. The
        // notifying list is not touched by the answer; the test changes it itself.
        if (notifyAnswer) answer = notifyAnswer(r.uuid, r.flag);
        return record(notifyRequests, r, answer).subscribe(std::move(done));
    });
}

rx::Single<rx::Unit> FakeBLEDevice::writeChunked(const QString&, const QString&, const QByteArray&, bool, int,
                                                 BLEChunkProgress) {
    // Completes without recording anything or reporting progress.
    return rx::Single<rx::Unit>::just({});
}
rx::Single<QByteArray> FakeBLEDevice::readDescriptor(const QString&, const QString&, const QString&) {
    // Descriptors do not exist on this device, so reading or writing one fails.
    return rx::Single<QByteArray>::error(toError(BLEError::descriptorNotFound));
}
rx::Single<rx::Unit> FakeBLEDevice::writeDescriptor(const QString&, const QString&, const QString&,
                                                    const QByteArray&) {
    return rx::Single<rx::Unit>::error(toError(BLEError::descriptorNotFound));
}
rx::Single<rx::Unit> FakeBLEDevice::startAdvertising(const std::optional<QString>&, const QStringList&) {
    return rx::Single<rx::Unit>::just({});
}
rx::Single<rx::Unit> FakeBLEDevice::stopAdvertising() { return rx::Single<rx::Unit>::just({}); }

} // namespace ostrel::test
