#pragma once

// What the settings screen needs of the application's update controller: its automatic-check
// setting, followed and changed, and the user's own "check now". The controller lives with the
// application shell, above this library, which hands the screen an adapter over it.

#include <QObject>

namespace ostrel {

class UpdateControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool autoCheckEnabled() const = 0;
    // Changes the controller's own setting; `autoCheckEnabledChanged` follows.
    virtual void setAutoCheckEnabled(bool enabled) = 0;
    // A check whose outcome the shell always shows.
    virtual void checkForUpdates() = 0;
    // Whether an update feed is set: without one no check can find anything.
    virtual bool hasFeed() const = 0;

signals:
    void autoCheckEnabledChanged(bool enabled);
};

} // namespace ostrel
