/*
 * Exercises BLEDeviceRouter with a scripted real device on one side and a BLESimulator on the
 * other, checking which of the two gets each call and what the caller then sees. An address that
 * starts with "SIM:" is handled by the simulator, other addresses go to the real side, and the two
 * event streams come out merged. Scans involve both: the simulator is told to advertise while the
 * real side does the scanning. The simulator and the tests share one virtual scheduler, so nothing
 * timed happens until a test calls advanceBy(). The simulator starts switched off, and a test that
 * needs it has to enable it first.
 */
#include "ScriptedBLEDevice.h"

#include "ble/BLEDeviceRouter.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace ostrel;

namespace {

const QString simMac = QStringLiteral("SIM:00000000-0000-0000-0000-000000000001");
const QString realMac = QStringLiteral("AA:BB:CC:DD:EE:FF");
const QString uartRx = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");

using ProgressCall = std::tuple<int, int, int, int>;

class Router : public ::testing::Test {
protected:
    // Subscribes and hands back whatever the single delivered during the subscribe call, or
    // nullopt if it has not answered yet. The callback writes to a local of this function, so use
    // it for singles that answer at once; a timed one such as a running chunked write goes through
    // startTransfer().
    template <class T>
    std::optional<rx::Result<T>> outcome(const rx::Single<T>& single) {
        std::optional<rx::Result<T>> result;
        bag += single.subscribe([&result](rx::Result<T> r) { result.emplace(std::move(r)); });
        return result;
    }

    // Holds what a chunked write has reported so far. It owns the subscription, so the write stays
    // subscribed for as long as the test keeps the transfer.
    struct Transfer {
        std::vector<ProgressCall> progress;
        std::optional<rx::Result<rx::Unit>> result;
        rx::Disposable subscription;
    };

    // Starts a chunked write to the simulated device and records its progress and result as
    // virtual time passes. The callbacks hold the transfer weakly because the transfer owns the
    // subscription that keeps them: a strong pointer would close a cycle and neither would be
    // freed.
    std::shared_ptr<Transfer> startTransfer(const QByteArray& data, int chunkSize) {
        auto transfer = std::make_shared<Transfer>();
        std::weak_ptr<Transfer> weak = transfer;
        auto single = router->writeChunked(simMac, uartRx, data, true, chunkSize, [weak](int a, int b, int c, int d) {
            if (auto t = weak.lock()) t->progress.emplace_back(a, b, c, d);
        });
        transfer->subscription = single.subscribe([weak](rx::Result<rx::Unit> r) {
            if (auto t = weak.lock()) t->result.emplace(std::move(r));
        });
        return transfer;
    }

    // Member order matters here: each initialiser uses the members above it, scheduler first, then
    // the two devices, then the router. The bag is declared last so it is destroyed first, ending
    // the subscriptions while the objects they listen to still exist.
    std::shared_ptr<rx::VirtualScheduler> scheduler = std::make_shared<rx::VirtualScheduler>();
    // Puts the real side in the "on" state before each test; the event tests rely on it as the
    // first event that a new subscriber receives.
    void SetUp() override { real->setBluetoothState(BluetoothState::on); }

    std::shared_ptr<test::ScriptedBLEDevice> real = std::make_shared<test::ScriptedBLEDevice>();
    // The responder produces 4-byte payloads, which is why a simulated read below returns 4 bytes,
    // and notifies every 1.0 second.
    std::shared_ptr<BLESimulator> simulator =
        std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), scheduler);
    std::shared_ptr<BLEDeviceRouter> router = std::make_shared<BLEDeviceRouter>(real, simulator);
    rx::DisposeBag bag;
};

} // namespace

TEST_F(Router, SendsOnlyTheExactSimPrefixToTheSimulator) {
    simulator->setEnabled(true);
    // None of these addresses begins with exactly "SIM:": one is in lower case, one has a leading
    // space, one has the text further in. The simulator is on, so a call sent to it by mistake
    // would be missing from the real device's list.
    for (const QString& mac : {simMac.toLower(), QStringLiteral(" ") + simMac, QStringLiteral("AA:SIM:01"), realMac}) {
        real->calls.clear();
        outcome(router->connect(mac, 5.0));
        outcome(router->read(mac, uartRx));
        outcome(router->readRSSI(mac));
        router->notifyingCharacteristics(mac);
        EXPECT_EQ(real->callTexts(), (QStringList{"connect " + mac, "read " + mac, "readRSSI " + mac,
                                            "notifyingCharacteristics " + mac}));
    }
    real->calls.clear();
    // The matching prefix turns everything round: the simulator supplies the values and the real
    // device records no call at all.
    EXPECT_TRUE(outcome(router->connect(simMac, 5.0))->value());
    EXPECT_EQ(outcome(router->read(simMac, uartRx))->value().size(), 4);
    EXPECT_EQ(outcome(router->readMTU(simMac))->value(), 247);
    EXPECT_EQ(outcome(router->discoverServices(simMac, 1.0))->value().size(), 3);
    EXPECT_TRUE(outcome(router->setNotify(simMac, uartRx, true))->value());
    EXPECT_EQ(router->notifyingCharacteristics(simMac), QStringList{uartRx});
    EXPECT_TRUE(real->calls.empty());
}

TEST_F(Router, SimulatedOperationsAskTheSimulatorWhenSubscribed) {
    // Both singles are built while the simulator is off, yet they succeed once it is on. The state
    // is checked at each subscription, so subscribing again to the same objects after switching
    // off gives the disabled error. writeChunked() differs, see ChunkedWriteIsCheckedAtTheCall.
    auto connect = router->connect(simMac, std::nullopt);
    auto write = router->write(simMac, uartRx, QByteArray("x"), true);
    simulator->setEnabled(true);
    EXPECT_TRUE(outcome(connect)->hasValue());
    EXPECT_TRUE(outcome(write)->hasValue());
    simulator->setEnabled(false);
    EXPECT_EQ(outcome(connect)->error(), BLESimulatorError::disabled().toError());
    EXPECT_EQ(outcome(write)->error(), BLESimulatorError::disabled().toError());
}

TEST_F(Router, SimulatedWritesAreCheckedButNotLookedUp) {
    const QString stranger = QStringLiteral("SIM:nobody");
    // The length is given explicitly because the second byte is zero; without it the array would
    // end after the first byte.
    EXPECT_EQ(outcome(router->writeDescriptor(simMac, uartRx, QStringLiteral("2902"), QByteArray("\1\0", 2)))->error().message,
              BLESimulatorError::disabled().errorDescription());
    simulator->setEnabled(true);
    // Writes need the simulator to be on and the address to have the prefix, but they accept a
    // device and a characteristic that do not exist. connect() does look the device up and fails
    // for the same address.
    EXPECT_TRUE(outcome(router->write(stranger, QStringLiteral("FFFF"), QByteArray(), false))->hasValue());
    EXPECT_TRUE(outcome(router->writeDescriptor(stranger, QStringLiteral("FFFF"), QStringLiteral("2902"), {}))->hasValue());
    EXPECT_EQ(outcome(router->connect(stranger, std::nullopt))->error().message,
              QStringLiteral("Simulator has no virtual device with MAC SIM:nobody."));
    // An address without the prefix is refused even while the simulator is on. Its code 0 sets it
    // apart from the disabled error, which carries code 1.
    EXPECT_EQ(router->checkSimulated(realMac).error().code, 0);
}

TEST_F(Router, DisconnectAndNotifyingListAnswerWhileOff) {
    // Closing and listing need no running simulator, so cleanup code can call them in either
    // state. The prefix still decides the route: the real device is not asked.
    EXPECT_TRUE(outcome(router->disconnect(simMac))->hasValue());
    EXPECT_TRUE(router->notifyingCharacteristics(simMac).isEmpty());
    EXPECT_TRUE(real->calls.empty());
}

TEST_F(Router, ChunkedWriteOfAThousandBytes) {
    simulator->setEnabled(true);
    // A chunk size of 0 selects the default of 244 bytes, so 1000 bytes become four full pieces
    // (976 bytes) and one of 24. One piece goes out every 20 ms, the first after 20 ms and not at
    // the subscription.
    auto transfer = startTransfer(QByteArray(1000, 'a'), 0);
    EXPECT_TRUE(transfer->progress.empty());
    // Four of the five pieces are out after 80 ms, so there must be no result yet.
    scheduler->advanceBy(rx::Duration(80));
    EXPECT_FALSE(transfer->result);
    scheduler->advanceBy(rx::Duration(20));
    // Each progress tuple holds bytes sent, total bytes, pieces sent and total pieces. The last
    // one arrives in the same tick as the result, with no timer left behind.
    EXPECT_EQ(transfer->progress, (std::vector<ProgressCall>{{244, 1000, 1, 5}, {488, 1000, 2, 5}, {732, 1000, 3, 5},
                                                             {976, 1000, 4, 5}, {1000, 1000, 5, 5}}));
    ASSERT_TRUE(transfer->result);
    EXPECT_TRUE(transfer->result->hasValue());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    EXPECT_TRUE(real->calls.empty());
}

TEST_F(Router, ChunkedWriteSendsSeveralPiecesPerTickWhenLong) {
    simulator->setEnabled(true);
    // One-byte chunks give 100 pieces, and piecesPerTick(100) is 3. After 33 ticks 99 pieces are
    // out; the 34th sends the last one. Progress is reported once per tick, not once per piece,
    // hence 33 entries and a first entry that already counts 3.
    auto transfer = startTransfer(QByteArray(100, 'a'), 1);
    scheduler->advanceBy(rx::Duration(20 * 33));
    EXPECT_FALSE(transfer->result);
    ASSERT_EQ(transfer->progress.size(), 33u);
    EXPECT_EQ(transfer->progress[0], (ProgressCall{3, 100, 3, 100}));
    scheduler->advanceBy(rx::Duration(20));
    EXPECT_EQ(transfer->progress.back(), (ProgressCall{100, 100, 100, 100}));
    ASSERT_TRUE(transfer->result);
    EXPECT_TRUE(transfer->result->hasValue());
}

TEST_F(Router, ChunkedWriteOfNothingIsOneEmptyPiece) {
    simulator->setEnabled(true);
    // Empty data still makes one piece, so the write takes a full 20 ms tick, reports progress
    // once as 0 of 0 bytes and piece 1 of 1, and then succeeds. Callers get the same sequence as
    // for any other write.
    auto transfer = startTransfer(QByteArray(), 0);
    scheduler->advanceBy(rx::Duration(19));
    EXPECT_FALSE(transfer->result);
    scheduler->advanceBy(rx::Duration(1));
    EXPECT_EQ(transfer->progress, (std::vector<ProgressCall>{{0, 0, 1, 1}}));
    ASSERT_TRUE(transfer->result);
    EXPECT_TRUE(transfer->result->hasValue());
}

TEST_F(Router, ChunkedWriteIsCheckedAtTheCall) {
    // The on/off check runs when writeChunked() is called and its outcome is kept in the single.
    // Enabling the simulator before subscribing therefore does not rescue it, unlike a plain
    // write().
    auto single = router->writeChunked(simMac, uartRx, QByteArray(10, 'a'), false, 0, {});
    simulator->setEnabled(true);
    auto result = outcome(single);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error(), BLESimulatorError::disabled().toError());
}

TEST_F(Router, DisposingAChunkedWriteStopsIt) {
    simulator->setEnabled(true);
    // Ten pieces of 100 bytes at one per tick: two are out after 40 ms. Disposing then cancels the
    // timer, and no result, neither success nor error, is delivered.
    auto transfer = startTransfer(QByteArray(1000, 'a'), 100);
    scheduler->advanceBy(rx::Duration(40));
    transfer->subscription.dispose();
    scheduler->advanceBy(rx::seconds(1));
    EXPECT_EQ(transfer->progress.size(), 2u);
    EXPECT_FALSE(transfer->result);
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(Router, PieceSplitting) {
    // The last piece may be shorter, and an exact multiple leaves no empty piece at the end. Sizes
    // of zero or below mean the default of 244, so 244 bytes fit in one piece and 245 need two.
    EXPECT_EQ(BLEDeviceRouter::splitIntoPieces(QByteArray("abcdefg"), 3), (QList<QByteArray>{"abc", "def", "g"}));
    EXPECT_EQ(BLEDeviceRouter::splitIntoPieces(QByteArray("abc"), 3), (QList<QByteArray>{"abc"}));
    EXPECT_EQ(BLEDeviceRouter::splitIntoPieces(QByteArray(244, 'a'), 0).size(), 1);
    EXPECT_EQ(BLEDeviceRouter::splitIntoPieces(QByteArray(245, 'a'), -1).size(), 2);
    // These pairs fit the piece count divided by 30, rounded down, but at least 1: 59 gives 1, 60
    // gives 2, 100 gives 3. They sit on both sides of each step to catch an off-by-one.
    const std::pair<int, int> perTick[] = {{1, 1}, {29, 1}, {30, 1}, {59, 1}, {60, 2}, {89, 2}, {90, 3}, {100, 3}};
    for (auto [pieces, expected] : perTick) EXPECT_EQ(BLEDeviceRouter::piecesPerTick(pieces), expected) << pieces;
}

TEST_F(Router, MergesRealAndSimulatedEvents) {
    std::vector<BLEDeviceEvent> received;
    bag += router->events().subscribe([&](const BLEDeviceEvent& e) { received.push_back(e); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], BLEDeviceEvent::bluetoothState(BluetoothState::on)); // the real side's current state first
    // Enabling the simulator adds no event of its own, so the three entries are the initial state
    // and then one connection from each side, in the order they happened.
    simulator->setEnabled(true);
    outcome(router->connect(simMac, std::nullopt));
    real->publish(BLEDeviceEvent::deviceConnectionState(realMac, DeviceConnectionState::connected));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1], BLEDeviceEvent::deviceConnectionState(simMac, DeviceConnectionState::connected));
    EXPECT_EQ(received[2], BLEDeviceEvent::deviceConnectionState(realMac, DeviceConnectionState::connected));

    // Each read of the stream is a stream of its own.
    real->setBluetoothState(BluetoothState::off);
    // Counted after the state change, so that event is already included. The second subscription
    // must get the current state itself without replaying it to the first subscriber.
    const std::size_t seen = received.size();
    std::vector<BLEDeviceEvent> late;
    bag += router->events().subscribe([&](const BLEDeviceEvent& e) { late.push_back(e); });
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0], BLEDeviceEvent::bluetoothState(BluetoothState::off));
    EXPECT_EQ(received.size(), seen);
}

TEST_F(Router, ScanningDrivesTheSimulatorsAdvertising) {
    std::vector<DeviceDetected> detected;
    bag += router->events().subscribe([&](const BLEDeviceEvent& e) {
        if (auto d = e.as<DeviceDetected>()) detected.push_back(*d);
    });
    auto scan = router->startScan({}, true, std::nullopt); // marks the simulator at the call
    // Already true although nobody has subscribed to the scan yet; subscribing is what makes the
    // real side start.
    EXPECT_TRUE(simulator->isScanning());
    outcome(scan); // the scan itself is the real side's
    EXPECT_TRUE(real->callTexts().contains(QStringLiteral("startScan")));
    EXPECT_TRUE(detected.empty()); // off
    simulator->setEnabled(true);
    // One advertisement comes as soon as the simulator is switched on during a scan, then one more
    // each second.
    EXPECT_EQ(detected.size(), 1u);
    scheduler->advanceBy(rx::seconds(1));
    EXPECT_EQ(detected.size(), 2u);
    router->stopScan();
    EXPECT_FALSE(simulator->isScanning());
    scheduler->advanceBy(rx::seconds(3));
    EXPECT_EQ(detected.size(), 2u);
    // The returned single is dropped unsubscribed on purpose: the simulator's part runs at the
    // call, so its advertisement arrives anyway.
    router->startScan({}, true, std::nullopt); // on: advertises at once
    EXPECT_EQ(detected.size(), 3u);
}

// Without an adapter the simulator, when on, stands in for the radio: the scan succeeds on its
// devices. Every other refusal of the real side, and any refusal with the simulator off, stays.
TEST_F(Router, WithoutAnAdapterTheSimulatorStandsInForTheScan) {
    const struct {
        BLEError refusal;
        bool simulatorOn;
        std::optional<BLEError> answer; // none: the scan succeeds
    } cases[] = {
        {BLEError::adapterNotFound, true, std::nullopt},
        {BLEError::adapterNotFound, false, BLEError::adapterNotFound},
        {BLEError::bluetoothNotReady, true, BLEError::bluetoothNotReady},
        {BLEError::invalidServiceUuid, true, BLEError::invalidServiceUuid},
    };
    for (const auto& c : cases) {
        real->failWith(QStringLiteral("startScan"), toError(c.refusal));
        simulator->setEnabled(c.simulatorOn);
        // The scripted refusal and the simulator's state are set anew on each pass, before the
        // scan is started and subscribed.
        const auto result = outcome(router->startScan({}, true, std::nullopt));
        ASSERT_TRUE(result) << int(c.refusal);
        if (c.answer) EXPECT_EQ(result->error(), toError(*c.answer)) << int(c.refusal);
        else EXPECT_TRUE(result->hasValue()) << int(c.refusal);
        // A refusal handed to the caller does not clear the simulator's scanning mark. That mark
        // is what lets it start advertising if it is switched on later.
        EXPECT_TRUE(simulator->isScanning());
    }
}

TEST_F(Router, AdvertisingAndPreparingGoToTheRealSide) {
    // Switched on so that the simulator could answer if these calls were offered to it. They carry
    // no address to route by, and the real device has to receive all three in order.
    simulator->setEnabled(true);
    router->prepare();
    outcome(router->startAdvertising(QStringLiteral("Ostrel"), {QStringLiteral("180F")}));
    outcome(router->stopAdvertising());
    EXPECT_EQ(real->callTexts(), (QStringList{"prepare", "startAdvertising", "stopAdvertising"}));
}

TEST_F(Router, ShutdownReportsSimulatedConnectionsClosedFirst) {
    simulator->setEnabled(true);
    outcome(router->connect(simMac, std::nullopt));
    std::optional<BLEDeviceEvent::ConnectionStateChange> closed;
    bool realWasShutDown = false;
    // Subscribed after the connect, so the one state change that can arrive is the closing one.
    // The handler notes whether the real side had already been shut down at that moment, which is
    // how the order is proved.
    bag += router->events().subscribe([&](const BLEDeviceEvent& e) {
        if (auto c = e.as<BLEDeviceEvent::ConnectionStateChange>()) {
            closed = *c;
            realWasShutDown = real->callTexts().contains(QStringLiteral("shutdown"));
        }
    });
    // Shutdown switches the simulator off first, so listeners still hear that the simulated
    // connection closed, with its reason, before the real side goes down.
    router->shutdown();
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, (BLEDeviceEvent::ConnectionStateChange{simMac, DeviceConnectionState::disconnected,
                                                              QStringLiteral("Simulator disabled")}));
    EXPECT_FALSE(realWasShutDown);
    EXPECT_TRUE(real->callTexts().contains(QStringLiteral("shutdown")));
    EXPECT_FALSE(simulator->isEnabled().value());
}
