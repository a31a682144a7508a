#pragma once

// The Google account state that the sync engine consults and the interface shows. The
// application carries no Google sign-in, so it never holds a user: every Drive request and every
// sync attempt stops at "Not signed in to Google.".

#include "rx/Relay.h"

#include <QString>

#include <optional>

namespace ostrel {

// A signed-in Google user; its presence alone is what matters.
struct SignedInUser {
    friend bool operator==(const SignedInUser&, const SignedInUser&) { return true; }
};

class GoogleAuthStore final {
public:
    GoogleAuthStore() = default;
    GoogleAuthStore(const GoogleAuthStore&) = delete;
    GoogleAuthStore& operator=(const GoogleAuthStore&) = delete;

    // Absent: not signed in.
    rx::OwnedRelay<std::optional<SignedInUser>, GoogleAuthStore> currentUser{std::nullopt};
    rx::OwnedRelay<bool, GoogleAuthStore> isSigningIn{false};
    // The last sign-in error, for display.
    rx::OwnedRelay<std::optional<QString>, GoogleAuthStore> lastError{std::nullopt};

    // Defined by tests only: stands in for a sign-in, which nothing in the application performs.
    struct TestSeam;
};

} // namespace ostrel
