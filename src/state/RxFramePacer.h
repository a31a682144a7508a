#pragma once

// Mirrors of relays that publish far more often than a screen shows frames (a run of instant
// steps publishes on every node visit, hundreds of thousands of times a second), taken at the
// pace of frames. A publication only marks its relay as changed and costs no copy: the owner
// keeps changing its value in place (rx/Relay.h). The pacer then reads every changed relay once,
// all of them together, and sets their mirrors:
// - on the next turn of the main loop when the last sample is a frame (16 ms) old or more, so a
//   change after a quiet moment shows as soon as it would through an RxObservedValue;
// - while changes keep coming, once a frame;
// - and on the first turn on which the main thread's queue has nothing left to deliver, so that
//   once the work that publishes waits or ends, what is shown is its last state without waiting
//   for a frame.
// A pacer that follows a steady stream (a device notifying hundreds of times a second) takes its
// samples only at frames (`setSamplesAtFramesOnly`): each value of such a stream finds the queue
// empty behind it, so the last rule would take every value on its own. A change inside a frame
// is then taken with the first change that comes once the frame has passed, on the turn that
// brings it, or on a timer when no other comes (`latestMs` after the last sample): a stream of a
// hundred values a second wakes the loop for its values only, and not also for a timer at each
// frame between two of them. The loop sleeps meanwhile. As measured by the notify-rate benchmark
// at a hundred values a second (main window shown, Xvfb, four rounds alternated with a timer at
// each frame, load 1.4-3.2): 47 frames a second against 56, the application's share of a core
// 6.9-7.8 % against 7.8-8.7 %, the newest value at most 22-29 ms behind against 21-24 ms.
// Such a pacer's frame is two of the screen's (`streamFrameMs`), thirty samples a second at most:
// what a stream costs goes with the frames it draws far more than with the values in them (each
// frame after the loop slept finds the text, painting and window-system code cold; drawing no
// bytes at all in the log's rows saved nothing measurable), and values that change thirty times a
// second are no easier to read at sixty. A change after a quiet moment is still taken on the next
// turn. Notify-rate benchmark, four rounds alternated with a frame of one screen frame (load
// 0.5-3.4): at a hundred values a second 25 frames a second against 47, the application's share
// of a core 3.7-6.9 % (median 4.3) against 5.3-11.9 % (median 8.7), its main thread's 2.9-4.4 %
// against 4.4-7.9 %, the newest value at most 33-42 ms behind against 22-26 ms; at a thousand,
// 6.2-7.3 % against 10.2 %, at most 48-50 ms behind against 33 ms.
// Mirrors of one pacer are therefore always taken at the same moment, and all of them hold their
// new values before the first announces its change: none shows one relay's newer value beside
// another's older one.
//
// Main thread only, relays included. Each relay must outlive the pacer; mirrors may go first.

#include "state/RxObservedValue.h"

#include "rx/Disposable.h"
#include "rx/Relay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

class RxFramePacer : public QObject {
    Q_OBJECT
public:
    static constexpr int frameMs = 16;
    // The frame of a pacer that samples at frames only: every other frame of the screen.
    static constexpr int streamFrameMs = 2 * frameMs;
    // How long a change that came inside such a frame waits at most.
    static constexpr int latestMs = streamFrameMs + frameMs;

    explicit RxFramePacer(QObject* parent = nullptr);
    ~RxFramePacer() override;

    // A mirror that starts with the relay's value and takes its later ones at this pacer's samples.
    template <class T>
    std::unique_ptr<RxObservedValue<T>> mirror(const rx::ReadOnlyRelay<T>& relay) {
        auto value = std::make_unique<RxObservedValue<T>>(relay.value(), rx::Observable<T>::never());
        QPointer<RxObservedValueBase> target(value.get());
        follow(relay.asObservable(), [&relay, target]() -> RxObservedValueBase* {
            auto* m = static_cast<RxObservedValue<T>*>(target.data());
            if (m) m->m_value = relay.value();
            return m;
        });
        return value;
    }

    // Whether a change waits for its sample.
    bool samplePending() const { return m_checkPosted || m_frameWait.isActive(); }
    // Off at first: a change is also taken once the main thread's queue is empty.
    void setSamplesAtFramesOnly(bool framesOnly) { m_framesOnly = framesOnly; }
    // How many samples have been taken.
    int sampleCount() const { return m_samples; }

private:
    struct Source {
        // Sets the mirror to the relay's value, without announcing it; the mirror, or null once
        // it is gone.
        std::function<RxObservedValueBase*()> take;
        bool changed = false;
    };

    template <class T>
    void follow(const rx::Observable<T>& publications, std::function<RxObservedValueBase*()> take) {
        m_sources.push_back(std::make_unique<Source>(Source{std::move(take), false}));
        Source* source = m_sources.back().get();
        QPointer<RxFramePacer> self(this);
        // The relay replays its value on subscription: the mirror already holds it.
        bool replayed = false;
        m_subscriptions.push_back(publications.subscribe([self, source, replayed](const T&) mutable {
            if (!replayed) {
                replayed = true;
                return;
            }
            if (self) self->changed(*source);
        }));
    }

    void changed(Source& source);
    bool frameDue() const;
    void waitForLatestSample();
    void postCheck();
    void check();
    void sample();

    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<rx::Disposable> m_subscriptions;
    QElapsedTimer m_sinceSample;
    QTimer m_frameWait;
    bool m_framesOnly = false;
    bool m_checkPosted = false;
    bool m_anyChanged = false;
    int m_samples = 0;
};

} // namespace ostrel
