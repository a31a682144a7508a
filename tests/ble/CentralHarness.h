/*
 * Lets a test hold both ends of a Bluetooth conversation. FakeStack's factories go to the
 * implementations, which call them to make their platforms, and the fakes' addresses are kept for
 * the test. Calls from an implementation are written down and mostly left unanswered; the test
 * then reports the outcome through runOn(), which enters the delegate on the platform's own
 * thread. Results travel back through subscribe(), whose Outcome is filled on the main thread.
 * Records shared between the threads are read as copies taken under a lock.
 */
#pragma once

// A scripted stack for the central and the advertiser: it records what they ask of it, from
// their own threads, and lets a test answer as the stack would, on those threads.

#include "ble/BLEAdvertiserPlatform.h"
#include "ble/BLECentralImpl.h"
#include "ble/BLECentralPlatform.h"
#include "ble/BLEPeripheralImpl.h"
#include "rx/Scheduler.h"
#include "rx/ThreadHandOff.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace ostrel::test {

// Runs `work` on the thread of `context`, a Bluetooth queue's context, and waits for it.
inline void runOn(QObject* context, const std::function<void()>& work) {
    // A null context or one that is no WorkReceiver fails the test and leaves the work undone.
    // Because the call waits, the work may capture the caller's locals by reference.
    auto* receiver = dynamic_cast<rx::WorkReceiver*>(context);
    if (!receiver) {
        ADD_FAILURE() << "not a Bluetooth queue's context";
        return;
    }
    receiver->run(work);
}

class FakeCentralPlatform final : public BLECentralPlatform {
public:
    // The guard is a child of the context, and Qt wants parent and child on one thread, so the
    // fake has to be built on the context's thread. Either the context or the destructor may
    // delete the guard first; the QPointer turns null in the first case, and deleting null does
    // nothing.
    FakeCentralPlatform(Delegate& delegate, QObject* context)
        : delegate(delegate), context(context), m_guard(new QObject(context)) {}
    ~FakeCentralPlatform() override { delete m_guard.data(); }

    // What the central asked, in order: "connect AA:..", "read AA:..:2A19", ...
    QStringList calls() const {
        std::lock_guard lock(mutex);
        return m_calls;
    }
    // Counts whole entries, not beginnings: "connect" alone matches nothing, the address has to be
    // there too.
    int count(const QString& call) const { return static_cast<int>(calls().count(call)); }
    QStringList threadNames() const {
        std::lock_guard lock(mutex);
        return m_threads;
    }
    QList<QByteArray> writtenWithoutResponse() const {
        std::lock_guard lock(mutex);
        return m_unacknowledged;
    }

    // Answers on the central's thread, as the stack does.
    void answer(const std::function<void(Delegate&)>& report) {
        runOn(context, [&] { report(delegate); });
    }
    void setState(BluetoothState state) {
        answer([&](Delegate& d) {
            // Stored before the report, so a delegate that asks state() during the callback
            // already sees the new value.
            m_state = state;
            d.platformStateChanged(state);
        });
    }

    // Each write without response takes one off, and canSendWriteWithoutResponse() says yes while
    // it is above zero. With 2, two writes go through and the next question gets a no. A write
    // made regardless is still recorded and takes the count to -1. Raising the budget again tells
    // the delegate nothing; the test has to report that itself.
    std::atomic<int> writeBudget{1 << 30};   // writes without response accepted before "not ready"
    std::atomic<int> maxWithResponse{20};
    std::atomic<int> maxWithoutResponse{20};
    std::atomic<bool> retrievable{true};
    std::atomic<bool> answerWritesWithoutResponse{true}; // false: the test reports what the stack did
    std::optional<QList<BLEPlatformDescriptor>> knownDescriptors; // set before use, read on the queue
    std::optional<DeviceDetected> knownAtScanStart;                // likewise
    std::optional<Error> scanRefusal;                              // likewise

    BluetoothState state() const override { return m_state; }
    // A known device reaches the delegate before this returns, even when scanRefusal then turns
    // the scan down.
    std::optional<Error> startScan() override {
        record(QStringLiteral("startScan"));
        // Like BlueZ, which reports the devices it already knows while the scan starts.
        if (knownAtScanStart) delegate.platformDeviceDiscovered(*knownAtScanStart);
        return scanRefusal;
    }
    void stopScan() override { record(QStringLiteral("stopScan")); }
    bool retrieve(const QString& mac) override {
        record(QStringLiteral("retrieve ") + mac);
        return retrievable;
    }
    // Only noted, like the discoveries and reads below: nothing succeeds or fails until the test
    // reports it with answer().
    void connect(const QString& mac) override { record(QStringLiteral("connect ") + mac); }
    void cancelConnection(const QString& mac) override { record(QStringLiteral("cancel ") + mac); }
    void discoverServices(const QString& mac) override { record(QStringLiteral("discoverServices ") + mac); }
    void discoverCharacteristics(const QString& mac, const QString& service) override {
        record(QStringLiteral("discoverCharacteristics ") + mac + u':' + service);
    }
    void read(const QString& mac, const BLEPlatformCharacteristic& c) override {
        record(QStringLiteral("read ") + mac + u':' + c.uuid);
    }
    void write(const QString& mac, const BLEPlatformCharacteristic& c, const QByteArray& value,
               bool withResponse) override {
        // The value is appended in lower-case hex, so bytes 01 FF written with response to 2A19
        // read "write AA:..:2A19 01ff".
        record((withResponse ? QStringLiteral("write ") : QStringLiteral("writeCommand ")) + mac + u':' + c.uuid +
               u' ' + QString::fromLatin1(value.toHex()));
        if (!withResponse) {
            {
                std::lock_guard lock(mutex);
                m_unacknowledged.append(value);
                writeBudget -= 1;
            }
            // The stack takes it on a later turn, as BlueZ answers, unless a test means to answer.
            if (!answerWritesWithoutResponse) return;
            // Queued on the guard, the answer runs on the guard's thread after write() has
            // returned, so the delegate is not entered from inside its own call. The address and
            // characteristic are captured as copies because the references end with this call.
            QMetaObject::invokeMethod(
                m_guard.data(), [this, mac, c] { delegate.platformWriteWithoutResponseTaken(mac, c, std::nullopt); },
                Qt::QueuedConnection);
        }
    }
    int maximumWriteLength(const QString&, bool withResponse) const override {
        return withResponse ? maxWithResponse.load() : maxWithoutResponse.load();
    }
    bool canSendWriteWithoutResponse(const QString&) override { return writeBudget > 0; }
    void setNotify(const QString& mac, const BLEPlatformCharacteristic& c, bool enabled) override {
        record(QStringLiteral("setNotify ") + mac + u':' + c.uuid + (enabled ? QStringLiteral(" on") : QStringLiteral(" off")));
    }
    void readRssi(const QString& mac) override { record(QStringLiteral("readRssi ") + mac); }
    // Leaves no entry in calls(), and neither do the other plain questions: state, write length
    // and readiness.
    std::optional<QList<BLEPlatformDescriptor>> descriptors(const QString&, const BLEPlatformCharacteristic&) override {
        return knownDescriptors;
    }
    void discoverDescriptors(const QString& mac, const BLEPlatformCharacteristic& c) override {
        record(QStringLiteral("discoverDescriptors ") + mac + u':' + c.uuid);
    }
    void readDescriptor(const QString& mac, const BLEPlatformCharacteristic& c, const BLEPlatformDescriptor& d) override {
        record(QStringLiteral("readDescriptor ") + mac + u':' + c.uuid + u':' + d.uuid);
    }
    void writeDescriptor(const QString& mac, const BLEPlatformCharacteristic& c, const BLEPlatformDescriptor& d,
                         const QByteArray& value) override {
        record(QStringLiteral("writeDescriptor ") + mac + u':' + c.uuid + u':' + d.uuid + u' ' +
               QString::fromLatin1(value.toHex()));
    }

    Delegate& delegate;
    QObject* const context;

private:
    void record(const QString& call) {
        // Both lists grow under one lock, so the thread name at an index belongs to the call at
        // that index.
        std::lock_guard lock(mutex);
        m_calls.append(call);
        m_threads.append(QThread::currentThread()->objectName());
    }

    mutable std::mutex mutex;
    QStringList m_calls;
    QStringList m_threads;
    QList<QByteArray> m_unacknowledged;
    BluetoothState m_state = BluetoothState::unknown;
    // Takes the answers still queued with it when the platform goes.
    QPointer<QObject> m_guard;
};

// Keeps starts and stops in one list, so their order can be checked as well as their content.
// Asking for a start does not make it succeed: the test decides that with started(), passing
// nullopt for success or an error for failure.
class FakeAdvertiserPlatform final : public BLEAdvertiserPlatform {
public:
    FakeAdvertiserPlatform(Delegate& delegate, QObject* context) : delegate(delegate), context(context) {}

    QList<std::optional<BLEAdvertisementData>> requests() const { // nullopt: a stop
        std::lock_guard lock(mutex);
        return m_requests;
    }
    // The thread of the latest request only, and empty before the first.
    QString threadName() const {
        std::lock_guard lock(mutex);
        return m_thread;
    }
    void setState(BluetoothState state) {
        runOn(context, [&] {
            m_state = state;
            delegate.platformStateChanged(state);
        });
    }
    void started(const std::optional<Error>& error) {
        runOn(context, [&] { delegate.platformAdvertisingStarted(error); });
    }

    BluetoothState state() const override { return m_state; }
    void startAdvertising(const BLEAdvertisementData& data) override { record(data); }
    void stopAdvertising() override { record(std::nullopt); }

    Delegate& delegate;
    QObject* const context;

private:
    void record(std::optional<BLEAdvertisementData> request) {
        std::lock_guard lock(mutex);
        m_requests.append(std::move(request));
        m_thread = QThread::currentThread()->objectName();
    }
    mutable std::mutex mutex;
    QList<std::optional<BLEAdvertisementData>> m_requests;
    QString m_thread;
    BluetoothState m_state = BluetoothState::unknown;
};

// The outcome of one subscription, delivered on the main thread.
template <class T>
struct Outcome {
    // Empty until the answer arrives, so check done() before value() or error(), and read only the
    // one that fits the result.
    std::optional<rx::Result<T>> result;
    bool done() const { return result.has_value(); }
    const T& value() const { return result->value(); }
    const Error& error() const { return result->error(); }
};

template <class T>
std::shared_ptr<Outcome<T>> subscribe(const rx::Single<T>& single) {
    auto outcome = std::make_shared<Outcome<T>>();
    // The callback shares ownership of the outcome, so a late answer still has a place to land
    // after the test has let go of it. Delivery needs the main event loop to run: done() stays
    // false until the test processes events.
    single.observeOnMain().subscribe([outcome](rx::Result<T> r) { outcome->result.emplace(std::move(r)); });
    return outcome;
}

// Holds the fakes the central and its advertiser make on their threads.
struct FakeStack {
    // Set on the platform's thread while the test polls from its own, hence atomic. The pointers
    // do not own the fakes and are not cleared when these go, so use them only while the central
    // or advertiser lives.
    std::atomic<FakeCentralPlatform*> central{nullptr};
    std::atomic<FakeAdvertiserPlatform*> advertiser{nullptr};

    BLECentralPlatformFactory centralFactory() {
        return [this](BLECentralPlatform::Delegate& d, QObject* context) {
            auto p = std::make_unique<FakeCentralPlatform>(d, context);
            // Published once the fake is fully built, so a test that sees a non-null pointer can
            // use it at once.
            central = p.get();
            return p;
        };
    }
    BLEAdvertiserPlatformFactory advertiserFactory() {
        return [this](BLEAdvertiserPlatform::Delegate& d, QObject* context) {
            auto p = std::make_unique<FakeAdvertiserPlatform>(d, context);
            advertiser = p.get();
            return p;
        };
    }
};

} // namespace ostrel::test
