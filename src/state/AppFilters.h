#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// The scanner's filters. Texts are used as typed (no trimming): the name and address filters
// match case-insensitively as substrings; the service UUID acts only through the scan itself.
struct AppFilters {
    QString deviceName;
    QString macAddress;
    QString serviceUuid;
    std::optional<int> minRssi; // dBm, against a device's latest sample
    bool onlyConnectable = false;
    bool showOnlyNamed = false;

    // Filters in use, 0 to 6; the Filters button's badge.
    int activeCount() const {
        return int(!deviceName.isEmpty()) + int(!macAddress.isEmpty()) + int(!serviceUuid.isEmpty()) +
               int(minRssi.has_value()) + int(onlyConnectable) + int(showOnlyNamed);
    }

    friend bool operator==(const AppFilters&, const AppFilters&) = default;
};

} // namespace ostrel
