/*
 * Cancel handles that run their action at most once, on the thread that disposes them. A serial
 * handle holds one replaceable Disposable, a bag holds many. Both move handles out of their own
 * storage before disposing them, so an action may call back into its owner.
 */
#include "rx/Disposable.h"

#include <utility>

namespace ostrel::rx {

Disposable Disposable::create(std::function<void()> onDispose) {
    Disposable d;
    d.m_state = std::make_shared<State>();
    d.m_state->onDispose = std::move(onDispose);
    return d;
}

Disposable Disposable::composite(std::vector<Disposable> parts) {
    return create([parts = std::move(parts)] {
        for (const auto& p : parts) p.dispose();
    });
}

void Disposable::dispose() const {
    if (!m_state) return;
    // The exchange lets one caller through; a second returns at once, even while the action still
    // runs.
    if (m_state->disposed.exchange(true)) return;
    // Release the action (and what it captured) once it has run.
    auto action = std::move(m_state->onDispose);
    m_state->onDispose = nullptr;
    if (action) action();
}

bool Disposable::isDisposed() const { return m_state && m_state->disposed.load(); }

void SerialDisposable::set(Disposable next) const {
    Disposable old;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->disposed) {
            old = std::exchange(m_state->current, std::move(next));
            // Emptied so that the last line cannot cancel the handle just stored.
            next = Disposable();
        }
    }
    old.dispose();
    next.dispose(); // set after dispose: cancel at once
}

void SerialDisposable::dispose() const {
    Disposable old;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->disposed) return;
        m_state->disposed = true;
        old = std::exchange(m_state->current, Disposable());
    }
    // Outside the lock, since an action calling set() or isDisposed() would lock the mutex again.
    old.dispose();
}

bool SerialDisposable::isDisposed() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->disposed;
}

Disposable SerialDisposable::asDisposable() const {
    return Disposable::create([self = *this] { self.dispose(); });
}

DisposeBag& DisposeBag::operator=(DisposeBag&& other) noexcept {
    if (this != &other) {
        reset();
        m_items = std::move(other.m_items);
        other.m_items.clear();
    }
    return *this;
}

DisposeBag::~DisposeBag() { reset(); }

void DisposeBag::insert(Disposable d) { m_items.push_back(std::move(d)); }

void DisposeBag::reset() {
    // A handle inserted by an action during the loop lands in the emptied list and waits for the
    // next reset().
    auto items = std::move(m_items);
    m_items.clear();
    for (const auto& d : items) d.dispose();
}

} // namespace ostrel::rx
