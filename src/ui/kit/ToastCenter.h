#pragma once

// The application's short, self-dismissing messages. One process-wide centre holds the toast that
// is showing; posting replaces it at once (there is no queue) and schedules its dismissal, 2 to 5
// seconds by the message's length unless the poster gives a duration. The centre draws nothing:
// `ToastOverlay` shows `current`. Main thread only. This class needs only Qt Core and rx.

#include "rx/Disposable.h"
#include "rx/Relay.h"
#include "rx/Scheduler.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace ostrel {

class ToastCenter : public std::enable_shared_from_this<ToastCenter> {
public:
    struct Toast {
        QUuid id;
        QString message;
        QString symbol;
        bool operator==(const Toast&) const = default;
    };

    // The single application-wide centre, created on first use and kept for the process's life.
    static std::shared_ptr<ToastCenter> shared();
    // A centre of its own, timed by `scheduler` (tests inject a virtual one).
    static std::shared_ptr<ToastCenter> create(rx::SchedulerPtr scheduler = rx::mainScheduler());

    // Shows `message` behind the symbol `symbol`, replacing any toast on screen. `duration` in
    // seconds; absent: by the message's length.
    void show(const QString& message, const QString& symbol, std::optional<double> duration = std::nullopt);

    std::optional<Toast> current() const { return m_current.value(); }
    const rx::BehaviorRelay<std::optional<Toast>>& currentRelay() const { return m_current; }

    // n / 14 + 2 seconds for n user-perceived characters, within 2...5.
    static double defaultDuration(const QString& message);

private:
    explicit ToastCenter(rx::SchedulerPtr scheduler);

    rx::SchedulerPtr m_scheduler;
    rx::BehaviorRelay<std::optional<Toast>> m_current{std::nullopt};
    rx::Disposable m_dismissWorkItem;
};

} // namespace ostrel
