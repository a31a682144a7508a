#pragma once

// The one HTTP client of workflow steps: a network manager on the main thread, with TLS peer
// verification always on and redirects never allowed to go from HTTPS to plain HTTP. Besides
// the system's certificate authorities it trusts those added here (a company's own CA, or a
// test's); nothing here can turn verification off.
//
// Also the header rules of the HTTP Request step: how a pasted header line is cleaned, and which
// header values are credentials that the run log shows masked.

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

namespace ostrel {

class WorkflowHttpClient {
public:
    static WorkflowHttpClient& shared();

    QNetworkAccessManager& manager();
    // Applies the client's TLS settings and redirect rule to a request about to be sent.
    void prepare(QNetworkRequest& request) const;

    void addCertificateAuthorities(const QList<QSslCertificate>& authorities);
    // Back to the system's certificate authorities only.
    void resetCertificateAuthorities();

private:
    WorkflowHttpClient() = default;
    QPointer<QNetworkAccessManager> m_manager;
    QList<QSslCertificate> m_extraAuthorities;
};

// One side of a pasted header line: trimmed, one trailing comma dropped, and one pair of
// enclosing quotes (straight or typographic, not necessarily alike) removed.
QString cleanHttpHeaderText(const QString& text);

// Whether the header carries a credential: Authorization, Proxy-Authorization, Cookie,
// Set-Cookie, or a name containing token, secret, api-key, apikey or password (any case).
bool isCredentialHttpHeader(const QString& name);
// The value as the run log shows it: a credential's value hidden (an authorization keeps its
// scheme word), anything else unchanged.
QString maskedHttpHeaderValue(const QString& name, const QString& value);
// The URL as the run log keeps it: as typed, but with a password in it masked.
QString maskedHttpUrlText(const QUrl& url, const QString& typed);
// A message about the request (the network stack's own, or ours) with the URL's password masked
// wherever the URL appears in it.
QString withHttpUrlPasswordMasked(const QString& message, const QUrl& url, const QString& typed);

// Whether the text holds a control character other than tab (which would let it end the header
// and start another in the request).
bool containsHeaderControlCharacter(const QString& text);

} // namespace ostrel
