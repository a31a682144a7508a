#pragma once

// Display names of well-known GATT services and characteristics. Constant data, safe from any
// thread. Keys are upper case: the four digits for a UUID on the Bluetooth base, the full
// 36-character text otherwise.

#include <QHash>
#include <QString>

#include <optional>

namespace ostrel {

const QHash<QString, QString>& knownServiceNames();
const QHash<QString, QString>& knownCharacteristicNames();

// The key a UUID text is looked up by: upper-cased, and a full UUID on the Bluetooth base reduced
// to its four digits ("0000180f-0000-1000-8000-00805f9b34fb" -> "180F").
QString gattNameKey(const QString& uuid);

// The known name, none when the UUID is not in the table (callers show their own fallback).
std::optional<QString> serviceName(const QString& uuid);
std::optional<QString> characteristicName(const QString& uuid);

// The fallbacks the GATT browser and the executor show.
inline const QString unknownServiceName = QStringLiteral("Unknown Service");
inline const QString unknownCharacteristicName = QStringLiteral("Unknown Characteristic");

} // namespace ostrel
