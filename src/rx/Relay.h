#pragma once

// Relays: the state holders' way to publish. A relay never fails or completes.
//
// BehaviorRelay (and OwnedRelay, the same relay writable only by its owner) holds a current
// value, replays it to each new subscriber, and publishes every accepted value, equal to the
// previous one or not. PublishRelay publishes events with no current value. Both may be accepted into from any thread; one relay delivers one value at a time, to its
// subscribers in the order they subscribed. A subscriber may accept into the relay or subscribe
// and dispose re-entrantly. Reading a relay's value never waits for a delivery under way.
//
// An owner whose value is a large implicitly shared container that changes by one element at a
// time updates it in place (`OwnedRelay::update`) instead of building and accepting a new one: the
// container is then copied only when a reader still holds the value it had before. Readers that
// look at one part of a value read it in place (`read`) instead of copying it out.

#include "rx/Observable.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel::rx {
namespace detail {

template <class T>
class RelayCore {
public:
    using List = std::vector<ObserverPtr<T>>;

    explicit RelayCore(std::optional<T> initial) : m_value(std::move(initial)) {}

    void publish(T value, bool keep) {
        std::lock_guard delivering(m_delivery);
        std::shared_ptr<const List> observers;
        {
            std::lock_guard lock(m_state);
            observers = m_observers;
            if (keep) m_value = value;
        }
        for (const auto& o : *observers) o->next(value);
    }

    // Lets `change` alter the current value in place; when it answers true, publishes the value.
    template <class F>
    void modify(F& change) {
        std::lock_guard delivering(m_delivery);
        std::shared_ptr<const List> observers;
        std::optional<T> value;
        {
            std::lock_guard lock(m_state);
            if (!change(*m_value)) return;
            observers = m_observers;
            // Subscribers get a copy, as with `publish`: one of them accepting a new value from
            // inside its delivery must not change what the later ones see. For implicitly shared
            // values the copy shares the data and is gone when the delivery ends, so the next
            // change in place copies nothing unless a subscriber kept the value.
            value = *m_value;
        }
        for (const auto& o : *observers) o->next(*value);
    }

    template <class F>
    decltype(auto) read(F& reader) const {
        std::lock_guard lock(m_state);
        return reader(std::as_const(*m_value));
    }

    Disposable add(const ObserverPtr<T>& observer, bool replay) {
        std::lock_guard delivering(m_delivery);
        std::optional<T> current;
        {
            std::lock_guard lock(m_state);
            auto next = std::make_shared<List>(*m_observers);
            next->push_back(observer);
            m_observers = std::move(next);
            if (replay) current = m_value;
        }
        if (current) observer->next(*current);
        std::weak_ptr<RelayCore> weakSelf = m_self;
        std::weak_ptr<Observer<T>> weakObserver = observer;
        return Disposable::create([weakSelf, weakObserver] {
            auto self = weakSelf.lock();
            auto o = weakObserver.lock();
            if (self && o) self->remove(o.get());
        });
    }

    T value() const {
        std::lock_guard lock(m_state);
        return *m_value;
    }

    std::size_t observerCount() const {
        std::lock_guard lock(m_state);
        return m_observers->size();
    }

    std::weak_ptr<RelayCore> m_self;

private:
    // Waits for a delivery under way on another thread, so that once a subscription is disposed
    // its callback is not running anywhere.
    void remove(const Observer<T>* observer) {
        std::lock_guard delivering(m_delivery);
        std::lock_guard lock(m_state);
        auto next = std::make_shared<List>();
        next->reserve(m_observers->size());
        for (const auto& o : *m_observers)
            if (o.get() != observer) next->push_back(o);
        m_observers = std::move(next);
    }

    // Two locks. `m_delivery` makes the relay deliver one value at a time: it is held while
    // subscribers run (recursive: a subscriber may accept or subscribe from inside a delivery on
    // the same thread). `m_state` guards the value and the list, and is held only while they are
    // read or changed (by `read`'s reader and an update's change too, which touch nothing else),
    // never while subscribers run. So reading a relay never waits for a delivery: otherwise a
    // subscriber of one relay reading another, while the other's subscriber reads the first on
    // another thread, would leave the two threads waiting for each other for ever.
    mutable std::recursive_mutex m_delivery;
    mutable std::recursive_mutex m_state;
    std::optional<T> m_value;
    // Copied on change, so a delivery walks a snapshot while subscribers come and go.
    std::shared_ptr<const List> m_observers = std::make_shared<List>();
};

template <class T>
std::shared_ptr<RelayCore<T>> makeRelayCore(std::optional<T> initial) {
    auto core = std::make_shared<RelayCore<T>>(std::move(initial));
    core->m_self = core;
    return core;
}

} // namespace detail

// The read side of a relay with a current value: what everyone but the relay's writer sees.
// Functions that only follow a relay take this, so they accept an owned relay and a plain one.
template <class T>
class ReadOnlyRelay {
public:
    ReadOnlyRelay(const ReadOnlyRelay&) = delete;
    ReadOnlyRelay& operator=(const ReadOnlyRelay&) = delete;

    T value() const { return m_core->value(); }

    // Calls `reader` with the current value, without copying it, and returns what it returns.
    // The reference is valid only during the call; `reader` must not keep it.
    template <class F>
    decltype(auto) read(F&& reader) const {
        return m_core->read(reader);
    }

    Observable<T> asObservable() const {
        return Observable<T>::create([core = m_core](const ObserverPtr<T>& o) { return core->add(o, true); });
    }

    Disposable subscribe(typename Observer<T>::NextFn onNext) const {
        return asObservable().subscribe(std::move(onNext));
    }

    std::size_t observerCount() const { return m_core->observerCount(); }

protected:
    explicit ReadOnlyRelay(T initial) : m_core(detail::makeRelayCore<T>(std::move(initial))) {}
    ~ReadOnlyRelay() = default;

    void publish(T value) { m_core->publish(std::move(value), true); }

    template <class F>
    void modify(F& change) {
        m_core->modify(change);
    }

private:
    std::shared_ptr<detail::RelayCore<T>> m_core;
};

// A relay anyone holding it may write.
template <class T>
class BehaviorRelay : public ReadOnlyRelay<T> {
public:
    explicit BehaviorRelay(T initial) : ReadOnlyRelay<T>(std::move(initial)) {}

    void accept(T value) { this->publish(std::move(value)); }
};

// A state owner's relay: public to read and follow, written only by `Owner` (its member
// functions, and lambdas and nested classes inside them). Every other writer is a compile error,
// so a search for the relay's name finds every write, and a view changes the state only through
// the owner's named operations.
template <class T, class Owner>
class OwnedRelay final : public ReadOnlyRelay<T> {
    friend Owner;

public:
    explicit OwnedRelay(T initial) : ReadOnlyRelay<T>(std::move(initial)) {}

private:
    void accept(T value) { this->publish(std::move(value)); }

    // Changes the current value in place, then publishes it as `accept` would.
    template <class F>
    void update(F&& change) {
        auto always = [&change](T& value) {
            change(value);
            return true;
        };
        this->modify(always);
    }

    // Changes the current value in place; publishes it only when `change` answers true.
    template <class F>
    void updateIf(F&& change) {
        this->modify(change);
    }
};

template <class T>
class PublishRelay {
public:
    PublishRelay() : m_core(detail::makeRelayCore<T>(std::nullopt)) {}
    PublishRelay(const PublishRelay&) = delete;
    PublishRelay& operator=(const PublishRelay&) = delete;

    void accept(T value) { m_core->publish(std::move(value), false); }

    Observable<T> asObservable() const {
        return Observable<T>::create([core = m_core](const ObserverPtr<T>& o) { return core->add(o, false); });
    }

    Disposable subscribe(typename Observer<T>::NextFn onNext) const {
        return asObservable().subscribe(std::move(onNext));
    }

    std::size_t observerCount() const { return m_core->observerCount(); }

private:
    std::shared_ptr<detail::RelayCore<T>> m_core;
};

} // namespace ostrel::rx
