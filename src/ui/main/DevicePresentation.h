#pragma once

// How the device screens draw what they know about a device: the kind's symbol, label and colour,
// the signal-strength colour bands, the short form of standard UUIDs, characteristic names and
// property badges, and bytes as hexadecimal text. Pure functions.

#include "ble/BLEValueFormat.h"
#include "ble/DeviceKind.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

namespace ostrel {

struct DeviceKindPresentation {
    QString symbol;
    QString label;
    QColor color;
};

DeviceKindPresentation presentationFor(DeviceKind kind);

// Below -90 danger, -90..-71 orange, -70..-56 warning, -55 and above success.
QColor signalColor(int dBm);

// "0000180F-0000-1000-8000-00805F9B34FB" -> "180F"; anything else upper-cased whole.
QString shortUuid(const QString& uuid);

// The known characteristic name, else "Unknown Characteristic".
QString characteristicDisplayName(const QString& uuid);
// The known service name, else "Unknown Service".
QString serviceDisplayName(const QString& uuid);

struct PropertyBadge {
    QString text;
    QColor color;
};
// R, W, N, I in that order, each only when its bits are present.
QList<PropertyBadge> propertyBadges(unsigned properties);

// The name a row or header shows: "Unknown" for an empty name, the name as it is otherwise.
QString shownDeviceName(const QString& name);

} // namespace ostrel
