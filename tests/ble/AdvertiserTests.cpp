/*
 * Checks how BLEPeripheralImpl turns advertising requests into calls on a scripted stack, and the
 * stack's reports into answers and events. A request leaves the main thread, the fake records it
 * on the advertiser's thread, and the test plays the stack through setState() and started(). Two
 * results are kept apart: a start request is answered without waiting for started(), whose word
 * arrives as an event instead. Answers and events come through the main event loop, so a test
 * settles or waits before it looks.
 */
#include "CentralHarness.h"

#include "ble/BLEError.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class Advertiser : public ::testing::Test {
protected:
    void SetUp() override {
        bag += advertiser->events().observeOnMain().subscribe([this](const BLEDeviceEvent& e) { events.append(e); });
    }

    // The stack is made by the first request; waits for it.
    test::FakeAdvertiserPlatform& platform() {
        EXPECT_TRUE(test::waitUntil([&] { return stack.advertiser.load() != nullptr; }));
        return *stack.advertiser.load();
    }

    // The advertiser's thread gets its turn first and the main loop runs second, because answers
    // made over there are delivered here; the other order could miss them.
    void settle() {
        test::runOn(platform().context, [] {});
        test::processEvents();
    }

    // The outcome may still be open on return: a start made before any power report has no answer
    // after settling.
    template <class T>
    std::shared_ptr<test::Outcome<T>> start(const rx::Single<T>& single) {
        auto outcome = test::subscribe(single);
        settle();
        return outcome;
    }

    // Declared before the advertiser so that it outlives it, since the factory keeps a pointer to
    // this object. The bag is declared last and goes first, ending the subscription before the
    // list it fills.
    test::FakeStack stack;
    std::shared_ptr<BLEPeripheralImpl> advertiser = std::make_shared<BLEPeripheralImpl>(stack.advertiserFactory());
    QList<BLEDeviceEvent> events;
    rx::DisposeBag bag;
};

TEST_F(Advertiser, FirstStartWaitsForThePowerReport) {
    struct Case {
        BluetoothState state;
        bool started;
    };
    for (const Case& c : {Case{BluetoothState::on, true}, Case{BluetoothState::off, false},
                          Case{BluetoothState::unauthorized, false}, Case{BluetoothState::notAvailable, false}}) {
        // Each state needs a new stack and advertiser, because only one that has had no power
        // report yet will wait.
        test::FakeStack fresh;
        BLEPeripheralImpl subject(fresh.advertiserFactory());
        auto request = test::subscribe(subject.startAdvertising(QStringLiteral("Ostrel"), {"180D"}));
        ASSERT_TRUE(test::waitUntil([&] { return fresh.advertiser.load() != nullptr; }));
        test::runOn(fresh.advertiser.load()->context, [] {});
        test::processEvents();
        EXPECT_FALSE(request->done());
        fresh.advertiser.load()->setState(c.state);
        ASSERT_TRUE(test::waitUntil([&] { return request->done(); }));
        // started() is not called in this test, so success means the start was handed to the
        // stack, not that advertising began.
        EXPECT_EQ(request->result->hasValue(), c.started);
        if (!c.started) {
            EXPECT_EQ(request->error(), toError(BLEError::bluetoothNotReady));
        }
        EXPECT_EQ(fresh.advertiser.load()->requests().size(), c.started ? 1 : 0);
        // The fake notes its thread together with a request, so the name stays empty in the three
        // cases that make none.
        EXPECT_EQ(fresh.advertiser.load()->threadName(), c.started ? QStringLiteral("tamsel.peripheral") : QString());
    }
}

TEST_F(Advertiser, BuildsTheAdvertisementFromNameAndServices) {
    // An empty name counts as none and reaches the stack as nullopt. This start waits for power;
    // the next two find it on.
    auto first = start(advertiser->startAdvertising(QString(), {"180D", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"}));
    platform().setState(BluetoothState::on);
    auto second = start(advertiser->startAdvertising(std::nullopt, {}));
    auto third = start(advertiser->startAdvertising(QStringLiteral("Bench"), {"0000180d-0000-1000-8000-00805f9b34fb"}));
    ASSERT_TRUE(first->done() && second->done() && third->done());
    EXPECT_EQ(platform().requests(),
              (QList<std::optional<BLEAdvertisementData>>{
                  BLEAdvertisementData{std::nullopt, {"180D", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"}},
                  BLEAdvertisementData{std::nullopt, {}},
                  BLEAdvertisementData{QStringLiteral("Bench"), {"0000180d-0000-1000-8000-00805f9b34fb"}}}));
}

TEST_F(Advertiser, RejectsTextThatIsNoUuid) {
    // One bad entry refuses the whole request, the valid 180D included, and no power report is
    // needed for that.
    auto bad = test::subscribe(advertiser->startAdvertising(QStringLiteral("X"), {"180D", "heart-rate"}));
    ASSERT_TRUE(test::waitUntil([&] { return bad->done(); }));
    EXPECT_EQ(bad->error(), toError(BLEError::invalidServiceUuid));
    start(advertiser->stopAdvertising());
    platform().setState(BluetoothState::on);
    settle();
    // Nothing was left waiting to start once Bluetooth came on.
    EXPECT_EQ(platform().requests(), (QList<std::optional<BLEAdvertisementData>>{std::nullopt}));
}

TEST_F(Advertiser, AWaitingStartIsReplacedOrStoppedWithAnAnswer) {
    auto first = start(advertiser->startAdvertising(QStringLiteral("A"), {}));
    auto second = start(advertiser->startAdvertising(QStringLiteral("B"), {}));
    ASSERT_TRUE(first->done());
    EXPECT_EQ(first->error(), toError(BLEError::superseded));
    // The stop succeeds while power is still unknown and ends B's wait, so power coming on later
    // starts neither A nor B.
    auto stop = start(advertiser->stopAdvertising());
    ASSERT_TRUE(second->done());
    EXPECT_EQ(second->error(), toError(BLEError::superseded));
    ASSERT_TRUE(stop->done());
    EXPECT_TRUE(stop->result->hasValue());
    EXPECT_EQ(events, QList{BLEDeviceEvent::advertisingStateChanged(false)});
    platform().setState(BluetoothState::on);
    settle();
    EXPECT_EQ(platform().requests(), (QList<std::optional<BLEAdvertisementData>>{std::nullopt}));
}

TEST_F(Advertiser, ReportsTheStacksAnswerAsEvents) {
    start(advertiser->stopAdvertising());
    platform().started(std::nullopt);
    platform().started(Error{coreBluetoothErrorDomain, 9, QStringLiteral("Already advertising")});
    test::processEvents();
    EXPECT_EQ(events, (QList{BLEDeviceEvent::advertisingStateChanged(false),
                             BLEDeviceEvent::advertisingStateChanged(true),
                             BLEDeviceEvent::advertisingStateChanged(false, QStringLiteral("Already advertising"))}));
}

TEST_F(Advertiser, CentralForwardsAdvertisingAndItsEvents) {
    auto scheduler = std::make_shared<rx::VirtualScheduler>();
    test::FakeStack centralStack;
    // The central has a stack of its own but is handed the fixture's advertiser, so platform()
    // below is where its advertising requests arrive.
    BLECentralImpl central(centralStack.centralFactory(), advertiser, scheduler);
    QList<BLEDeviceEvent> seen;
    bag += central.events().subscribe([&](const BLEDeviceEvent& e) { seen.append(e); });
    auto request = test::subscribe(central.startAdvertising(QStringLiteral("Ostrel"), {}));
    platform().setState(BluetoothState::on);
    ASSERT_TRUE(test::waitUntil([&] { return request->done(); }));
    platform().started(std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return seen.contains(BLEDeviceEvent::advertisingStateChanged(true)); }));
    auto stop = test::subscribe(central.stopAdvertising());
    EXPECT_TRUE(test::waitUntil([&] { return stop->done(); }));
}

} // namespace
} // namespace ostrel
