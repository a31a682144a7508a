/*
 * Loads map tiles through a fetcher into a size-bounded memory cache, and makes the HTTPS requests
 * for them. `setWanted` replaces the list of tiles and calls `pump`, which starts fetches up to
 * the limit; an answer lands in `finish`, which stores the image or marks the tile failed, then
 * calls `pump` for the next one. An answer counts only while its key is in `m_inFlight`. Failed
 * tiles are passed over until `retryFailed`, which starts nothing by itself.
 */
#include "ui/inspector/TileSource.h"

#include "rx/NetworkReply.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace ostrel {

TileSource::TileSource(std::shared_ptr<TileFetcher> fetcher) : TileSource(std::move(fetcher), Options{}) {}

TileSource::TileSource(std::shared_ptr<TileFetcher> fetcher, Options options)
    : m_fetcher(std::move(fetcher)), m_options(options) {
    m_memory.setMaxCost(std::max<qint64>(options.memoryBytes, 0));
}

TileSource::~TileSource() {
    for (const rx::Disposable& fetch : std::as_const(m_inFlight)) fetch.dispose();
}

// The cache owns the image and a later insert may evict it, so use the pointer at once and do not
// keep it. Null means the tile is not in memory.
const QImage* TileSource::tile(const TileKey& key) { return m_memory.object(key); }

// The cost is the decoded size: a 256 by 256 tile at 4 bytes a pixel costs 262144, so the default
// bound of 96 MiB holds 384 of them.
void TileSource::insert(const TileKey& key, const QImage& image) {
    if (image.isNull()) return;
    // A tile larger than the whole bound is refused by the cache (and freed by it).
    m_memory.insert(key, new QImage(image), image.sizeInBytes());
}

void TileSource::setWanted(const QList<TileKey>& keys) {
    m_wanted.clear();
    QSet<TileKey> seen;
    for (const TileKey& key : keys) {
        if (seen.contains(key)) continue;
        seen.insert(key);
        m_wanted.append(key);
    }
    // Tiles that went out of view are not worth the connection.
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        if (seen.contains(it.key())) {
            ++it;
        } else {
            it.value().dispose();
            it = m_inFlight.erase(it);
        }
    }
    pump();
}

void TileSource::retryFailed() { m_failed.clear(); }

void TileSource::pump() {
    if (!m_fetcher) {
        setOffline(true);
        return;
    }
    // With nine tiles missing and a limit of six, the first six start here and the other three
    // wait until `finish` frees a slot and calls this again.
    for (const TileKey& key : std::as_const(m_wanted)) {
        if (m_inFlight.size() >= m_options.maxConcurrent) return;
        if (m_inFlight.contains(key) || m_failed.contains(key) || m_memory.contains(key)) continue;
        // Marked before subscribing: a fetcher that answers at once finds it in flight.
        m_inFlight.insert(key, rx::Disposable());
        QPointer<TileSource> self(this);
        // Shared with the callback because the answer may come long after this call has returned.
        auto answered = std::make_shared<bool>(false);
        rx::Disposable fetch = m_fetcher->fetch(key).subscribe([self, key, answered](rx::Result<QByteArray> result) {
            *answered = true;
            if (self) self->finish(key, result);
        });
        // `finish` has then run a nested `pump`, and a listener may have replaced `m_wanted`, so
        // this loop must not go on over the list.
        if (*answered) return; // finished at once, and `finish` went on with the list
        if (m_inFlight.contains(key)) m_inFlight[key] = fetch;
    }
}

void TileSource::finish(const TileKey& key, const rx::Result<QByteArray>& result) {
    if (!m_inFlight.contains(key)) return; // cancelled meanwhile
    m_inFlight.remove(key);
    QImage image;
    if (result.hasValue()) image.loadFromData(result.value());
    // A failed request and bytes that do not decode both end here, since either leaves the image
    // null.
    if (image.isNull()) {
        m_failed.insert(key);
        setOffline(true);
    } else {
        // Stored before `tileArrived` goes out, so that a listener asking for the tile finds it.
        insert(key, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        setOffline(false);
        emit tileArrived(key);
    }
    pump();
}

void TileSource::setOffline(bool offline) {
    if (m_offline == offline) return;
    m_offline = offline;
    emit offlineChanged(offline);
}

// MARK: HTTPS

QByteArray mapUserAgent() {
    const QString version = QCoreApplication::applicationVersion();
    return "Ostrel/" + (version.isEmpty() ? QByteArray("dev") : version.toUtf8()) +
           " (Bluetooth LE workbench; map picker)";
}

HttpsTileFetcher::HttpsTileFetcher(Options options) : m_options(std::move(options)) {
    // Owned by the application object, so it goes before the network stack is torn down.
    m_network = new QNetworkAccessManager(QCoreApplication::instance());
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_options.cacheFolder.isEmpty()) {
        auto* cache = new QNetworkDiskCache(m_network);
        cache->setCacheDirectory(m_options.cacheFolder);
        cache->setMaximumCacheSize(m_options.cacheBytes);
        m_network->setCache(cache);
    }
}

HttpsTileFetcher::~HttpsTileFetcher() {
    if (m_network) m_network->deleteLater();
}

QUrl HttpsTileFetcher::urlFor(const TileKey& key) const {
    QString text = m_options.urlTemplate;
    text.replace(QStringLiteral("{z}"), QString::number(key.z));
    text.replace(QStringLiteral("{x}"), QString::number(key.x));
    text.replace(QStringLiteral("{y}"), QString::number(key.y));
    // The check comes after the placeholders are filled in, so it judges the final address. The
    // empty URL returned on failure is what `fetch` turns into an error.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) return QUrl();
    return url;
}

rx::Single<QByteArray> HttpsTileFetcher::fetch(const TileKey& key) {
    const QUrl url = urlFor(key);
    QPointer<QNetworkAccessManager> network = m_network;
    // The lambda holds copies instead of `this`, so it does not depend on the fetcher still
    // existing; `network` turns null once the manager is gone.
    const Options options = m_options;
    return rx::Single<QByteArray>::create([url, network, options](const rx::Single<QByteArray>::Callback& done) {
        if (!url.isValid() || !network) {
            done(Error{QStringLiteral("TileSource"), 1, QStringLiteral("The map's tile address is not an HTTPS address.")});
            return rx::Disposable();
        }
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
        request.setTransferTimeout(options.timeoutMs);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!options.extraAuthorities.isEmpty()) tls.addCaCertificates(options.extraAuthorities);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
        return rx::onReplyFinished(network->get(request), [done](QNetworkReply& reply) {
            // The status is 0 when no HTTP answer came, and the error then carries Qt's own error
            // number; a 404 is passed on as 404. A reply without a network error still fails
            // unless its status is 200.
            const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply.error() != QNetworkReply::NoError || status != 200) {
                done(Error{QStringLiteral("TileSource"), status ? status : int(reply.error()), reply.errorString()});
                return;
            }
            done(reply.readAll());
        });
    });
}

} // namespace ostrel
