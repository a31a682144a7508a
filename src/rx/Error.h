#pragma once

#include <QString>

namespace ostrel {

// The one failure value that crosses an interface. Each area's own error enumeration converts
// to it, so a caller can always show `message` and, where it matters, tell failures apart by
// `domain` and `code`.
struct Error {
    QString domain;
    int code = 0;
    QString message; // user-facing, ready to show

    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace ostrel
