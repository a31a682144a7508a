#pragma once

// A first-in first-out queue over one circular buffer. It doubles when full and never shrinks, so
// once it has held its longest backlog, adding and taking allocate nothing: queues that pass on a
// million items a second (the main thread's deliveries, a run's completed steps) cost no heap
// traffic per item.
//
// Not thread-safe; the owner locks where several threads share one.

#include <cstddef>
#include <utility>
#include <vector>

namespace ostrel::rx {

template <class T>
class RingQueue {
public:
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }

    void push(T value) {
        if (m_count == m_slots.size()) grow();
        m_slots[(m_head + m_count) & (m_slots.size() - 1)] = std::move(value);
        ++m_count;
    }

    // The oldest item; the queue must not be empty.
    T& front() { return m_slots[m_head]; }
    const T& front() const { return m_slots[m_head]; }

    // Takes the oldest item out; the queue must not be empty. Its slot is reset at once, so the
    // queue keeps nothing alive that it no longer holds.
    T take() {
        T value = std::move(m_slots[m_head]);
        m_slots[m_head] = T();
        m_head = (m_head + 1) & (m_slots.size() - 1);
        --m_count;
        return value;
    }

    // Empties the queue, releasing what its items hold; the buffer stays for later use.
    void clear() {
        while (!empty()) take();
        m_head = 0;
    }

private:
    void grow() {
        // Sizes are powers of two, so positions wrap with a mask.
        std::vector<T> next(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i)
            next[i] = std::move(m_slots[(m_head + i) & (m_slots.size() - 1)]);
        m_slots = std::move(next);
        m_head = 0;
    }

    std::vector<T> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace ostrel::rx
