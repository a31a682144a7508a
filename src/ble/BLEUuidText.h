#pragma once

// UUID and address text at the boundary between the platform and the Bluetooth layer.
//
// The layer writes a UUID on the Bluetooth base as its four upper-case digits ("180F") and every
// other UUID as 36 upper-case characters; it reads the 4-, 8- and 32-digit forms and the
// 36-character form in either case. Real device addresses are Bluetooth addresses in upper case.

#include <QBluetoothUuid>
#include <QString>

#include <optional>

namespace ostrel {

// "180F" for a 16-bit UUID on the Bluetooth base, else "6E400001-B5A3-F393-E0A9-E50E24DCCA9E".
QString bleUuidText(const QBluetoothUuid& uuid);

// The UUID that text names: 4 or 8 hex digits (on the Bluetooth base), 32 hex digits, or the
// 36-character form with dashes; no value for anything else (no trimming, no braces).
std::optional<QBluetoothUuid> parseBleUuid(const QString& text);

// The address as the layer keys it: upper case.
QString normalizedAddress(const QString& mac);

// "AA:BB:CC:DD:EE:FF" in either case.
bool isBluetoothAddress(const QString& mac);

} // namespace ostrel
