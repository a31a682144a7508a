#pragma once

// The one stand-in for the Bluetooth layer in the tests. Every call is recorded, in order, with
// what it asked. Each operation (named as the BLEDevice member: "connect", "read", ...) follows
// its script:
//   - answer at once, with the operation's answer value (the default for every operation);
//   - leave pending until the test answers the call (`succeed`, `fail`);
//   - fail at once with a given error;
//   - decide per call (for answers that depend on what was asked);
//   - pass through to another BLEDevice, recording on the way (see `forwardTo`).
// Like the real layer, every Single is cold: each subscription is a new call. The event stream
// first gives a new subscriber the current Bluetooth state, then every later event. Given a
// scheduler, pending connections and discoveries with a timeout fail when it passes, as the
// central reports them (a connection also publishes its connect-failed event).

#include "ble/BLEDevice.h"
#include "ble/BLEError.h"
#include "rx/Relay.h"
#include "rx/Scheduler.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel::test {

// One recorded call and, while it is pending, the means to answer it.
struct ScriptedCall {
    QString name;
    QString mac;
    QString uuid;            // the characteristic's
    QString descriptorUuid;
    QByteArray value;        // what a write sends
    bool flag = false;       // allowDuplicates, withResponse, or enabled
    std::optional<double> timeout;
    QStringList serviceUuids;
    std::optional<QString> localName;
    int chunkSize = 0;
    BLEChunkProgress onProgress;
    bool disposed = false;   // the caller disposed its subscription

    bool pending() const { return static_cast<bool>(m_finish); }
    // Answers with the operation's answer value.
    void succeed() { finish(m_answer); }
    template <class T>
    void succeed(T value) {
        finish(std::any(std::move(value)));
    }
    void succeed(const char* bytes) { succeed(QByteArray(bytes)); }
    void fail(const Error& error) { finish(rx::Result<std::any>(error)); }
    // "name mac", or the name alone for a call without an address.
    QString text() const { return mac.isEmpty() ? name : name + QLatin1Char(' ') + mac; }

private:
    friend class ScriptedBLEDevice;
    void finish(rx::Result<std::any> result);

    std::function<void(rx::Result<std::any>)> m_finish;
    std::any m_answer;
    rx::Disposable m_timer;
};
using ScriptedCallPtr = std::shared_ptr<ScriptedCall>;

class ScriptedBLEDevice final : public BLEDevice {
public:
    // What a decision returns: an answer now, or nothing to leave the call pending.
    using Reply = std::optional<rx::Result<std::any>>;
    using Decision = std::function<Reply(const ScriptedCall&)>;
    template <class T>
    static Reply answer(T value) {
        return rx::Result<std::any>(std::any(std::move(value)));
    }
    static Reply failure(const Error& error) { return rx::Result<std::any>(error); }

    explicit ScriptedBLEDevice(rx::SchedulerPtr scheduler = nullptr);
    // A central as most state and screen tests want it: connections, discoveries, reads, writes
    // and notification changes wait for the test to answer them; everything else answers at once.
    static std::shared_ptr<ScriptedBLEDevice> awaitingAnswers(rx::SchedulerPtr scheduler = nullptr);

    // Scripts, per operation. The answer value is what a call answers with when it succeeds
    // without a value of its own; its type is the operation's result type.
    template <class T>
    void answerAtOnce(const QString& operation, T value) {
        script(operation, Mode::atOnce, std::any(std::move(value)));
    }
    void answerAtOnce(const QString& operation) { script(operation, Mode::atOnce); }
    template <class T>
    void leavePending(const QString& operation, T value) {
        script(operation, Mode::pending, std::any(std::move(value)));
    }
    void leavePending(const QString& operation) { script(operation, Mode::pending); }
    void failWith(const QString& operation, const Error& error);
    void decideBy(const QString& operation, Decision decide);
    // Every operation at once.
    void leaveAllPending();

    // Operations with no script of their own go to `inner` (and are recorded), and the events
    // are inner's; scripted operations keep their script. Null turns this off.
    void forwardTo(std::shared_ptr<BLEDevice> inner) { m_inner = std::move(inner); }
    // Back to the inner device (or, without one, to answering at once).
    void unscript(const QString& operation) { m_scripts.erase(operation); }

    // Every call, oldest first.
    std::vector<ScriptedCallPtr> calls;
    QList<ScriptedCallPtr> callsOf(const QString& operation) const;
    int count(const QString& operation) const { return int(callsOf(operation).size()); }
    QStringList callTexts() const;
    // The addresses of an operation's calls, oldest first.
    QStringList macsOf(const QString& operation) const;
    // Answers every pending call of an operation (with a value of its result type).
    template <class T>
    void answerPending(const QString& operation, T value) {
        for (const auto& call : callsOf(operation))
            if (call->pending()) call->succeed(value);
    }
    void succeed(std::size_t index) { calls.at(index)->succeed(); }
    void fail(std::size_t index, const Error& error) { calls.at(index)->fail(error); }

    // The answer of notifyingCharacteristics.
    QStringList notifying;

    // Events, delivered on the calling (main) thread as the layer delivers them.
    void publish(const BLEDeviceEvent& event);
    void setBluetoothState(BluetoothState state) { publish(BLEDeviceEvent::bluetoothState(state)); }
    BluetoothState bluetoothState() const { return m_state; }
    std::size_t eventSubscribers() const { return m_events.observerCount(); }

    rx::Observable<BLEDeviceEvent> events() override;
    void prepare() override;
    rx::Single<rx::Unit> startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                   std::optional<double> duration) override;
    rx::Single<rx::Unit> stopScan() override;
    rx::Single<bool> connect(const QString& mac, std::optional<double> timeout) override;
    rx::Single<rx::Unit> disconnect(const QString& mac) override;
    rx::Single<QList<BLEServicePtr>> discoverServices(const QString& mac, std::optional<double> timeout) override;
    rx::Single<QByteArray> read(const QString& mac, const QString& characteristicUuid) override;
    rx::Single<rx::Unit> write(const QString& mac, const QString& characteristicUuid, const QByteArray& value,
                               bool withResponse) override;
    rx::Single<rx::Unit> writeChunked(const QString& mac, const QString& characteristicUuid, const QByteArray& data,
                                      bool withResponse, int chunkSize, BLEChunkProgress onProgress) override;
    rx::Single<bool> setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) override;
    QStringList notifyingCharacteristics(const QString& mac) override;
    rx::Single<int> readRSSI(const QString& mac) override;
    rx::Single<int> readMTU(const QString& mac) override;
    rx::Single<QByteArray> readDescriptor(const QString& mac, const QString& characteristicUuid,
                                          const QString& descriptorUuid) override;
    rx::Single<rx::Unit> writeDescriptor(const QString& mac, const QString& characteristicUuid,
                                         const QString& descriptorUuid, const QByteArray& value) override;
    rx::Single<rx::Unit> startAdvertising(const std::optional<QString>& localName,
                                          const QStringList& serviceUuids) override;
    rx::Single<rx::Unit> stopAdvertising() override;
    void shutdown() override;

private:
    enum class Mode { atOnce, pending, fail, decide };
    struct Script {
        Mode mode = Mode::atOnce;
        std::any answer;  // empty: the operation's own default
        Error error;
        Decision decide;
    };
    void script(const QString& operation, Mode mode, std::any answer = {});
    const Script* scriptOf(const QString& operation) const;
    template <class T>
    rx::Single<T> request(ScriptedCall call, T defaultAnswer, std::function<rx::Single<T>()> forward);
    void recordOnly(const QString& operation, const QString& mac = {});
    void startTimeout(const ScriptedCallPtr& call);

    rx::SchedulerPtr m_scheduler;
    std::shared_ptr<BLEDevice> m_inner;
    std::map<QString, Script> m_scripts;
    BluetoothState m_state = BluetoothState::unknown;
    rx::PublishRelay<BLEDeviceEvent> m_events;
};

} // namespace ostrel::test
