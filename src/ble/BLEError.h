#pragma once

// The Bluetooth layer's own failures, and the naming of every Bluetooth failure for display.
//
// Failures cross interfaces as `ostrel::Error`. Platform failures carry the domain they come from:
// `attErrorDomain` for ATT protocol errors (code: the ATT error code) and `coreBluetoothErrorDomain`
// for the stack's own errors (code: the CoreBluetooth-compatible code), so that `bleErrorText`
// names them; the layer's own errors use `bleErrorDomain`. BlueZ's refusals that name no ATT
// error and have no such code are `bluezErrorDomain`, shown in BlueZ's words alone.

#include "rx/Error.h"

#include <QString>

#include <optional>

namespace ostrel {

inline const QString attErrorDomain = QStringLiteral("CBATTErrorDomain");
inline const QString coreBluetoothErrorDomain = QStringLiteral("CBErrorDomain");
inline const QString bleErrorDomain = QStringLiteral("ostrel.BLEError");
inline const QString bluezErrorDomain = QStringLiteral("org.bluez.Error");

// Codes are the cases' positions.
enum class BLEError {
    bluetoothNotReady = 0,
    peripheralNotFound = 1,
    characteristicNotFound = 2,
    descriptorNotFound = 3,
    timeout = 4,
    connectTimeout = 5,
    connectFailed = 6,
    writeInFlight = 7,
    // A newer request under the same key (same device, or same characteristic or descriptor)
    // replaced this one before it was answered.
    superseded = 8,
    // A scan filter or an advertised service UUID that is not Bluetooth UUID text.
    invalidServiceUuid = 9,
    // A scan asked of a computer with no Bluetooth adapter at all (or none that BlueZ offers).
    adapterNotFound = 10,
};

// The user-facing message of the case, e.g. "Operation timed out".
QString message(BLEError error);
// domain `bleErrorDomain`, code the case's position, message as above.
Error toError(BLEError error);
// The case an Error carries, when it is one of ours.
std::optional<BLEError> bleErrorFromError(const Error& error);

// ATT error codes of the Bluetooth Core Specification ("Unlikely Error"...); "Unknown" otherwise.
QString attErrorName(int code);
// CoreBluetooth error codes ("Peripheral Disconnected"...); "Unknown" otherwise.
QString coreBluetoothErrorName(int code);

// BlueZ's refusal of a request (its D-Bus error name and text; `fallback` where it gave no text):
// an ATT error where BlueZ's words name one ("Operation failed with ATT error: 0x0e", "Read not
// permitted"...), with BlueZ's text as the message; otherwise `bluezErrorDomain`, code 0.
Error bluezRefusal(const QString& errorName, const QString& text, const QString& fallback);

// The text that names a failure for the user:
// ATT: "ATT 0x0E Unlikely Error: <message>"; CoreBluetooth: "CB[7] Peripheral Disconnected: <message>";
// any other domain: the message alone.
QString bleErrorText(const Error& error);

} // namespace ostrel
