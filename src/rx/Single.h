#pragma once

// Single-result operations. A Single is cold: nothing happens until `subscribe`, and every
// subscription runs the work again. Each subscription completes at most once, with a value or an
// Error; once it has completed or been disposed its callback is never called again and is let
// go, and whatever the work holds for it (timers, pending requests) is released.

#include "rx/Observable.h"
#include "rx/Result.h"

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace ostrel::rx {

template <class T>
class Single;

namespace detail {
template <class T>
struct IsSingle : std::false_type {};
template <class T>
struct IsSingle<Single<T>> : std::true_type {};
} // namespace detail

template <class T>
class Single {
public:
    using ValueType = T;
    using Callback = std::function<void(Result<T>)>;
    // The work: starts the operation, reports through the callback, returns how to cancel it.
    using SubscribeFn = std::function<Disposable(Callback)>;

    explicit Single(SubscribeFn fn) : m_subscribe(std::move(fn)) {}

    static Single create(SubscribeFn fn) { return Single(std::move(fn)); }
    static Single just(T value) {
        return create([value = std::move(value)](const Callback& done) {
            done(value);
            return Disposable();
        });
    }
    static Single error(Error e) {
        return create([e = std::move(e)](const Callback& done) {
            done(e);
            return Disposable();
        });
    }

    Disposable subscribe(Callback callback) const {
        struct State {
            std::atomic<bool> finished{false};
            SerialDisposable work;
            Callback callback;
        };
        auto state = std::make_shared<State>();
        state->callback = std::move(callback);
        Disposable work = m_subscribe([state](Result<T> result) {
            if (state->finished.exchange(true)) return;
            auto cb = std::move(state->callback);
            state->callback = nullptr;
            if (cb) cb(std::move(result));
            state->work.dispose();
        });
        state->work.set(std::move(work)); // completed already: disposed at once
        return Disposable::create([state] {
            // Whoever ends the subscription first owns the callback: a completion calls it, a
            // disposal lets it go here. Work that never answers (and keeps the way to answer)
            // would otherwise keep the callback, and all it holds, for as long as it lives, and
            // for good when the callback holds that work in turn.
            if (!state->finished.exchange(true)) state->callback = nullptr;
            state->work.dispose();
        });
    }

    Disposable subscribe(std::function<void(const T&)> onSuccess, std::function<void(const Error&)> onError) const {
        return subscribe([onSuccess = std::move(onSuccess), onError = std::move(onError)](Result<T> r) {
            if (r.hasValue()) {
                if (onSuccess) onSuccess(r.value());
            } else if (onError) {
                onError(r.error());
            }
        });
    }

    template <class F>
    auto map(F f) const {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        return Single<U>::create([src = *this, f](const typename Single<U>::Callback& done) {
            return src.subscribe([done, f](Result<T> r) {
                if (r.hasValue()) done(f(r.value()));
                else done(r.error());
            });
        });
    }

    // Continues with the Single that `f` makes of the value; an error skips `f`.
    template <class F>
    auto flatMap(F f) const {
        using Next = std::decay_t<std::invoke_result_t<F&, const T&>>;
        static_assert(detail::IsSingle<Next>::value, "flatMap needs a function returning a Single");
        using U = typename Next::ValueType;
        return Single<U>::create([src = *this, f](const typename Single<U>::Callback& done) {
            auto inner = std::make_shared<SerialDisposable>();
            auto outer = src.subscribe([done, f, inner](Result<T> r) {
                if (r.hasValue()) inner->set(f(r.value()).subscribe(done));
                else done(r.error());
            });
            return Disposable::composite({outer, inner->asDisposable()});
        });
    }

    // Turns an error into a value or another Single's outcome.
    template <class F>
    Single catchError(F f) const {
        return create([src = *this, f](const Callback& done) {
            auto inner = std::make_shared<SerialDisposable>();
            auto outer = src.subscribe([done, f, inner](Result<T> r) {
                if (r.hasValue()) done(std::move(r));
                else inner->set(f(r.error()).subscribe(done));
            });
            return Disposable::composite({outer, inner->asDisposable()});
        });
    }

    Single observeOnMain() const {
        return create([src = *this](const Callback& done) {
            return src.subscribe([done](Result<T> r) { MainThread::post([done, r = std::move(r)] { done(r); }); });
        });
    }

    // Fails with `error` unless the work completes within `dueTime`; the work is then cancelled.
    Single timeout(Duration dueTime, SchedulerPtr scheduler = mainScheduler(), Error error = timeoutError()) const {
        return create([src = *this, dueTime, scheduler, error](const Callback& done) {
            auto timer = scheduler->schedule(dueTime, [done, error] { done(error); });
            auto work = src.subscribe([done, timer](Result<T> r) {
                timer.dispose();
                done(std::move(r));
            });
            return Disposable::composite({timer, work});
        });
    }

    // Delivers the outcome `dueTime` later (an error too).
    Single delay(Duration dueTime, SchedulerPtr scheduler = mainScheduler()) const {
        return create([src = *this, dueTime, scheduler](const Callback& done) {
            auto timer = std::make_shared<SerialDisposable>();
            auto work = src.subscribe([done, dueTime, scheduler, timer](Result<T> r) {
                timer->set(scheduler->schedule(dueTime, [done, r = std::move(r)] { done(r); }));
            });
            return Disposable::composite({work, timer->asDisposable()});
        });
    }

    Observable<T> asObservable() const {
        return Observable<T>::create([src = *this](const ObserverPtr<T>& o) {
            return src.subscribe([o](Result<T> r) {
                if (r.hasValue()) {
                    o->next(r.value());
                    o->completed();
                } else {
                    o->error(r.error());
                }
            });
        });
    }

private:
    SubscribeFn m_subscribe;
};

} // namespace ostrel::rx
