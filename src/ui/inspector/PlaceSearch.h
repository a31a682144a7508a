#pragma once

// Finding a place by name for the map picker. A search takes the user's query and the area the
// map shows (to prefer places nearby) and answers once: the places found, most relevant first,
// or a failure when there was no usable answer (no connection, an error status, a reply that is
// not the expected JSON). The picker treats a failure like an empty answer.
//
// `HttpsPlaceSearch` asks an OpenStreetMap-style geocoder over HTTPS: GET the endpoint with the
// query, a result limit and the map's area as a preferred view box, in the user's languages,
// with an identifying User-Agent, within 15 seconds, TLS verified. It sends at most one request
// a second: a search started sooner waits for its turn. Disposing a search abandons it.
//
// GUI thread only.

#include "rx/Scheduler.h"
#include "rx/Single.h"
#include "ui/inspector/MapMath.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace ostrel {

struct PlaceSearchResult {
    QString name;
    GPSCoordinate coordinate;
    friend bool operator==(const PlaceSearchResult&, const PlaceSearchResult&) = default;
};

class PlaceSearch {
public:
    virtual ~PlaceSearch() = default;
    virtual rx::Single<QList<PlaceSearchResult>> search(const QString& query, const MapRegion& near) = 0;
};

// The places of a geocoder's JSON answer (an array of objects with "lat", "lon" and
// "display_name"); none when the text is not such an array. Entries without a usable coordinate
// are left out.
std::optional<QList<PlaceSearchResult>> parsePlaceSearchAnswer(const QByteArray& json);

class HttpsPlaceSearch : public PlaceSearch {
public:
    struct Options {
        QUrl endpoint; // e.g. https://geocoder.example.org/search
        QByteArray userAgent;
        QString acceptLanguage; // empty: the user's interface languages
        int limit = 5;
        int timeoutMs = 15000;
        int minimumIntervalMs = 1000;
        QList<QSslCertificate> extraAuthorities;
        rx::SchedulerPtr scheduler = rx::mainScheduler();
    };

    explicit HttpsPlaceSearch(Options options);
    ~HttpsPlaceSearch() override;

    // The request's address for a query and an area; invalid when the endpoint is not HTTPS.
    QUrl urlFor(const QString& query, const MapRegion& near) const;
    rx::Single<QList<PlaceSearchResult>> search(const QString& query, const MapRegion& near) override;

private:
    struct Shared {
        rx::Duration nextAllowed{0};
    };

    Options m_options;
    QPointer<QNetworkAccessManager> m_network;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace ostrel
