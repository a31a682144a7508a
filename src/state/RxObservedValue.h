#pragma once

// The bridge through which a view follows a relay or a stream: it keeps the latest element in
// `value()`, assigned on the main thread only, and emits `changed()` for every element, equal to
// the previous one or not. The subscription holds the bridge weakly, so only the views that hold
// it decide its lifetime; destroying it disposes the subscription.

#include "rx/Observable.h"
#include "rx/Relay.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace ostrel {

class RxFramePacer;

// The non-template half: Qt's meta-object system cannot declare signals on a template.
class RxObservedValueBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The value has been replaced; observers redraw from `value()`.
    void changed();
};

template <class T>
class RxObservedValue final : public RxObservedValueBase {
public:
    // Starts with the relay's current value, then follows the relay (which replays that value
    // once more on subscription).
    explicit RxObservedValue(const rx::ReadOnlyRelay<T>& relay, QObject* parent = nullptr)
        : RxObservedValueBase(parent), m_value(relay.value()) {
        subscribeTo(relay.asObservable());
    }

    // For derived streams with no current value of their own.
    RxObservedValue(T initial, const rx::Observable<T>& observable, QObject* parent = nullptr)
        : RxObservedValueBase(parent), m_value(std::move(initial)) {
        subscribeTo(observable);
    }

    ~RxObservedValue() override {
        if (m_disposable) m_disposable->dispose();
    }

    const T& value() const { return m_value; }

    // A view-side write: changes only this bridge's copy until the source publishes again.
    void setValue(T value) {
        m_value = std::move(value);
        emit changed();
    }

private:
    // Sets several bridges before any of them announces (state/RxFramePacer.h).
    friend class RxFramePacer;

    void subscribeTo(const rx::Observable<T>& source) {
        m_disposable.reset();
        QPointer<RxObservedValueBase> weak(this);
        m_disposable = source.observeOnMain().subscribe([weak](const T& element) {
            if (auto* self = static_cast<RxObservedValue*>(weak.data())) self->setValue(element);
        });
    }

    T m_value;
    std::optional<rx::Disposable> m_disposable;
};

} // namespace ostrel
