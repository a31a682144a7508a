/*
 * Covers the value and model types that the Bluetooth code passes around. Device is the stateful
 * one: its setters publish through relays, and the tests count those publications as well as
 * reading the values back. The remaining tests fix representations that must stay stable:
 * upper-cased UUIDs, raw texts and numbers of the state enums, and the order and payloads of event
 * kinds.
 */
#include "ble/BLEDeviceEvent.h"
#include "ble/BLEService.h"
#include "ble/BluetoothState.h"
#include "ble/Device.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// Builds a device with a fixed address and no services, so that tests vary only the signal
// history.
DevicePtr makeDevice(QList<int> samples = {}) {
    return std::make_shared<Device>(QStringLiteral("Unknown"), QStringLiteral("AA:BB:CC:DD:EE:FF"), std::move(samples),
                                    QList<BLEServicePtr>{}, QStringList{}, true, std::nullopt);
}

} // namespace

TEST(Device, IdIsItsAddress) {
    auto device = makeDevice();
    EXPECT_EQ(device->id(), device->mac());
    EXPECT_EQ(device->id(), QStringLiteral("AA:BB:CC:DD:EE:FF"));
}

TEST(Device, KeepsTheNewestHundredSignalSamples) {
    QList<int> full;
    // Fills the list to its limit with 0, -1, ... -99. One more sample makes 101, so the oldest,
    // 0, is dropped and -1 becomes the first.
    for (int i = 0; i < 100; ++i) full.append(-i);
    auto device = makeDevice(full);
    int published = 0;
    // The relay hands its current value to a new subscriber; skip(1) drops that, leaving only what
    // the append causes.
    auto sub = device->signalStrengthRelay().asObservable().skip(1).subscribe([&](const QList<int>&) { ++published; });
    device->appendSignalStrength(-42);
    const QList<int> samples = device->signalStrength();
    // An assertion that stops the test, since first() and last() below need a list that isn't
    // empty.
    ASSERT_EQ(samples.size(), 100);
    EXPECT_EQ(samples.first(), -1);
    EXPECT_EQ(samples.last(), -42);
    EXPECT_EQ(published, 2); // the append and the trim are each published
    sub.dispose();
}

TEST(Device, ALongScanKeepsTheSampleListSmall) {
    auto device = makeDevice();
    for (int i = 0; i < 20000; ++i) device->appendSignalStrength(-(i % 90));
    const QList<int> samples = device->signalStrength();
    EXPECT_EQ(samples.size(), Device::maxSignalSamples);
    // Checks the storage as well as the length: a list trimmed at the front could keep a growing
    // buffer behind a small size.
    EXPECT_LE(samples.capacity(), 2 * Device::maxSignalSamples);
}

TEST(Device, LastSignalStrength) {
    auto device = makeDevice();
    // With no samples there is no value at all, rather than a 0 that could pass for a reading.
    EXPECT_FALSE(device->lastSignalStrength());
    device->appendSignalStrength(-60);
    EXPECT_EQ(device->lastSignalStrength(), -60);
}

TEST(Device, ChangesFireForEveryPublishedField) {
    auto device = makeDevice();
    int changes = 0;
    // There is no skip here: changes() must stay silent on subscription, or the count below would
    // exceed 3.
    auto sub = device->changes().subscribe([&](const rx::Unit&) { ++changes; });
    device->setName(QStringLiteral("Thermo"));
    device->setServices({makeService(QStringLiteral("180f"), {})});
    // The list is far from its limit, so nothing is trimmed and this append counts as one change.
    device->appendSignalStrength(-50);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(device->name(), QStringLiteral("Thermo"));
    EXPECT_EQ(device->services().first()->uuid(), QStringLiteral("180F"));
    sub.dispose();
}

TEST(BLEService, KeepsUuidsUpperCased) {
    auto service = makeService(QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e"),
                               {makeCharacteristic(QStringLiteral("2a19"), BLEProperty::read | BLEProperty::notify)});
    EXPECT_EQ(service->uuid(), QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E"));
    EXPECT_EQ(service->id(), service->uuid());
    const auto& ch = service->characteristics().first();
    EXPECT_EQ(ch->id(), QStringLiteral("2A19"));
    // Read is bit 0x02 and notify is 0x10, which combine to 0x12.
    EXPECT_EQ(ch->properties(), 0x12u);
    // Any shared bit is enough: indicate is not set, yet notify makes the test true. The next
    // check shares no bit and is false.
    EXPECT_TRUE(ch->hasProperty(BLEProperty::notify | BLEProperty::indicate));
    EXPECT_FALSE(ch->hasProperty(BLEProperty::writeWithoutResponse | BLEProperty::write));
}

TEST(BluetoothState, RawTextsMatchExactly) {
    const std::pair<BluetoothState, const char*> cases[] = {
        {BluetoothState::on, "on"},           {BluetoothState::off, "off"},
        {BluetoothState::error, "error"},     {BluetoothState::notAvailable, "notAvailable"},
        {BluetoothState::unauthorized, "unauthorized"}, {BluetoothState::unknown, "unknown"}};
    for (auto [state, raw] : cases) {
        EXPECT_EQ(toRaw(state), QString::fromLatin1(raw));
        EXPECT_EQ(bluetoothStateFromRaw(QString::fromLatin1(raw)), state);
    }
    // Matching is case-sensitive, and a null string gives no state instead of falling back to
    // unknown.
    EXPECT_FALSE(bluetoothStateFromRaw(QStringLiteral("On")));
    EXPECT_FALSE(bluetoothStateFromRaw(QString()));
}

TEST(DeviceConnectionState, RawNumbers) {
    // Unknown is a real raw value, -1, so accepted numbers run from -1 to 3. Those just outside, 4
    // and -2, give an empty result, not unknown.
    EXPECT_EQ(deviceConnectionStateFromRaw(-1), DeviceConnectionState::unknown);
    EXPECT_EQ(deviceConnectionStateFromRaw(0), DeviceConnectionState::connected);
    EXPECT_EQ(deviceConnectionStateFromRaw(3), DeviceConnectionState::disconnecting);
    EXPECT_FALSE(deviceConnectionStateFromRaw(4));
    EXPECT_FALSE(deviceConnectionStateFromRaw(-2));
    EXPECT_EQ(toRaw(DeviceConnectionState::unknown), -1);
    EXPECT_EQ(toRaw(DeviceConnectionState::connecting), 2);
}

TEST(BLEDeviceEvent, CasesKeepTheirOrderAndPayloads) {
    const auto e = BLEDeviceEvent::deviceConnectionState(QStringLiteral("SIM:1"), DeviceConnectionState::disconnected,
                                                         QStringLiteral("gone"));
    EXPECT_EQ(e.kind(), BLEDeviceEvent::Kind::deviceConnectionState);
    // Must stop the test on failure, because the next line dereferences the same pointer.
    ASSERT_TRUE(e.as<BLEDeviceEvent::ConnectionStateChange>());
    EXPECT_EQ(e.as<BLEDeviceEvent::ConnectionStateChange>()->reason, QStringLiteral("gone"));
    // Asking for a payload of another kind gives null, which is how callers can probe an event's
    // type.
    EXPECT_FALSE(e.as<BLEDeviceEvent::CharacteristicValue>());
    EXPECT_EQ(BLEDeviceEvent::bluetoothState(BluetoothState::on).kind(), BLEDeviceEvent::Kind::bluetoothState);
    EXPECT_EQ(BLEDeviceEvent::error(QStringLiteral("x")).kind(), BLEDeviceEvent::Kind::error);
    EXPECT_EQ(BLEDeviceEvent::advertisingStateChanged(true).kind(), BLEDeviceEvent::Kind::advertisingStateChanged);
    // The numeric positions are pinned, so inserting a kind before these two breaks the test.
    EXPECT_EQ(static_cast<int>(BLEDeviceEvent::deviceConnectFailed(0, QString(), QString()).kind()), 3);
    EXPECT_EQ(static_cast<int>(BLEDeviceEvent::characteristicValue({}, {}, {}).kind()), 4);
    // Address and state are equal to e's; only the missing reason differs, so the reason takes
    // part in equality.
    EXPECT_NE(e, BLEDeviceEvent::deviceConnectionState(QStringLiteral("SIM:1"), DeviceConnectionState::disconnected));
}
