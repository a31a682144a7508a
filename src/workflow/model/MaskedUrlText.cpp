#include "workflow/model/MaskedUrlText.h"

namespace ostrel {

const QString& maskedCredentialText() {
    static const QString bullets = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    return bullets;
}

QString maskedUrlText(const QString& url) {
    const qsizetype separator = url.indexOf(QStringLiteral("://"));
    if (separator < 0) return url;
    const qsizetype start = separator + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#'))
        ++end;
    // The last "@": a password with an "@" of its own is masked whole, not cut at its "@".
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start) return url;
    const qsizetype colon = url.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon >= at || colon + 1 == at) return url;
    QString masked = url;
    masked.replace(colon + 1, at - colon - 1, maskedCredentialText());
    return masked;
}

} // namespace ostrel
