// The central end to end: BLEDeviceRouter -> BLECentralImpl -> the BlueZ platform -> D-Bus -> a
// mock BlueZ (MockBluez.h). Nothing here is scripted on our side of the bus: every answer comes
// over the bus, as it would from bluetoothd.

#include "CentralHarness.h"
#include "MockBluez.h"

#include "ble/BLECentralImpl.h"
#include "ble/BLEDeviceRouter.h"
#include "ble/BLEError.h"
#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "rx/Scheduler.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::MockBluez;

const QString deviceAddress = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString nordicService = QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
const QString nordicWrite = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");

struct Progress {
    int sentBytes, totalBytes, sentChunks, totalChunks;
    friend bool operator==(const Progress&, const Progress&) = default;
};

class CentralOverBluez : public ::testing::Test {
protected:
    void SetUp() override {
        mock = MockBluez::instance();
        ASSERT_NE(mock, nullptr) << "the mock BlueZ did not start: " << MockBluez::startError().toStdString();
        // Another test of this program may have pointed the process at a bus of its own first;
        // QtDBus keeps that one. (CTest runs every test in a process of its own.)
        if (qgetenv("DBUS_SYSTEM_BUS_ADDRESS") != mock->busAddress().toLocal8Bit())
            GTEST_SKIP() << "this process already uses another system bus";
        mock->reset();
    }

    void TearDown() override {
        if (router) router->shutdown();
        bag.reset();
        router.reset();
        central.reset();
        if (mock) mock->reset();
    }

    // The router over a real central, its Bluetooth state followed from the start.
    void start(rx::SchedulerPtr scheduler = rx::mainScheduler()) {
        central = std::make_shared<BLECentralImpl>(makeBluezCentralPlatform, nullptr, std::move(scheduler));
        auto simulator = std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0));
        router = std::make_unique<BLEDeviceRouter>(central, simulator);
        bag += router->events().subscribe([this](const BLEDeviceEvent& e) { events.append(e); });
        router->prepare();
    }

    bool waitForEvent(const BLEDeviceEvent& event) {
        return test::waitUntil([&] { return events.contains(event); });
    }

    template <class P>
    QList<P> eventsOf() const {
        QList<P> found;
        for (const BLEDeviceEvent& e : events)
            if (const P* p = e.template as<P>()) found.append(*p);
        return found;
    }

    template <class T>
    rx::Result<T> await(const rx::Single<T>& single) {
        auto outcome = test::subscribe(single);
        EXPECT_TRUE(test::waitUntil([&] { return outcome->done(); }));
        if (!outcome->done()) return Error{QStringLiteral("test"), -1, QStringLiteral("no answer")};
        return *outcome->result;
    }

    // One powered adapter and one connectable device with a battery service, a Nordic UART-like
    // service and a descriptor to read.
    void addGattDevice() {
        mock->addAdapter();
        devicePath = mock->addDevice(QStringLiteral("hci0"), deviceAddress,
                                     {{"name", "Thermo"}, {"rssi", -60}, {"uuids", QJsonArray{"180F"}}});
        const QString battery = mock->addService(devicePath, QStringLiteral("180F"));
        batteryLevel = mock->addCharacteristic(battery, QStringLiteral("2A19"), {"read", "notify"},
                                               QByteArray::fromHex("55"));
        mock->addDescriptor(batteryLevel, QStringLiteral("2901"), QByteArrayLiteral("Level"));
        const QString uart = mock->addService(devicePath, nordicService);
        uartWrite = mock->addCharacteristic(uart, nordicWrite, {"write", "write-without-response"});
    }

    // A connection attempt that BlueZ takes and never completes, its timeout set on `clock`.
    std::shared_ptr<test::Outcome<bool>> attemptThatNeverConnects(const std::shared_ptr<rx::VirtualScheduler>& clock,
                                                                  double timeout) {
        addGattDevice();
        mock->setFailure(devicePath, QStringLiteral("Connect"), QStringLiteral("silent"));
        start(clock);
        EXPECT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
        auto outcome = test::subscribe(router->connect(deviceAddress, timeout));
        EXPECT_TRUE(test::waitUntil(
            [&] { return callsTo(devicePath, QStringLiteral("Connect")) == 1 && clock->pendingCount() == 1; }));
        return outcome;
    }

    void connectAndDiscover() {
        ASSERT_TRUE(await(router->connect(deviceAddress, 10.0)).value());
        ASSERT_FALSE(await(router->discoverServices(deviceAddress, 10.0)).value().isEmpty());
    }

    // The writes the device received: value as hex, and "request" or "command".
    QList<std::pair<QString, QString>> writesTo(const QString& path) {
        QList<std::pair<QString, QString>> writes;
        for (const QJsonValue& call : mock->callLog(path)) {
            const QJsonObject o = call.toObject();
            if (o.value("method").toString() == QLatin1String("WriteValue"))
                writes.append({o.value("value").toString(), o.value("type").toString()});
        }
        return writes;
    }

    int callsTo(const QString& path, const QString& method) {
        int n = 0;
        for (const QJsonValue& call : mock->callLog(path))
            if (call.toObject().value("method").toString() == method) ++n;
        return n;
    }

    MockBluez* mock = nullptr;
    std::shared_ptr<BLECentralImpl> central;
    std::unique_ptr<BLEDeviceRouter> router;
    rx::DisposeBag bag;
    QList<BLEDeviceEvent> events;
    QString devicePath, batteryLevel, uartWrite;
};

// --- adapter state -------------------------------------------------------------------------------

TEST_F(CentralOverBluez, WithoutAnAdapterBluetoothIsNotAvailable) {
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::notAvailable)));
    EXPECT_EQ(await(router->startScan({}, false, std::nullopt)).error(), toError(BLEError::adapterNotFound));
}

TEST_F(CentralOverBluez, PoweringTheAdapterOffAndOnIsReported) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));

    mock->setPowered(QStringLiteral("hci0"), false);
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::off)));
    EXPECT_EQ(await(router->startScan({}, false, std::nullopt)).error(), toError(BLEError::bluetoothNotReady));

    events.clear();
    mock->setPowered(QStringLiteral("hci0"), true);
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    EXPECT_TRUE(await(router->startScan({}, false, std::nullopt)).hasValue());
}

// --- scanning ------------------------------------------------------------------------------------

TEST_F(CentralOverBluez, ScanReportsNameSignalServicesAndManufacturerData) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    // 0x004C followed by its data: the company identifier comes first, least significant byte first.
    const QString path = mock->addDevice(QStringLiteral("hci0"), QStringLiteral("aa:bb:cc:dd:ee:01"),
                                         {{"name", "Thermo"},
                                          {"rssi", -52},
                                          {"uuids", QJsonArray{"180d", nordicService.toLower()}},
                                          {"manufacturer", QJsonObject{{"76", "0215ab"}}}});
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());

    DeviceDetected expected;
    expected.mac = deviceAddress;
    expected.localName = QStringLiteral("Thermo");
    expected.signalStrength = -52;
    expected.serviceUuids = {QStringLiteral("180D"), nordicService};
    expected.isConnectable = true;
    expected.manufacturerData = QByteArray::fromHex("4c000215ab");
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::deviceDetected(expected)));

    // What the device advertises changes while the scan runs.
    mock->advertise(path, {{"rssi", -40}, {"manufacturer", QJsonObject{{"89", "01"}}}});
    expected.signalStrength = -40;
    expected.manufacturerData = QByteArray::fromHex("590001");
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::deviceDetected(expected)));

    ASSERT_TRUE(await(router->stopScan()).hasValue());
}

TEST_F(CentralOverBluez, ScanFilterKeepsOnlyDevicesWithTheService) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    mock->addDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:02"), {{"name", "Other"}, {"rssi", -70}});
    mock->addDevice(QStringLiteral("hci0"), deviceAddress,
                    {{"name", "Heart"}, {"rssi", -50}, {"uuids", QJsonArray{"180D"}}});
    ASSERT_TRUE(await(router->startScan({QStringLiteral("180d")}, false, std::nullopt)).hasValue());

    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<DeviceDetected>().isEmpty(); }));
    // Both devices are known to BlueZ; one more turn for a stray report to arrive.
    test::processEvents();
    const QList<DeviceDetected> seen = eventsOf<DeviceDetected>();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().mac, deviceAddress);
}

TEST_F(CentralOverBluez, DeviceAppearingDuringTheScanIsReported) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());

    // As bluetoothd announces a device it hears for the first time: InterfacesAdded.
    mock->addDevice(QStringLiteral("hci0"), deviceAddress, {{"name", "Late"}, {"rssi", -48}});
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<DeviceDetected>().isEmpty(); }));
    EXPECT_EQ(eventsOf<DeviceDetected>().first().mac, deviceAddress);
    EXPECT_EQ(eventsOf<DeviceDetected>().first().localName, QStringLiteral("Late"));
}

TEST_F(CentralOverBluez, NameIsBluezNameNeverTheAddressAlias) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    // BlueZ gives a device without a name an Alias made of its address.
    mock->addDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:02"), {{"rssi", -70}});
    mock->addDevice(QStringLiteral("hci0"), deviceAddress, {{"name", "Thermo"}, {"rssi", -50}});
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());

    ASSERT_TRUE(test::waitUntil([&] { return eventsOf<DeviceDetected>().size() >= 2; }));
    QMap<QString, std::optional<QString>> names;
    for (const DeviceDetected& d : eventsOf<DeviceDetected>()) names.insert(d.mac, d.localName);
    EXPECT_EQ(names.value(QStringLiteral("AA:BB:CC:DD:EE:02")), std::nullopt);
    EXPECT_EQ(names.value(deviceAddress), QStringLiteral("Thermo"));
}

// --- connection, discovery and data ------------------------------------------------------------

TEST_F(CentralOverBluez, ConnectDiscoverReadAndWrite) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));

    // A device BlueZ knows is retrieved by its address, in either case.
    ASSERT_TRUE(await(router->connect(deviceAddress.toLower(), 10.0)).value());
    EXPECT_TRUE(waitForEvent(
        BLEDeviceEvent::deviceConnectionState(deviceAddress, DeviceConnectionState::connected)));

    const auto services = await(router->discoverServices(deviceAddress, 10.0));
    ASSERT_TRUE(services.hasValue());
    QMap<QString, QMap<QString, unsigned>> tree; // service -> characteristic -> properties
    for (const BLEServicePtr& s : services.value()) {
        EXPECT_EQ(s->id(), s->uuid());
        for (const BLECharacteristicPtr& c : s->characteristics()) tree[s->uuid()][c->uuid()] = c->properties();
    }
    // Bluetooth-base UUIDs in their short form, others in full; all upper case.
    const QMap<QString, QMap<QString, unsigned>> expected{
        {QStringLiteral("180F"), {{QStringLiteral("2A19"), 0x12u}}},
        {nordicService, {{nordicWrite, 0x0Cu}}},
    };
    EXPECT_EQ(tree, expected);

    EXPECT_EQ(await(router->read(deviceAddress, QStringLiteral("2a19"))).value(), QByteArray::fromHex("55"));
    EXPECT_TRUE(waitForEvent(
        BLEDeviceEvent::characteristicValue(deviceAddress, QStringLiteral("2A19"), QByteArray::fromHex("55"))));
    EXPECT_EQ(await(router->readDescriptor(deviceAddress, QStringLiteral("2A19"), QStringLiteral("2901"))).value(),
              QByteArrayLiteral("Level"));

    EXPECT_TRUE(await(router->write(deviceAddress, nordicWrite, QByteArray::fromHex("0102"), true)).hasValue());
    EXPECT_TRUE(await(router->write(deviceAddress, nordicWrite.toLower(), QByteArray::fromHex("03"), false)).hasValue());
    // The write without response completes at once; the device sees it once the stack sends it.
    ASSERT_TRUE(test::waitUntil([&] { return writesTo(uartWrite).size() == 2; }));
    const QList<std::pair<QString, QString>> writes{{"0102", "request"}, {"03", "command"}};
    EXPECT_EQ(writesTo(uartWrite), writes);

    EXPECT_TRUE(await(router->disconnect(deviceAddress)).hasValue());
    EXPECT_TRUE(waitForEvent(
        BLEDeviceEvent::deviceConnectionState(deviceAddress, DeviceConnectionState::disconnected)));
}

TEST_F(CentralOverBluez, FailuresOfTheDeviceFailTheRequest) {
    addGattDevice();
    mock->setFailure(batteryLevel, QStringLiteral("ReadValue"), QStringLiteral("org.bluez.Error.NotPermitted"),
                     QStringLiteral("Read not permitted"));
    mock->setFailure(uartWrite, QStringLiteral("WriteValue"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Write failed"));
    mock->setFailure(batteryLevel, QStringLiteral("StartNotify"), QStringLiteral("org.bluez.Error.NotSupported"),
                     QStringLiteral("Notify not supported"));
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    const auto read = await(router->read(deviceAddress, QStringLiteral("2A19")));
    ASSERT_FALSE(read.hasValue());
    EXPECT_NE(read.error(), toError(BLEError::characteristicNotFound));
    // BlueZ's reason, as it gave it.
    EXPECT_EQ(read.error().message, QStringLiteral("Read not permitted"));
    EXPECT_FALSE(await(router->write(deviceAddress, nordicWrite, QByteArray::fromHex("01"), true)).hasValue());
    EXPECT_FALSE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), true)).hasValue());
    EXPECT_TRUE(router->notifyingCharacteristics(deviceAddress).isEmpty());
    // A failed read brings no value.
    EXPECT_TRUE(eventsOf<BLEDeviceEvent::CharacteristicValue>().isEmpty());
    // The device is still there for what does work.
    EXPECT_TRUE(await(router->write(deviceAddress, nordicWrite, QByteArray::fromHex("02"), false)).hasValue());
}

TEST_F(CentralOverBluez, ChunkedWritesReportProgress) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();
    const QByteArray data = QByteArray::fromHex("00010203040506070809");

    for (const bool withResponse : {true, false}) {
        SCOPED_TRACE(withResponse ? "with response" : "without response");
        QList<Progress> progress;
        const auto done = await(router->writeChunked(deviceAddress, nordicWrite, data, withResponse, 4,
                                                     [&](int b, int tb, int c, int tc) { progress.append({b, tb, c, tc}); }));
        ASSERT_TRUE(done.hasValue());
        ASSERT_TRUE(test::waitUntil([&] { return !progress.isEmpty() && progress.last() == Progress{10, 10, 3, 3}; }));
        if (withResponse) {
            EXPECT_EQ(progress, (QList<Progress>{{4, 10, 1, 3}, {8, 10, 2, 3}, {10, 10, 3, 3}}));
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return writesTo(uartWrite).size() == 6; }));
    const QList<std::pair<QString, QString>> writes{{"00010203", "request"}, {"04050607", "request"},
                                                    {"0809", "request"},     {"00010203", "command"},
                                                    {"04050607", "command"}, {"0809", "command"}};
    EXPECT_EQ(writesTo(uartWrite), writes);
}

TEST_F(CentralOverBluez, NotificationsOnAndOff) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    ASSERT_TRUE(await(router->setNotify(deviceAddress, QStringLiteral("2a19"), true)).value());
    EXPECT_EQ(router->notifyingCharacteristics(deviceAddress), QStringList{QStringLiteral("2A19")});
    ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex("56")));
    ASSERT_TRUE(waitForEvent(
        BLEDeviceEvent::characteristicValue(deviceAddress, QStringLiteral("2A19"), QByteArray::fromHex("56"))));
    ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex("57")));
    ASSERT_TRUE(waitForEvent(
        BLEDeviceEvent::characteristicValue(deviceAddress, QStringLiteral("2A19"), QByteArray::fromHex("57"))));

    EXPECT_FALSE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), false)).value());
    EXPECT_TRUE(router->notifyingCharacteristics(deviceAddress).isEmpty());
    EXPECT_EQ(callsTo(batteryLevel, QStringLiteral("StopNotify")), 1);
    EXPECT_FALSE(mock->notify(batteryLevel, QByteArray::fromHex("58")));
}

// A device that starts sending as soon as its CCCD is written: BlueZ passes the first value on
// while its CCCD write is still unanswered, before the StartNotify reply. It is what the device
// sent once subscribed, and is reported like every value after it.
TEST_F(CentralOverBluez, ValueSentBeforeTheSubscriptionIsAnsweredArrives) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    mock->notifyOnStart(batteryLevel, QByteArray::fromHex("55"));
    ASSERT_TRUE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), true)).value());
    ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex("56")));
    ASSERT_TRUE(waitForEvent(
        BLEDeviceEvent::characteristicValue(deviceAddress, QStringLiteral("2A19"), QByteArray::fromHex("56"))));
    QList<QByteArray> values;
    for (const BLEDeviceEvent& e : events)
        if (const auto* value = e.as<BLEDeviceEvent::CharacteristicValue>()) values.append(value->value);
    EXPECT_EQ(values, (QList<QByteArray>{QByteArray::fromHex("55"), QByteArray::fromHex("56")}));
}

// A characteristic that only indicates (a temperature measurement, say) is subscribed to as one
// that notifies: BlueZ's StartNotify covers both, and its values arrive the same way.
TEST_F(CentralOverBluez, AnIndicateOnlyCharacteristicIsSubscribedAndItsValuesArrive) {
    addGattDevice();
    const QString thermometer = mock->addService(devicePath, QStringLiteral("1809"));
    const QString measurement = mock->addCharacteristic(thermometer, QStringLiteral("2A1C"), {"indicate"});
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    ASSERT_TRUE(await(router->connect(deviceAddress, 10.0)).value());
    const auto services = await(router->discoverServices(deviceAddress, 10.0));
    ASSERT_TRUE(services.hasValue());
    BLECharacteristicPtr found;
    for (const auto& service : services.value())
        for (const auto& c : service->characteristics())
            if (c->uuid() == QStringLiteral("2A1C")) found = c;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->properties(), BLEProperty::indicate);

    const auto on = await(router->setNotify(deviceAddress, QStringLiteral("2A1C"), true));
    ASSERT_TRUE(on.hasValue()) << on.error().message.toStdString();
    EXPECT_TRUE(on.value());
    EXPECT_EQ(callsTo(measurement, QStringLiteral("StartNotify")), 1);
    EXPECT_EQ(router->notifyingCharacteristics(deviceAddress), QStringList{QStringLiteral("2A1C")});
    ASSERT_TRUE(mock->notify(measurement, QByteArray::fromHex("00fe0100")));
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::characteristicValue(deviceAddress, QStringLiteral("2A1C"),
                                                                 QByteArray::fromHex("00fe0100"))));
}

TEST_F(CentralOverBluez, NotificationsOverTheirOwnSocketWhereBluezOffersIt) {
    addGattDevice();
    mock->offerAcquireNotify(batteryLevel);
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    ASSERT_TRUE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), true)).value());
    EXPECT_EQ(callsTo(batteryLevel, QStringLiteral("AcquireNotify")), 1);
    EXPECT_EQ(callsTo(batteryLevel, QStringLiteral("StartNotify")), 0);
    // Values that follow each other closely arrive each on its own, in order.
    for (const char* hex : {"56", "57", "5801"}) ASSERT_TRUE(mock->notify(batteryLevel, QByteArray::fromHex(hex)));
    ASSERT_TRUE(test::waitUntil([&] { return eventsOf<BLEDeviceEvent::CharacteristicValue>().size() == 3; }));
    QList<QByteArray> values;
    for (const auto& v : eventsOf<BLEDeviceEvent::CharacteristicValue>()) values.append(v.value);
    EXPECT_EQ(values, (QList<QByteArray>{QByteArray::fromHex("56"), QByteArray::fromHex("57"), QByteArray::fromHex("5801")}));

    // Off: the socket is closed, which is how BlueZ hears of it.
    EXPECT_FALSE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), false)).value());
    EXPECT_TRUE(router->notifyingCharacteristics(deviceAddress).isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !mock->notify(batteryLevel, QByteArray::fromHex("59")); }));
    // On again: a new socket.
    ASSERT_TRUE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), true)).value());
    EXPECT_EQ(callsTo(batteryLevel, QStringLiteral("AcquireNotify")), 2);
}

TEST_F(CentralOverBluez, ConnectionTimesOutWhenTheDeviceNeverConnects) {
    // BlueZ takes the request and the link never comes up.
    auto clock = std::make_shared<rx::VirtualScheduler>();
    auto outcome = attemptThatNeverConnects(clock, 3.0);
    if (HasFailure()) return;
    clock->advanceBy(rx::seconds(2.9));
    test::processEvents();
    EXPECT_FALSE(outcome->done());
    clock->advanceBy(rx::seconds(0.1));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->error(), toError(BLEError::connectTimeout));
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::deviceConnectFailed(0, deviceAddress, QStringLiteral("Connection timed out"))));
    EXPECT_EQ(eventsOf<BLEDeviceEvent::ConnectFailure>().size(), 1);
}

TEST_F(CentralOverBluez, RefusedConnectionFails) {
    addGattDevice();
    mock->setFailure(devicePath, QStringLiteral("Connect"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Page Timeout"));
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));

    const auto connected = await(router->connect(deviceAddress, 10.0));
    ASSERT_FALSE(connected.hasValue());
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<BLEDeviceEvent::ConnectFailure>().isEmpty(); }));
    const auto failure = eventsOf<BLEDeviceEvent::ConnectFailure>().first();
    EXPECT_EQ(failure.mac, deviceAddress);
    EXPECT_EQ(failure.code, connected.error().code);
    EXPECT_EQ(failure.reason, connected.error().message);
    // BlueZ's reason, as it gave it.
    EXPECT_EQ(failure.reason, QStringLiteral("Page Timeout"));
}

TEST_F(CentralOverBluez, LosingTheLinkFailsPendingRequests) {
    addGattDevice();
    // The read is under way when the link drops.
    mock->setFailure(batteryLevel, QStringLiteral("ReadValue"), QStringLiteral("drop"));
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();
    ASSERT_TRUE(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), true)).value());

    auto read = test::subscribe(router->read(deviceAddress, QStringLiteral("2A19")));
    auto write = test::subscribe(router->write(deviceAddress, nordicWrite, QByteArray::fromHex("01"), true));
    ASSERT_TRUE(test::waitUntil([&] { return read->done() && write->done(); }));
    ASSERT_FALSE(read->result->hasValue());
    ASSERT_FALSE(write->result->hasValue());
    // The read fails with the disconnection's error, which is also the event's reason. The write
    // races the drop on the central's thread: still pending, it shares that error; arriving after
    // the clean-up, it finds the characteristic gone. It never succeeds or hangs.
    EXPECT_EQ(read->error().domain, coreBluetoothErrorDomain);
    EXPECT_THAT(write->error(), ::testing::AnyOf(read->error(), toError(BLEError::characteristicNotFound)));
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::deviceConnectionState(deviceAddress, DeviceConnectionState::disconnected,
                                                                   read->error().message)));
    EXPECT_TRUE(router->notifyingCharacteristics(deviceAddress).isEmpty());
    EXPECT_EQ(await(router->read(deviceAddress, QStringLiteral("2A19"))).error(),
              toError(BLEError::characteristicNotFound));
}

TEST_F(CentralOverBluez, SignalStrengthOfAConnectedDevice) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    EXPECT_EQ(await(router->readRSSI(deviceAddress)).value(), -60);
    mock->advertise(devicePath, {{"rssi", -33}});
    EXPECT_EQ(await(router->readRSSI(deviceAddress)).value(), -33);
    EXPECT_EQ(await(router->readRSSI(QStringLiteral("AA:BB:CC:DD:EE:99"))).error(),
              toError(BLEError::peripheralNotFound));
}

TEST_F(CentralOverBluez, EveryRefusalCarriesBluezReason) {
    addGattDevice();
    const QString userDescription = mock->addDescriptor(uartWrite, QStringLiteral("2901"), QByteArrayLiteral("TX"));
    struct Case {
        const char* what;
        QString path, method, error, message;
        std::function<rx::Result<rx::Unit>()> request;
        // As every screen, step and run log names it: an ATT error BlueZ names shows in ATT form
        // with its code, any other refusal in BlueZ's words alone (no CoreBluetooth code to show).
        QString shown;
    };
    auto done = [](auto result) -> rx::Result<rx::Unit> {
        if (!result.hasValue()) return result.error();
        return rx::Unit{};
    };
    const QList<Case> cases{
        {"write", uartWrite, "WriteValue", "org.bluez.Error.NotPermitted", "Write not permitted",
         [&] { return await(router->write(deviceAddress, nordicWrite, QByteArray::fromHex("01"), true)); },
         "ATT 0x03 Write Not Permitted: Write not permitted"},
        {"read", batteryLevel, "ReadValue", "org.bluez.Error.NotPermitted", "Read not permitted",
         [&] { return done(await(router->read(deviceAddress, QStringLiteral("2A19")))); },
         "ATT 0x02 Read Not Permitted: Read not permitted"},
        {"notify", batteryLevel, "StartNotify", "org.bluez.Error.NotAuthorized", "Insufficient authentication",
         [&] { return done(await(router->setNotify(deviceAddress, QStringLiteral("2A19"), true))); },
         "Insufficient authentication"},
        {"descriptor write", userDescription, "WriteValue", "org.bluez.Error.Failed",
         "Operation failed with ATT error: 0x0e",
         [&] {
             return await(router->writeDescriptor(deviceAddress, nordicWrite, QStringLiteral("2901"),
                                                  QByteArrayLiteral("RX")));
         },
         "ATT 0x0E Unlikely Error: Operation failed with ATT error: 0x0e"},
        {"descriptor read", userDescription, "ReadValue", "org.bluez.Error.NotAuthorized", "Read not authorized",
         [&] { return done(await(router->readDescriptor(deviceAddress, nordicWrite, QStringLiteral("2901")))); },
         "Read not authorized"},
    };
    for (const Case& c : cases)
        mock->setFailure(c.path, c.method, c.error, c.message);
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const rx::Result<rx::Unit> refused = c.request();
        ASSERT_FALSE(refused.hasValue());
        // BlueZ's reason as it gave it, whatever else was asked at the same time.
        EXPECT_EQ(refused.error().message, c.message);
        EXPECT_EQ(bleErrorText(refused.error()), c.shown);
    }
    EXPECT_TRUE(router->notifyingCharacteristics(deviceAddress).isEmpty());
}

TEST_F(CentralOverBluez, RefusedScanFailsWithBluezReason) {
    const QString adapter = mock->addAdapter();
    mock->setFailure(adapter, QStringLiteral("StartDiscovery"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Discovery refused"));
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));

    const auto refused = await(router->startScan({}, true, std::nullopt));
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().message, QStringLiteral("Discovery refused"));
    EXPECT_EQ(bleErrorText(refused.error()), QStringLiteral("Discovery refused"));
}

TEST_F(CentralOverBluez, NameHeardAloneLaterIsReported) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    const QString path = mock->addDevice(QStringLiteral("hci0"), deviceAddress, {{"rssi", -61}});
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<DeviceDetected>().isEmpty(); }));
    EXPECT_EQ(eventsOf<DeviceDetected>().first().localName, std::nullopt);

    // The scan response comes in with the name and nothing else changes.
    mock->setName(path, QStringLiteral("Thermo"));
    ASSERT_TRUE(test::waitUntil([&] { return eventsOf<DeviceDetected>().last().localName == QStringLiteral("Thermo"); }));
    EXPECT_EQ(eventsOf<DeviceDetected>().last().signalStrength, -61);
}

// A signal strength BlueZ stops holding (it no longer hears the device: the RSSI is invalidated)
// is forgotten: the scan's next report of the device has none, and a scan started later does not
// list the device among those the adapter heard lately.
TEST_F(CentralOverBluez, ASignalStrengthBluezInvalidatesIsForgotten) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    const QString path = mock->addDevice(QStringLiteral("hci0"), deviceAddress, {{"name", "Thermo"}, {"rssi", -61}});
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<DeviceDetected>().isEmpty(); }));
    EXPECT_EQ(eventsOf<DeviceDetected>().last().signalStrength, -61);

    mock->forgetProperties(path, {QStringLiteral("RSSI")});
    DeviceDetected unheard = eventsOf<DeviceDetected>().last();
    unheard.signalStrength = std::nullopt;
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::deviceDetected(unheard)));
    ASSERT_TRUE(await(router->stopScan()).hasValue());

    // A device still heard, listed after Thermo in BlueZ's order, marks the end of the first
    // detections.
    const QString heard = QStringLiteral("AA:BB:CC:DD:EE:02");
    mock->addDevice(QStringLiteral("hci0"), heard, {{"name", "Other"}, {"rssi", -70}});
    events.clear();
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<DeviceDetected> seen = eventsOf<DeviceDetected>();
        return std::any_of(seen.cbegin(), seen.cend(), [&](const DeviceDetected& d) { return d.mac == heard; });
    }));
    for (const DeviceDetected& d : eventsOf<DeviceDetected>()) EXPECT_NE(d.mac, deviceAddress);
    ASSERT_TRUE(await(router->stopScan()).hasValue());
}

// A connected device whose GATT database changes: BlueZ exports new service and characteristic
// objects, or drops some. The central says so, and discovering again gives what the device has now.
TEST_F(CentralOverBluez, GattObjectsBluezAddsOrRemovesUnderAConnectedDeviceAreTold) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();
    if (HasFatalFailure()) return;
    auto serviceUuids = [&] {
        QStringList uuids;
        const auto services = await(router->discoverServices(deviceAddress, 10.0));
        if (services.hasValue())
            for (const auto& service : services.value()) uuids.append(service->uuid());
        return uuids;
    };
    const BLEDeviceEvent changed = BLEDeviceEvent::servicesChanged(deviceAddress);

    events.clear();
    const QString heartRate = mock->addService(devicePath, QStringLiteral("180D"));
    mock->addCharacteristic(heartRate, QStringLiteral("2A37"), {"read"}, QByteArray::fromHex("0048"));
    ASSERT_TRUE(waitForEvent(changed));
    ASSERT_TRUE(test::waitUntil([&] { return serviceUuids().contains(QStringLiteral("180D")); }));
    ASSERT_TRUE(await(router->read(deviceAddress, QStringLiteral("2A37"))).hasValue());

    events.clear();
    mock->removeGattObject(batteryLevel.section(u'/', 0, -2));
    ASSERT_TRUE(waitForEvent(changed));
    ASSERT_TRUE(test::waitUntil([&] { return !serviceUuids().contains(QStringLiteral("180F")); }));
    EXPECT_TRUE(serviceUuids().contains(QStringLiteral("180D")));
    EXPECT_FALSE(await(router->read(deviceAddress, QStringLiteral("2A19"))).hasValue())
        << "a characteristic that went is no longer read";

    // Objects BlueZ exports while no link is up are no change the central tells of.
    ASSERT_TRUE(await(router->disconnect(deviceAddress)).hasValue());
    events.clear();
    mock->addService(devicePath, QStringLiteral("1809"));
    const QString marker = QStringLiteral("AA:BB:CC:DD:EE:07");
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    mock->addDevice(QStringLiteral("hci0"), marker, {{"rssi", -50}});
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<DeviceDetected> seen = eventsOf<DeviceDetected>();
        return std::any_of(seen.cbegin(), seen.cend(), [&](const DeviceDetected& d) { return d.mac == marker; });
    }));
    EXPECT_TRUE(eventsOf<BLEDeviceEvent::ServicesChange>().isEmpty());
}

TEST_F(CentralOverBluez, WriteLengthFollowsTheNegotiatedMtu) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();
    EXPECT_EQ(await(router->readMTU(deviceAddress)).value(), 20);

    // BlueZ announces the new MTU on the bus; the central takes it when the change arrives.
    mock->setMtu(devicePath, 247);
    ASSERT_TRUE(test::waitUntil([&] { return await(router->readMTU(deviceAddress)).value() == 244; }));
    // A chunked write takes the whole room in each chunk.
    const QByteArray data(300, '\x5a');
    ASSERT_TRUE(await(router->writeChunked(deviceAddress, nordicWrite, data, true, 0, {})).hasValue());
    ASSERT_TRUE(test::waitUntil([&] { return writesTo(uartWrite).size() == 2; }));
    EXPECT_EQ(writesTo(uartWrite).first().first.size() / 2, 244);
}

// BlueZ sends a write without response in one packet and refuses one longer than the link's
// MTU allows: the write fails with BlueZ's reason instead of passing for sent, also among writes
// BlueZ takes.
TEST_F(CentralOverBluez, WriteWithoutResponseThatBluezRefusesFailsWithItsReason) {
    addGattDevice();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();
    ASSERT_EQ(await(router->readMTU(deviceAddress)).value(), 20); // an ATT MTU of 23

    const QByteArray fits(20, '\x11');
    const QByteArray tooLong(21, '\x22');
    // Handed over together: each answer goes to its own write.
    const auto first = test::subscribe(router->write(deviceAddress, nordicWrite, fits, false));
    const auto refused = test::subscribe(router->write(deviceAddress, nordicWrite, tooLong, false));
    const auto last = test::subscribe(router->write(deviceAddress, nordicWrite, fits, false));
    ASSERT_TRUE(test::waitUntil([&] { return first->done() && refused->done() && last->done(); }));
    EXPECT_TRUE(first->result->hasValue());
    ASSERT_FALSE(refused->result->hasValue());
    EXPECT_EQ(bleErrorText(refused->error()), QStringLiteral("Failed to initiate write"));
    EXPECT_TRUE(last->result->hasValue());

    // With a response BlueZ writes it all the same (as a long write).
    EXPECT_TRUE(await(router->write(deviceAddress, nordicWrite, tooLong, true)).hasValue());
    // A transfer's chunks, which fit, keep their place among the answers.
    EXPECT_TRUE(await(router->writeChunked(deviceAddress, nordicWrite, QByteArray(40, '\x44'), false, 0, {})).hasValue());
    EXPECT_FALSE(await(router->write(deviceAddress, nordicWrite, tooLong, false)).hasValue());
    EXPECT_TRUE(await(router->write(deviceAddress, nordicWrite, fits, false)).hasValue());
}

// --- the adapter and bluetoothd going away -------------------------------------------------------

TEST_F(CentralOverBluez, AdapterRemovedEndsLinksAttemptsAndTheScan) {
    addGattDevice();
    const QString other = mock->addDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:DD:EE:02"), {{"rssi", -70}});
    mock->setFailure(other, QStringLiteral("Connect"), QStringLiteral("silent"));
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    auto attempt = test::subscribe(router->connect(QStringLiteral("AA:BB:CC:DD:EE:02"), 30.0));
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(other, QStringLiteral("Connect")) == 1; }));

    mock->removeAdapter();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::notAvailable)));
    // The connection ends with a reason, the attempt fails, the scan has ended.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& change : eventsOf<BLEDeviceEvent::ConnectionStateChange>())
            if (change.mac == deviceAddress && change.state == DeviceConnectionState::disconnected && change.reason)
                return true;
        return false;
    }));
    ASSERT_TRUE(test::waitUntil([&] { return attempt->done(); }));
    EXPECT_FALSE(attempt->result->hasValue());
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<BLEDeviceEvent::ScanStop>().isEmpty(); }));
    EXPECT_EQ(await(router->read(deviceAddress, QStringLiteral("2A19"))).error(),
              toError(BLEError::characteristicNotFound));
}

TEST_F(CentralOverBluez, AnotherAdapterTakesOverTheScan) {
    mock->addAdapter(QStringLiteral("hci0"));
    const QString second = mock->addAdapter(QStringLiteral("hci1"));
    mock->addDevice(QStringLiteral("hci0"), deviceAddress, {{"name", "Near hci0"}, {"rssi", -50}});
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<DeviceDetected>().isEmpty(); }));

    mock->removeAdapter(QStringLiteral("hci0"));
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(second, QStringLiteral("StartDiscovery")) == 1; }));
    mock->addDevice(QStringLiteral("hci1"), QStringLiteral("AA:BB:CC:DD:EE:02"), {{"name", "Near hci1"}, {"rssi", -55}});
    ASSERT_TRUE(test::waitUntil([&] { return eventsOf<DeviceDetected>().last().localName == QStringLiteral("Near hci1"); }));
    // The scan never stopped, and Bluetooth stayed on.
    EXPECT_TRUE(eventsOf<BLEDeviceEvent::ScanStop>().isEmpty());
    EXPECT_FALSE(events.contains(BLEDeviceEvent::bluetoothState(BluetoothState::notAvailable)));
}

TEST_F(CentralOverBluez, BluetoothdLeavingAndComingBackIsBoundAnew) {
    addGattDevice();
    const QString adapter = QStringLiteral("/org/bluez/hci0");
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    connectAndDiscover();

    // Gone without a word about its objects: the link is lost with it.
    mock->releaseBusName();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::notAvailable)));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto changes = eventsOf<BLEDeviceEvent::ConnectionStateChange>();
        return !changes.isEmpty() && changes.last().state == DeviceConnectionState::disconnected && changes.last().reason;
    }));
    EXPECT_EQ(await(router->startScan({}, true, std::nullopt)).error(), toError(BLEError::adapterNotFound));

    events.clear();
    mock->takeBusName();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    // What it holds is read afresh: the scan runs on its adapter and hears its device.
    ASSERT_TRUE(await(router->startScan({}, true, std::nullopt)).hasValue());
    EXPECT_EQ(callsTo(adapter, QStringLiteral("StartDiscovery")), 1);
    ASSERT_TRUE(test::waitUntil([&] { return !eventsOf<DeviceDetected>().isEmpty(); }));
    EXPECT_EQ(eventsOf<DeviceDetected>().first().localName, QStringLiteral("Thermo"));
}

TEST_F(CentralOverBluez, CancelledAttemptAsksBluezToDropTheLinkAndStaysCancelled) {
    auto clock = std::make_shared<rx::VirtualScheduler>();
    auto outcome = attemptThatNeverConnects(clock, 3.0);
    if (HasFailure()) return;
    clock->advanceBy(rx::seconds(3.0));
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done(); }));
    // BlueZ would otherwise go on making the link the user gave up on.
    ASSERT_TRUE(test::waitUntil([&] { return callsTo(devicePath, QStringLiteral("Disconnect")) == 1; }));
    // The link BlueZ was making comes up all the same: it is no connection of the central's.
    mock->completeConnection(devicePath);
    test::processEvents();
    EXPECT_TRUE(eventsOf<BLEDeviceEvent::ConnectionStateChange>().isEmpty());
    EXPECT_EQ(eventsOf<BLEDeviceEvent::ConnectFailure>().size(), 1);
    EXPECT_EQ(await(router->read(deviceAddress, QStringLiteral("2A19"))).error(),
              toError(BLEError::characteristicNotFound));
}

// --- advertising ---------------------------------------------------------------------------------

TEST_F(CentralOverBluez, AdvertisingStartsAndStops) {
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));

    ASSERT_TRUE(await(router->startAdvertising(QStringLiteral("Ostrel"), {QStringLiteral("180D"), nordicService}))
                    .hasValue());
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::advertisingStateChanged(true)));
    const QJsonObject advertised = mock->advertisement(QStringLiteral("hci0")).toObject();
    EXPECT_EQ(advertised.value("LocalName").toString(), QStringLiteral("Ostrel"));
    EXPECT_EQ(advertised.value("ServiceUUIDs").toArray(), (QJsonArray{"180D", nordicService}));

    events.clear();
    ASSERT_TRUE(await(router->stopAdvertising()).hasValue());
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::advertisingStateChanged(false)));
    ASSERT_TRUE(test::waitUntil([&] { return mock->advertisement(QStringLiteral("hci0")).isNull(); }));
}

// The advertisement lives in BlueZ's adapter: when the adapter goes, or bluetoothd does, nothing
// is on the air any more, and the advertiser says so with the reason.
TEST_F(CentralOverBluez, AdvertisingEndsWithWhatHeldIt) {
    const BLEDeviceEvent stopped = BLEDeviceEvent::advertisingStateChanged(
        false, QStringLiteral("Advertising stopped: the Bluetooth adapter went away"));
    const struct {
        const char* name;
        bool bluetoothd; // else the adapter
    } cases[] = {{"adapter pulled out", false}, {"bluetoothd stopped", true}};
    mock->addAdapter();
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(await(router->startAdvertising(QStringLiteral("Ostrel"), {})).hasValue());
        ASSERT_TRUE(waitForEvent(BLEDeviceEvent::advertisingStateChanged(true)));
        events.clear();
        if (c.bluetoothd) mock->releaseBusName();
        else mock->removeAdapter();
        ASSERT_TRUE(waitForEvent(stopped));
        if (c.bluetoothd) mock->takeBusName();
        else mock->addAdapter();
        ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));
        EXPECT_TRUE(mock->advertisement(QStringLiteral("hci0")).isNull());
        EXPECT_FALSE(events.contains(BLEDeviceEvent::advertisingStateChanged(true)));
    }
}

TEST_F(CentralOverBluez, RefusedAdvertisingIsReportedWithBluezMessage) {
    const QString adapter = mock->addAdapter();
    mock->setFailure(adapter, QStringLiteral("RegisterAdvertisement"), QStringLiteral("org.bluez.Error.Failed"),
                     QStringLiteral("Maximum advertisements reached"));
    start();
    ASSERT_TRUE(waitForEvent(BLEDeviceEvent::bluetoothState(BluetoothState::on)));

    // The request itself succeeds; the refusal comes as the event.
    ASSERT_TRUE(await(router->startAdvertising(QStringLiteral("Ostrel"), {})).hasValue());
    ASSERT_TRUE(waitForEvent(
        BLEDeviceEvent::advertisingStateChanged(false, QStringLiteral("Maximum advertisements reached"))));
    EXPECT_TRUE(mock->advertisement(QStringLiteral("hci0")).isNull());
}

} // namespace
} // namespace ostrel
