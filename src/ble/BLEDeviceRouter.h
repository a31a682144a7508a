#pragma once

// The BLEDevice handed to everything above the Bluetooth layer. Each call with a "SIM:" address
// (case-sensitive, at the very start) goes to the simulator, every other call to the real side;
// the events of both arrive on one merged stream.
//
// Simulated operations run when subscribed, on the subscribing thread, and complete at once —
// except chunked writes, which tick every 20 ms and stop when their subscription is disposed.
//
// A scan starts the simulator's advertising whatever the real side answers; with the simulator
// on and no adapter at all, the scan succeeds on the simulated devices alone.

#include "ble/BLEDevice.h"
#include "ble/BLESimulator.h"

#include <memory>

namespace ostrel {

class BLEDeviceRouter final : public BLEDevice {
public:
    static constexpr int simulatedChunkSize = 244;

    BLEDeviceRouter(std::shared_ptr<BLEDevice> real, std::shared_ptr<BLESimulator> simulator);

    const std::shared_ptr<BLEDevice>& real() const { return m_real; }
    const std::shared_ptr<BLESimulator>& simulator() const { return m_simulator; }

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
    // Switches the simulator off first, so its connections are reported closed, then shuts the
    // real side down.
    void shutdown() override;

    // The answer to simulated writes and descriptor writes: nothing is looked up or stored.
    rx::Result<rx::Unit> checkSimulated(const QString& mac) const;
    static rx::Result<rx::Unit> checkSimulated(const BLESimulator& simulator, const QString& mac);

    // The pieces a simulated chunked write sends: `chunkSize` bytes each (244 when below 1), the
    // last one shorter; data not longer than one piece, empty data too, is one piece.
    static QList<QByteArray> splitIntoPieces(const QByteArray& data, int chunkSize);
    // 1 below 30 pieces, else a thirtieth of them, rounded down.
    static int piecesPerTick(int pieceCount);

private:
    std::shared_ptr<BLEDevice> m_real;
    std::shared_ptr<BLESimulator> m_simulator;
};

} // namespace ostrel
