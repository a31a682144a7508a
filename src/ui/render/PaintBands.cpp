#include "ui/render/PaintBands.h"

#include "rx/ThreadHandOff.h"
#include "ui/render/RenderTricks.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ostrel {

int PaintBands::paint(int count, int threads, const std::function<void(int)>& band,
                      std::chrono::microseconds joinAfter, const std::function<void()>& alongside) {
    // Off (docs/render-tricks.md): at 2x a frame at zoom 1 26.8 -> 38.2 ms, at zoom 0.25 0.53 -> 0.63x;
    // no bar it meets with every trick on is missed without it.
    if (!renderTrickOn(RenderTrick::paintBands)) threads = 0; // every band on this thread
    return shareOut(*QThreadPool::globalInstance(), count, threads, band, joinAfter, alongside);
}

int PaintBands::shareOut(QThreadPool& pool, int count, int threads, const std::function<void(int)>& band,
                         std::chrono::microseconds joinAfter, const std::function<void()>& alongside) {
    // A band painted on a thread the pool does not own hands its large fills to the pool and waits
    // for them (Qt's raster engine does so for every such painter), perhaps while it holds what the
    // other bands wait for (a cache's lock, while a missing picture is made): were every thread of
    // the pool at a band, waiting for that, no thread would be left to run those fills. One is.
    if (!pool.contains(QThread::currentThread())) threads = std::min(threads, pool.maxThreadCount() - 1);
    // What the runs share outlives this call: a run that begins after every band was taken finds
    // none left and returns without touching anything else (not even `band`, which may be gone).
    struct Share {
        std::mutex mutex;
        std::condition_variable ended;
        const std::function<void(int)>* band = nullptr;
        int count = 0;
        std::atomic<int> next{0};
        int done = 0; // under the mutex
        int began = 0; // runs of the pool that took a band, under the mutex
    };
    const auto share = std::make_shared<Share>();
    share->band = &band;
    share->count = count;
    // Takes bands until none is left; a run of the pool counts itself once it has one.
    auto take = [](Share& s, bool isRun) {
        for (int i = s.next++; i < s.count; i = s.next++) {
            if (isRun) {
                std::lock_guard lock(s.mutex);
                ++s.began;
                isRun = false;
                s.ended.notify_all();
            }
            (*s.band)(i);
            std::lock_guard lock(s.mutex);
            if (++s.done == s.count) s.ended.notify_all();
        }
    };
    int started = 0;
    while (started < std::min(threads, count) && rx::tryStartOnPool(pool, [share, take] { take(*share, true); }))
        ++started;
    if (alongside) alongside();
    std::unique_lock lock(share->mutex);
    const auto allDone = [&] { return share->done == count; };
    // No thread free, no while to wait, or none of those started has begun within it: this
    // thread takes the bands left, one at a time, as the runs do.
    const auto begun = [&] { return joinAfter > std::chrono::microseconds(0) && share->began > 0; };
    if (started == 0 || !share->ended.wait_for(lock, joinAfter, [&] { return allDone() || begun(); })) {
        lock.unlock();
        take(*share, false);
        lock.lock();
    }
    share->ended.wait(lock, allDone);
    return share->began;
}

} // namespace ostrel
