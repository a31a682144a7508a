#pragma once

// A guess at what sort of device a peripheral is, from its advertised name and service UUIDs;
// device lists pick its icon and colour from the answer. Pure, safe from any thread.

#include <QString>
#include <QStringList>

namespace ostrel {

enum class DeviceKind { phone = 0, computer = 1, watch = 2, audio = 3, input = 4, health = 5, beacon = 6, other = 7 };

// Service UUIDs win over the name; among names, audio is tried before phone, watch, computer,
// input and health. `serviceUUIDs` may be in any case, short ("180D") or long form.
DeviceKind inferDeviceKind(const QString& name, const QStringList& serviceUUIDs);

} // namespace ostrel
