/*
 * Tests the bridge that holds a relay's latest value for Qt code and emits changed for each
 * publication. A value published on the main thread is there as soon as accept returns, while
 * values from another thread wait for the event loop to turn. Writes to the bridge do not travel
 * back to the relay.
 */
#include "state/RxObservedValue.h"

#include "EventLoop.h"

#include <gtest/gtest.h>


#include <thread>

using namespace ostrel;
using namespace ostrel::rx;

TEST(RxObservedValue, ShowsTheRelaysValueAtOnceAndAnnouncesEqualValues) {
    BehaviorRelay<int> relay(4);
    RxObservedValue<int> bridge(relay);
    EXPECT_EQ(bridge.value(), 4);
    int announcements = 0;
    QObject::connect(&bridge, &RxObservedValueBase::changed, [&] { ++announcements; });
    relay.accept(4);
    EXPECT_EQ(announcements, 1);
    relay.accept(5);
    EXPECT_EQ(bridge.value(), 5);
}

TEST(RxObservedValue, AViewWriteLastsUntilTheSourcePublishes) {
    BehaviorRelay<QString> relay(QStringLiteral("relay"));
    RxObservedValue<QString> bridge(relay);
    bridge.setValue(QStringLiteral("typed"));
    EXPECT_EQ(bridge.value(), "typed");
    EXPECT_EQ(relay.value(), "relay");
    relay.accept(QStringLiteral("next"));
    EXPECT_EQ(bridge.value(), "next");
}

TEST(RxObservedValue, FollowsBackgroundChangesOnTheMainThreadInOrder) {
    BehaviorRelay<int> relay(0);
    RxObservedValue<int> bridge(relay);
    std::vector<int> seen;
    QObject::connect(&bridge, &RxObservedValueBase::changed, [&] {
        EXPECT_TRUE(MainThread::isCurrent());
        seen.push_back(bridge.value());
    });
    std::thread producer([&] {
        for (int i = 1; i <= 100; ++i) relay.accept(i);
    });
    // The main thread is blocked until all hundred values are published, so they have to be queued
    // one by one. Keeping the newest alone would pass the wait below but leave seen too short.
    producer.join();
    ASSERT_TRUE(test::waitUntil([&] { return bridge.value() == 100; }));
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i + 1);
}

TEST(RxObservedValue, ReleasingTheBridgeEndsItsSubscription) {
    BehaviorRelay<int> relay(0);
    auto bridge = std::make_unique<RxObservedValue<int>>(relay);
    EXPECT_EQ(relay.observerCount(), 1u);
    bridge.reset();
    EXPECT_EQ(relay.observerCount(), 0u);
    relay.accept(1); // reaches nothing, and nothing crashes
}

TEST(RxObservedValue, AStreamWithNothingYetShowsTheInitialValue) {
    PublishRelay<QStringList> devices;
    // A PublishRelay holds no current value, so the bridge has to be given one to show before the
    // first publication.
    RxObservedValue<QStringList> bridge(QStringList{}, devices.asObservable());
    EXPECT_TRUE(bridge.value().isEmpty());
    devices.accept({QStringLiteral("SIM:1")});
    EXPECT_EQ(bridge.value(), QStringList{"SIM:1"});
}
