/*
 * Drives BLESimulator directly and checks its virtual devices, its on/off switch, and the events
 * it sends for connections, notifications and advertising. The fixture records each event from
 * construction on, and the tests step a virtual scheduler to make periodic ones happen. Switching
 * on permits the guarded operations, and switching off ends connections, subscriptions and timers.
 * Advertising needs the simulator to be on, a scan to be marked and the device itself to be
 * advertising. Many tests also check that no timer is left pending, since a leftover one would
 * keep firing.
 */
#include "ble/BLESimulator.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

const QString defaultMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
const QString simulatorUartTx = QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
const QString disabledText = QStringLiteral("BLE simulator is off \u2014 turn it on from the workflow toolbar.");

// Holds the simulator by unique_ptr so that a test can destroy it early while the scheduler lives
// on. The bag is the last member and so is destroyed first, which stops the recording before the
// event list goes away.
class Simulator : public ::testing::Test {
protected:
    // The members are already initialised when this body runs, so the recorder is subscribed
    // before a test can do anything. Tests that care only about later events call events.clear()
    // first.
    Simulator() {
        bag += simulator->events().subscribe([this](const BLEDeviceEvent& e) { events.push_back(e); });
    }

    // Picks out the recorded events whose payload is a P, in the order they arrived, and skips the
    // rest.
    template <class P>
    std::vector<P> eventsOf() const {
        std::vector<P> out;
        for (const auto& e : events)
            if (auto p = e.as<P>()) out.push_back(*p);
        return out;
    }

    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    // Payloads of 4 bytes and a notify period of 1.0 second; the value sizes and tick counts below
    // follow from these two numbers.
    std::shared_ptr<RandomResponder> responder = std::make_shared<RandomResponder>(4, 1.0);
    std::unique_ptr<BLESimulator> simulator = std::make_unique<BLESimulator>(responder, scheduler);
    std::vector<BLEDeviceEvent> events;
    rx::DisposeBag bag;
};

} // namespace

TEST(SimulatedPeripheral, DefaultDeviceIsTheNordicUart) {
    const auto& p = SimulatedPeripheral::defaultDevice();
    EXPECT_EQ(p.mac, defaultMac);
    EXPECT_EQ(p.name, QStringLiteral("Sim \u00B7 Nordic UART"));
    EXPECT_EQ(p.manufacturerData, QByteArray::fromHex("59000001"));
    EXPECT_EQ(p.advertisedServiceUuids, (QStringList{"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "180F"}));
    // A service with its characteristics in order, each paired with the number expected from
    // properties().
    struct Expected {
        const char* service;
        std::vector<std::pair<const char*, unsigned>> characteristics;
    };
    const Expected expected[] = {
        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E",
         {{"6E400002-B5A3-F393-E0A9-E50E24DCCA9E", 0x0C}, {"6E400003-B5A3-F393-E0A9-E50E24DCCA9E", 0x12}}},
        {"180F", {{"2A19", 0x12}}},
        {"180A", {{"2A29", 0x02}, {"2A26", 0x02}, {"2A25", 0x02}}},
    };
    // A fatal check, because the loop below indexes the list up to 3. The characteristic count is
    // guarded the same way before its own loop.
    ASSERT_EQ(p.services.size(), 3);
    for (int s = 0; s < 3; ++s) {
        const auto& service = p.services[s];
        EXPECT_EQ(service->id(), QString::fromLatin1(expected[s].service));
        ASSERT_EQ(service->characteristics().size(), static_cast<qsizetype>(expected[s].characteristics.size()));
        for (std::size_t c = 0; c < expected[s].characteristics.size(); ++c) {
            const auto& ch = service->characteristics()[static_cast<qsizetype>(c)];
            EXPECT_EQ(ch->uuid(), QString::fromLatin1(expected[s].characteristics[c].first));
            EXPECT_EQ(ch->properties(), expected[s].characteristics[c].second);
        }
    }
}

TEST_F(Simulator, StartsOffWithTheDefaultPeripheralAdvertising) {
    EXPECT_FALSE(simulator->isEnabled().value());
    EXPECT_FALSE(simulator->isScanning());
    ASSERT_EQ(simulator->peripherals().value().size(), 1);
    // The device counts as advertising from the start, but this is just its setting: nothing is
    // sent and no timer runs until the simulator is on and scanning.
    EXPECT_EQ(simulator->advertisingMacs().value(), MacSet{defaultMac});
    EXPECT_TRUE(simulator->connectedMacs().value().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(Simulator, SwitchedOffGuardedOperationsFailAndTheRestAnswer) {
    // Generic because the operations return results with different value types. It reduces each to
    // its error, or nullopt on success, so they can share one list.
    auto errorOf = [](const auto& result) -> std::optional<Error> {
        if (result.hasValue()) return std::nullopt;
        return result.error();
    };
    BLESimulator& sim = *simulator;
    const std::vector<std::optional<Error>> failures = {
        errorOf(sim.connect(defaultMac)),
        errorOf(sim.services(defaultMac)),
        errorOf(sim.read(defaultMac, simulatorUartTx)),
        errorOf(sim.setNotify(defaultMac, simulatorUartTx, true)),
        errorOf(sim.readRSSI(defaultMac)),
        errorOf(sim.readMTU(defaultMac)),
        errorOf(sim.readDescriptor(defaultMac, simulatorUartTx, QStringLiteral("2902"))),
    };
    // A missing error means that an operation went through while the simulator was off. The fatal
    // check comes first because the lines after it dereference the optional.
    for (const auto& f : failures) {
        ASSERT_TRUE(f);
        EXPECT_EQ(f->message, disabledText);
        EXPECT_EQ(f->code, 1);
    }
    // These three work without the switch: disconnecting an unconnected device is a silent no-op,
    // the list is simply empty, and the advertising setting can be changed in advance. None of
    // them sends an event or starts a timer.
    simulator->disconnect(defaultMac);
    EXPECT_TRUE(simulator->notifyingCharacteristics(defaultMac).isEmpty());
    EXPECT_TRUE(simulator->setAdvertising(defaultMac, false).hasValue());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(Simulator, UnknownAndForeignAddresses) {
    simulator->setEnabled(true);
    const QString stranger = QStringLiteral("SIM:nobody");
    // connect(), services() and setAdvertising() look the device up and fail for an unknown
    // address. The reads further down check just the prefix, which is case-sensitive: "sim:" in
    // lower case is refused.
    EXPECT_EQ(simulator->connect(stranger).error().message,
              QStringLiteral("Simulator has no virtual device with MAC SIM:nobody."));
    EXPECT_EQ(simulator->services(stranger).error().message,
              QStringLiteral("Simulator has no virtual device with MAC SIM:nobody."));
    EXPECT_EQ(simulator->setAdvertising(stranger, true).error().code, 0);
    // Every other operation answers any "SIM:" address with generated values.
    ASSERT_TRUE(simulator->read(stranger, simulatorUartTx).hasValue());
    EXPECT_EQ(simulator->read(stranger, simulatorUartTx).value().size(), 4);
    EXPECT_EQ(simulator->readMTU(stranger).value(), 247);
    EXPECT_EQ(simulator->readDescriptor(stranger, simulatorUartTx, QStringLiteral("2902")).value(), QByteArray(2, '\0'));
    // A real address never reaches a virtual device.
    EXPECT_EQ(simulator->read(QStringLiteral("sim:00000000-0000-0000-0000-000000000001"), simulatorUartTx).error().message,
              QStringLiteral("Simulator has no virtual device with MAC sim:00000000-0000-0000-0000-000000000001."));
    EXPECT_TRUE(events.empty());
}

TEST_F(Simulator, ConnectingTwiceReportsOnce) {
    simulator->setEnabled(true);
    std::vector<MacSet> published;
    // The observable first delivers its current value; skip(1) drops that so the list holds real
    // changes only.
    bag += simulator->connectedMacs().asObservable().skip(1).subscribe([&](const MacSet& s) { published.push_back(s); });
    EXPECT_TRUE(simulator->connect(defaultMac).value());
    // Connecting again succeeds, but it neither sends a second event nor publishes the set again,
    // since nothing changed.
    EXPECT_TRUE(simulator->connect(defaultMac).value());
    const auto changes = eventsOf<BLEDeviceEvent::ConnectionStateChange>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (BLEDeviceEvent::ConnectionStateChange{defaultMac, DeviceConnectionState::connected, std::nullopt}));
    EXPECT_EQ(published, std::vector<MacSet>{MacSet{defaultMac}});
    EXPECT_EQ(simulator->services(defaultMac).value(), SimulatedPeripheral::defaultDevice().services);
    // The same objects, not equal copies: the simulator hands out the services that the default
    // device holds.
    EXPECT_EQ(simulator->services(defaultMac).value().first().get(), SimulatedPeripheral::defaultDevice().services.first().get());
}

TEST_F(Simulator, DisconnectEndsOnlyThatAddressesSubscriptions) {
    simulator->setEnabled(true);
    const QString other = QStringLiteral("SIM:other");
    simulator->connect(defaultMac);
    simulator->setNotify(defaultMac, simulatorUartTx, true);
    // This address was never connected and has no virtual device, yet it can subscribe. It is
    // there to show that the disconnect below leaves other addresses alone.
    simulator->setNotify(other, QStringLiteral("2A19"), true);
    simulator->disconnect(defaultMac);
    simulator->disconnect(defaultMac); // not connected any more: nothing
    EXPECT_TRUE(simulator->notifyingCharacteristics(defaultMac).isEmpty());
    EXPECT_EQ(simulator->notifyingCharacteristics(other), QStringList{"2A19"});
    const auto changes = eventsOf<BLEDeviceEvent::ConnectionStateChange>();
    // One connect and one disconnect. The repeated disconnect added nothing.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1], (BLEDeviceEvent::ConnectionStateChange{defaultMac, DeviceConnectionState::disconnected, std::nullopt}));
    events.clear();
    // One period later there is a single value, from the other address; the timer of the
    // disconnected device is gone.
    scheduler->advanceBy(rx::seconds(1));
    const auto values = eventsOf<BLEDeviceEvent::CharacteristicValue>();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].mac, other);
}

TEST_F(Simulator, SwitchingOffEndsConnectionsAndSubscriptions) {
    simulator->setEnabled(true);
    simulator->connect(defaultMac);
    simulator->setNotify(defaultMac, simulatorUartTx, true);
    // Drops the connect event, so that what is counted later comes from switching off.
    events.clear();
    std::vector<QString> order;
    bag += simulator->connectedMacs().asObservable().skip(1).subscribe([&](const MacSet& s) {
        order.push_back(QStringLiteral("published %1").arg(s.size()));
    });
    bag += simulator->events().subscribe([&](const BLEDeviceEvent& e) {
        if (auto c = e.as<BLEDeviceEvent::ConnectionStateChange>()) order.push_back(c->reason.value_or(QString()));
    });
    simulator->setEnabled(false);
    // The disconnect event goes out before the emptied set is published. Code that listens to both
    // can rely on having the reason by the time the set changes.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("Simulator disabled"), QStringLiteral("published 0")}));
    const auto changes = eventsOf<BLEDeviceEvent::ConnectionStateChange>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].state, DeviceConnectionState::disconnected);
    EXPECT_TRUE(simulator->notifyingCharacteristics(defaultMac).isEmpty());
    // Five notify periods pass without a value, so switching off has cancelled the subscription's
    // timer as well as removing it from the list.
    scheduler->advanceBy(rx::seconds(5));
    EXPECT_TRUE(eventsOf<BLEDeviceEvent::CharacteristicValue>().empty());
    EXPECT_EQ(scheduler->pendingCount(), 0u);

    // Switching to the value it already has does nothing, not even a publish.
    int publishes = 0;
    bag += simulator->isEnabled().asObservable().skip(1).subscribe([&](const bool&) { ++publishes; });
    simulator->setEnabled(false);
    EXPECT_EQ(publishes, 0);

    // Back on, the device is no longer connected: connecting reports it again.
    simulator->setEnabled(true);
    events.clear();
    simulator->connect(defaultMac);
    EXPECT_EQ(eventsOf<BLEDeviceEvent::ConnectionStateChange>().size(), 1u);
}

TEST_F(Simulator, NotificationsTickOncePerSubscription) {
    simulator->setEnabled(true);
    const QString lower = simulatorUartTx.toLower();
    EXPECT_TRUE(simulator->setNotify(defaultMac, lower, true).value());
    // Subscriptions are keyed without regard to case, so this is a repeat: it succeeds but starts
    // no second timer and keeps the spelling given first. The list shows the upper-case form,
    // while events carry the caller's own.
    EXPECT_TRUE(simulator->setNotify(defaultMac, simulatorUartTx, true).value()); // same key in another case
    EXPECT_EQ(simulator->notifyingCharacteristics(defaultMac), QStringList{simulatorUartTx});
    // Stops 1 ms short of the 1-second period, then the next step completes it. Together they pin
    // the first tick to exactly one period after subscribing.
    scheduler->advanceBy(rx::Duration(999));
    EXPECT_TRUE(eventsOf<BLEDeviceEvent::CharacteristicValue>().empty()); // the first comes one period later
    scheduler->advanceBy(rx::Duration(1));
    // Changed between the first and the second tick, so the first value has 4 bytes and the second
    // 6. Changing the size therefore needs no new subscription.
    responder->setPayloadSize(6); // read at every tick
    scheduler->advanceBy(rx::seconds(1));
    const auto values = eventsOf<BLEDeviceEvent::CharacteristicValue>();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].characteristicUuid, lower); // as the caller gave it
    EXPECT_EQ(values[0].value.size(), 4);
    EXPECT_EQ(values[1].value.size(), 6);
    // The returned value is the new notify state, so false here means a successful switch-off, not
    // a failure.
    EXPECT_FALSE(simulator->setNotify(defaultMac, simulatorUartTx, false).value());
    scheduler->advanceBy(rx::seconds(3));
    EXPECT_EQ(eventsOf<BLEDeviceEvent::CharacteristicValue>().size(), 2u);
    EXPECT_TRUE(simulator->notifyingCharacteristics(defaultMac).isEmpty());
    EXPECT_FALSE(simulator->setNotify(defaultMac, QStringLiteral("2A19"), false).value()); // none to disable
}

TEST_F(Simulator, AdvertisesOnlyWhileOnAndScanning) {
    simulator->setScanning(true);
    // Even a direct call sends nothing while the simulator is off; the state is checked where
    // advertisements are sent, not just where the timer is started.
    simulator->emitAdvertisements();
    EXPECT_TRUE(events.empty()); // off

    simulator->setEnabled(true); // on during a scan: at once, then every second
    ASSERT_EQ(eventsOf<DeviceDetected>().size(), 1u);
    const DeviceDetected d = eventsOf<DeviceDetected>()[0];
    EXPECT_EQ(d.mac, defaultMac);
    EXPECT_EQ(d.localName, QStringLiteral("Sim \u00B7 Nordic UART"));
    EXPECT_EQ(d.serviceUuids, SimulatedPeripheral::defaultDevice().advertisedServiceUuids);
    EXPECT_TRUE(d.isConnectable);
    EXPECT_EQ(d.manufacturerData, QByteArray::fromHex("59000001"));
    // One advertisement at once plus one for each of the two seconds makes three.
    scheduler->advanceBy(rx::seconds(2));
    EXPECT_EQ(eventsOf<DeviceDetected>().size(), 3u);

    // Withdraws the device during a running scan: two more seconds pass and the count stays at
    // three. Setting it back sends one immediately instead of waiting for the next second.
    EXPECT_TRUE(simulator->setAdvertising(defaultMac, false).hasValue());
    scheduler->advanceBy(rx::seconds(2));
    EXPECT_EQ(eventsOf<DeviceDetected>().size(), 3u);
    EXPECT_TRUE(simulator->setAdvertising(defaultMac, true).hasValue()); // back: at once
    EXPECT_EQ(eventsOf<DeviceDetected>().size(), 4u);

    // Ending the scan also removes the advertising timer, so nothing remains scheduled even though
    // the simulator is still on.
    simulator->stopScan();
    scheduler->advanceBy(rx::seconds(3));
    EXPECT_EQ(eventsOf<DeviceDetected>().size(), 4u);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(Simulator, SwitchingOnWithoutAScanAdvertisesNothing) {
    // Being on is not enough by itself. Without a scan the timer is not even started, which the
    // pending count shows.
    simulator->setEnabled(true);
    scheduler->advanceBy(rx::seconds(3));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(Simulator, RandomValuesStayInTheirRanges) {
    simulator->setEnabled(true);
    std::set<int> rssi;
    // No connection is needed to read the signal strength. The checks demand that both ends of the
    // range turn up, so the loop has to stay long: with 41 possible values drawn evenly, 2000
    // draws miss a given end with a chance far below one in a billion.
    for (int i = 0; i < 2000; ++i) rssi.insert(simulator->readRSSI(defaultMac).value());
    EXPECT_EQ(*rssi.begin(), -85);
    EXPECT_EQ(*rssi.rbegin(), -45);
    simulator->setScanning(true);
    for (int i = 0; i < 500; ++i) simulator->emitAdvertisements();
    std::set<int> advertised;
    // Advertised strengths have a narrower range than readRSSI(): their lower end is -75 instead
    // of -85.
    for (const auto& d : eventsOf<DeviceDetected>()) advertised.insert(*d.signalStrength);
    EXPECT_EQ(*advertised.begin(), -75);
    EXPECT_EQ(*advertised.rbegin(), -45);
    std::set<unsigned char> seen;
    // 8192 bytes are 32 times the 256 possible values, enough for each to turn up at least once in
    // practice. Zero and negative lengths give an empty array.
    for (char b : simulator->randomBytes(8192)) seen.insert(static_cast<unsigned char>(b));
    EXPECT_EQ(seen.size(), 256u);
    EXPECT_TRUE(simulator->randomBytes(0).isEmpty());
    EXPECT_TRUE(simulator->randomBytes(-3).isEmpty());
}

TEST_F(Simulator, TimersEndWithTheSimulator) {
    simulator->setEnabled(true);
    simulator->setNotify(defaultMac, simulatorUartTx, true);
    simulator->setScanning(true);
    // The timer is started explicitly, so a notification and an advertising timer are both in play
    // when the simulator goes away.
    simulator->startAdvertisingTimer();
    events.clear();
    bag.reset();
    // The scheduler outlives the simulator here, and advancing it runs whatever is still queued.
    // The simulator has to end its own timers on destruction, or their callbacks would run after
    // it is gone.
    simulator.reset();
    scheduler->advanceBy(rx::seconds(3));
    EXPECT_TRUE(events.empty());
}

TEST_F(Simulator, AZeroNotifyIntervalDoesNotFloodTheEventLoop) {
    simulator->setEnabled(true);
    responder->setDefaultNotifyInterval(0.0);
    simulator->setNotify(defaultMac, simulatorUartTx, true);
    // Ten values in 10 ms show that an interval of zero is treated as 1 ms. With a true zero
    // period the timer would be due again at once and time could not move on.
    scheduler->advanceBy(rx::Duration(10));
    EXPECT_EQ(eventsOf<BLEDeviceEvent::CharacteristicValue>().size(), 10u);
}
