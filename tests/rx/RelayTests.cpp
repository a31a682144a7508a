#include "rx/Relay.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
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

// Two relays delivering on two threads at once, the subscriber of each reading the other. Were a
// read to wait for the delivery under way, each thread would wait for the other for ever (here
// the first gives up after a guard time, so that shows as a failure rather than a hang).
TEST(BehaviorRelay, ReadingARelayNeverWaitsForItsDeliveryOnAnotherThread) {
    BehaviorRelay<int> a(0);
    BehaviorRelay<int> b(0);
    std::promise<int> aSeenFromB;
    std::future<int> readByB = aSeenFromB.get_future();
    auto bReadsA = b.asObservable().skip(1).subscribe([&](const int&) { aSeenFromB.set_value(a.value()); });
    std::thread other;
    std::future_status whileADelivers = std::future_status::timeout;
    int bSeenFromA = -1;
    auto aReadsB = a.asObservable().skip(1).subscribe([&](const int&) {
        other = std::thread([&] { b.accept(2); });
        whileADelivers = readByB.wait_for(std::chrono::seconds(10));
        if (whileADelivers == std::future_status::ready) bSeenFromA = b.value();
    });
    a.accept(1);
    other.join();
    EXPECT_EQ(whileADelivers, std::future_status::ready) << "the read of `a` waited for its delivery";
    EXPECT_EQ(readByB.get(), 1);
    EXPECT_EQ(bSeenFromA, 2);
    bReadsA.dispose();
    aReadsB.dispose();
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

namespace {

// An owner whose set changes one element at a time, in place.
class Marks {
public:
    OwnedRelay<QSet<int>, Marks> marks{QSet<int>()};
    void mark(int id) {
        marks.update([&](QSet<int>& set) { set.insert(id); });
    }
    // Publishes only when the mark was not there yet.
    void markOnce(int id) {
        marks.updateIf([&](QSet<int>& set) {
            if (set.contains(id)) return false;
            set.insert(id);
            return true;
        });
    }
};

} // namespace

// Changing the value in place must never change a value a reader kept: every kept value stays
// what it was when it was published, while the relay moves on.
TEST(OwnedRelay, AnUpdateInPlaceLeavesTheValuesReadersKeptAsTheyWere) {
    Marks owner;
    std::vector<QSet<int>> kept;
    auto d = owner.marks.subscribe([&](const QSet<int>& v) { kept.push_back(v); });
    const QSet<int> heldBeforehand = owner.marks.value();
    owner.mark(1);
    owner.mark(2);
    owner.markOnce(2); // already there: nothing published
    owner.markOnce(3);
    owner.mark(3); // published although nothing changed, as `accept` would
    d.dispose();

    EXPECT_EQ(kept, (std::vector<QSet<int>>{{}, {1}, {1, 2}, {1, 2, 3}, {1, 2, 3}}));
    EXPECT_TRUE(heldBeforehand.isEmpty());
    EXPECT_EQ(owner.marks.value(), (QSet<int>{1, 2, 3}));
    EXPECT_EQ(owner.marks.read([](const QSet<int>& v) { return v.contains(2); }), true);
    EXPECT_EQ(owner.marks.read([](const QSet<int>& v) { return v.size(); }), 3);
}

// A subscriber that changes the relay from inside a delivery: the subscribers after it still get
// the value being delivered first, then the new one, as with `accept`.
TEST(OwnedRelay, AnUpdateFromInsideADeliveryReachesLaterSubscribersInOrder) {
    Marks owner;
    std::vector<QSet<int>> first;
    std::vector<QSet<int>> second;
    auto a = owner.marks.subscribe([&](const QSet<int>& v) {
        first.push_back(v);
        if (v.contains(1) && !v.contains(10)) owner.mark(10);
    });
    auto b = owner.marks.subscribe([&](const QSet<int>& v) { second.push_back(v); });
    owner.mark(1);
    a.dispose();
    b.dispose();

    const std::vector<QSet<int>> expected{{}, {1}, {1, 10}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, (std::vector<QSet<int>>{{}, {1, 10}, {1}}))
        << "the nested delivery reaches the later subscriber first; the outer one then still "
           "hands it the value it was delivering";
}
