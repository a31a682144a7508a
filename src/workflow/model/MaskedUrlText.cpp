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

namespace {

bool isSlash(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// What ends an authority: a path, a query or a fragment ("\\" stands for "/" as browsers read it).
bool endsAuthority(QChar c) {
    return isSlash(c) || c == QLatin1Char('?') || c == QLatin1Char('#');
}

bool isSchemeText(QStringView text) {
    if (text.isEmpty() || !text.front().isLetter() || text.front().unicode() > 127) return false;
    for (QChar c : text)
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    return true;
}

// Where what a person reads as the authority begins: after the scheme's ":" and every "/" or "\\"
// that follows it, however many were typed ("https:/", "https:\\", "${scheme}://"); where no
// scheme with a slash comes before the first "@", at the start of the text, so "user:pw@host" and
// "https:user:pw@host" are read as an authority too.
qsizetype authorityStart(const QString& url) {
    qsizetype first = 0;
    while (first < url.size() && url[first].isSpace()) ++first;
    const qsizetype at = url.indexOf(QLatin1Char('@'), first);
    for (qsizetype colon = url.indexOf(QLatin1Char(':'), first); colon >= 0 && (at < 0 || colon < at);
         colon = url.indexOf(QLatin1Char(':'), colon + 1)) {
        if (colon + 1 >= url.size() || !isSlash(url[colon + 1])) continue;
        const QStringView scheme = QStringView(url).sliced(first, colon - first);
        const bool reference = scheme.startsWith(u"${") && scheme.endsWith(u'}');
        if (!isSchemeText(scheme) && !reference) break;
        qsizetype start = colon + 1;
        while (start < url.size() && isSlash(url[start])) ++start;
        return start;
    }
    return first;
}

// Where a password that went on past a raw "/" ends: `from` is the "/" or "\\" after what reads
// as a host or port, and one run with no "/", "?" or "#" up to an "@" reads as the rest of the
// password ("https://dave:12/34xyz@host/", "https://u:a@b/c@h/"); the "@" found, or -1. A run
// that is empty ("/@alice") or holds another "/" ("/users/@alice") reads as a path.
qsizetype passwordGoesOnTo(const QString& url, qsizetype from) {
    if (from >= url.size() || !isSlash(url[from])) return -1;
    qsizetype p = from + 1;
    while (p < url.size() && url[p] != QLatin1Char('@') && !endsAuthority(url[p])) ++p;
    return p < url.size() && url[p] == QLatin1Char('@') && p > from + 1 ? p : -1;
}

} // namespace

QString maskedUrlText(const QString& url) {
    const qsizetype start = authorityStart(url);
    qsizetype end = start;
    while (end < url.size() && !endsAuthority(url[end])) ++end;
    // The last "@": a password with an "@" of its own is masked whole, not cut at its "@".
    qsizetype at = end > start ? url.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    qsizetype colon = -1;
    if (at >= start) {
        colon = url.indexOf(QLatin1Char(':'), start);
        if (colon < 0 || colon >= at) return url;
        // The password may go on past a raw "/" to a later "@": the mask errs on hiding.
        for (;;) {
            qsizetype hostEnd = at + 1;
            while (hostEnd < url.size() && !endsAuthority(url[hostEnd])) ++hostEnd;
            const qsizetype later = passwordGoesOnTo(url, hostEnd);
            if (later < 0) break;
            at = later;
        }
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
        if (colon < 0 || colon >= end) return url;
        if (readsAsUrlPort(QStringView(url).sliced(colon + 1, end - colon - 1))) {
            // What reads as a port, or nothing, may be the start of a password going on past a
            // raw "/" ("https://eve:/abc@h/").
            at = passwordGoesOnTo(url, end);
            if (at < 0) return url;
        } else {
            at = url.lastIndexOf(QLatin1Char('@'));
            if (at < end) return url;
        }
    }
    if (colon + 1 == at) return url;
    QString masked = url;
    masked.replace(colon + 1, at - colon - 1, maskedCredentialText());
    return masked;
}

} // namespace ostrel
