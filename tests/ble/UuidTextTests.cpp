/*
 * Pins down how Bluetooth UUIDs and addresses are turned into text and read back. Output is upper
 * case and uses the shortest allowed form, while input is accepted in either case but in strictly
 * fixed shapes.
 */
#include "ble/BLEUuidText.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(BLEUuidText, WritesShortFormOnlyOnTheBluetoothBase) {
    // Four digits are written only if the value fits 16 bits and the rest matches the Bluetooth
    // base UUID.
    EXPECT_EQ(bleUuidText(QBluetoothUuid(quint16(0x180f))), "180F");
    EXPECT_EQ(bleUuidText(QBluetoothUuid(QUuid::fromString(QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e")))),
              "6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    // A 32-bit UUID on the base has no 4-digit form.
    EXPECT_EQ(bleUuidText(QBluetoothUuid(quint32(0x12345678))), "12345678-0000-1000-8000-00805F9B34FB");
}

TEST(BLEUuidText, ReadsEveryAcceptedFormAndNothingElse) {
    const QBluetoothUuid heartRate(quint16(0x180D));
    const QBluetoothUuid uart(QUuid::fromString(QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E")));
    struct Case {
        const char* text;
        std::optional<QBluetoothUuid> expected;
    };
    // Accepted are 4, 8 or 32 hex digits, or the full form with dashes in their standard places.
    // Braces, a 0x prefix and surrounding spaces are refused rather than stripped.
    const Case cases[] = {
        {"180D", heartRate},
        {"180d", heartRate},
        {"0000180D", heartRate},
        {"0000180d-0000-1000-8000-00805f9b34fb", heartRate},
        {"0000180D00001000800000805F9B34FB", heartRate},
        {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", uart},
        {"", std::nullopt},
        {"18", std::nullopt},
        {"180", std::nullopt},
        {"180G", std::nullopt},
        {" 180D", std::nullopt},
        {"0x180D", std::nullopt},
        {"{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}", std::nullopt},
        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9Z", std::nullopt},
        {"6E400001B-5A3-F393-E0A9-E50E24DCCA9E", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseBleUuid(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(BLEUuidText, Addresses) {
    EXPECT_EQ(normalizedAddress(QStringLiteral("aa:bb:cc:dd:ee:0f")), "AA:BB:CC:DD:EE:0F");
    EXPECT_TRUE(isBluetoothAddress(QStringLiteral("aa:bb:cc:dd:ee:0f")));
    // An address is six hex pairs joined by colons, so a simulator address does not count as one.
    for (const char* bad : {"", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:FF:00", "AA-BB-CC-DD-EE-FF", "GG:BB:CC:DD:EE:FF",
                            "SIM:00000000-0000-0000-0000-000000000001"})
        EXPECT_FALSE(isBluetoothAddress(QString::fromLatin1(bad))) << bad;
}

} // namespace
} // namespace ostrel
