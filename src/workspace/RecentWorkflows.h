#pragma once

// The application's list of recently opened workflow files, newest first, kept in the preferences
// under "OstrelMac.recentWorkflows.v1" as a JSON array of paths. The File menu's "Recent
// Workflows" follows `paths`. A missing record reads as an empty list; an unreadable one too, and
// it is kept and told as a damaged record (state/PreferenceRecord.h).

#include "rx/Relay.h"

#include <QString>
#include <QStringList>

namespace ostrel {

class RecentWorkflows {
public:
    static constexpr int maximumCount = 10;
    static const QString& preferenceKey(); // "OstrelMac.recentWorkflows.v1"

    RecentWorkflows();
    RecentWorkflows(const RecentWorkflows&) = delete;
    RecentWorkflows& operator=(const RecentWorkflows&) = delete;

    // Moves `path` (made absolute and clean) to the front, dropping the oldest beyond the maximum,
    // stores the list and publishes it.
    void add(const QString& path);

    rx::OwnedRelay<QStringList, RecentWorkflows> paths{QStringList()};
};

} // namespace ostrel
