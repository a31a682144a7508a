#pragma once

// A scripted BLEDevice for the state tests. Every request is recorded; requests stay pending
// until the test answers them, unless an automatic answer is set. With a scheduler, connection
// and discovery timeouts fire on it the way the central reports them: the operation fails first,
// then (for a connection) a connect-failed event follows.

#include "ble/BLEDevice.h"
#include "ble/BLEError.h"
#include "rx/Relay.h"
#include "rx/Scheduler.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel::test {

// One pending request: what was asked, and how to answer it.
template <class T>
struct FakeRequest {
    QString mac;
    QString uuid;
    QByteArray value;
    bool flag = false;
    std::optional<double> timeout;
    QStringList serviceUuids;

    std::shared_ptr<typename rx::Single<T>::Callback> done = std::make_shared<typename rx::Single<T>::Callback>();
    std::shared_ptr<rx::Disposable> timer = std::make_shared<rx::Disposable>();

    void succeed(T value) const { finish(std::move(value)); }
    void fail(Error error) const { finish(std::move(error)); }
    bool pending() const { return static_cast<bool>(*done); }

private:
    void finish(rx::Result<T> result) const {
        timer->dispose();
        auto callback = std::exchange(*done, nullptr);
        if (callback) callback(std::move(result));
    }
};

class FakeBLEDevice final : public BLEDevice {
public:
    explicit FakeBLEDevice(rx::SchedulerPtr scheduler = nullptr) : m_scheduler(std::move(scheduler)) {}

    // Puts an event on the stream (the test runs on the main thread, as the layer delivers).
    void publish(const BLEDeviceEvent& event);
    void setBluetoothState(BluetoothState state);
    std::size_t eventSubscribers() const { return m_events.observerCount(); }

    // Automatic answers; unset ones leave the request pending.
    std::optional<rx::Result<rx::Unit>> scanAnswer = rx::Result<rx::Unit>(rx::Unit{});
    std::optional<rx::Result<rx::Unit>> stopScanAnswer = rx::Result<rx::Unit>(rx::Unit{});
    std::function<std::optional<rx::Result<QByteArray>>(const QString& uuid)> readAnswer;
    std::optional<rx::Result<rx::Unit>> writeAnswer;
    std::function<std::optional<rx::Result<bool>>(const QString& uuid, bool enabled)> notifyAnswer;
    QStringList notifying;

    int prepareCount = 0;
    int shutdownCount = 0;
    QList<FakeRequest<rx::Unit>> startScans;
    int stopScans = 0;
    QList<FakeRequest<bool>> connects;
    QStringList disconnects;
    QList<FakeRequest<QList<BLEServicePtr>>> discoveries;
    QList<FakeRequest<QByteArray>> reads;
    QList<FakeRequest<rx::Unit>> writes;
    QList<FakeRequest<bool>> notifyRequests;

    rx::Observable<BLEDeviceEvent> events() override;
    void prepare() override { ++prepareCount; }
    rx::Single<rx::Unit> startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                   std::optional<double> duration) override;
    rx::Single<rx::Unit> stopScan() override;
    rx::Single<bool> connect(const QString& mac, std::optional<double> timeout) override;
    rx::Single<rx::Unit> disconnect(const QString& mac) override;
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double> timeout) override;
    rx::Single<QByteArray> read(const QString& mac, const QString& characteristicUuid) override;
    rx::Single<rx::Unit> write(const QString& mac, const QString& characteristicUuid, const QByteArray& value,
                               bool withResponse) override;
    rx::Single<rx::Unit> writeChunked(const QString&, const QString&, const QByteArray&, bool, int,
                                      BLEChunkProgress) override;
    rx::Single<bool> setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) override;
    QStringList notifyingCharacteristics(const QString&) override { return notifying; }
    rx::Single<int> readRSSI(const QString&) override { return rx::Single<int>::just(-50); }
    rx::Single<int> readMTU(const QString&) override { return rx::Single<int>::just(23); }
    rx::Single<QByteArray> readDescriptor(const QString&, const QString&, const QString&) override;
    rx::Single<rx::Unit> writeDescriptor(const QString&, const QString&, const QString&, const QByteArray&) override;
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>&, const QStringList&) override;
    rx::Single<rx::Unit> stopAdvertising() override;
    void shutdown() override { ++shutdownCount; }

private:
    template <class T>
    rx::Single<T> record(QList<FakeRequest<T>>& list, FakeRequest<T> request,
                         std::optional<rx::Result<T>> answer = std::nullopt);

    rx::SchedulerPtr m_scheduler;
    BluetoothState m_state = BluetoothState::unknown;
    rx::PublishRelay<BLEDeviceEvent> m_events;
};

} // namespace ostrel::test
