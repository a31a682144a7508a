#pragma once

// Where the workspace sends its short messages ("Imported ... into your workspace", "Couldn't
// open ..."). The application hands in an adapter over its toast centre, which times the
// dismissal by the message's length; the workspace never gives a duration.

#include <QString>

namespace ostrel {

class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    // `symbol` names the symbol image shown beside the message.
    virtual void show(const QString& message, const QString& symbol) = 0;
};

} // namespace ostrel
