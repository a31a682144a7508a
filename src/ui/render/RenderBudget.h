#pragma once

// The one memory budget of every kept picture in the process: the render cache's looks and each
// canvas's pictures (one per editor tab) together stay within `bytes`. When they pass it, the
// member used least recently gives up its least recently used pictures first, so a tab in the
// background lets go before the one being shown.
//
// A member joins on construction and leaves before it is destroyed. `settle` is called after a
// member kept something new, with no lock of its own or of another member held: it takes each
// member's lock in turn. A picture kept under another member's lock (the process's render cache
// asked for a symbol while a canvas makes a card's picture) is counted by the next settling.
// Joining waits for no settling, because a member may be made while another one's lock is held
// (the process's render cache made on a painting thread in the middle of a canvas picture):
// newcomers wait on a list of their own until the next settling takes them in. Leaving waits
// for a settling under way, which may still be asking the member, so a member leaves with no
// lock held.

#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <vector>

namespace ostrel {

class RenderBudget {
public:
    // For every window and tab together.
    static constexpr qint64 bytes = 64ll * 1024 * 1024;

    class Member {
    public:
        virtual ~Member() = default;
        // What it keeps now.
        virtual qint64 keptBytes() const = 0;
        // Lets go of at least `bytes` (or all it keeps), least recently used first.
        virtual void release(qint64 bytes) = 0;
        // Forgets everything, as a change of fonts, appearance or pixel ratio does.
        virtual void forget() = 0;

        // Marks the member as just used.
        void touch() { m_used.store(RenderBudget::shared().nextStamp(), std::memory_order_relaxed); }
        quint64 lastUsed() const { return m_used.load(std::memory_order_relaxed); }

    private:
        std::atomic<quint64> m_used{0};
    };

    static RenderBudget& shared();

    void join(Member* member);
    void leave(Member* member);
    // Brings what the members keep back within the budget.
    void settle();
    // Every member forgets everything.
    void forgetAll();
    // What all the members keep.
    qint64 keptBytes() const;

private:
    quint64 nextStamp() { return m_clock.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Called with m_mutex held.
    void takeInNewcomers() const;

    // Order: m_mutex, then a member's own lock or m_joiningMutex; nothing is taken under the latter.
    mutable std::mutex m_mutex;
    mutable std::vector<Member*> m_members;
    mutable std::mutex m_joiningMutex;
    mutable std::vector<Member*> m_joining;
    std::atomic<quint64> m_clock{0};
};

} // namespace ostrel
