/*
 * Builds the client's own failures and carries them through the general `Error` type and back, the
 * domain marking which errors are its own.
 */
#include "account/SupabaseError.h"

namespace ostrel {

const QString& SupabaseError::domain() {
    static const QString name = QStringLiteral("SupabaseError");
    return name;
}

SupabaseError SupabaseError::unexpectedResponse() {
    return {QStringLiteral("Unexpected sign-in response from the server."), std::nullopt};
}

SupabaseError SupabaseError::notConfigured() {
    return {QStringLiteral("The account service is not configured."), std::nullopt};
}

Error SupabaseError::toError() const { return Error{domain(), statusCode.value_or(0), message}; }

std::optional<SupabaseError> SupabaseError::fromError(const Error& error) {
    if (error.domain != domain()) return std::nullopt;
    // Reverses toError(): code 401 becomes status 401 again, and code 0 becomes no status.
    return SupabaseError{error.message, error.code == 0 ? std::nullopt : std::optional<int>(error.code)};
}

} // namespace ostrel
