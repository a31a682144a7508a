/*
 * Chooses, call by call, between real Bluetooth and the simulator. Operations on one device test
 * the address first: a real one is forwarded with its arguments unchanged, while a simulated one
 * usually goes through `simulated`, which holds the simulator call back until someone subscribes.
 * Scanning drives both sides at once, and `prepare` and advertising reach the real side alone. The
 * wrapped calls copy the shared pointer to the simulator, so a Single obtained here still works
 * after the router itself is gone.
 */
#include "ble/BLEDeviceRouter.h"

#include "ble/BLEError.h"

namespace ostrel {

namespace {

// A Single that asks the simulator when subscribed and completes at once.
template <class T, class F>
rx::Single<T> simulated(F call) {
    // `done` runs before the Disposable is returned, so there is nothing left to cancel and an
    // empty one will do. `call` is kept in the closure and run again for each subscription, which
    // is what makes the Single cold.
    return rx::Single<T>::create([call = std::move(call)](const typename rx::Single<T>::Callback& done) {
        done(call());
        return rx::Disposable();
    });
}

} // namespace

BLEDeviceRouter::BLEDeviceRouter(std::shared_ptr<BLEDevice> real, std::shared_ptr<BLESimulator> simulator)
    : m_real(std::move(real)), m_simulator(std::move(simulator)) {}

rx::Observable<BLEDeviceEvent> BLEDeviceRouter::events() {
    // Both sources carry the same event type, so a subscriber tells simulated devices from real
    // ones only by the address inside the event.
    return rx::merge<BLEDeviceEvent>({m_real->events(), m_simulator->events()});
}

void BLEDeviceRouter::prepare() {
    m_real->prepare();
}

rx::Single<rx::Unit> BLEDeviceRouter::startScan(const QStringList& serviceUuids, bool allowDuplicates,
                                                std::optional<double> duration) {
    // The simulator advertises whatever becomes of the real scan (Bluetooth may well be off).
    m_simulator->setScanning(true);
    // Read once, so that starting the timer and handling a missing adapter below follow the same
    // answer even if the simulator is switched between this call and the subscription.
    const bool simulating = m_simulator->isEnabled().value();
    if (simulating) m_simulator->startAdvertisingTimer();
    rx::Single<rx::Unit> real = m_real->startScan(serviceUuids, allowDuplicates, duration);
    if (!simulating) return real;
    // On a computer without an adapter the simulator stands in for the radio: its devices are what
    // the scan finds. Bluetooth that is only off still says so. Decided at the call, as the
    // simulator is asked only on its own thread.
    return real.catchError([](const Error& error) {
        // Only the missing adapter (code 10 in the layer's own domain) becomes success.
        // `bluetoothNotReady`, or a platform error that happens to have code 10 in another domain,
        // reaches the caller unchanged.
        if (bleErrorFromError(error) == BLEError::adapterNotFound) return rx::Single<rx::Unit>::just(rx::Unit{});
        return rx::Single<rx::Unit>::error(error);
    });
}

rx::Single<rx::Unit> BLEDeviceRouter::stopScan() {
    // Takes effect at the call, so simulated advertising ends even if the returned Single is never
    // subscribed to; that Single reports the real side's result only.
    m_simulator->stopScan();
    return m_real->stopScan();
}

rx::Single<bool> BLEDeviceRouter::connect(const QString& mac, std::optional<double> timeout) {
    if (!isSimulatedAddress(mac)) return m_real->connect(mac, timeout);
    // The timeout is left out because the simulator answers at once. `mac` is captured by value,
    // since the caller's string may be gone by the time of subscription.
    return simulated<bool>([sim = m_simulator, mac] { return sim->connect(mac); });
}

rx::Single<rx::Unit> BLEDeviceRouter::disconnect(const QString& mac) {
    if (!isSimulatedAddress(mac)) return m_real->disconnect(mac);
    return simulated<rx::Unit>([sim = m_simulator, mac] {
        // The simulator's call yields no result to pass on, so success is reported by hand.
        sim->disconnect(mac);
        return rx::Result<rx::Unit>(rx::Unit{});
    });
}

rx::Single<QList<BLEServicePtr>> BLEDeviceRouter::discoverServices(const QString& mac, std::optional<double> timeout) {
    if (!isSimulatedAddress(mac)) return m_real->discoverServices(mac, timeout);
    return simulated<QList<BLEServicePtr>>([sim = m_simulator, mac] { return sim->services(mac); });
}

rx::Single<QByteArray> BLEDeviceRouter::read(const QString& mac, const QString& characteristicUuid) {
    if (!isSimulatedAddress(mac)) return m_real->read(mac, characteristicUuid);
    return simulated<QByteArray>(
        [sim = m_simulator, mac, characteristicUuid] { return sim->read(mac, characteristicUuid); });
}

rx::Single<rx::Unit> BLEDeviceRouter::write(const QString& mac, const QString& characteristicUuid,
                                            const QByteArray& value, bool withResponse) {
    if (!isSimulatedAddress(mac)) return m_real->write(mac, characteristicUuid, value, withResponse);
    // Neither the characteristic nor the value is used: the write succeeds whenever the simulator
    // is on at the time of subscription.
    return simulated<rx::Unit>([sim = m_simulator, mac] { return checkSimulated(*sim, mac); });
}

rx::Single<rx::Unit> BLEDeviceRouter::writeChunked(const QString& mac, const QString& characteristicUuid,
                                                   const QByteArray& data, bool withResponse, int chunkSize,
                                                   BLEChunkProgress onProgress) {
    if (!isSimulatedAddress(mac))
        return m_real->writeChunked(mac, characteristicUuid, data, withResponse, chunkSize, std::move(onProgress));
    // Checked at the call, not at subscription.
    if (!m_simulator->isEnabled().value()) return rx::Single<rx::Unit>::error(BLESimulatorError::disabled());
    QList<QByteArray> pieces = splitIntoPieces(data, chunkSize);
    // Taken before `pieces` is moved from in the call below; computed among the arguments there,
    // the count could be that of an already emptied list.
    const int perTick = piecesPerTick(static_cast<int>(pieces.size()));
    return m_simulator->simulateChunkedWrite(std::move(pieces), perTick, static_cast<int>(data.size()),
                                             std::move(onProgress));
}

rx::Single<bool> BLEDeviceRouter::setNotify(const QString& mac, const QString& characteristicUuid, bool enabled) {
    if (!isSimulatedAddress(mac)) return m_real->setNotify(mac, characteristicUuid, enabled);
    return simulated<bool>([sim = m_simulator, mac, characteristicUuid, enabled] {
        return sim->setNotify(mac, characteristicUuid, enabled);
    });
}

QStringList BLEDeviceRouter::notifyingCharacteristics(const QString& mac) {
    if (!isSimulatedAddress(mac)) return m_real->notifyingCharacteristics(mac);
    // The interface wants a plain list here, not a Single, so the simulator is asked directly at
    // the call and not through `simulated`.
    return m_simulator->notifyingCharacteristics(mac);
}

rx::Single<int> BLEDeviceRouter::readRSSI(const QString& mac) {
    if (!isSimulatedAddress(mac)) return m_real->readRSSI(mac);
    return simulated<int>([sim = m_simulator, mac] { return sim->readRSSI(mac); });
}

rx::Single<int> BLEDeviceRouter::readMTU(const QString& mac) {
    if (!isSimulatedAddress(mac)) return m_real->readMTU(mac);
    return simulated<int>([sim = m_simulator, mac] { return sim->readMTU(mac); });
}

rx::Single<QByteArray> BLEDeviceRouter::readDescriptor(const QString& mac, const QString& characteristicUuid,
                                                       const QString& descriptorUuid) {
    if (!isSimulatedAddress(mac)) return m_real->readDescriptor(mac, characteristicUuid, descriptorUuid);
    return simulated<QByteArray>([sim = m_simulator, mac, characteristicUuid, descriptorUuid] {
        return sim->readDescriptor(mac, characteristicUuid, descriptorUuid);
    });
}

rx::Single<rx::Unit> BLEDeviceRouter::writeDescriptor(const QString& mac, const QString& characteristicUuid,
                                                      const QString& descriptorUuid, const QByteArray& value) {
    if (!isSimulatedAddress(mac)) return m_real->writeDescriptor(mac, characteristicUuid, descriptorUuid, value);
    return simulated<rx::Unit>([sim = m_simulator, mac] { return checkSimulated(*sim, mac); });
}

rx::Single<rx::Unit> BLEDeviceRouter::startAdvertising(const std::optional<QString>& localName,
                                                       const QStringList& serviceUuids) {
    // Advertising concerns this computer's own radio. The simulated devices' advertising is
    // separate and is started by `startScan`.
    return m_real->startAdvertising(localName, serviceUuids);
}

rx::Single<rx::Unit> BLEDeviceRouter::stopAdvertising() {
    return m_real->stopAdvertising();
}

void BLEDeviceRouter::shutdown() {
    m_simulator->setEnabled(false);
    m_real->shutdown();
}

rx::Result<rx::Unit> BLEDeviceRouter::checkSimulated(const QString& mac) const {
    return checkSimulated(*m_simulator, mac);
}

rx::Result<rx::Unit> BLEDeviceRouter::checkSimulated(const BLESimulator& simulator, const QString& mac) {
    // Checked first, so with the simulator off every address gives the disabled error. The address
    // check below matters for direct callers; the router's own writes have already passed it.
    if (!simulator.isEnabled().value()) return BLESimulatorError::disabled().toError();
    if (!isSimulatedAddress(mac)) return BLESimulatorError::unknownPeripheral(mac).toError();
    return rx::Unit{};
}

QList<QByteArray> BLEDeviceRouter::splitIntoPieces(const QByteArray& data, int chunkSize) {
    const qsizetype size = chunkSize > 0 ? chunkSize : simulatedChunkSize;
    QList<QByteArray> pieces;
    // Also catches empty data, which the loop below would turn into no pieces at all; this way a
    // chunked write has at least one piece to send.
    if (data.size() <= size) {
        pieces.append(data);
        return pieces;
    }
    // Rounds up to the exact number of pieces. With 500 bytes and the default size of 244, (500 +
    // 243) / 244 gives 3, and the loop cuts 244, 244 and 12 bytes; `mid` shortens the last piece
    // by itself.
    pieces.reserve((data.size() + size - 1) / size);
    for (qsizetype offset = 0; offset < data.size(); offset += size) pieces.append(data.mid(offset, size));
    return pieces;
}

int BLEDeviceRouter::piecesPerTick(int pieceCount) {
    // Keeps long writes short in ticks: 29 or 59 pieces go one per tick, 60 go two, and 100 go
    // three, which takes 34 ticks. No count needs more than 59 ticks.
    return pieceCount < 30 ? 1 : pieceCount / 30;
}

} // namespace ostrel
