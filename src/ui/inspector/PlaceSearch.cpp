/*
 * Looks up places by name at an HTTPS geocoding endpoint and delivers them through a Single that
 * can be cancelled. search builds the address first; the function given to the Single then
 * reserves a time slot, sends at once or through the scheduler, and passes the reply to
 * parsePlaceSearchAnswer. The slot lives in a shared object, which keeps the requests of separate
 * searches apart. A bad address, a transport error and an unreadable answer reach the same
 * callback as an error made by noAnswer.
 */
#include "ui/inspector/PlaceSearch.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "storage/JsonRecord.h"

#include <cmath>

namespace ostrel {

namespace {

// Domain and code are the same for each failure here; only the text tells them apart.
Error noAnswer(const QString& why) { return Error{QStringLiteral("PlaceSearch"), 1, why}; }

// A coordinate as geocoders write it: a decimal text (or a number), C locale.
std::optional<double> degrees(const JsonValue& place, const char* key) {
    const JsonValue* value = jsonMember(place, key);
    if (!value) return std::nullopt;
    if (value->IsNumber()) return value->GetDouble();
    if (!value->IsString()) return std::nullopt;
    bool ok = false;
    // The C locale reads "52.5" the same on a system that writes decimals with a comma.
    const double d = QLocale::c().toDouble(jsonText(*value).trimmed(), &ok);
    // A NaN must stop here: the range checks in parsePlaceSearchAnswer compare with >, which is
    // false for NaN, and would let it through.
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

QByteArray encoded(const QString& value) { return QUrl::toPercentEncoding(value); }

// Fixed notation avoids exponents such as 1e-05 and always writes a dot; six decimals of a degree
// are about 11 centimetres.
QByteArray number(double value) { return QByteArray::number(value, 'f', 6); }

} // namespace

// No value means the text was not JSON or not an array, which search reports as an error; an empty
// list means the search worked and found nothing.
std::optional<QList<PlaceSearchResult>> parsePlaceSearchAnswer(const QByteArray& json) {
    JsonDocument answer;
    if (parseJson(json, answer) || !answer.IsArray()) return std::nullopt;
    QList<PlaceSearchResult> places;
    for (const JsonValue& place : answer.GetArray()) {
        // An entry that is no object or has no usable coordinate is skipped, so one bad entry does
        // not cost the others. A missing name only leaves the text empty.
        if (!place.IsObject()) continue;
        const auto lat = degrees(place, "lat");
        const auto lon = degrees(place, "lon");
        // The limit is the pole, not the map's 85.05 degrees, so a place at 89 is kept.
        if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180) continue;
        places.append({jsonTextMember(place, "display_name").value_or(QString()), {*lat, *lon}});
    }
    return places;
}

HttpsPlaceSearch::HttpsPlaceSearch(Options options) : m_options(std::move(options)) {
    if (!m_options.scheduler) m_options.scheduler = rx::mainScheduler();
    // Owned by the application object, so it goes before the network stack is torn down.
    m_network = new QNetworkAccessManager(QCoreApplication::instance());
    // Refuses a redirect from HTTPS to plain HTTP; the request sets the same policy again.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpsPlaceSearch::~HttpsPlaceSearch() {
    // Deleting later lets a reply handler that is running now finish first. Searches still waiting
    // hold a QPointer, which turns null with the manager, and they then report that the network is
    // not available.
    if (m_network) m_network->deleteLater();
}

// Gives an empty, invalid address when the endpoint is not HTTPS or has no host; search turns that
// into an error and sends nothing.
QUrl HttpsPlaceSearch::urlFor(const QString& query, const MapRegion& near) const {
    if (!m_options.endpoint.isValid() || m_options.endpoint.scheme() != QStringLiteral("https") ||
        m_options.endpoint.host().isEmpty())
        return QUrl();
    // Each edge is wrapped by itself, so across the antimeridian west is the larger number: a
    // centre of 179 with a span of 4 gives 177 and -179.
    const double west = MapMath::normalizedLongitude(near.center.longitude - near.longitudeSpan / 2);
    const double east = MapMath::normalizedLongitude(near.center.longitude + near.longitudeSpan / 2);
    const double north = MapMath::clampLatitude(near.center.latitude + near.latitudeSpan / 2);
    const double south = MapMath::clampLatitude(near.center.latitude - near.latitudeSpan / 2);
    // Every value is percent-encoded in full ('+', '&', '=' and '#' included), so the typed
    // query can only ever be the value of "q".
    const QByteArray text = "q=" + encoded(query) + "&format=jsonv2&limit=" + QByteArray::number(m_options.limit) +
                            "&viewbox=" + encoded(QString::fromLatin1(number(west) + ',' + number(north) + ',' +
                                                                     number(east) + ',' + number(south)));
    QUrl url = m_options.endpoint;
    // Replaces a query the endpoint may already have. Strict mode fits because the text is encoded
    // already.
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    return url;
}

rx::Single<QList<PlaceSearchResult>> HttpsPlaceSearch::search(const QString& query, const MapRegion& near) {
    using Places = QList<PlaceSearchResult>;
    // The address, the options and the shared slot are copied into the closure, which does not use
    // this object and so may outlive it.
    const QUrl url = urlFor(query, near);
    QPointer<QNetworkAccessManager> network = m_network;
    const Options options = m_options;
    const std::shared_ptr<Shared> shared = m_shared;
    return rx::Single<Places>::create([url, network, options, shared](const rx::Single<Places>::Callback& done) {
        if (!url.isValid() || !network) {
            done(noAnswer(QStringLiteral("The place search's address is not an HTTPS address.")));
            return rx::Disposable();
        }
        // These holders exist before anything is sent because send may run later; through them the
        // disposer reaches whatever reply there is by then.
        auto reply = std::make_shared<QPointer<QNetworkReply>>();
        auto connection = std::make_shared<QMetaObject::Connection>();
        const auto send = [url, network, options, done, reply, connection] {
            // Tested again because the manager may have been deleted while the request waited its
            // turn.
            if (!network) return done(noAnswer(QStringLiteral("The network is not available.")));
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
            const QString languages =
                options.acceptLanguage.isEmpty() ? QLocale().uiLanguages().join(QStringLiteral(", ")) : options.acceptLanguage;
            if (!languages.isEmpty()) request.setRawHeader("Accept-Language", languages.toUtf8());
            request.setRawHeader("Accept", "application/json");
            // A transfer that stalls for this long is aborted by Qt, which then signals finished
            // with an error, so the caller still gets an answer.
            request.setTransferTimeout(options.timeoutMs);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // The extra authorities are added to the default ones and do not replace them; peer
            // verification stays on either way.
            if (!options.extraAuthorities.isEmpty()) tls.addCaCertificates(options.extraAuthorities);
            tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
            request.setSslConfiguration(tls);
            QNetworkReply* r = network->get(request);
            *reply = r;
            *connection = QObject::connect(r, &QNetworkReply::finished, r, [r, done] {
                // Deleted later and not at once, as this runs inside the reply's own signal.
                r->deleteLater();
                // Without a response the attribute is missing and reads as 0, which fails the test
                // for 200 as well.
                const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (r->error() != QNetworkReply::NoError || status != 200)
                    return done(noAnswer(r->errorString()));
                const auto places = parsePlaceSearchAnswer(r->readAll());
                if (!places) return done(noAnswer(QStringLiteral("The place search's answer could not be read.")));
                done(*places);
            });
        };
        // One request a second at most, whoever asks: a search that comes sooner waits its turn.
        const rx::Duration now = options.scheduler->now();
        const rx::Duration wait = std::max(rx::Duration(0), shared->nextAllowed - now);
        // The slot is reserved before sending, so a burst queues up: with an interval of 1000,
        // three searches at the same moment wait 0, 1000 and 2000. A cancelled search does not
        // give its slot back.
        shared->nextAllowed = now + wait + rx::Duration(options.minimumIntervalMs);
        rx::Disposable pending;
        if (wait.count() == 0) send();
        else pending = options.scheduler->schedule(wait, send);
        // The order matters: first the waiting send is dropped, then the handler is disconnected,
        // because abort() emits finished and would otherwise call done for a cancelled search.
        // With the handler gone, the reply has to be deleted here.
        return rx::Disposable::create([pending, reply, connection] {
            pending.dispose();
            QObject::disconnect(*connection);
            if (QNetworkReply* r = reply->data()) {
                r->abort();
                r->deleteLater();
            }
        });
    });
}

} // namespace ostrel
