#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// The adapter's state as the layer reports it.
enum class BluetoothState { on, off, error, notAvailable, unauthorized, unknown };

QString toRaw(BluetoothState state);
// Exact, case-sensitive match of the raw text; anything else is no state.
std::optional<BluetoothState> bluetoothStateFromRaw(const QString& raw);

// The connection state of one device. The raw numbers are fixed: `unknown` is -1, and 4 is no
// state at all.
enum class DeviceConnectionState { connected = 0, disconnected = 1, connecting = 2, disconnecting = 3, unknown = -1 };

int toRaw(DeviceConnectionState state);
std::optional<DeviceConnectionState> deviceConnectionStateFromRaw(int raw);

} // namespace ostrel
