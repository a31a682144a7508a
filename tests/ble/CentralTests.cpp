/*
 * Drives BLECentralImpl through its public requests against a fake Bluetooth stack and a virtual
 * clock, so no radio or real waiting is involved. A test starts a request, the central hands it to
 * the platform from its own thread, the test then plays the platform's reply through the Delegate,
 * and the outcome and the event stream are checked on the main thread. Two threads take part, so
 * the order matters: a request has to reach the platform before it is answered, and posted results
 * have to be delivered before they are checked. The fixture's helpers keep that order. Failures
 * are compared as whole Error values, which shows whether a platform error was passed on unchanged
 * or replaced by one of the library's own.
 */
#include "CentralHarness.h"

#include "ble/BLEError.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::FakeCentralPlatform;
using Delegate = BLECentralPlatform::Delegate;

// Upper case is the form the central uses in its events and platform calls. Tests pass lower-case
// variants of these constants to check that lookups ignore case.
const QString mac = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString battery = QStringLiteral("2A19");
const QString uartTx = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
// The last field holds the GATT property bits: 0x12 is read (0x02) plus notify (0x10), and 0x0C
// below is write without response (0x04) plus write (0x08).
const BLEPlatformCharacteristic batteryLevel{1, battery, 0x12};
const BLEPlatformCharacteristic uart{2, uartTx, 0x0C};
// Stands in for any error the platform may report, also for writes, discovery and notification
// changes. Its domain, code and text have to come out of the request unchanged.
const Error linkLost{coreBluetoothErrorDomain, 7, QStringLiteral("The peripheral disconnected")};

Error err(BLEError e) { return toError(e); }

// Fixture that gives each test a fresh central, fake stack and clock. It starts with the Bluetooth
// state unknown and with no device known, so tests that scan call powerOn() first, while
// connecting works here without it.
class Central : public ::testing::Test {
protected:
    void SetUp() override {
        central = std::make_unique<BLECentralImpl>(
            stack.centralFactory(), std::make_shared<BLEPeripheralImpl>(stack.advertiserFactory()), scheduler);
        // Subscribing before prepare() lets the list catch the very first state event, which one
        // test relies on.
        bag += central->events().subscribe([this](const BLEDeviceEvent& e) { events.append(e); });
        central->prepare();
        // The platform object is made through the factory after prepare() and shows up
        // asynchronously. platform() dereferences the pointer unchecked, so no test body may run
        // before it is set; a fatal failure in SetUp makes GoogleTest skip the body.
        ASSERT_TRUE(test::waitUntil([&] { return stack.central.load() != nullptr; }));
    }

    FakeCentralPlatform& platform() { return *stack.central.load(); }

    // Lets the central's thread run what it was handed, then delivers what it posted to the
    // main thread (completions, progress, events, timers to arm).
    void settle() {
        // The empty task runs behind the work already queued on the central's thread, so its end
        // means that work has run. Pumping the main thread first would miss whatever that work
        // posts.
        test::runOn(platform().context, [] {});
        test::processEvents();
    }

    // For requests that need a reply from the platform. On return the request has been handed over
    // but may still be open, so a test can inspect the recorded calls, answer, and then look at
    // the outcome.
    template <class T>
    std::shared_ptr<test::Outcome<T>> start(const rx::Single<T>& single) {
        auto outcome = test::subscribe(single);
        settle();
        return outcome;
    }

    // For requests that finish without a reply from the test, such as rejected arguments, unknown
    // addresses or writes without response. One that waits for a platform report cannot finish
    // here, because nobody sends the report while this call waits.
    template <class T>
    rx::Result<T> await(const rx::Single<T>& single) {
        auto outcome = test::subscribe(single);
        EXPECT_TRUE(test::waitUntil([&] { return outcome->done(); }));
        return *outcome->result;
    }

    // Plays the stack's side by running the report with the central's Delegate, then delivers what
    // has reached the main thread. Work that the report sets off may need a further settle() or
    // waitUntil() before its result is visible.
    void answer(const std::function<void(Delegate&)>& report) {
        platform().answer(report);
        test::processEvents();
    }

    // The first settle() arms timers that are still on their way to the main thread; moving the
    // clock before that would make them count from the later time. The second one carries the
    // effects of fired timers to the platform and back.
    void advance(double seconds) {
        settle();
        scheduler->advanceBy(rx::seconds(seconds));
        settle();
    }

    void powerOn() {
        platform().setState(BluetoothState::on);
        test::processEvents();
    }

    // Whatever case the address is requested in, the report uses upper case, so
    // connect(mac.toLower()) also proves that the reply finds its request. A failed ASSERT leaves
    // only this helper, not the calling test.
    void connect(const QString& address = mac) {
        auto c = start(central->connect(address, std::nullopt));
        answer([&](Delegate& d) { d.platformConnected(address.toUpper()); });
        ASSERT_TRUE(test::waitUntil([&] { return c->done(); }));
        ASSERT_TRUE(c->result->hasValue());
    }

    // Needs a connect() first, since discovery on an address the central has not found fails with
    // peripheralNotFound. The service list comes first, followed by one characteristics report for
    // each of the two services. After that, battery and uartTx can be used by the tests.
    void discover() {
        auto services = start(central->discoverServices(mac, std::nullopt));
        answer([](Delegate& d) { d.platformServicesDiscovered(mac, QStringList{"180F", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"}); });
        answer([](Delegate& d) { d.platformCharacteristicsDiscovered(mac, "180F", {batteryLevel}); });
        answer([](Delegate& d) { d.platformCharacteristicsDiscovered(mac, "6E400001-B5A3-F393-E0A9-E50E24DCCA9E", {uart}); });
        ASSERT_TRUE(test::waitUntil([&] { return services->done(); }));
    }

    // Keeps the order of arrival, so last() on the result is the newest event of that kind. The
    // list covers the whole test unless the test clears events itself.
    QList<BLEDeviceEvent> eventsOf(BLEDeviceEvent::Kind kind) const {
        QList<BLEDeviceEvent> out;
        for (const auto& e : events)
            if (e.kind() == kind) out.append(e);
        return out;
    }

    // Members are destroyed in reverse order of declaration. The bag goes first and ends the
    // subscription that writes to events, and the central goes before the stack and scheduler it
    // was built with. Keep this order when adding members.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    test::FakeStack stack;
    std::unique_ptr<BLECentralImpl> central;
    QList<BLEDeviceEvent> events;
    rx::DisposeBag bag;
};

// Builds one sighting. Without uuids it advertises no service, which suits scans that have no
// filter.
DeviceDetected report(const QString& address, QStringList uuids = {}) {
    DeviceDetected d;
    d.mac = address;
    d.signalStrength = -60;
    d.serviceUuids = std::move(uuids);
    d.isConnectable = true;
    return d;
}

TEST_F(Central, StateEventsComeFirstAndFollowTheStack) {
    settle();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), BLEDeviceEvent::bluetoothState(BluetoothState::unknown));
    powerOn();
    EXPECT_TRUE(test::waitUntil([&] { return events.last() == BLEDeviceEvent::bluetoothState(BluetoothState::on); }));

    // A late subscriber gets the current state once and not the history: the earlier unknown state
    // must not appear, hence exactly one event.
    QList<BLEDeviceEvent> late;
    bag += central->events().subscribe([&](const BLEDeviceEvent& e) { late.append(e); });
    test::processEvents();
    ASSERT_EQ(late.size(), 1);
    EXPECT_EQ(late.first(), BLEDeviceEvent::bluetoothState(BluetoothState::on));
}

TEST_F(Central, WorksOnItsOwnThread) {
    powerOn();
    EXPECT_TRUE(await(central->startScan({}, false, std::nullopt)).hasValue());
    connect();
    // Compares the recorded thread names with a list holding the expected name once per recorded
    // call. With startScan, retrieve and connect recorded, that is three copies, so a single call
    // from another thread breaks the equality.
    EXPECT_EQ(platform().threadNames(), QStringList(platform().calls().size(), QStringLiteral("tamsel.central")));
}

TEST_F(Central, ScanNeedsPowerAndValidFilters) {
    EXPECT_EQ(await(central->startScan({}, false, std::nullopt)).error(), err(BLEError::bluetoothNotReady));
    powerOn();
    // Each bad text follows a valid filter, so one bad entry must reject the whole scan rather
    // than be skipped. They cover a wrong length, a non-hex digit, a leading space, braces around
    // a full UUID, and a plus sign where a hyphen belongs.
    for (const QString& bad : {QStringLiteral("18"), QStringLiteral("180G"), QStringLiteral(" 180F"),
                               QStringLiteral("{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}"),
                               QStringLiteral("6E400001-B5A3-F393-E0A9+E50E24DCCA9E")}) {
        EXPECT_EQ(await(central->startScan({QStringLiteral("180F"), bad}, false, std::nullopt)).error(),
                  err(BLEError::invalidServiceUuid))
            << bad.toStdString();
    }
    EXPECT_EQ(platform().count("startScan"), 0);
    // Lower case is valid, and the count of one shows that this is the first scan to get past the
    // checks to the platform.
    EXPECT_TRUE(await(central->startScan({"180f"}, false, std::nullopt)).hasValue());
    EXPECT_EQ(platform().count("startScan"), 1);
}

// A scan that cannot start says why: a computer without an adapter has no switch to turn on.
TEST_F(Central, AScanWithoutAnAdapterNamesTheMissingAdapter) {
    const std::pair<BluetoothState, BLEError> cases[] = {
        {BluetoothState::notAvailable, BLEError::adapterNotFound}, {BluetoothState::off, BLEError::bluetoothNotReady},
        {BluetoothState::unauthorized, BLEError::bluetoothNotReady}, {BluetoothState::error, BLEError::bluetoothNotReady},
    };
    // The new state is delivered before the next scan is tried, so each pass tests the state it
    // has just set and not the one before.
    for (const auto& [state, error] : cases) {
        platform().setState(state);
        test::processEvents();
        EXPECT_EQ(await(central->startScan({}, false, std::nullopt)).error(), err(error)) << toRaw(state).toStdString();
    }
    EXPECT_EQ(err(BLEError::adapterNotFound).message, QStringLiteral("No Bluetooth adapter found"));
    EXPECT_EQ(platform().count("startScan"), 0);
}

TEST_F(Central, ScanFiltersOnAdvertisedServicesAndDuplicates) {
    powerOn();
    ASSERT_TRUE(await(central->startScan({"180D"}, false, std::nullopt)).hasValue());
    const QString other = QStringLiteral("AA:BB:CC:DD:EE:02");
    answer([&](Delegate& d) {
        d.platformDeviceDiscovered(report(other, {"180F"}));
        // The long text is 180D written out on the Bluetooth base UUID, so it has to match the
        // short filter. The lower-case address also has to count as the same device as the
        // upper-case repeat that follows.
        d.platformDeviceDiscovered(report(mac.toLower(), {"0000180d-0000-1000-8000-00805f9b34fb"}));
        d.platformDeviceDiscovered(report(mac, {"180D"})); // a repeat, not wanted
    });
    settle();
    auto detected = eventsOf(BLEDeviceEvent::Kind::deviceDetected);
    ASSERT_EQ(detected.size(), 1);
    EXPECT_EQ(detected[0].as<DeviceDetected>()->mac, mac);
    // The advertised texts are passed on as received.
    EXPECT_EQ(detected[0].as<DeviceDetected>()->serviceUuids, QStringList{"0000180d-0000-1000-8000-00805f9b34fb"});

    // A new scan with duplicates restarts the stack's scan and reports every sighting.
    ASSERT_TRUE(await(central->startScan({}, true, std::nullopt)).hasValue());
    EXPECT_EQ(platform().calls(), (QStringList{"startScan", "stopScan", "startScan"}));
    answer([&](Delegate& d) {
        d.platformDeviceDiscovered(report(other));
        d.platformDeviceDiscovered(report(other));
    });
    settle();
    // One event from the first scan plus two sightings of the same device from the second. With
    // duplicates switched off the total would have been two.
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceDetected).size(), 3);
}

TEST_F(Central, DevicesReportedAsTheScanStartsAreKept) {
    powerOn();
    // No answer() follows the scan, so the one event can only come from this device. A sighting
    // that arrives with the start has to be matched against the new scan's filter and not be lost.
    platform().knownAtScanStart = report(mac, {"180F"});
    ASSERT_TRUE(await(central->startScan({"180F"}, false, std::nullopt)).hasValue());
    settle();
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceDetected).size(), 1);
}

TEST_F(Central, ScanDurationEndsOnlyTheScanThatSetIt) {
    powerOn();
    ASSERT_TRUE(await(central->startScan({}, false, 5.0)).hasValue());
    advance(2);
    ASSERT_TRUE(await(central->startScan({}, false, std::nullopt)).hasValue());
    // The clock now stands at 5 s, when the first scan's duration would run out. That scan was
    // replaced at 2 s, so its timer must not stop the second one: the calls show a single
    // stopScan, the one from the restart.
    advance(3);
    EXPECT_EQ(platform().calls(), (QStringList{"startScan", "stopScan", "startScan"}));
    answer([](Delegate& d) { d.platformDeviceDiscovered(report(mac)); });
    settle();
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceDetected).size(), 1);

    ASSERT_TRUE(await(central->startScan({}, false, 1.0)).hasValue());
    advance(1);
    EXPECT_EQ(platform().calls().last(), "stopScan");
    // This address has not been seen before, so the duplicate filter cannot be what holds it back.
    // It is dropped because the scan has ended, and the count stays at one.
    answer([](Delegate& d) { d.platformDeviceDiscovered(report(QStringLiteral("AA:BB:CC:DD:EE:09"))); });
    settle();
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceDetected).size(), 1);
}

TEST_F(Central, ConnectFindsDevicesByAddressInAnyCase) {
    EXPECT_EQ(await(central->connect(QStringLiteral("not-an-address"), std::nullopt)).error(),
              err(BLEError::peripheralNotFound));
    platform().retrievable = false;
    EXPECT_EQ(await(central->connect(QStringLiteral("AA:BB:CC:DD:EE:77"), std::nullopt)).error(),
              err(BLEError::peripheralNotFound));
    platform().retrievable = true;

    connect(mac.toLower());
    // The malformed address left no trace here, so it was refused before the platform was asked.
    // The well-formed but unknown one was looked up and not found, and a connect call follows only
    // a successful lookup.
    EXPECT_EQ(platform().calls(), (QStringList{"retrieve AA:BB:CC:DD:EE:77", "retrieve " + mac, "connect " + mac}));
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceConnectionState).last(),
              BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::connected));
}

TEST_F(Central, ConnectFailures) {
    // Pairs what the platform reports with what the caller and the event stream should see.
    // Without a platform error the central supplies connectFailed, code -1 and a fixed text;
    // otherwise the platform's own error, code and message go through.
    struct Case {
        std::optional<Error> platformError;
        Error expected;
        int code;
        QString reason;
    };
    const Error refused{coreBluetoothErrorDomain, 10, QStringLiteral("Refused")};
    for (const Case& c : {Case{std::nullopt, err(BLEError::connectFailed), -1, QStringLiteral("Connection failed")},
                          Case{refused, refused, 10, QStringLiteral("Refused")}}) {
        // Both cases use the same address, so the first case's failure event has to go before the
        // second is counted.
        events.clear();
        auto attempt = start(central->connect(mac, 10.0));
        answer([&](Delegate& d) { d.platformConnectFailed(mac, c.platformError); });
        ASSERT_TRUE(test::waitUntil([&] { return attempt->done(); }));
        EXPECT_EQ(attempt->error(), c.expected);
        EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceConnectFailed),
                  QList{BLEDeviceEvent::deviceConnectFailed(c.code, mac, c.reason)});
        advance(10); // the answered attempt's timer finds nothing to do
        EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceConnectFailed).size(), 1);
    }
}

TEST_F(Central, ConnectTimeoutCancelsTheAttemptOnce) {
    auto attempt = start(central->connect(mac, 3.0));
    advance(2.9);
    EXPECT_FALSE(attempt->done());
    advance(0.1);
    ASSERT_TRUE(attempt->done());
    EXPECT_EQ(attempt->error(), err(BLEError::connectTimeout));
    EXPECT_EQ(platform().count("cancel " + mac), 1);
    // The timeout is told in two ways: the request fails with connectTimeout, while the event
    // carries code 0 and its own text. The single cancel call keeps the platform from going on
    // with an attempt nobody waits for.
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceConnectFailed),
              QList{BLEDeviceEvent::deviceConnectFailed(0, mac, QStringLiteral("Connection timed out"))});
}

TEST_F(Central, ANewerRequestDisplacesTheOlderOneAtOnce) {
    auto first = start(central->connect(mac, 3.0));
    auto second = start(central->connect(mac, std::nullopt));
    ASSERT_TRUE(first->done());
    EXPECT_EQ(first->error(), err(BLEError::superseded));
    EXPECT_EQ(bleErrorText(first->error()), QStringLiteral("Replaced by a newer request of the same kind"));

    // The first request's timer belongs to it alone.
    advance(3);
    // Three seconds have passed, the limit of the first request. Were its timer still able to act
    // on the device, it would fail the second request or cancel the attempt they share.
    EXPECT_FALSE(second->done());
    EXPECT_EQ(platform().count("cancel " + mac), 0);
    answer([](Delegate& d) { d.platformConnected(mac); });
    ASSERT_TRUE(test::waitUntil([&] { return second->done(); }));
    EXPECT_TRUE(second->value());

    discover();
    auto read1 = start(central->read(mac, battery));
    // The lower-case UUID must count as the same characteristic, or the two reads would stand side
    // by side and the first would not be superseded. The one value reported next then answers this
    // read alone.
    auto read2 = start(central->read(mac, battery.toLower()));
    EXPECT_EQ(read1->error(), err(BLEError::superseded));
    answer([](Delegate& d) { d.platformValueUpdated(mac, batteryLevel, QByteArray("\x64")); });
    ASSERT_TRUE(test::waitUntil([&] { return read2->done(); }));
    EXPECT_EQ(read2->value(), QByteArray("\x64"));
}

TEST_F(Central, DiscoveryIsSharedAndTimesOutPerRequest) {
    connect();
    auto a = start(central->discoverServices(mac, std::nullopt));
    auto b = start(central->discoverServices(mac, 1.0));
    // The second request joins the discovery already running instead of starting another. Its own
    // timeout of 1 s then ends only that request, and the first goes on waiting for the shared
    // result.
    EXPECT_EQ(platform().count("discoverServices " + mac), 1);
    advance(1);
    ASSERT_TRUE(b->done());
    EXPECT_EQ(b->error(), err(BLEError::timeout));

    answer([](Delegate& d) { d.platformServicesDiscovered(mac, QStringList{"180F"}); });
    EXPECT_EQ(platform().count("discoverCharacteristics " + mac + ":180F"), 1);
    answer([](Delegate& d) {
        // The UUID comes out in upper case, while the property bits stay as given. 0x112 does not
        // fit in one byte, so storing it in eight bits would lose the 0x100 and leave 0x12.
        d.platformCharacteristicsDiscovered(mac, "180F", {BLEPlatformCharacteristic{7, "2a19", 0x112}});
    });
    ASSERT_TRUE(test::waitUntil([&] { return a->done(); }));
    ASSERT_EQ(a->value().size(), 1);
    const BLEServicePtr service = a->value().first();
    EXPECT_EQ(service->uuid(), "180F");
    ASSERT_EQ(service->characteristics().size(), 1);
    EXPECT_EQ(service->characteristics()[0]->uuid(), "2A19");
    EXPECT_EQ(service->characteristics()[0]->properties(), 0x112u);

    // A device without services answers at once with none; a stack error fails every waiter.
    auto none = start(central->discoverServices(mac, std::nullopt));
    answer([](Delegate& d) { d.platformServicesDiscovered(mac, QStringList{}); });
    ASSERT_TRUE(test::waitUntil([&] { return none->done(); }));
    EXPECT_TRUE(none->value().isEmpty());
    auto x = start(central->discoverServices(mac, std::nullopt));
    auto y = start(central->discoverServices(mac, std::nullopt));
    answer([](Delegate& d) { d.platformServicesDiscovered(mac, linkLost); });
    ASSERT_TRUE(test::waitUntil([&] { return x->done() && y->done(); }));
    EXPECT_EQ(x->error(), linkLost);
    EXPECT_EQ(y->error(), linkLost);

    // The clock is not moved, so the 1 s limit cannot be what ends this request: an unknown
    // address fails at once.
    EXPECT_EQ(await(central->discoverServices(QStringLiteral("AA:BB:CC:DD:EE:55"), 1.0)).error(),
              err(BLEError::peripheralNotFound));
}

TEST_F(Central, DisconnectionEndsEverythingPendingOnTheDevice) {
    connect();
    discover();
    auto read = start(central->read(mac, battery));
    auto notify = start(central->setNotify(mac, battery, true));
    auto write = start(central->write(mac, uartTx, QByteArray("a"), true));
    auto rssi = start(central->readRSSI(mac));
    // With no budget the fake accepts no write without response, so the transfer stays open with
    // all five 10-byte chunks unsent until the disconnection ends it.
    platform().writeBudget = 0;
    auto chunked = start(central->writeChunked(mac, uartTx, QByteArray(50, 'x'), false, 10, {}));
    auto descriptor = start(central->readDescriptor(mac, battery, "2902"));
    auto discovery = start(central->discoverServices(mac, std::nullopt)); // no timeout
    auto disconnect = start(central->disconnect(mac));
    // Asking to disconnect sends the cancel right away, but the request completes only when the
    // platform reports the disconnection. It then succeeds even if that report carries an error,
    // since the wanted state has been reached.
    EXPECT_EQ(platform().count("cancel " + mac), 1);

    answer([](Delegate& d) { d.platformDisconnected(mac, linkLost); });
    settle();
    // The order of the checks matters: the result may be dereferenced only once the outcome is
    // done, and the error read only when there is no value.
    auto failedWithLinkLost = [](const auto& o) { return o->done() && !o->result->hasValue() && o->error() == linkLost; };
    EXPECT_TRUE(failedWithLinkLost(read));
    EXPECT_TRUE(failedWithLinkLost(notify));
    EXPECT_TRUE(failedWithLinkLost(write));
    EXPECT_TRUE(failedWithLinkLost(rssi));
    EXPECT_TRUE(failedWithLinkLost(chunked));
    EXPECT_TRUE(failedWithLinkLost(descriptor));
    EXPECT_TRUE(failedWithLinkLost(discovery));
    ASSERT_TRUE(disconnect->done());
    EXPECT_TRUE(disconnect->result->hasValue());
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceConnectionState).last(),
              BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected, linkLost.message));

    // The device's characteristics are gone until the next discovery, which starts afresh.
    EXPECT_EQ(await(central->read(mac, battery)).error(), err(BLEError::characteristicNotFound));
    EXPECT_TRUE(central->notifyingCharacteristics(mac).isEmpty());
    // The address itself stays known after a disconnection, so this answers with 20 instead of
    // failing with peripheralNotFound.
    EXPECT_EQ(await(central->readMTU(mac)).value(), 20);
    start(central->discoverServices(mac, std::nullopt));
    // The three are the one in discover(), the one cut off by the disconnection, and this new one.
    // If the central still thought the second was running, the new request would join it and the
    // count would stay at two.
    EXPECT_EQ(platform().count("discoverServices " + mac), 3);
    // The freed slot takes a new transfer.
    platform().writeBudget = 100;
    connect();
    discover();
    EXPECT_TRUE(await(central->writeChunked(mac, uartTx, QByteArray(5, 'x'), false, 0, {})).hasValue());
}

TEST_F(Central, DisconnectionWithoutErrorFailsWithConnectFailed) {
    connect();
    discover();
    auto read = start(central->read(mac, battery));
    answer([](Delegate& d) { d.platformDisconnected(mac, std::nullopt); });
    settle();
    // The platform gave no reason, yet the pending read still has to fail with something, so
    // connectFailed takes its place. The state event then carries no message.
    EXPECT_EQ(read->error(), err(BLEError::connectFailed));
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::deviceConnectionState).last(),
              BLEDeviceEvent::deviceConnectionState(mac, DeviceConnectionState::disconnected));
    // An address never seen disconnects at once, silently.
    const int before = static_cast<int>(events.size());
    EXPECT_TRUE(await(central->disconnect(QStringLiteral("AA:BB:CC:DD:EE:42"))).hasValue());
    settle();
    EXPECT_EQ(events.size(), before);
}

TEST_F(Central, ReadsAndValueEvents) {
    // An address never seen and a connected device without discovery give the same error, because
    // a read looks only for the characteristic.
    EXPECT_EQ(await(central->read(mac, battery)).error(), err(BLEError::characteristicNotFound));
    connect();
    EXPECT_EQ(await(central->read(mac, battery)).error(), err(BLEError::characteristicNotFound));
    discover();

    // A notification that arrives first answers a pending read; both are reported as values.
    auto read = start(central->read(mac, "2a19"));
    EXPECT_EQ(platform().calls().last(), "read " + mac + ":2A19");
    answer([](Delegate& d) { d.platformValueUpdated(mac, batteryLevel, QByteArray("\x50")); });
    ASSERT_TRUE(test::waitUntil([&] { return read->done(); }));
    EXPECT_EQ(read->value(), QByteArray("\x50"));
    answer([](Delegate& d) { d.platformValueUpdated(mac, batteryLevel, QByteArray("\x51")); });
    settle();
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::characteristicValue),
              (QList{BLEDeviceEvent::characteristicValue(mac, battery, QByteArray("\x50")),
                     BLEDeviceEvent::characteristicValue(mac, battery, QByteArray("\x51"))}));

    // A failed read fails the request and reports no value.
    const Error notPermitted{attErrorDomain, 2, QStringLiteral("Reading is not permitted")};
    auto failing = start(central->read(mac, battery));
    answer([&](Delegate& d) { d.platformValueUpdated(mac, batteryLevel, notPermitted); });
    ASSERT_TRUE(test::waitUntil([&] { return failing->done(); }));
    // The attribute protocol code 2 is shown as hex together with its standard name, followed by
    // the platform's own message.
    EXPECT_EQ(bleErrorText(failing->error()), QStringLiteral("ATT 0x02 Read Not Permitted: Reading is not permitted"));
    EXPECT_EQ(eventsOf(BLEDeviceEvent::Kind::characteristicValue).size(), 2);
}

TEST_F(Central, WritesWithAndWithoutResponse) {
    connect();
    discover();
    auto confirmed = start(central->write(mac, uartTx, QByteArray(), true));
    // Empty data is still sent to the platform and still waits for confirmation. The recorded call
    // ends in a space because no hex digits follow it.
    EXPECT_EQ(platform().calls().last(), "write " + mac + ":" + uartTx + " ");
    EXPECT_FALSE(confirmed->done());
    answer([](Delegate& d) { d.platformValueWritten(mac, uart, std::nullopt); });
    ASSERT_TRUE(test::waitUntil([&] { return confirmed->done(); }));
    EXPECT_TRUE(confirmed->result->hasValue());

    // Without a response there is nothing to wait for, so this finishes with no answer() and is
    // recorded as writeCommand, not write.
    EXPECT_TRUE(await(central->write(mac, uartTx, QByteArray("\x01"), false)).hasValue());
    EXPECT_EQ(platform().calls().last(), "writeCommand " + mac + ":" + uartTx + " 01");
}

TEST_F(Central, ChunkedWriteWithResponseKeepsOneWriteOutstanding) {
    connect();
    discover();
    std::vector<std::array<int, 4>> progress;
    auto transfer = start(central->writeChunked(mac, uartTx, QByteArray("0123456789"), true, 4,
                                                [&](int a, int b, int c, int d) { progress.push_back({a, b, c, d}); }));
    // Ten bytes in chunks of 4 give "0123", "4567" and "89". On each pass the chunk for i must
    // have been written exactly once, and only the confirmation releases the next. The progress
    // values are bytes done, bytes in all, chunks done and chunks in all.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(platform().count("write " + mac + ":" + uartTx + " " +
                                   QString::fromLatin1(QByteArray("0123456789").mid(i * 4, 4).toHex())),
                  1);
        EXPECT_FALSE(transfer->done());
        answer([](Delegate& d) { d.platformValueWritten(mac, uart, std::nullopt); });
        settle();
    }
    ASSERT_TRUE(transfer->done());
    EXPECT_TRUE(transfer->result->hasValue());
    EXPECT_EQ(progress, (std::vector<std::array<int, 4>>{{4, 10, 1, 3}, {8, 10, 2, 3}, {10, 10, 3, 3}}));

    // A failed chunk ends the transfer; later chunks are not written.
    const int writesBefore = static_cast<int>(platform().calls().size());
    // Chunk size 0 gives 20 here, so 30 bytes make two chunks. The first one's failure must keep
    // the second from being written, hence one more call and not two.
    auto failing = start(central->writeChunked(mac, uartTx, QByteArray(30, 'y'), true, 0, {}));
    answer([](Delegate& d) { d.platformValueWritten(mac, uart, linkLost); });
    ASSERT_TRUE(test::waitUntil([&] { return failing->done(); }));
    EXPECT_EQ(failing->error(), linkLost);
    // Chunk size 0: the maximum write length, never below 20 (here 20), so one chunk was written.
    EXPECT_EQ(platform().calls().size(), writesBefore + 1);
}

TEST_F(Central, ChunkedWriteWithoutResponseFollowsTheStacksReadiness) {
    connect();
    discover();
    platform().maxWithoutResponse = 4; // raised to 20
    platform().writeBudget = 2;
    std::vector<std::array<int, 4>> progress;
    auto transfer = start(central->writeChunked(mac, uartTx, QByteArray(70, 'z'), false, 0,
                                                [&](int a, int b, int c, int d) { progress.push_back({a, b, c, d}); }));
    // Seventy bytes in chunks of 20 make 20, 20, 20 and 10. The budget of 2 lets out the first
    // two, then the transfer pauses until the platform says it is ready again. A second transfer
    // meanwhile is refused with writeInFlight; unlike reads, it does not displace the first.
    EXPECT_EQ(platform().writtenWithoutResponse().size(), 2);
    EXPECT_FALSE(transfer->done());
    EXPECT_EQ(await(central->writeChunked(mac, uartTx, QByteArray("x"), false, 0, {})).error(),
              err(BLEError::writeInFlight));

    platform().writeBudget = 1 << 30;
    answer([](Delegate& d) { d.platformReadyToSendWriteWithoutResponse(mac); });
    settle();
    ASSERT_TRUE(transfer->done());
    EXPECT_TRUE(transfer->result->hasValue());
    const auto chunks = platform().writtenWithoutResponse();
    ASSERT_EQ(chunks.size(), 4);
    EXPECT_EQ(chunks.last().size(), 10);
    // Progress is reported once per burst, not once per chunk: 40 bytes when the budget ran out,
    // then 70 after the rest went out together.
    EXPECT_EQ(progress, (std::vector<std::array<int, 4>>{{40, 70, 2, 4}, {70, 70, 4, 4}}));
    // The slot is free again; empty data is one empty chunk.
    EXPECT_TRUE(await(central->writeChunked(mac, uartTx, QByteArray(), false, 0, {})).hasValue());
    EXPECT_EQ(platform().writtenWithoutResponse().last(), QByteArray());
}

TEST_F(Central, NotificationsAndTheNotifyingSet) {
    connect();
    discover();
    EXPECT_TRUE(central->notifyingCharacteristics(QStringLiteral("AA:BB:CC:DD:EE:99")).isEmpty());
    auto on = start(central->setNotify(mac, battery, true));
    EXPECT_EQ(platform().calls().last(), "setNotify " + mac + ":2A19 on");
    answer([](Delegate& d) { d.platformNotificationStateUpdated(mac, batteryLevel, true); });
    auto on2 = start(central->setNotify(mac, uartTx.toLower(), true));
    answer([](Delegate& d) { d.platformNotificationStateUpdated(mac, uart, true); });
    ASSERT_TRUE(test::waitUntil([&] { return on->done() && on2->done(); }));
    EXPECT_TRUE(on->value());
    QStringList notifying = central->notifyingCharacteristics(mac.toLower());
    // Sorted so that the comparison does not depend on the order in which the central lists the
    // set.
    notifying.sort();
    EXPECT_EQ(notifying, (QStringList{battery, uartTx}));

    auto off = start(central->setNotify(mac, battery, false));
    answer([](Delegate& d) { d.platformNotificationStateUpdated(mac, batteryLevel, false); });
    ASSERT_TRUE(test::waitUntil([&] { return off->done(); }));
    // The value is the notification state now in force, so false here means switched off
    // successfully and not a failure.
    EXPECT_FALSE(off->value());
    EXPECT_EQ(central->notifyingCharacteristics(mac), QStringList{uartTx});

    auto refused = start(central->setNotify(mac, uartTx, false));
    answer([](Delegate& d) { d.platformNotificationStateUpdated(mac, uart, linkLost); });
    ASSERT_TRUE(test::waitUntil([&] { return refused->done(); }));
    EXPECT_EQ(refused->error(), linkLost);
    // The set follows what the platform confirms, not what was asked for. The refused switch-off
    // leaves the characteristic notifying, so it has to stay listed.
    EXPECT_EQ(central->notifyingCharacteristics(mac), QStringList{uartTx});
}

TEST_F(Central, SignalStrengthAndMtu) {
    EXPECT_EQ(await(central->readRSSI(mac)).error(), err(BLEError::peripheralNotFound));
    EXPECT_EQ(await(central->readMTU(mac)).error(), err(BLEError::peripheralNotFound));
    connect();
    platform().maxWithResponse = 182;
    platform().maxWithoutResponse = 244;
    // The two limits differ on purpose, to show which one is returned: 244, the length without
    // response, and not 182.
    EXPECT_EQ(await(central->readMTU(mac)).value(), 244);
    auto rssi = start(central->readRSSI(mac));
    answer([](Delegate& d) { d.platformRssiRead(mac, -48); });
    ASSERT_TRUE(test::waitUntil([&] { return rssi->done(); }));
    EXPECT_EQ(rssi->value(), -48);
}

TEST_F(Central, DescriptorsAreDiscoveredOnceOnDemand) {
    connect();
    discover();
    const BLEPlatformDescriptor cccd{9, "2902"};
    auto a = start(central->readDescriptor(mac, battery, "2902"));
    // The explicit length is needed because the data holds a zero byte; without it QByteArray
    // would stop there and keep one byte instead of two.
    auto b = start(central->writeDescriptor(mac, battery, "2902", QByteArray("\x01\x00", 2)));
    auto missing = start(central->readDescriptor(mac, battery, "2901"));
    // All three requests wait on one descriptor discovery. Its report then sorts them out: the two
    // for 2902 go on to the platform, while the one for 2901 fails because the list does not hold
    // it.
    EXPECT_EQ(platform().count("discoverDescriptors " + mac + ":2A19"), 1);
    answer([&](Delegate& d) { d.platformDescriptorsDiscovered(mac, batteryLevel, QList{cccd}); });
    settle();
    EXPECT_EQ(missing->error(), err(BLEError::descriptorNotFound));
    EXPECT_EQ(platform().count("readDescriptor " + mac + ":2A19:2902"), 1);
    EXPECT_EQ(platform().count("writeDescriptor " + mac + ":2A19:2902 0100"), 1);
    answer([&](Delegate& d) {
        d.platformDescriptorValueUpdated(mac, battery, cccd, QByteArray("\x02\x01", 2));
        d.platformDescriptorWritten(mac, battery, cccd, std::nullopt);
    });
    ASSERT_TRUE(test::waitUntil([&] { return a->done() && b->done(); }));
    EXPECT_EQ(a->value(), QByteArray("\x02\x01", 2));
    EXPECT_TRUE(b->result->hasValue());

    // Known descriptors are searched without a new discovery.
    platform().knownDescriptors = QList{cccd};
    EXPECT_EQ(await(central->readDescriptor(mac, battery, "2901")).error(), err(BLEError::descriptorNotFound));
    EXPECT_EQ(platform().count("discoverDescriptors " + mac + ":2A19"), 1);
    EXPECT_EQ(await(central->readDescriptor(mac, "FFFF", "2902")).error(), err(BLEError::characteristicNotFound));
}

TEST_F(Central, ShutdownStopsScanAndConnectionsOnTheCentralsThread) {
    powerOn();
    ASSERT_TRUE(await(central->startScan({}, false, std::nullopt)).hasValue());
    connect();
    central->shutdown();
    // Checked straight after shutdown() with no settle(), so the calls must have been made by the
    // time it returns. The scan is stopped before the connection is cancelled.
    EXPECT_EQ(platform().calls().mid(platform().calls().size() - 2), (QStringList{"stopScan", "cancel " + mac}));
    EXPECT_EQ(platform().threadNames(), QStringList(platform().calls().size(), QStringLiteral("tamsel.central")));
    // Forgotten: the address must be found again before it can be used.
    EXPECT_EQ(await(central->readRSSI(mac)).error(), err(BLEError::peripheralNotFound));
    ASSERT_NE(stack.advertiser.load(), nullptr);
    // The peripheral object given to the central at construction has an advertiser of its own;
    // after shutdown its last recorded request must be empty.
    EXPECT_EQ(stack.advertiser.load()->requests().last(), std::nullopt);
}

} // namespace
} // namespace ostrel
