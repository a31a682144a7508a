#pragma once

// Where the hosted authentication service and the product's web site are, and the service's
// publishable key. These belong to the deployment, not to the code: each is a preference under
// its own key (outside the settings record, which the settings screen edits), and when that is
// not set, the value the build was configured with (empty unless the deployment supplied one).
//
// The key is a public client key, but it is still only ever sent to the service: it is never
// written back to the preferences, shown or logged.

#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

struct AccountServiceConfig {
    static inline const QString baseURLKey = QStringLiteral("OstrelMac.account.baseURL");
    static inline const QString publishableKeyKey = QStringLiteral("OstrelMac.account.publishableKey");
    static inline const QString websiteURLKey = QStringLiteral("OstrelMac.account.websiteURL");

    QUrl baseURL;           // scheme and host of the service
    QString publishableKey; // sent as "apikey"
    QUrl websiteURL;        // serves "/email-confirmed.html" and "/reset-password.html"

    // What the build was configured with.
    static AccountServiceConfig buildDefaults();
    // Each value from its preference when set, else the build's.
    static AccountServiceConfig fromSettings();

    // The endpoint "auth/v1/<name>" under the base address; none without an https base address
    // with a host, or without a key.
    std::optional<QUrl> endpoint(const QString& name) const;
    // The page at `path` on the web site; none unless the site's address is https with a host.
    std::optional<QUrl> websitePage(const QString& path) const;

    friend bool operator==(const AccountServiceConfig&, const AccountServiceConfig&) = default;
};

} // namespace ostrel
