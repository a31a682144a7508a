/*
 * Turns facts about a device into what the screens draw: a kind into symbol, label and colour, a
 * signal reading into a colour band, and UUIDs and property bits into names and badges. Both name
 * lookups go through the short UUID form, so the long and the short spelling of a standard UUID
 * find the same entry. Nothing here keeps state between calls apart from one compiled pattern.
 */
#include "ui/main/DevicePresentation.h"

#include "ble/BLEService.h"
#include "ble/BLEValueFormat.h"
#include "ble/GattNames.h"
#include "ui/kit/BrandPalette.h"

#include <QRegularExpression>

namespace ostrel {

DeviceKindPresentation presentationFor(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::phone: return {QStringLiteral("iphone"), QStringLiteral("Phone"), systemBlue()};
    case DeviceKind::computer: return {QStringLiteral("laptopcomputer"), QStringLiteral("Computer"), systemIndigo()};
    case DeviceKind::watch: return {QStringLiteral("applewatch"), QStringLiteral("Watch"), systemPink()};
    case DeviceKind::audio: return {QStringLiteral("headphones"), QStringLiteral("Audio"), systemPurple()};
    case DeviceKind::input: return {QStringLiteral("keyboard"), QStringLiteral("HID"), systemTeal()};
    case DeviceKind::health: return {QStringLiteral("heart.text.square"), QStringLiteral("Fitness"), brandDanger()};
    case DeviceKind::beacon:
        return {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("Beacon"), systemOrange()};
    // Leaves the switch for the general return below, which also serves a value outside the
    // enumerators.
    case DeviceKind::other: break;
    }
    return {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Device"), brandPrimary()};
}

// The tests run from the weakest band up, so each leaves its lower bound to the one before: -71
// passes the second test and is orange, while -70 falls through to the third.
QColor signalColor(int dBm) {
    if (dBm < -90) return brandDanger();
    if (dBm <= -71) return systemOrange();
    if (dBm <= -56) return brandWarning();
    return brandSuccess();
}

QString shortUuid(const QString& uuid) {
    // Matches upper-case digits only, so the text must be upper-cased before the match.
    static const QRegularExpression base(QStringLiteral("^0000([0-9A-F]{4})-0000-1000-8000-00805F9B34FB$"));
    const QString upper = uuid.toUpper();
    const auto match = base.match(upper);
    return match.hasMatch() ? match.captured(1) : upper;
}

QString characteristicDisplayName(const QString& uuid) {
    return knownCharacteristicNames().value(shortUuid(uuid), unknownCharacteristicName);
}

QString serviceDisplayName(const QString& uuid) {
    return knownServiceNames().value(shortUuid(uuid), unknownServiceName);
}

QList<PropertyBadge> propertyBadges(unsigned properties) {
    QList<PropertyBadge> badges;
    if (properties & BLEProperty::read) badges.append({QStringLiteral("R"), brandPrimary()});
    // Either write bit, or both, gives a single W.
    if (properties & (BLEProperty::write | BLEProperty::writeWithoutResponse))
        badges.append({QStringLiteral("W"), systemBlue()});
    if (properties & BLEProperty::notify) badges.append({QStringLiteral("N"), brandSuccess()});
    if (properties & BLEProperty::indicate) badges.append({QStringLiteral("I"), systemPurple()});
    return badges;
}


QString shownDeviceName(const QString& name) { return name.isEmpty() ? QStringLiteral("Unknown") : name; }

} // namespace ostrel
