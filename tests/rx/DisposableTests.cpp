/*
 * Counts how often cleanup closures run, to pin down when disposal happens: once across copies
 * that share one action, at a bag's destruction, reset or replacement, and in a serial slot both
 * on refilling and on filling after its disposal.
 */
#include "rx/Disposable.h"

#include <gtest/gtest.h>

using namespace ostrel::rx;

TEST(Disposable, RunsItsActionOnceAcrossCopies) {
    int runs = 0;
    Disposable d = Disposable::create([&] { ++runs; });
    Disposable copy = d;
    d.dispose();
    copy.dispose();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(copy.isDisposed());
}

TEST(DisposeBag, DisposesEverythingWhenDestroyedResetOrReplaced) {
    int runs = 0;
    {
        DisposeBag bag;
        bag.insert(Disposable::create([&] { ++runs; }));
        bag += Disposable::create([&] { ++runs; });
    }
    EXPECT_EQ(runs, 2);

    DisposeBag bag;
    bag += Disposable::create([&] { ++runs; });
    bag.reset();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(bag.size(), 0u);

    bag += Disposable::create([&] { ++runs; });
    // Assigning an empty bag must dispose what the old one held at once, so the count reaches 4
    // here and not at scope end.
    bag = DisposeBag();
    EXPECT_EQ(runs, 4);
}

TEST(SerialDisposable, ReplacingDisposesThePreviousAndLateSetsAreCancelled) {
    int first = 0, second = 0, late = 0;
    SerialDisposable slot;
    slot.set(Disposable::create([&] { ++first; }));
    slot.set(Disposable::create([&] { ++second; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    slot.dispose();
    EXPECT_EQ(second, 1);
    slot.set(Disposable::create([&] { ++late; }));
    EXPECT_EQ(late, 1);
}
