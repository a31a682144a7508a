#pragma once

// The authentication client's own failure: a text to show the user as it is, and the HTTP status
// of the answer that failed. The status is -1 when the answer was not an HTTP response, and none
// when the failure was found in a successful answer (or before anything was sent).
//
// It crosses interfaces as an `Error` of domain "SupabaseError" whose code is the status, 0
// standing for none (no HTTP answer has status 0).

#include "rx/Error.h"

#include <QString>

#include <optional>

namespace ostrel {

struct SupabaseError {
    QString message;
    std::optional<int> statusCode;

    static const QString& domain();

    // "Unexpected sign-in response from the server.", no status: a token answer without a
    // token or a user.
    static SupabaseError unexpectedResponse();
    // "The account service is not configured.", no status: no usable address or key, so
    // nothing was sent.
    static SupabaseError notConfigured();

    Error toError() const;
    // The client error an `Error` carries; none for any other failure (transport, decoding).
    static std::optional<SupabaseError> fromError(const Error& error);

    friend bool operator==(const SupabaseError&, const SupabaseError&) = default;
};

} // namespace ostrel
