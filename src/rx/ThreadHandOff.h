#pragma once

// Work handed to another thread through Qt's event queues is ordered by Qt's own locks. Qt is not
// built for ThreadSanitizer and its mutexes use the kernel directly, so under ThreadSanitizer
// what the sender wrote before posting looks unsynchronised with what the receiver reads, and
// every such hand-off would be reported as a race. Our posting and receiving points say what
// Qt guarantees: `handOff` once everything the receiver reads is written, `takeOver` before the
// receiver reads any of it, on the same channel (an address both sides know). In other builds
// both are nothing.
//
// A queued `invokeMethod` cannot be annotated from outside: it builds the call it posts after
// any `handOff` before it, and reads it before any `takeOver` inside it. Work that crosses
// threads goes to a `WorkReceiver` (or `MainThread`) instead, which does both at the right
// points, and work for a thread pool goes through `startOnPool`.

#include <QObject>

#include <functional>

class QThreadPool;

#if defined(__SANITIZE_THREAD__)
#define OSTREL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSTREL_THREAD_SANITIZER 1
#endif
#endif

#ifdef OSTREL_THREAD_SANITIZER
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}
#endif

namespace ostrel::rx {

// Everything this thread did so far happens before what follows a `takeOver` of `channel`.
inline void handOff([[maybe_unused]] const void* channel) {
#ifdef OSTREL_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(channel));
#endif
}

// What preceded each earlier `handOff` of `channel` happens before what this thread does next.
inline void takeOver([[maybe_unused]] const void* channel) {
#ifdef OSTREL_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

// Runs `work` on a thread of `pool`, after everything this thread did before the call. A pool's
// threads take their work from its queue under Qt's own locks; this says so where Qt is not
// instrumented. What the worker hands back needs a hand-off of its own (a `MainThread` post, a
// lock, an atomic).
void startOnPool(QThreadPool& pool, std::function<void()> work);
// The same, only if one of the pool's threads is free at once; whether it was.
bool tryStartOnPool(QThreadPool& pool, std::function<void()> work);
// An object on one thread that runs work handed to it from any thread, in the order handed
// over and in turn with the other events posted to it. Work still queued when the object is
// destroyed is dropped.
class WorkReceiver : public QObject {
public:
    using QObject::QObject;

    // Runs `work` later on this object's thread, among the events of its `priority`
    // (Qt::EventPriority) posted to the thread.
    void post(std::function<void()> work, int priority = Qt::NormalEventPriority);
    // Runs `work` on this object's thread and waits until it has run, or until the object is
    // destroyed with the work unrun. Never call it on the object's own thread: it would wait
    // for ever.
    void run(const std::function<void()>& work);

protected:
    void customEvent(QEvent* event) override;
};

} // namespace ostrel::rx
