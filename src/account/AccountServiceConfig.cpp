#include "account/AccountServiceConfig.h"

#include "state/PreferenceRecord.h"

// The deployment's values, handed in by the build (see this folder's CMakeLists.txt).
#ifndef OSTREL_ACCOUNT_BASE_URL
#define OSTREL_ACCOUNT_BASE_URL ""
#endif
#ifndef OSTREL_ACCOUNT_PUBLISHABLE_KEY
#define OSTREL_ACCOUNT_PUBLISHABLE_KEY ""
#endif
#ifndef OSTREL_ACCOUNT_WEBSITE_URL
#define OSTREL_ACCOUNT_WEBSITE_URL ""
#endif

namespace ostrel {

namespace {

// Only https is used: the requests carry passwords and tokens, and the pages receive links
// with tokens in them.
bool isSecureAddress(const QUrl& url) {
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// `base` with `path` appended to its own path, without its query or fragment.
QUrl appendingPath(const QUrl& base, const QString& path) {
    QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    url.setPath(url.path() + path);
    return url;
}

} // namespace

AccountServiceConfig AccountServiceConfig::buildDefaults() {
    AccountServiceConfig c;
    c.baseURL = QUrl(QStringLiteral(OSTREL_ACCOUNT_BASE_URL));
    c.publishableKey = QStringLiteral(OSTREL_ACCOUNT_PUBLISHABLE_KEY);
    c.websiteURL = QUrl(QStringLiteral(OSTREL_ACCOUNT_WEBSITE_URL));
    return c;
}

AccountServiceConfig AccountServiceConfig::fromSettings() {
    const AccountServiceConfig defaults = buildDefaults();
    const auto text = [](const QString& key) -> std::optional<QString> {
        if (const auto stored = readSetting(key)) return stored->toString().trimmed();
        return std::nullopt;
    };
    AccountServiceConfig c;
    const auto base = text(baseURLKey);
    c.baseURL = base ? QUrl(*base) : defaults.baseURL;
    c.publishableKey = text(publishableKeyKey).value_or(defaults.publishableKey);
    const auto website = text(websiteURLKey);
    c.websiteURL = website ? QUrl(*website) : defaults.websiteURL;
    return c;
}

std::optional<QUrl> AccountServiceConfig::endpoint(const QString& name) const {
    if (!isSecureAddress(baseURL) || publishableKey.isEmpty()) return std::nullopt;
    return appendingPath(baseURL, QStringLiteral("/auth/v1/") + name);
}

std::optional<QUrl> AccountServiceConfig::websitePage(const QString& path) const {
    if (!isSecureAddress(websiteURL)) return std::nullopt;
    return appendingPath(websiteURL, path);
}

} // namespace ostrel
