/*
 * Each operator wraps a copy of its source in a new subscribe function. Subscribing to the last
 * one builds observers from the subscriber up to the source, and events then run back down through
 * them. The state an operator keeps is created inside that function, so two subscriptions never
 * share it, and its mutex is released before a downstream observer is called. An error or
 * completion stops the observers it passes but does not dispose the source: that is left to the
 * handle `subscribe` returns.
 */
#pragma once

// Streams: a source of values over time, subscribed with callbacks, ended by disposing the
// returned handle. Observables are cold descriptions: nothing happens until `subscribe`, and each
// subscription runs the source again (relays share one source among all subscribers).
//
// Events may arrive on any thread; `observeOnMain()` moves them to the main thread in order.
// After an error or completion, or after disposal, a subscriber receives nothing more.

#include "rx/Disposable.h"
#include "rx/Error.h"
#include "rx/MainThread.h"
#include "rx/Result.h"
#include "rx/Scheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel::rx {

// The error `timeout` produces when no value arrives in time.
Error timeoutError();

// One subscriber's callbacks and its "stopped" flag, shared by the producer and the handle.
template <class T>
class Observer {
public:
    using NextFn = std::function<void(const T&)>;
    using ErrorFn = std::function<void(const Error&)>;
    using CompletedFn = std::function<void()>;

    Observer(NextFn next, ErrorFn error = {}, CompletedFn completed = {})
        : m_next(std::move(next)), m_error(std::move(error)), m_completed(std::move(completed)) {}

    // The flag is read once, before the callback: a call that has passed the check runs to its end
    // even if another thread stops the observer meanwhile.
    void next(const T& value) {
        if (!m_stopped.load(std::memory_order_acquire) && m_next) m_next(value);
    }
    // `exchange` returns the old flag, so when an error and a completion race on two threads only
    // the first gets through. The flag is set even without an error callback: such an error goes
    // unreported but still ends the stream.
    void error(const Error& e) {
        if (!m_stopped.exchange(true) && m_error) m_error(e);
    }
    void completed() {
        if (!m_stopped.exchange(true) && m_completed) m_completed();
    }
    void stop() { m_stopped.store(true, std::memory_order_release); }
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }

private:
    // Goes from false to true and never back, so an observer that has ended cannot serve a second
    // subscription.
    std::atomic<bool> m_stopped{false};
    NextFn m_next;
    ErrorFn m_error;
    CompletedFn m_completed;
};

template <class T>
using ObserverPtr = std::shared_ptr<Observer<T>>;

template <class T>
class Observable;

namespace detail {
template <class T>
struct IsObservable : std::false_type {};
// Matches the bare type only: a const or reference form of Observable still answers false, so
// decay a type before asking.
template <class T>
struct IsObservable<Observable<T>> : std::true_type {};

// An upstream observer that forwards error and completion to `down` and hands values to `onNext`.
template <class T, class U, class F>
ObserverPtr<T> forwarding(const ObserverPtr<U>& down, F onNext) {
    // Both end callbacks hold `down`, so it lives at least as long as this observer. `onNext` has
    // to capture `down` itself if it wants to pass values on.
    return std::make_shared<Observer<T>>(
        std::move(onNext), [down](const Error& e) { down->error(e); }, [down] { down->completed(); });
}
} // namespace detail

template <class T>
class Observable {
public:
    using ValueType = T;
    using SubscribeFn = std::function<Disposable(const ObserverPtr<T>&)>;

    // A stream that never emits.
    Observable() : m_subscribe([](const ObserverPtr<T>&) { return Disposable(); }) {}
    // `fn` must hold a callable: an empty std::function is accepted here and throws only when
    // someone subscribes.
    explicit Observable(SubscribeFn fn) : m_subscribe(std::move(fn)) {}

    static Observable create(SubscribeFn fn) { return Observable(std::move(fn)); }
    static Observable never() { return Observable(); }
    static Observable just(T value) {
        // The value and the completion arrive inside the `subscribe` call, before the caller has
        // its handle. Operators that subscribe to a source must therefore have their state ready
        // first.
        return create([value = std::move(value)](const ObserverPtr<T>& o) {
            o->next(value);
            o->completed();
            return Disposable();
        });
    }
    static Observable empty() {
        return create([](const ObserverPtr<T>& o) {
            o->completed();
            return Disposable();
        });
    }
    static Observable error(Error e) {
        return create([e = std::move(e)](const ObserverPtr<T>& o) {
            o->error(e);
            return Disposable();
        });
    }

    // Stopping the observer before disposing upstream means that whatever the source still sends
    // while it is being torn down is dropped.
    Disposable subscribe(const ObserverPtr<T>& observer) const {
        Disposable upstream = m_subscribe(observer);
        return Disposable::create([observer, upstream] {
            observer->stop();
            upstream.dispose();
        });
    }

    Disposable subscribe(typename Observer<T>::NextFn onNext, typename Observer<T>::ErrorFn onError = {},
                         typename Observer<T>::CompletedFn onCompleted = {}) const {
        return subscribe(std::make_shared<Observer<T>>(std::move(onNext), std::move(onError), std::move(onCompleted)));
    }

    template <class F>
    auto map(F f) const {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        // `src` is a copy of the description, so the result outlives the temporaries of a chained
        // expression. `f` is copied too and called as const, so a mutable lambda does not compile
        // here; the same holds for the predicate of `filter`.
        return Observable<U>::create([src = *this, f](const ObserverPtr<U>& down) {
            return src.subscribe(detail::forwarding<T>(down, [down, f](const T& v) { down->next(f(v)); }));
        });
    }

    template <class P>
    Observable filter(P predicate) const {
        return create([src = *this, predicate](const ObserverPtr<T>& down) {
            return src.subscribe(detail::forwarding<T>(down, [down, predicate](const T& v) {
                if (predicate(v)) down->next(v);
            }));
        });
    }

    // Drops a value equal to the one emitted before it.
    Observable distinctUntilChanged() const {
        // For 1, 1, 2, 1 this emits 1, 2, 1: only the directly preceding value counts. The first
        // value always passes, because `last` is still empty.
        return create([src = *this](const ObserverPtr<T>& down) {
            struct State {
                std::mutex mutex;
                std::optional<T> last;
            };
            auto state = std::make_shared<State>();
            return src.subscribe(detail::forwarding<T>(down, [down, state](const T& v) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->last && *state->last == v) return;
                    state->last = v;
                }
                // Sent after the lock is released: the mutex is not recursive, so a subscriber
                // that makes the source emit again from inside this call would otherwise deadlock.
                down->next(v);
            }));
        });
    }

    Observable skip(std::size_t count) const {
        return create([src = *this, count](const ObserverPtr<T>& down) {
            auto seen = std::make_shared<std::atomic<std::size_t>>(0);
            return src.subscribe(detail::forwarding<T>(down, [down, seen, count](const T& v) {
                // `fetch_add` returns the count before this value. With `count` 2 the first two
                // values see 0 and 1 and are dropped, the third sees 2 and passes.
                if (seen->fetch_add(1) >= count) down->next(v);
            }));
        });
    }

    // Delivers every event on the main thread, in order (see MainThread).
    Observable observeOnMain() const {
        // Each event is copied into its closure, since the reference ends with the callback.
        // Events still queued when the subscription is disposed do run, but find `down` stopped
        // and deliver nothing.
        return create([src = *this](const ObserverPtr<T>& down) {
            return src.subscribe(std::make_shared<Observer<T>>(
                [down](const T& v) { MainThread::post([down, v] { down->next(v); }); },
                [down](const Error& e) { MainThread::post([down, e] { down->error(e); }); },
                [down] { MainThread::post([down] { down->completed(); }); }));
        });
    }

    // Emits a value only once `dueTime` has passed without another; completion flushes it.
    Observable debounce(Duration dueTime, SchedulerPtr scheduler = mainScheduler()) const {
        // With a due time of 300 ms and values at 0 and 100 ms, the second value replaces the
        // first timer and is emitted at about 400 ms; the first value is never seen.
        return create([src = *this, dueTime, scheduler](const ObserverPtr<T>& down) {
            struct State {
                std::mutex mutex;
                std::optional<T> pending;
                std::uint64_t generation = 0;
                SerialDisposable timer;
            };
            auto state = std::make_shared<State>();
            auto upstream = src.subscribe(std::make_shared<Observer<T>>(
                [down, state, dueTime, scheduler](const T& v) {
                    std::uint64_t gen;
                    {
                        std::lock_guard lock(state->mutex);
                        state->pending = v;
                        gen = ++state->generation;
                    }
                    // A weak reference, because the state owns the timer: a scheduled closure must
                    // not keep the state alive in turn.
                    std::weak_ptr<State> weak = state;
                    state->timer.set(scheduler->schedule(dueTime, [weak, down, gen] {
                        auto s = weak.lock();
                        if (!s) return;
                        std::optional<T> value;
                        {
                            std::lock_guard lock(s->mutex);
                            // Replacing a timer may come too late to hold back one that is already
                            // firing. Its number is then older than the current one, say 1 against
                            // 2, and it leaves the newer value alone.
                            if (s->generation != gen) return;
                            value = std::exchange(s->pending, std::nullopt);
                        }
                        if (value) down->next(*value);
                    }));
                },
                [down, state](const Error& e) {
                    // Unlike a completion, an error does not flush: the value still waiting is
                    // lost.
                    state->timer.dispose();
                    down->error(e);
                },
                [down, state] {
                    state->timer.dispose();
                    std::optional<T> value;
                    {
                        std::lock_guard lock(state->mutex);
                        // Taking the value out under the lock lets either the timer or the
                        // completion emit it, not both. A source such as `just` therefore gets its
                        // value through at once, without waiting for `dueTime`.
                        value = std::exchange(state->pending, std::nullopt);
                    }
                    if (value) down->next(*value);
                    down->completed();
                }));
            return Disposable::composite({upstream, state->timer.asDisposable()});
        });
    }

    // Shifts every value and the completion later by `dueTime`; an error passes at once.
    Observable delay(Duration dueTime, SchedulerPtr scheduler = mainScheduler()) const {
        // Every value has a timer of its own, and nothing here orders them: values stay in
        // sequence only if the scheduler fires equal delays in the order they were scheduled. An
        // error overtakes the waiting values and stops `down`, so those are dropped when their
        // timers fire.
        return create([src = *this, dueTime, scheduler](const ObserverPtr<T>& down) {
            struct State {
                std::mutex mutex;
                bool disposed = false;
                std::uint64_t nextId = 0;
                std::map<std::uint64_t, Disposable> timers;
            };
            auto state = std::make_shared<State>();
            auto later = [state, dueTime, scheduler](std::function<void()> work) {
                std::uint64_t id;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->disposed) return;
                    id = state->nextId++;
                }
                std::weak_ptr<State> weak = state;
                auto handle = scheduler->schedule(dueTime, [weak, id, work = std::move(work)] {
                    if (auto s = weak.lock()) {
                        std::lock_guard lock(s->mutex);
                        s->timers.erase(id);
                    }
                    work();
                });
                std::lock_guard lock(state->mutex);
                // The subscription may have been disposed between the first check and this one.
                // `cancelTimers` has then already emptied the map and would miss this handle, so
                // it is disposed here.
                if (state->disposed) handle.dispose();
                else state->timers.emplace(id, std::move(handle));
            };
            auto upstream = src.subscribe(std::make_shared<Observer<T>>(
                [down, later](const T& v) { later([down, v] { down->next(v); }); },
                [down](const Error& e) { down->error(e); },
                [down, later] { later([down] { down->completed(); }); }));
            auto cancelTimers = Disposable::create([state] {
                std::map<std::uint64_t, Disposable> timers;
                {
                    std::lock_guard lock(state->mutex);
                    state->disposed = true;
                    // Moved out so that the timers are disposed without the lock, which a timer's
                    // closure also takes when it fires.
                    timers.swap(state->timers);
                }
                for (auto& [id, t] : timers) t.dispose();
            });
            return Disposable::composite({upstream, cancelTimers});
        });
    }

    // Fails with `error` when `dueTime` passes after subscribing, or after the last value,
    // with no value or end in between.
    Observable timeout(Duration dueTime, SchedulerPtr scheduler = mainScheduler(), Error error = timeoutError()) const {
        return create([src = *this, dueTime, scheduler, error](const ObserverPtr<T>& down) {
            auto timer = std::make_shared<SerialDisposable>();
            auto arm = [timer, down, dueTime, scheduler, error] {
                timer->set(scheduler->schedule(dueTime, [down, error] { down->error(error); }));
            };
            // Armed before subscribing, so the time the subscription itself takes counts, and a
            // source that emits or ends inside `subscribe` finds a timer to replace or dispose.
            arm();
            auto upstream = src.subscribe(std::make_shared<Observer<T>>(
                [down, arm](const T& v) {
                    // After a timeout the source is still subscribed and may go on emitting;
                    // without this check each late value would start another timer.
                    if (down->isStopped()) return;
                    arm();
                    down->next(v);
                },
                [down, timer](const Error& e) {
                    timer->dispose();
                    down->error(e);
                },
                [down, timer] {
                    timer->dispose();
                    down->completed();
                }));
            return Disposable::composite({upstream, timer->asDisposable()});
        });
    }

    // Mirrors this stream until `other` emits its first value, then completes.
    template <class U>
    Observable takeUntil(const Observable<U>& other) const {
        return create([src = *this, other](const ObserverPtr<T>& down) {
            // Subscribed before the source, so that an `other` which emits at once, such as a
            // relay with a current value, completes the stream before the source is ever run. An
            // error or completion of `other` is ignored, and the source then goes on to its own
            // end.
            auto trigger = other.subscribe(std::make_shared<Observer<U>>([down](const U&) { down->completed(); }));
            if (down->isStopped()) return trigger;
            auto upstream = src.subscribe(detail::forwarding<T>(down, [down](const T& v) { down->next(v); }));
            return Disposable::composite({trigger, upstream});
        });
    }

    static Observable merge(std::vector<Observable> sources) {
        return create([sources = std::move(sources)](const ObserverPtr<T>& down) {
            // Without sources no completion callback would ever run, so the end is sent here.
            if (sources.empty()) {
                down->completed();
                return Disposable();
            }
            // Set to the full number before the first subscription, so a source that completes
            // inside `subscribe` cannot end the merged stream while others have yet to start.
            auto remaining = std::make_shared<std::atomic<std::size_t>>(sources.size());
            std::vector<Disposable> parts;
            parts.reserve(sources.size());
            for (const auto& s : sources) {
                parts.push_back(s.subscribe(std::make_shared<Observer<T>>(
                    [down](const T& v) { down->next(v); }, [down](const Error& e) { down->error(e); },
                    [down, remaining] {
                        // `fetch_sub` returns the count before the subtraction: of two sources,
                        // the first to complete sees 2 and the second sees 1, which ends the
                        // stream. An error from one source ends it without waiting for the rest.
                        if (remaining->fetch_sub(1) == 1) down->completed();
                    })));
            }
            return Disposable::composite(std::move(parts));
        });
    }

private:
    SubscribeFn m_subscribe;
};

template <class T>
Observable<T> merge(std::vector<Observable<T>> sources) {
    return Observable<T>::merge(std::move(sources));
}

// Emits f(latest of each source) whenever any source emits, once every source has emitted.
// Completes when all sources have completed; fails with the first error.
template <class F, class... Ts>
auto combineLatest(F f, const Observable<Ts>&... sources) {
    using R = std::decay_t<std::invoke_result_t<F&, const Ts&...>>;
    // If the first source emits 1 and 2 before the second emits 10, the first result is f(2, 10);
    // the 1 is overwritten unseen. A source that completes without a value leaves the stream with
    // nothing to emit, yet it still completes once the others do.
    return Observable<R>::create([f, sources...](const ObserverPtr<R>& down) {
        struct State {
            std::mutex mutex;
            std::tuple<std::optional<Ts>...> latest;
            std::size_t completed = 0;
        };
        auto state = std::make_shared<State>();
        std::vector<Disposable> parts;
        auto subscribeOne = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const auto& source) {
            using V = typename std::decay_t<decltype(source)>::ValueType;
            parts.push_back(source.subscribe(std::make_shared<Observer<V>>(
                [state, down, f](const V& v) {
                    std::optional<R> out;
                    {
                        std::lock_guard lock(state->mutex);
                        std::get<I>(state->latest) = v;
                        bool all = std::apply([](const auto&... o) { return (o.has_value() && ...); }, state->latest);
                        // `f` runs with the mutex held, so that it sees one consistent set of
                        // values. It must not make one of the sources emit on this thread: that
                        // would lock the same mutex again.
                        if (all) out = std::apply([&](const auto&... o) { return f(*o...); }, state->latest);
                    }
                    if (out) down->next(*out);
                },
                [down](const Error& e) { down->error(e); },
                [state, down] {
                    bool done;
                    {
                        std::lock_guard lock(state->mutex);
                        done = ++state->completed == sizeof...(Ts);
                    }
                    if (done) down->completed();
                })));
        };
        // Subscribes from left to right, passing each position as a type so that the callback can
        // pick its slot of the tuple at compile time. The lambda captures by reference, which is
        // enough because it is used only during this call.
        [&]<std::size_t... Is>(std::index_sequence<Is...>) {
            (subscribeOne(std::integral_constant<std::size_t, Is>{}, sources), ...);
        }(std::index_sequence_for<Ts...>{});
        return Disposable::composite(std::move(parts));
    });
}

} // namespace ostrel::rx
