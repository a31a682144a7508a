#include "workflow/executor/WorkflowHttpClient.h"

#include "text/TextRules.h"
#include "workflow/model/MaskedUrlText.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslSocket>

namespace ostrel {

WorkflowHttpClient& WorkflowHttpClient::shared() {
    static WorkflowHttpClient client;
    return client;
}

QNetworkAccessManager& WorkflowHttpClient::manager() {
    if (!m_manager) {
        m_manager = new QNetworkAccessManager;
        m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        // Deleted when the application object starts to go, not with its children: a request
        // cut off shortly before the end still has closing work on the manager's network
        // thread, and once the application's own teardown is under way that thread is stopped
        // with the objects it hands back for deletion never deleted.
        qAddPostRoutine([] { delete shared().m_manager; });
    }
    return *m_manager;
}

void WorkflowHttpClient::prepare(QNetworkRequest& request) const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_extraAuthorities.isEmpty()) tls.addCaCertificates(m_extraAuthorities);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
}

void WorkflowHttpClient::addCertificateAuthorities(const QList<QSslCertificate>& authorities) {
    m_extraAuthorities += authorities;
}

void WorkflowHttpClient::resetCertificateAuthorities() { m_extraAuthorities.clear(); }

namespace {

bool isQuote(QChar c) {
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'\u201C':
    case u'\u201D':
    case u'\u2018':
    case u'\u2019':
        return true;
    default:
        return false;
    }
}

} // namespace

QString cleanHttpHeaderText(const QString& text) {
    QString t = trimBlanksAndLineBreaks(text);
    if (t.endsWith(QLatin1Char(','))) {
        t.chop(1);
        t = trimBlanksAndLineBreaks(t);
    }
    if (t.size() >= 2 && isQuote(t.front()) && isQuote(t.back())) t = t.mid(1, t.size() - 2);
    return t;
}

bool isCredentialHttpHeader(const QString& name) {
    const QString n = name.toLower();
    if (n == u"authorization" || n == u"proxy-authorization" || n == u"cookie" || n == u"set-cookie") return true;
    for (const char* part : {"token", "secret", "api-key", "apikey", "password"})
        if (n.contains(QLatin1String(part))) return true;
    return false;
}

QString maskedHttpHeaderValue(const QString& name, const QString& value) {
    if (value.isEmpty() || !isCredentialHttpHeader(name)) return value;
    const QString& hidden = maskedCredentialText();
    const QString n = name.toLower();
    if (n == u"authorization" || n == u"proxy-authorization") {
        // "Bearer …", "Basic …": the scheme says what kind of credential was sent, not its secret.
        const qsizetype space = value.indexOf(QLatin1Char(' '));
        if (space > 0) return value.left(space) + QLatin1Char(' ') + hidden;
    }
    return hidden;
}

QString maskedHttpUrlText(const QUrl& url, const QString& typed) {
    const QString masked = maskedUrlText(typed);
    if (masked != typed || url.password().isEmpty()) return masked;
    // The parser found a password where the text reads none: shown as the parser reads it.
    QUrl hidden = url;
    hidden.setPassword(maskedCredentialText(), QUrl::DecodedMode);
    return hidden.toString(QUrl::PrettyDecoded);
}

QString withHttpUrlPasswordMasked(const QString& message, const QUrl& url, const QString& typed) {
    QString text = message;
    for (const QString& spelling : {typed, url.toString(QUrl::PrettyDecoded), url.toString(QUrl::FullyEncoded)}) {
        const QString hidden = maskedUrlText(spelling);
        if (hidden != spelling) text.replace(spelling, hidden);
    }
    if (!url.password().isEmpty()) {
        // A spelling of the network stack's own that the forms above miss still loses the secret.
        for (const QString& secret : {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)})
            if (!secret.isEmpty()) text.replace(QLatin1Char(':') + secret + QLatin1Char('@'),
                                               QLatin1Char(':') + maskedCredentialText() + QLatin1Char('@'));
    }
    return text;
}

bool containsHeaderControlCharacter(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7F) return true;
    }
    return false;
}

} // namespace ostrel
