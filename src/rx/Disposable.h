#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::rx {

// A handle to something that can be cancelled: a subscription, a timer, a pending operation.
// Copies share one state; disposing any copy disposes all, once. Disposing may happen on any
// thread; the action runs on the thread that disposes first.
class Disposable {
public:
    Disposable() = default;

    static Disposable create(std::function<void()> onDispose);
    // Bundles several handles so that one dispose releases them all.
    static Disposable composite(std::vector<Disposable> parts);

    void dispose() const;
    bool isDisposed() const;
    explicit operator bool() const { return static_cast<bool>(m_state); }

private:
    struct State {
        std::atomic<bool> disposed{false};
        std::function<void()> onDispose;
    };
    std::shared_ptr<State> m_state;
};

// Holds one replaceable Disposable; setting a new one disposes the old. Once disposed, anything
// set later is disposed at once. Used where an operator swaps its inner subscription (timers).
class SerialDisposable {
public:
    SerialDisposable() : m_state(std::make_shared<State>()) {}

    void set(Disposable next) const;
    void dispose() const;
    bool isDisposed() const;
    // A Disposable that disposes this serial slot.
    Disposable asDisposable() const;

private:
    struct State {
        std::mutex mutex;
        bool disposed = false;
        Disposable current;
    };
    std::shared_ptr<State> m_state;
};

// Owns subscriptions for their owner: destroying or resetting the bag disposes everything in it.
// Not thread-safe; a bag belongs to one owner on one thread.
class DisposeBag {
public:
    DisposeBag() = default;
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;
    DisposeBag(DisposeBag&& other) noexcept = default;
    // Replacing a bag disposes what the old one held.
    DisposeBag& operator=(DisposeBag&& other) noexcept;
    ~DisposeBag();

    void insert(Disposable d);
    DisposeBag& operator+=(Disposable d) {
        insert(std::move(d));
        return *this;
    }
    // Disposes everything and empties the bag; the bag stays usable.
    void reset();
    std::size_t size() const { return m_items.size(); }

private:
    std::vector<Disposable> m_items;
};

} // namespace ostrel::rx
