/*
 * Converts the adapter state to and from text, and the connection state of a device to and from a
 * number. Reading back gives no value for input that matches no state.
 */
#include "ble/BluetoothState.h"

namespace ostrel {

QString toRaw(BluetoothState state) {
    switch (state) {
    case BluetoothState::on: return QStringLiteral("on");
    case BluetoothState::off: return QStringLiteral("off");
    case BluetoothState::error: return QStringLiteral("error");
    case BluetoothState::notAvailable: return QStringLiteral("notAvailable");
    case BluetoothState::unauthorized: return QStringLiteral("unauthorized");
    case BluetoothState::unknown: return QStringLiteral("unknown");
    }
    // Reached only by a number outside the enumerators.
    return QStringLiteral("unknown");
}

std::optional<BluetoothState> bluetoothStateFromRaw(const QString& raw) {
    // Compares against toRaw, so each text is spelled once; a new state must be added to this list
    // too, or its text will not read back.
    for (auto s : {BluetoothState::on, BluetoothState::off, BluetoothState::error, BluetoothState::notAvailable,
                   BluetoothState::unauthorized, BluetoothState::unknown}) {
        if (toRaw(s) == raw) return s;
    }
    return std::nullopt;
}

int toRaw(DeviceConnectionState state) {
    return static_cast<int>(state);
}

std::optional<DeviceConnectionState> deviceConnectionStateFromRaw(int raw) {
    // Each number is matched by hand because casting would let values such as 4 through.
    switch (raw) {
    case 0: return DeviceConnectionState::connected;
    case 1: return DeviceConnectionState::disconnected;
    case 2: return DeviceConnectionState::connecting;
    case 3: return DeviceConnectionState::disconnecting;
    case -1: return DeviceConnectionState::unknown;
    default: return std::nullopt;
    }
}

} // namespace ostrel
