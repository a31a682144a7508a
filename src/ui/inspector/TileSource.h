#pragma once

// Map tiles for the map picker: a byte-bounded memory cache in front of a fetcher. The map says
// which tiles it shows (`setWanted`, nearest the centre first); the source fetches the missing
// ones, each at most once at a time and at most six at once, in that order, and cancels fetches
// of tiles that went out of view. Each tile that arrives is announced once (`tileArrived`).
//
// The memory cache drops the least recently drawn tiles first and never holds more than its byte
// bound of decoded images. Whether tiles can be had at all (`isOffline`: the latest fetch failed)
// is announced too, so the map can say why it shows its coordinate grid instead.
//
// `HttpsTileFetcher` is the real fetcher: tiles from an OpenStreetMap-style server over HTTPS,
// named by a URL template with {z}, {x} and {y}, with an identifying User-Agent, TLS verified,
// and a disk cache that keeps to the server's caching rules.
//
// GUI thread only.

#include "rx/Single.h"
#include "ui/inspector/MapMath.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ostrel {

class TileFetcher {
public:
    virtual ~TileFetcher() = default;
    // The encoded image of one tile; disposing the subscription abandons the fetch.
    virtual rx::Single<QByteArray> fetch(const TileKey& key) = 0;
};

class TileSource : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 memoryBytes = 96ll * 1024 * 1024;
        int maxConcurrent = 6;
    };

    explicit TileSource(std::shared_ptr<TileFetcher> fetcher);
    TileSource(std::shared_ptr<TileFetcher> fetcher, Options options);
    ~TileSource() override;

    // The decoded tile when it is in memory (and marks it as recently used).
    const QImage* tile(const TileKey& key);
    // Holds `key` in memory without a fetch (a tile already at hand).
    void insert(const TileKey& key, const QImage& image);

    // The tiles in view now, most wanted first; anything else that is being fetched is cancelled.
    void setWanted(const QList<TileKey>& keys);
    // Forgets which tiles failed, so that they are fetched again when next wanted.
    void retryFailed();

    bool isOffline() const { return m_offline; }
    qint64 memoryBytes() const { return m_memory.totalCost(); }
    qint64 memoryBound() const { return m_memory.maxCost(); }
    int inFlightCount() const { return int(m_inFlight.size()); }
    bool isFetching(const TileKey& key) const { return m_inFlight.contains(key); }

signals:
    void tileArrived(const TileKey& key);
    void offlineChanged(bool offline);

private:
    void pump();
    void finish(const TileKey& key, const rx::Result<QByteArray>& result);
    void setOffline(bool offline);

    std::shared_ptr<TileFetcher> m_fetcher;
    Options m_options;
    QCache<TileKey, QImage> m_memory;
    QList<TileKey> m_wanted;
    QHash<TileKey, rx::Disposable> m_inFlight;
    QSet<TileKey> m_failed;
    bool m_offline = false;
};

class HttpsTileFetcher : public TileFetcher {
public:
    struct Options {
        QString urlTemplate; // e.g. "https://tile.example.org/{z}/{x}/{y}.png"
        QByteArray userAgent;
        QString cacheFolder; // empty: no disk cache
        qint64 cacheBytes = 200ll * 1024 * 1024;
        int timeoutMs = 15000;
        QList<QSslCertificate> extraAuthorities; // trusted besides the system's (tests)
    };

    explicit HttpsTileFetcher(Options options);
    ~HttpsTileFetcher() override;

    // The tile's address, or an invalid URL when the template is not an HTTPS address.
    QUrl urlFor(const TileKey& key) const;
    rx::Single<QByteArray> fetch(const TileKey& key) override;

private:
    Options m_options;
    QPointer<QNetworkAccessManager> m_network;
};

// The User-Agent the application's map and search requests identify themselves with.
QByteArray mapUserAgent();

} // namespace ostrel
