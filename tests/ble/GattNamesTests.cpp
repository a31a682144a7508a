/*
 * Pins how a UUID is turned into a GATT name and how a device's kind is guessed. Lookups reduce
 * the UUID to a key first, so different spellings of one id meet at the same entry. The kind is
 * taken from advertised services where they are recognised, and from the name otherwise.
 */
#include "ble/DeviceKind.h"
#include "ble/GattNames.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(GattNames, LooksUpShortLongAndCustomUuids) {
    // Lower case, upper case and the full base-UUID form all reduce to the key 180F.
    for (const char* uuid : {"180f", "180F", "0000180f-0000-1000-8000-00805f9b34fb"})
        EXPECT_EQ(serviceName(QString::fromLatin1(uuid)), QStringLiteral("Battery")) << uuid;
    EXPECT_EQ(serviceName(QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e")), QStringLiteral("Nordic UART"));
    EXPECT_EQ(serviceName(QStringLiteral("1814")), QStringLiteral("Running Speed & Cadence"));
    EXPECT_EQ(characteristicName(QStringLiteral("00002a37-0000-1000-8000-00805F9B34FB")),
              QStringLiteral("Heart Rate Measurement"));
    // Nothing is trimmed or repaired: a 0x prefix, a trailing space or an eight-digit form finds
    // no name. 1817 and 2A3A are well formed but have no entry in either table.
    for (const char* uuid : {"0x180F", "2A37 ", "0000180F", "1817", "2A3A", ""}) {
        EXPECT_FALSE(serviceName(QString::fromLatin1(uuid))) << uuid;
        EXPECT_FALSE(characteristicName(QString::fromLatin1(uuid))) << uuid;
    }
    // A base-UUID look-alike with other digits in the tail keeps its full text as the key.
    EXPECT_EQ(gattNameKey(QStringLiteral("0000180f-0000-1000-8000-00805f9b34fc")),
              QStringLiteral("0000180F-0000-1000-8000-00805F9B34FC"));
    // G is not a hex digit, so the text is not shortened even though its tail is the base UUID's.
    EXPECT_EQ(gattNameKey(QStringLiteral("0000G80F-0000-1000-8000-00805F9B34FB")),
              QStringLiteral("0000G80F-0000-1000-8000-00805F9B34FB"));
    EXPECT_EQ(gattNameKey(QStringLiteral("00002a19-0000-1000-8000-00805f9b34fb")), QStringLiteral("2A19"));
    // The table sizes are fixed here, so adding or removing a name means updating these counts.
    EXPECT_EQ(knownServiceNames().size(), 46);
    EXPECT_EQ(knownCharacteristicNames().size(), 32);
}

TEST(DeviceKind, ClassifiesByServicesThenNames) {
    struct Case {
        const char* name;
        QStringList services;
        DeviceKind expected;
    };
    const QString hidLong = QStringLiteral("00001812-0000-1000-8000-00805f9b34fb");
    // Rows repeating a name show the precedence: "Polar H10" is a watch by name but health once it
    // lists 180d, in either case. An unrecognised service such as "0x1812" doesn't count, and with
    // an empty name the result is other.
    const Case cases[] = {
        {"Galaxy Watch 5", {"180D"}, DeviceKind::health},
        {"Galaxy Watch 5", {}, DeviceKind::watch},
        {"Pixel Buds Pro", {}, DeviceKind::audio},
        {"Galaxy Buds2", {}, DeviceKind::audio},
        {"Polar H10", {}, DeviceKind::watch},
        {"Polar H10", {"180d"}, DeviceKind::health},
        {"Tom's iPad", {}, DeviceKind::computer},
        {"Xbox Controller", {}, DeviceKind::input},
        {"BBQ Temperature Probe", {}, DeviceKind::health},
        {"Widget", {}, DeviceKind::other},
        {"iPhone", {hidLong}, DeviceKind::input},
        {"Beacon", {"feaa"}, DeviceKind::beacon},
        {"AirPods", {"FEAA"}, DeviceKind::beacon},
        {"Speaker", {"184e", "FEAA"}, DeviceKind::audio},
        {"Pixel 8", {}, DeviceKind::phone},
        {"", {}, DeviceKind::other},
        {"", {"0x1812"}, DeviceKind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inferDeviceKind(QString::fromUtf8(c.name), c.services), c.expected) << c.name;
}
