#pragma once

// The GPS step's position as text: two typed fields read into a coordinate pair, and a pair
// written as "latitude,longitude" with a fixed number of decimals. Both ignore the user's locale:
// the decimal separator is always a point.

#include <QString>

#include <cstdint>
#include <optional>

namespace ostrel {

struct GPSCoordinate {
    double latitude = 0;  // degrees, -90 ... 90
    double longitude = 0; // degrees, -180 ... 180

    friend bool operator==(const GPSCoordinate&, const GPSCoordinate&) = default;
};

// Each text, with tabs and space separators trimmed from both ends, must be one whole C-locale
// number; the pair must be finite and within range. Anything else gives nothing.
std::optional<GPSCoordinate> parseGPSCoordinate(const QString& latitude, const QString& longitude);

// "%.Nf,%.Nf" with N the precision clamped to 0 ... 10; values are not checked.
QString formatGPSCoordinate(std::int64_t precision, double latitude, double longitude);

} // namespace ostrel
