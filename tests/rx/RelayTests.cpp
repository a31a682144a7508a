#include "rx/Relay.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <vector>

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

namespace {

// An owner with one relay and one operation that writes it.
class Counter {
public:
    OwnedRelay<int, Counter> count{0};
    void increment() { count.accept(count.value() + 1); }
    // A write from a lambda inside a member function is the owner's write too.
    void incrementLater(std::function<void(std::function<void()>)> defer) {
        defer([this] { count.accept(count.value() + 1); });
    }
};

template <class R>
concept Writable = requires(R& relay) { relay.accept(1); };

} // namespace

static_assert(Writable<BehaviorRelay<int>>);
static_assert(!Writable<OwnedRelay<int, Counter>>, "only the owner writes an owned relay");
static_assert(!Writable<ReadOnlyRelay<int>>);
static_assert(!std::is_copy_constructible_v<OwnedRelay<int, Counter>>);

TEST(OwnedRelay, OthersFollowWhatTheOwnerPublishes) {
    Counter counter;
    std::vector<int> seen;
    const ReadOnlyRelay<int>& view = counter.count;
    auto d = view.subscribe([&](const int& v) { seen.push_back(v); });
    counter.increment();
    std::function<void()> deferred;
    counter.incrementLater([&](std::function<void()> work) { deferred = std::move(work); });
    deferred();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(view.value(), 2);

    int late = -1;
    auto lateSubscription = counter.count.asObservable().subscribe([&](const int& v) { late = v; });
    EXPECT_EQ(late, 2) << "a late subscriber gets the current value, as with any value relay";
    d.dispose();
    lateSubscription.dispose();
    EXPECT_EQ(counter.count.observerCount(), 0u);
}
