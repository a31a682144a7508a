#include "ui/kit/ToastCenter.h"

#include "text/TextRules.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

ToastCenter::ToastCenter(rx::SchedulerPtr scheduler) : m_scheduler(std::move(scheduler)) {}

std::shared_ptr<ToastCenter> ToastCenter::create(rx::SchedulerPtr scheduler) {
    return std::shared_ptr<ToastCenter>(new ToastCenter(std::move(scheduler)));
}

std::shared_ptr<ToastCenter> ToastCenter::shared() {
    static const std::shared_ptr<ToastCenter> instance = create();
    return instance;
}

double ToastCenter::defaultDuration(const QString& message) {
    return std::clamp(characterCount(message) / 14.0 + 2.0, 2.0, 5.0);
}

void ToastCenter::show(const QString& message, const QString& symbol, std::optional<double> duration) {
    m_current.accept(Toast{QUuid::createUuid(), message, symbol});
    // A newer posting always cancels the older dismissal first, so a dismissal never needs to
    // check which toast it removes.
    m_dismissWorkItem.dispose();
    double seconds = duration.value_or(defaultDuration(message));
    // A duration that is no number of seconds at all is a caller's slip: keep the default.
    if (!std::isfinite(seconds)) seconds = defaultDuration(message);
    std::weak_ptr<ToastCenter> weak = weak_from_this();
    m_dismissWorkItem = m_scheduler->schedule(rx::seconds(seconds), [weak] {
        if (auto self = weak.lock()) self->m_current.accept(std::nullopt);
    });
}

} // namespace ostrel
