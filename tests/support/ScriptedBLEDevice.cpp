/*
 * Stands in for a Bluetooth central by recording calls and settling them from scripts. The
 * operation methods only describe themselves in a ScriptedCall and pass it to request(), whose
 * Single acts on subscription: it records the call, looks up the script, then forwards, answers or
 * leaves the call pending. A pending call ends through finish(), reached from the test or from a
 * timer set by startTimeout(). Scripts are read at subscription, so a test sets them before the
 * caller subscribes. Methods that return no Single record themselves through recordOnly().
 */
#include "ScriptedBLEDevice.h"

#include "ble/BLEError.h"

#include <gtest/gtest.h>

namespace ostrel::test {

// Every answer ends here, and only the first counts: it empties m_finish, so pending() turns false
// and a later succeed() or fail() does nothing. Forwarded and record-only calls never get an
// m_finish, so answering them has no effect either.
void ScriptedCall::finish(rx::Result<std::any> result) {
    // Taken out first: answering may lead the caller straight into another call.
    auto done = std::exchange(m_finish, nullptr);
    m_timer.dispose();
    if (done) done(std::move(result));
}

ScriptedBLEDevice::ScriptedBLEDevice(rx::SchedulerPtr scheduler) : m_scheduler(std::move(scheduler)) {}

std::shared_ptr<ScriptedBLEDevice> ScriptedBLEDevice::awaitingAnswers(rx::SchedulerPtr scheduler) {
    auto device = std::make_shared<ScriptedBLEDevice>(std::move(scheduler));
    // No answer values are given, so a plain succeed() uses each operation's default: true for
    // connect, an empty list for discoverServices, the requested state for setNotify.
    for (const char* operation : {"connect", "discoverServices", "read", "write", "setNotify"})
        device->leavePending(QString::fromLatin1(operation));
    return device;
}

// Replaces the mode and the answer together, so calling it without an answer clears an earlier
// one: after answerAtOnce("readMTU", 185), leavePending("readMTU") makes succeed() answer 23
// again. An old error or decision stays stored but is read only in its own mode.
void ScriptedBLEDevice::script(const QString& operation, Mode mode, std::any answer) {
    Script& s = m_scripts[operation];
    s.mode = mode;
    s.answer = std::move(answer);
}

void ScriptedBLEDevice::failWith(const QString& operation, const Error& error) {
    script(operation, Mode::fail);
    m_scripts[operation].error = error;
}

// The decision runs inside the caller's subscription, after the call is recorded, so it can look
// at `calls` and find the current one last.
void ScriptedBLEDevice::decideBy(const QString& operation, Decision decide) {
    script(operation, Mode::decide);
    m_scripts[operation].decide = std::move(decide);
}

void ScriptedBLEDevice::leaveAllPending() {
    for (const char* operation : {"startScan", "stopScan", "connect", "disconnect", "discoverServices", "read", "write",
                                  "writeChunked", "setNotify", "readRSSI", "readMTU", "readDescriptor",
                                  "writeDescriptor", "startAdvertising", "stopAdvertising"}) {
        // An answer value set before stays.
        auto& s = m_scripts[QString::fromLatin1(operation)];
        // Only the mode changes, so readMTU scripted with 185 still answers 185 on succeed().
        // Operations without a script gain one here, which also stops them from being forwarded to
        // an inner device.
        s.mode = Mode::pending;
    }
}

// Null means no script at all, which is what lets a call go to the inner device; a script with
// default values does not. The pointer stays valid while other operations are scripted, until this
// one is unscripted.
const ScriptedBLEDevice::Script* ScriptedBLEDevice::scriptOf(const QString& operation) const {
    const auto it = m_scripts.find(operation);
    return it == m_scripts.end() ? nullptr : &it->second;
}

// The list is a snapshot of shared calls. answerPending() relies on this: an answer may make the
// caller start new calls, which grow `calls` but not the list being walked.
QList<ScriptedCallPtr> ScriptedBLEDevice::callsOf(const QString& operation) const {
    QList<ScriptedCallPtr> out;
    for (const auto& call : calls)
        if (call->name == operation) out.append(call);
    return out;
}

QStringList ScriptedBLEDevice::macsOf(const QString& operation) const {
    QStringList out;
    for (const auto& call : callsOf(operation)) out.append(call->mac);
    return out;
}

QStringList ScriptedBLEDevice::callTexts() const {
    QStringList out;
    for (const auto& call : calls) out.append(call->text());
    return out;
}

// The state is stored before delivery, so an observer that asks bluetoothState() or subscribes
// while handling the event already sees the new one. The event goes to this device's own relay,
// not into an inner device's stream.
void ScriptedBLEDevice::publish(const BLEDeviceEvent& event) {
    if (const auto* change = event.as<BLEDeviceEvent::BluetoothStateChange>()) m_state = change->state;
    m_events.accept(event);
}

rx::Observable<BLEDeviceEvent> ScriptedBLEDevice::events() {
    // Chosen when events() is called, not at subscription: a stream obtained before forwardTo()
    // stays on this device's relay.
    if (m_inner) return m_inner->events();
    return rx::Observable<BLEDeviceEvent>::create([this](const rx::ObserverPtr<BLEDeviceEvent>& observer) {
        observer->next(BLEDeviceEvent::bluetoothState(m_state));
        return m_events.asObservable().subscribe(observer);
    });
}

// Builds the cold Single behind each operation. `shape` is copied for every subscription, so two
// subscriptions give two records that are answered separately. The Single holds a plain pointer to
// the device, which must still exist when it is subscribed.
template <class T>
rx::Single<T> ScriptedBLEDevice::request(ScriptedCall shape, T defaultAnswer, std::function<rx::Single<T>()> forward) {
    return rx::Single<T>::create([this, shape = std::move(shape), defaultAnswer = std::move(defaultAnswer),
                                  forward = std::move(forward)](typename rx::Single<T>::Callback done) {
        auto call = std::make_shared<ScriptedCall>(shape);
        calls.push_back(call);
        const Script* s = scriptOf(call->name);
        // Weakly: the call holds the caller's callback until it is answered, and a call the test
        // never answers must still go with the device, not live on in a cycle through its caller.
        const auto markDisposed = rx::Disposable::create([weakCall = std::weak_ptr<ScriptedCall>(call)] {
            // Disposal only sets the flag: a scripted call stays pending, its timer keeps running
            // and the test can still answer it.
            if (auto call = weakCall.lock()) call->disposed = true;
        });
        // The inner device now owns the callback, so the recorded call is never pending. Disposing
        // the composite cancels the inner subscription as well as setting the flag.
        if (!s && m_inner) return rx::Disposable::composite({forward().subscribe(std::move(done)), markDisposed});

        // Fixed when the call is made: scripting the operation again does not change what an
        // already pending call answers.
        call->m_answer = s && s->answer.has_value() ? s->answer : std::any(defaultAnswer);
        call->m_finish = [done = std::move(done), name = call->name](rx::Result<std::any> result) {
            if (!result.hasValue()) return done(result.error());
            // The cast needs the exact type. For connect, whose result is bool, succeed(1) stores
            // an int, so the test fails and the caller hears nothing, although the call is no
            // longer pending.
            const T* value = std::any_cast<T>(&result.value());
            if (!value) {
                ADD_FAILURE() << "the answer to " << name.toStdString() << " is not of its result type";
                return;
            }
            done(*value);
        };
        // Modes other than atOnce occur only with a script, so `s` is not null where it is used
        // below. An immediate answer reaches the caller before its subscribe returns.
        switch (s ? s->mode : Mode::atOnce) {
        case Mode::atOnce: call->succeed(); break;
        case Mode::fail: call->fail(s->error); break;
        case Mode::decide:
            if (auto reply = s->decide(*call)) call->finish(std::move(*reply));
            else startTimeout(call);
            break;
        case Mode::pending: startTimeout(call); break;
        }
        return markDisposed;
    });
}

// Only connect and discoverServices are timed; other limits, such as a scan's duration, are just
// recorded. Without a scheduler or a timeout the call waits until the test answers it.
void ScriptedBLEDevice::startTimeout(const ScriptedCallPtr& call) {
    if (!m_scheduler || !call->timeout) return;
    // As the central: a timeout too long to count never ends the call.
    const std::optional<rx::Duration> limit = rx::finiteWait(*call->timeout);
    if (!limit) return;
    // The call holds its timer, so the timer holds the call weakly.
    const std::weak_ptr<ScriptedCall> weakCall = call;
    if (call->name == QLatin1String("connect")) {
        call->m_timer = m_scheduler->schedule(*limit, [this, weakCall] {
            const auto call = weakCall.lock();
            if (!call || !call->pending()) return;
            // The caller's Single fails first and the event follows. The locked pointer keeps the
            // call alive in between, since its address is still needed for the event.
            call->fail(toError(BLEError::connectTimeout));
            publish(BLEDeviceEvent::deviceConnectFailed(0, call->mac, message(BLEError::connectTimeout)));
        });
    } else if (call->name == QLatin1String("discoverServices")) {
        call->m_timer = m_scheduler->schedule(*limit, [weakCall] {
            if (const auto call = weakCall.lock(); call && call->pending()) call->fail(toError(BLEError::timeout));
        });
    }
}

void ScriptedBLEDevice::recordOnly(const QString& operation, const QString& mac) {
    auto call = std::make_shared<ScriptedCall>();
    call->name = operation;
    call->mac = mac;
    calls.push_back(call);
}

void ScriptedBLEDevice::prepare() {
    recordOnly(QStringLiteral("prepare"));
    if (m_inner) m_inner->prepare();
}

void ScriptedBLEDevice::shutdown() {
    recordOnly(QStringLiteral("shutdown"));
    if (m_inner) m_inner->shutdown();
}

QStringList ScriptedBLEDevice::notifyingCharacteristics(const QString& mac) {
    recordOnly(QStringLiteral("notifyingCharacteristics"), mac);
    // The existence of a script is enough to return `notifying`; its mode and answer are not used
    // here.
    return m_inner && !scriptOf(QStringLiteral("notifyingCharacteristics")) ? m_inner->notifyingCharacteristics(mac)
                                                                            : notifying;
}

rx::Single<rx::Unit> ScriptedBLEDevice::startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                                  std::optional<double> duration) {
    ScriptedCall c;
    c.name = QStringLiteral("startScan");
    c.serviceUuids = serviceUuids;
    c.flag = allowDuplicates;
    c.timeout = duration;
    // Arguments are captured by value because the Single may be subscribed long after this method
    // returns. The lambda needs no null check on m_inner, as request() runs it only when an inner
    // device is set. The same holds for the operations below.
    return request<rx::Unit>(c, {}, [=, this] { return m_inner->startScan(serviceUuids, allowDuplicates, duration); });
}

rx::Single<rx::Unit> ScriptedBLEDevice::stopScan() {
    ScriptedCall c;
    c.name = QStringLiteral("stopScan");
    return request<rx::Unit>(c, {}, [this] { return m_inner->stopScan(); });
}

rx::Single<bool> ScriptedBLEDevice::connect(const QString& mac, std::optional<double> timeout) {
    ScriptedCall c;
    c.name = QStringLiteral("connect");
    c.mac = mac;
    c.timeout = timeout;
    return request<bool>(c, true, [=, this] { return m_inner->connect(mac, timeout); });
}

rx::Single<rx::Unit> ScriptedBLEDevice::disconnect(const QString& mac) {
    ScriptedCall c;
    c.name = QStringLiteral("disconnect");
    c.mac = mac;
    return request<rx::Unit>(c, {}, [=, this] { return m_inner->disconnect(mac); });
}

rx::Single<QList<BLEServicePtr>> ScriptedBLEDevice::discoverServices(const QString& mac,
                                                                     std::optional<double> timeout) {
    ScriptedCall c;
    c.name = QStringLiteral("discoverServices");
    c.mac = mac;
    c.timeout = timeout;
    return request<QList<BLEServicePtr>>(c, {}, [=, this] { return m_inner->discoverServices(mac, timeout); });
}

rx::Single<QByteArray> ScriptedBLEDevice::read(const QString& mac, const QString& characteristicUuid) {
    ScriptedCall c;
    c.name = QStringLiteral("read");
    c.mac = mac;
    c.uuid = characteristicUuid;
    return request<QByteArray>(c, {}, [=, this] { return m_inner->read(mac, characteristicUuid); });
}

rx::Single<rx::Unit> ScriptedBLEDevice::write(const QString& mac, const QString& characteristicUuid,
                                              const QByteArray& value, bool withResponse) {
    ScriptedCall c;
    c.name = QStringLiteral("write");
    c.mac = mac;
    c.uuid = characteristicUuid;
    c.value = value;
    c.flag = withResponse;
    return request<rx::Unit>(c, {}, [=, this] { return m_inner->write(mac, characteristicUuid, value, withResponse); });
}

rx::Single<rx::Unit> ScriptedBLEDevice::writeChunked(const QString& mac, const QString& characteristicUuid,
                                                     const QByteArray& data, bool withResponse, int chunkSize,
                                                     BLEChunkProgress onProgress) {
    ScriptedCall c;
    c.name = QStringLiteral("writeChunked");
    c.mac = mac;
    c.uuid = characteristicUuid;
    c.value = data;
    c.flag = withResponse;
    c.chunkSize = chunkSize;
    // Kept so that a test can report progress through the recorded call; nothing in this class
    // invokes it.
    c.onProgress = onProgress;
    return request<rx::Unit>(c, {}, [=, this] {
        return m_inner->writeChunked(mac, characteristicUuid, data, withResponse, chunkSize, onProgress);
    });
}

rx::Single<bool> ScriptedBLEDevice::setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) {
    ScriptedCall c;
    c.name = QStringLiteral("setNotify");
    c.mac = mac;
    c.uuid = characteristicUuid;
    c.flag = enabled;
    // The characteristic's state afterwards: as asked, unless scripted otherwise.
    return request<bool>(c, enabled, [=, this] { return m_inner->setNotify(mac, characteristicUuid, enabled); });
}

rx::Single<int> ScriptedBLEDevice::readRSSI(const QString& mac) {
    ScriptedCall c;
    c.name = QStringLiteral("readRSSI");
    c.mac = mac;
    return request<int>(c, -60, [=, this] { return m_inner->readRSSI(mac); });
}

rx::Single<int> ScriptedBLEDevice::readMTU(const QString& mac) {
    ScriptedCall c;
    c.name = QStringLiteral("readMTU");
    c.mac = mac;
    return request<int>(c, 23, [=, this] { return m_inner->readMTU(mac); });
}

rx::Single<QByteArray> ScriptedBLEDevice::readDescriptor(const QString& mac, const QString& characteristicUuid,
                                                         const QString& descriptorUuid) {
    ScriptedCall c;
    c.name = QStringLiteral("readDescriptor");
    c.mac = mac;
    c.uuid = characteristicUuid;
    c.descriptorUuid = descriptorUuid;
    return request<QByteArray>(c, {}, [=, this] { return m_inner->readDescriptor(mac, characteristicUuid, descriptorUuid); });
}

rx::Single<rx::Unit> ScriptedBLEDevice::writeDescriptor(const QString& mac, const QString& characteristicUuid,
                                                        const QString& descriptorUuid, const QByteArray& value) {
    ScriptedCall c;
    c.name = QStringLiteral("writeDescriptor");
    c.mac = mac;
    c.uuid = characteristicUuid;
    c.descriptorUuid = descriptorUuid;
    c.value = value;
    return request<rx::Unit>(c, {}, [=, this] {
        return m_inner->writeDescriptor(mac, characteristicUuid, descriptorUuid, value);
    });
}

rx::Single<rx::Unit> ScriptedBLEDevice::startAdvertising(const std::optional<QString>& localName,
                                                         const QStringList& serviceUuids) {
    ScriptedCall c;
    c.name = QStringLiteral("startAdvertising");
    // Stays an optional in the record, so a test can tell an absent name from an empty one.
    c.localName = localName;
    c.serviceUuids = serviceUuids;
    return request<rx::Unit>(c, {}, [=, this] { return m_inner->startAdvertising(localName, serviceUuids); });
}

rx::Single<rx::Unit> ScriptedBLEDevice::stopAdvertising() {
    ScriptedCall c;
    c.name = QStringLiteral("stopAdvertising");
    return request<rx::Unit>(c, {}, [this] { return m_inner->stopAdvertising(); });
}

} // namespace ostrel::test
