/*
 * Turns start and stop requests into calls on a platform advertiser, made from one serial queue. A
 * start that finds Bluetooth not on is parked in `pending` until a state change, a newer start, a
 * stop or a shutdown settles it. `Core` holds this state and is also the platform's delegate, so
 * requests and platform callbacks meet in one object. Queued requests hold `Core` weakly.
 */
#include "ble/BLEPeripheralImpl.h"

#include "ble/BLEError.h"
#include "ble/BLESerialQueue.h"
#include "ble/BLEUuidText.h"
#include "rx/Relay.h"

namespace ostrel {

struct BLEPeripheralImpl::Core : BLEAdvertiserPlatform::Delegate {
    using Done = rx::Single<rx::Unit>::Callback;
    struct PendingAdvertise {
        BLEAdvertisementData data;
        Done done;
    };

    explicit Core(BLEAdvertiserPlatformFactory f) : factory(std::move(f)) {}

    // Made on first use, on the queue, like the stack's own manager.
    BLEAdvertiserPlatform& manager() {
        if (!platform) platform = factory(*this, queue.context());
        return *platform;
    }

    // Checks every UUID before touching anything, so one bad text leaves a parked request and the
    // platform as they were.
    void start(const std::optional<QString>& localName, const QStringList& serviceUuids, const Done& done) {
        for (const QString& text : serviceUuids) {
            if (!parseBleUuid(text)) {
                done(toError(BLEError::invalidServiceUuid));
                return;
            }
        }
        BLEAdvertisementData data;
        // An empty name counts as no name: the field stays unset.
        if (localName && !localName->isEmpty()) data.localName = localName;
        data.serviceUuids = serviceUuids;

        BLEAdvertiserPlatform& m = manager();
        if (m.state() == BluetoothState::on) {
            m.startAdvertising(data);
            done(rx::Unit{});
            return;
        }
        // A waiting request that a newer one replaces is told so instead of waiting for ever.
        if (auto old = std::exchange(pending, PendingAdvertise{std::move(data), done}); old)
            old->done(toError(BLEError::superseded));
    }

    // Settles the parked start first, then tells the platform to stop. The event goes out even if
    // nothing was being advertised.
    void stop(const Done& done) {
        if (auto old = std::exchange(pending, std::nullopt); old) old->done(toError(BLEError::superseded));
        manager().stopAdvertising();
        done(rx::Unit{});
        eventsRelay.accept(BLEDeviceEvent::advertisingStateChanged(false));
    }

    void platformStateChanged(BluetoothState state) override {
        // Taken out before it is answered, so a second state change cannot complete the same
        // request twice.
        auto waiting = std::exchange(pending, std::nullopt);
        if (!waiting) return;
        if (state == BluetoothState::on) {
            manager().startAdvertising(waiting->data);
            waiting->done(rx::Unit{});
        } else {
            // Any state but `on` fails the request at once; it is not kept for a later change.
            waiting->done(toError(BLEError::bluetoothNotReady));
        }
    }

    void platformAdvertisingStopped(const Error& reason) override {
        eventsRelay.accept(BLEDeviceEvent::advertisingStateChanged(false, reason.message));
    }

    // By now the caller's `done` has already been answered, so a failure to start can be reported
    // only as an event.
    void platformAdvertisingStarted(const std::optional<Error>& error) override {
        if (error) eventsRelay.accept(BLEDeviceEvent::advertisingStateChanged(false, error->message));
        else eventsRelay.accept(BLEDeviceEvent::advertisingStateChanged(true));
    }

    BLEAdvertiserPlatformFactory factory;
    rx::PublishRelay<BLEDeviceEvent> eventsRelay;
    std::unique_ptr<BLEAdvertiserPlatform> platform; // queue only
    std::optional<PendingAdvertise> pending;         // queue only
    // Declared last and so destroyed first: the thread ends before the members its work uses go
    // away.
    BLESerialQueue queue{QStringLiteral("tamsel.peripheral")};
};

BLEPeripheralImpl::BLEPeripheralImpl(BLEAdvertiserPlatformFactory factory)
    : m_core(std::make_shared<Core>(std::move(factory))) {}

BLEPeripheralImpl::~BLEPeripheralImpl() {
    // The platform's objects belong to the queue's thread and are destroyed there.
    auto core = m_core;
    // `last` runs before the queue deletes its context, which the platform was made with. The
    // captured pointer keeps `Core` alive meanwhile.
    core->queue.stop([core] { core->platform.reset(); });
}

rx::Observable<BLEDeviceEvent> BLEPeripheralImpl::events() const { return m_core->eventsRelay.asObservable(); }

rx::Single<rx::Unit> BLEPeripheralImpl::startAdvertising(const std::optional<QString>& localName,
                                                         const QStringList& serviceUuids) {
    // Held weakly so that a Single someone keeps does not prolong the life of `Core`.
    std::weak_ptr<Core> weak = m_core;
    return rx::Single<rx::Unit>::create([weak, localName, serviceUuids](const rx::Single<rx::Unit>::Callback& done) {
        if (auto core = weak.lock()) {
            core->queue.async([weak, localName, serviceUuids, done] {
                if (auto c = weak.lock()) c->start(localName, serviceUuids, done);
            });
        }
        return rx::Disposable();
    });
}

rx::Single<rx::Unit> BLEPeripheralImpl::stopAdvertising() {
    std::weak_ptr<Core> weak = m_core;
    return rx::Single<rx::Unit>::create([weak](const rx::Single<rx::Unit>::Callback& done) {
        if (auto core = weak.lock()) {
            core->queue.async([weak, done] {
                if (auto c = weak.lock()) c->stop(done);
                else done(rx::Unit{});
            });
        }
        return rx::Disposable();
    });
}

void BLEPeripheralImpl::shutdown() {
    auto core = m_core;
    // Does the work here and not through `Core::stop`, which would also emit an event. The queue
    // stays up until the destructor.
    core->queue.sync([core] {
        core->manager().stopAdvertising();
        if (auto old = std::exchange(core->pending, std::nullopt); old) old->done(toError(BLEError::superseded));
    });
}

} // namespace ostrel
