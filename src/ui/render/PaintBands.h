#pragma once

// How painting shares one picture's work among threads: the picture is cut into bands, and the
// bands are shared out among threads of Qt's global pool that are free at once and the calling
// thread. The global pool, not a pool of our own: Qt's raster engine hands the fills of any
// painter not on the GUI thread to that pool, so band threads of another pool would each hand
// their fills to it and spend more time waking each other than filling. Only threads free at
// once are taken, so a picture started on a busy pool (or from one of its threads) never waits
// behind other work.
//
// Whatever uses it keeps a switch that paints in one piece instead (the benchmarks turn each off
// in turn).

#include <chrono>
#include <functional>

class QThreadPool;

namespace ostrel {

class PaintBands {
public:
    // Runs `band(i)` once for each `i` below `count`, on up to `threads` threads of the global
    // pool that are free at once and on the calling thread, and returns when every band is
    // painted, with all they did ordered before what this thread does next. See shareOut.
    static int paint(int count, int threads, const std::function<void(int)>& band,
                     std::chrono::microseconds joinAfter, const std::function<void()>& alongside = {});

    // The same on `pool`. Each thread takes the next band left when it is ready. This thread
    // takes bands too: at once when no thread was free or `joinAfter` is zero, else when none of
    // the threads started has begun within `joinAfter` (a busy machine runs woken threads late,
    // and a thread that begins after every band was taken is not waited for); once one has begun,
    // the bands are left to the pool's threads, since this thread's own large fills would wait on
    // those same threads. Threads busy elsewhere are not waited for. Called from a thread the
    // pool does not own, one of the pool's threads is always left out of the bands, for the work
    // that thread hands the pool and waits for. `alongside`, if given, runs on this thread once
    // the threads are started, before it waits for them or takes a band: work it hands the pool
    // then takes no thread the bands were given. How many of the pool's threads took a band.
    static int shareOut(QThreadPool& pool, int count, int threads, const std::function<void(int)>& band,
                        std::chrono::microseconds joinAfter, const std::function<void()>& alongside = {});
};

} // namespace ostrel
