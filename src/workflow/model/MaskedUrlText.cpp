#include "workflow/model/MaskedUrlText.h"

namespace ostrel {

namespace {

// Whether `port` reads as a port: digits only (none at all is allowed), or a variable reference
// standing for one.
bool readsAsUrlPort(QStringView port) {
    if (port.startsWith(u"${") && port.endsWith(u'}') && port.indexOf(u'}') == port.size() - 1) return true;
    for (QChar c : port)
        if (c < u'0' || c > u'9') return false;
    return true;
}

} // namespace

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
    qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    qsizetype colon = -1;
    if (at >= start) {
        colon = url.indexOf(QLatin1Char(':'), start);
    } else {
        // No "@" before the path: a ":" after the host followed by what is no port begins a
        // password that holds a "/", "?" or "#" typed raw ("https://bob:pa/ss@host/"). Such a
        // text is no URL a request can be sent to; all of it up to the last "@" is masked.
        qsizetype hostEnd = start;
        if (hostEnd < end && url[hostEnd] == QLatin1Char('[')) {
            const qsizetype bracket = url.indexOf(QLatin1Char(']'), hostEnd);
            hostEnd = bracket < 0 || bracket >= end ? end : bracket + 1;
        }
        colon = url.indexOf(QLatin1Char(':'), hostEnd);
        if (colon < 0 || colon >= end || readsAsUrlPort(QStringView(url).sliced(colon + 1, end - colon - 1))) return url;
        at = url.lastIndexOf(QLatin1Char('@'));
        if (at < end) return url;
    }
    if (colon < 0 || colon >= at || colon + 1 == at) return url;
    QString masked = url;
    masked.replace(colon + 1, at - colon - 1, maskedCredentialText());
    return masked;
}

} // namespace ostrel
