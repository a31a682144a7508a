/*
 * Relays each post as one Qt signal from a single instance that is never deleted.
 */
#include "ui/main/AppNotifications.h"

namespace ostrel {

AppNotifications& AppNotifications::shared() {
    static auto* instance = new AppNotifications();
    return *instance;
}

void AppNotifications::post(const QString& name, const QVariantMap& userInfo) { emit posted(name, userInfo); }

} // namespace ostrel
