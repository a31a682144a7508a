#include "state/RxFramePacer.h"

#include "EventLoop.h"

#include "rx/MainThread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace ostrel;
using namespace ostrel::rx;

namespace {

struct PacedPair {
    BehaviorRelay<int> count{0};
    BehaviorRelay<QSet<int>> seen{QSet<int>()};
    RxFramePacer pacer;
    std::unique_ptr<RxObservedValue<int>> countMirror = pacer.mirror(count);
    std::unique_ptr<RxObservedValue<QSet<int>>> seenMirror = pacer.mirror(seen);

    void publish(int n) {
        count.accept(n);
        QSet<int> s = seen.value();
        s.insert(n);
        seen.accept(s);
    }
};

} // namespace

TEST(RxFramePacer, StartsWithTheRelaysValuesAndTakesABurstOnceOnTheNextTurn) {
    PacedPair p;
    p.count.accept(7);
    RxFramePacer pacer;
    auto mirror = pacer.mirror(p.count);
    EXPECT_EQ(mirror->value(), 7);
    int announcements = 0;
    QObject::connect(mirror.get(), &RxObservedValueBase::changed, [&] { ++announcements; });
    for (int i = 1; i <= 100; ++i) p.count.accept(i);
    EXPECT_EQ(mirror->value(), 7) << "nothing is taken inside the publications";
    EXPECT_TRUE(pacer.samplePending());
    test::processEvents();
    EXPECT_EQ(mirror->value(), 100);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(pacer.sampleCount(), 1);
    EXPECT_FALSE(pacer.samplePending());
}

TEST(RxFramePacer, MirrorsAreTakenTogetherBeforeAnyAnnounces) {
    PacedPair p;
    std::vector<std::pair<int, qsizetype>> seenAtAnnouncement;
    for (RxObservedValueBase* m : {static_cast<RxObservedValueBase*>(p.countMirror.get()),
                                   static_cast<RxObservedValueBase*>(p.seenMirror.get())})
        QObject::connect(m, &RxObservedValueBase::changed,
                         [&] { seenAtAnnouncement.push_back({p.countMirror->value(), p.seenMirror->value().size()}); });
    for (int i = 1; i <= 5; ++i) p.publish(i);
    test::processEvents();
    ASSERT_EQ(seenAtAnnouncement.size(), 2u);
    for (const auto& [count, seen] : seenAtAnnouncement) {
        EXPECT_EQ(count, 5);
        EXPECT_EQ(seen, 5);
    }
}

TEST(RxFramePacer, WorkThatKeepsPublishingIsTakenLessOftenThanItPublishesAndEndsOnItsLastValue) {
    // A chain of main-thread work, each link publishing ten times and queueing the next, as a run
    // of instant steps does: every turn of the loop has work waiting until the chain ends.
    PacedPair p;
    constexpr int links = 200, perLink = 10;
    int link = 0;
    std::function<void()> step = [&] {
        for (int i = 0; i < perLink; ++i) p.publish(link * perLink + i + 1);
        if (++link < links) MainThread::postLater(step);
    };
    MainThread::postLater(step);
    ASSERT_TRUE(test::waitUntil([&] { return link == links && !p.pacer.samplePending(); }));
    EXPECT_EQ(p.countMirror->value(), links * perLink);
    EXPECT_EQ(p.seenMirror->value().size(), links * perLink);
    EXPECT_GE(p.pacer.sampleCount(), 1);
    EXPECT_LE(p.pacer.sampleCount(), links) << "at most one sample a turn";
    EXPECT_LT(p.pacer.sampleCount(), links * perLink);
}

// While work keeps coming the loop turns several times a frame (each drain of the main thread
// delivers a few milliseconds of it), and the samples are taken a frame apart; only the one taken
// once the work ends may come sooner.
TEST(RxFramePacer, WhileWorkKeepsComingSamplesAreAFrameApart) {
    PacedPair p;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> sampledAtNs;
    QObject::connect(p.countMirror.get(), &RxObservedValueBase::changed, [&] { sampledAtNs.push_back(clock.nsecsElapsed()); });
    // Links of a tenth of a millisecond each, for about fifteen frames.
    constexpr int links = 2500;
    int link = 0;
    std::function<void()> step = [&] {
        const qint64 until = clock.nsecsElapsed() + 100'000;
        while (clock.nsecsElapsed() < until) {
        }
        p.publish(++link);
        if (link < links) MainThread::postLater(step);
    };
    MainThread::postLater(step);
    ASSERT_TRUE(test::waitUntil([&] { return link == links && !p.pacer.samplePending(); }));
    EXPECT_EQ(p.countMirror->value(), links);
    ASSERT_GE(sampledAtNs.size(), 4u) << "the work ran for several frames";
    // The pacer counts a frame from the start of a sample, the announcement comes a little later:
    // a thread preempted between the two (a busy machine) shortens one gap as seen here, to
    // nothing at worst, and lengthens the next by as much. So the frames are told by the mean gap,
    // which a preemption does not move. The last sample, taken when the work ended, is left out.
    const std::size_t frames = sampledAtNs.size() - 2;
    const qint64 meanGapNs = (sampledAtNs[frames] - sampledAtNs[0]) / qint64(frames);
    EXPECT_GE(meanGapNs, qint64(RxFramePacer::frameMs - 1) * 1'000'000) << sampledAtNs.size() << " samples";
}

TEST(RxFramePacer, AChangeAfterTheWorkSettlesIsTakenOnTheNextTurn) {
    PacedPair p;
    p.publish(1);
    test::processEvents();
    ASSERT_EQ(p.countMirror->value(), 1);
    // Within the same frame as the last sample: the queue is empty, so it is not held back.
    p.publish(2);
    test::processEvents();
    EXPECT_EQ(p.countMirror->value(), 2);
    EXPECT_EQ(p.pacer.sampleCount(), 2);
}

// A steady stream faster than frames: what comes inside the stream's frame (two of the screen's)
// is taken with the first change once that frame has passed, together and in one sample, and the
// last change of a stream that stops inside a frame is taken all the same.
TEST(RxFramePacer, AtFramesOnlyAChangeInsideAFrameIsTakenWithTheNextOrOnItsOwnWhenNoneFollows) {
    PacedPair p;
    p.pacer.setSamplesAtFramesOnly(true);
    // Two clocks of the last sample: one started before the pacer's own, so never behind it, and
    // one at the announcement that follows the sample, so never ahead of it.
    QElapsedTimer beforeSample;
    QElapsedTimer afterSample;
    QObject::connect(p.countMirror.get(), &RxObservedValueBase::changed, [&] { afterSample.start(); });
    beforeSample.start();
    p.publish(1);
    test::processEvents();
    ASSERT_EQ(p.countMirror->value(), 1);
    ASSERT_EQ(p.pacer.sampleCount(), 1);

    p.publish(2);
    EXPECT_TRUE(p.pacer.samplePending());
    QThread::msleep(RxFramePacer::frameMs + 1);
    p.publish(3);
    test::processEvents();
    // A machine slow enough to have let the stream's frame pass meanwhile takes them: nothing to see.
    if (beforeSample.elapsed() < RxFramePacer::streamFrameMs) {
        EXPECT_EQ(p.countMirror->value(), 1) << "a stream is taken every other frame of the screen";
        EXPECT_EQ(p.pacer.sampleCount(), 1);
    }
    const int samples = p.pacer.sampleCount();
    QThread::msleep(std::max<qint64>(0, RxFramePacer::streamFrameMs + 1 - afterSample.elapsed()));
    p.publish(4);
    test::processEvents();
    EXPECT_EQ(p.countMirror->value(), 4);
    EXPECT_EQ(p.seenMirror->value(), QSet<int>({1, 2, 3, 4}));
    EXPECT_EQ(p.pacer.sampleCount(), samples + 1) << "what waited is taken with the change past the frame";

    p.publish(5);
    ASSERT_TRUE(test::waitUntil([&] { return !p.pacer.samplePending(); })) << "the stream's last change waits for ever";
    EXPECT_EQ(p.countMirror->value(), 5);
    EXPECT_EQ(p.pacer.sampleCount(), samples + 2);
}

TEST(RxFramePacer, AMirrorReleasedFirstIsSkippedAndThePacerEndsItsSubscriptions) {
    BehaviorRelay<int> relay(0);
    BehaviorRelay<int> other(0);
    {
        RxFramePacer pacer;
        auto gone = pacer.mirror(relay);
        auto kept = pacer.mirror(other);
        EXPECT_EQ(relay.observerCount(), 1u);
        relay.accept(1);
        other.accept(1);
        gone.reset();
        test::processEvents();
        EXPECT_EQ(kept->value(), 1);
    }
    EXPECT_EQ(relay.observerCount(), 0u);
    EXPECT_EQ(other.observerCount(), 0u);
    relay.accept(2); // reaches nothing, and nothing crashes
    test::processEvents();
}
