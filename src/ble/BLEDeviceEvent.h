#pragma once

// What the Bluetooth layer reports without being asked: one advertisement report
// (`DeviceDetected`) and the events of the layer's stream (`BLEDeviceEvent`). Plain values.

#include "ble/BluetoothState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace ostrel {

struct DeviceDetected {
    QString mac;
    std::optional<QString> localName;
    std::optional<int> signalStrength; // dBm
    QStringList serviceUuids;          // as received, case unchanged
    bool isConnectable = false;
    std::optional<QByteArray> manufacturerData;

    friend bool operator==(const DeviceDetected&, const DeviceDetected&) = default;
};

class BLEDeviceEvent {
public:
    // The cases, in their fixed order; `kind()` tells which payload the event holds.
    enum class Kind {
        bluetoothState,
        deviceDetected,
        deviceConnectionState,
        deviceConnectFailed,
        characteristicValue,
        error,
        advertisingStateChanged,
        // The scan ended without being asked to (the adapter stopped discovering or went away).
        scanStopped,
        // A connected device's GATT database changed (services or characteristics came or went);
        // discovering its services again gives what it has now.
        servicesChanged,
    };

    struct BluetoothStateChange {
        BluetoothState state = BluetoothState::unknown;
        friend bool operator==(const BluetoothStateChange&, const BluetoothStateChange&) = default;
    };
    struct ConnectionStateChange {
        QString mac;
        DeviceConnectionState state = DeviceConnectionState::unknown;
        std::optional<QString> reason;
        friend bool operator==(const ConnectionStateChange&, const ConnectionStateChange&) = default;
    };
    struct ConnectFailure {
        int code = 0;
        QString mac;
        QString reason;
        friend bool operator==(const ConnectFailure&, const ConnectFailure&) = default;
    };
    struct CharacteristicValue {
        QString mac;
        QString characteristicUuid;
        QByteArray value;
        friend bool operator==(const CharacteristicValue&, const CharacteristicValue&) = default;
    };
    struct ErrorMessage {
        QString message;
        friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
    };
    struct AdvertisingStateChange {
        bool isAdvertising = false;
        std::optional<QString> error;
        friend bool operator==(const AdvertisingStateChange&, const AdvertisingStateChange&) = default;
    };

    struct ScanStop {
        std::optional<QString> reason;
        friend bool operator==(const ScanStop&, const ScanStop&) = default;
    };

    struct ServicesChange {
        QString mac;
        friend bool operator==(const ServicesChange&, const ServicesChange&) = default;
    };
    // Alternatives in the order of `Kind`.
    using Payload = std::variant<BluetoothStateChange, DeviceDetected, ConnectionStateChange, ConnectFailure,
                                 CharacteristicValue, ErrorMessage, AdvertisingStateChange, ScanStop, ServicesChange>;

    static BLEDeviceEvent bluetoothState(BluetoothState state) { return {BluetoothStateChange{state}}; }
    static BLEDeviceEvent deviceDetected(DeviceDetected detected) { return {std::move(detected)}; }
    static BLEDeviceEvent deviceConnectionState(QString mac, DeviceConnectionState state,
                                                std::optional<QString> reason = std::nullopt) {
        return {ConnectionStateChange{std::move(mac), state, std::move(reason)}};
    }
    static BLEDeviceEvent deviceConnectFailed(int code, QString mac, QString reason) {
        return {ConnectFailure{code, std::move(mac), std::move(reason)}};
    }
    static BLEDeviceEvent characteristicValue(QString mac, QString characteristicUuid, QByteArray value) {
        return {CharacteristicValue{std::move(mac), std::move(characteristicUuid), std::move(value)}};
    }
    static BLEDeviceEvent error(QString message) { return {ErrorMessage{std::move(message)}}; }
    static BLEDeviceEvent advertisingStateChanged(bool isAdvertising, std::optional<QString> error = std::nullopt) {
        return {AdvertisingStateChange{isAdvertising, std::move(error)}};
    }
    static BLEDeviceEvent scanStopped(std::optional<QString> reason = std::nullopt) {
        return {ScanStop{std::move(reason)}};
    }
    static BLEDeviceEvent servicesChanged(QString mac) { return {ServicesChange{std::move(mac)}}; }

    Kind kind() const { return static_cast<Kind>(payload.index()); }

    // The payload when the event is of that case, else null.
    template <class P>
    const P* as() const {
        return std::get_if<P>(&payload);
    }

    Payload payload;

    friend bool operator==(const BLEDeviceEvent&, const BLEDeviceEvent&) = default;
};

} // namespace ostrel
