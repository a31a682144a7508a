#include "rx/Relay.h"

#include <gtest/gtest.h>

using namespace ostrel::rx;

TEST(BehaviorRelay, ALateSubscriberGetsTheCurrentValueFirst) {
    BehaviorRelay<QString> relay(QStringLiteral("a"));
    relay.accept(QStringLiteral("b"));
    QStringList seen;
    auto d = relay.subscribe([&](const QString& v) { seen << v; });
    relay.accept(QStringLiteral("c"));
    EXPECT_EQ(seen, (QStringList{"b", "c"}));
    EXPECT_EQ(relay.value(), "c");
    d.dispose();
}

TEST(BehaviorRelay, AnEqualValueIsPublishedAgain) {
    BehaviorRelay<int> relay(1);
    int count = 0;
    auto d = relay.subscribe([&](const int&) { ++count; });
    relay.accept(1);
    relay.accept(1);
    EXPECT_EQ(count, 3);
    d.dispose();
}

TEST(BehaviorRelay, DisposedSubscribersReceiveNothingAndAreReleased) {
    BehaviorRelay<int> relay(0);
    int count = 0;
    auto d = relay.subscribe([&](const int&) { ++count; });
    EXPECT_EQ(relay.observerCount(), 1u);
    d.dispose();
    relay.accept(5);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(relay.observerCount(), 0u);
}

TEST(BehaviorRelay, SubscribersMayAcceptAndUnsubscribeWhileBeingNotified) {
    BehaviorRelay<int> relay(0);
    std::vector<int> seen;
    Disposable self;
    self = relay.subscribe([&](const int& v) {
        seen.push_back(v);
        if (v == 1) relay.accept(2); // re-entrant accept
        if (v == 2) self.dispose();  // unsubscribe from inside a delivery
    });
    relay.accept(1);
    relay.accept(3);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(relay.value(), 3);
}

TEST(PublishRelay, HasNoReplay) {
    PublishRelay<int> relay;
    relay.accept(1);
    std::vector<int> seen;
    auto d = relay.subscribe([&](const int& v) { seen.push_back(v); });
    relay.accept(2);
    relay.accept(2);
    EXPECT_EQ(seen, (std::vector<int>{2, 2}));
    d.dispose();
}

TEST(BehaviorRelay, ObservableKeepsWorkingAfterTheRelayIsGone) {
    std::optional<Observable<int>> stream;
    {
        BehaviorRelay<int> relay(7);
        stream = relay.asObservable();
    }
    int seen = 0;
    auto d = stream->subscribe([&](const int& v) { seen = v; });
    EXPECT_EQ(seen, 7);
    d.dispose();
}
