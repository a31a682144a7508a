/*
 * Fetches a release feed, picks the newest version above the running one and reports the outcome
 * through one signal. A timer or the user starts check(), which settles a missing or non-HTTPS
 * address at once and otherwise downloads the feed with a size cap. The body then goes through
 * evaluate(), parseAppcast() and newestRelease(), and finish() emits the result. The time of the
 * last completed download is kept in the settings, and the automatic schedule is worked out from
 * it.
 */
#include "app/AppUpdater.h"

#include "state/PreferenceRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QXmlStreamReader>

#include <algorithm>

namespace ostrel {

namespace {

Error updateError(const QString& message) { return Error{QStringLiteral("OstrelUpdater"), 1, message}; }

// Reads the leading numeric part only: "2.1 beta" gives 2.1, while "v2.1" gives a null number,
// which makes parseAppcast() drop the item.
QVersionNumber versionOf(const QString& text) { return QVersionNumber::fromString(text.trimmed()); }

// Only web pages are offered as links; anything else in the feed is dropped.
QUrl pageLink(const QString& text) {
    const QUrl url(text.trimmed());
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) ? url
                                                                                                              : QUrl();
}

} // namespace

// Walks the feed in one pass, filling `item` between an item's start and end tags. Names are
// compared without their namespace prefix, so "sparkle:version" matches as "version". The title
// and link of the channel itself are passed over because no item is open there.
rx::Result<QList<AppcastItem>> parseAppcast(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    QList<AppcastItem> items;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    QString shortVersion, buildVersion;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // This view points into the reader and holds only until the next read, so a branch
            // that calls readElementText() must not look at `name` afterwards.
            const QStringView name = reader.name();
            if (name == QLatin1String("rss")) sawRss = true;
            else if (name == QLatin1String("item")) {
                item = AppcastItem{};
                // The version texts live outside the item, so they are cleared here; otherwise a
                // release without a version would inherit the one before it.
                shortVersion.clear();
                buildVersion.clear();
            } else if (item) {
                if (name == QLatin1String("title")) item->title = reader.readElementText().trimmed();
                else if (name == QLatin1String("link")) item->link = pageLink(reader.readElementText());
                else if (name == QLatin1String("shortVersionString")) shortVersion = reader.readElementText().trimmed();
                else if (name == QLatin1String("version")) buildVersion = reader.readElementText().trimmed();
                else if (name == QLatin1String("enclosure")) {
                    // An enclosure's attributes only fill gaps. A version element wins whether it
                    // comes before or after the enclosure, since the element overwrites and the
                    // attribute does not.
                    for (const QXmlStreamAttribute& a : reader.attributes()) {
                        if (a.name() == QLatin1String("shortVersionString") && shortVersion.isEmpty())
                            shortVersion = a.value().toString().trimmed();
                        else if (a.name() == QLatin1String("version") && buildVersion.isEmpty())
                            buildVersion = a.value().toString().trimmed();
                    }
                }
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            // The short version is preferred: with "2.1" and build "2100" the item becomes 2.1.
            // The build version counts only when no short one was found.
            item->version = !shortVersion.isEmpty() ? shortVersion : buildVersion;
            if (!item->version.isEmpty() && !versionOf(item->version).isNull()) items.append(*item);
            item.reset();
        }
    }
    // A parse error also ends the loop above, so it has to be told apart from a normal end here.
    // Items read before the error are discarded with it.
    if (reader.hasError() || !sawRss)
        return updateError(QStringLiteral("The update feed could not be read: %1")
                               .arg(reader.hasError() ? reader.errorString() : QStringLiteral("it is not an RSS feed")));
    return items;
}

// Compares number by number, not as text: with 1.9 running, 1.10 is newer because 10 is above 9.
// Among equal versions the first in the feed stays, as only a strictly higher one replaces it.
std::optional<AppcastItem> newestRelease(const QList<AppcastItem>& items, const QVersionNumber& current) {
    std::optional<AppcastItem> best;
    for (const AppcastItem& it : items) {
        const QVersionNumber v = versionOf(it.version);
        if (QVersionNumber::compare(v, current) <= 0) continue;
        if (!best || QVersionNumber::compare(v, versionOf(best->version)) > 0) best = it;
    }
    return best;
}

// Needs no network or instance. The result starts as upToDate, so a readable feed without a newer
// release, even an empty one, falls through to that answer.
UpdateCheckResult AppUpdater::evaluate(const QByteArray& feed, const QString& currentVersion) {
    UpdateCheckResult result;
    const auto items = parseAppcast(feed);
    if (!items) {
        result.result = UpdateCheckResult::Case::failed;
        result.message = items.error().message;
        return result;
    }
    if (auto newer = newestRelease(items.value(), versionOf(currentVersion))) {
        result.result = UpdateCheckResult::Case::updateAvailable;
        result.release = *newer;
    }
    return result;
}

// Looks for a build folder first, since a build tree may lie anywhere, and only then judges by the
// install prefix. A program at /home/me/build/src/ostrel is traced to /home/me/build if the cache
// file is there. The climb ends before the root folder, whose path is one character long.
QString AppUpdater::howThisBuildIsUpdated(const QString& programPath) {
    const QFileInfo program(programPath);
    // A build folder holds CMake's cache above the folder of the program it made.
    for (QString folder = program.absolutePath(); folder.size() > 1; folder = QFileInfo(folder).absolutePath()) {
        if (QFileInfo::exists(folder + QStringLiteral("/CMakeCache.txt"))) {
            return QStringLiteral("This copy of Ostrel runs from the folder it was built in, %1. To update it, get the "
                                  "newer source, build it again and start it again.")
                .arg(QDir::toNativeSeparators(folder));
        }
    }
    QDir prefix = program.absoluteDir();
    // Turns the program's folder into its prefix: /usr/bin becomes /usr and counts as a system
    // package, while /usr/local/bin becomes /usr/local and does not. A folder not called "bin" is
    // taken as the prefix itself.
    if (prefix.dirName() == QLatin1String("bin")) prefix.cdUp();
    if (prefix.absolutePath() == QLatin1String("/usr")) {
        return QStringLiteral("This copy of Ostrel was installed from your system's packages, which bring its "
                              "updates: update your system with its software manager or package manager.");
    }
    return QStringLiteral("This copy of Ostrel was installed into %1 from a build. To update it, build the newer "
                          "version and install it into the same place.")
        .arg(QDir::toNativeSeparators(prefix.absolutePath()));
}

// The instance is created once and not deleted here, so its destructor does not run during static
// destruction, when the application object may be gone.
AppUpdater& AppUpdater::shared() {
    static auto* instance = new AppUpdater();
    return *instance;
}

AppUpdater::AppUpdater(rx::SchedulerPtr scheduler, QObject* parent)
    : QObject(parent), m_scheduler(std::move(scheduler)), m_network(new QNetworkAccessManager(this)) {
    qRegisterMetaType<UpdateCheckResult>();
    m_autoCheckEnabled = readSetting(automaticChecksKey).value_or(true).toBool();
    scheduleAutomaticChecks();
}

AppUpdater::~AppUpdater() { m_timer.dispose(); }

// The member is set before the signal, so a slot that asks autoCheckEnabled() already sees the new
// value.
void AppUpdater::setAutoCheckEnabled(bool enabled) {
    m_autoCheckEnabled = enabled;
    emit autoCheckEnabledChanged(enabled);
    (void)storeSetting(automaticChecksKey, enabled);
    scheduleAutomaticChecks();
}

// A missing setting turns into an empty address, which check() reports as noFeed.
QUrl AppUpdater::feedURL() { return QUrl(readSetting(feedURLKey).value_or(QVariant()).toString()); }

void AppUpdater::setFeedURL(const QUrl& url) { (void)storeSetting(feedURLKey, url.toString()); }

// Replaces any earlier timer with one delayed first check, which then starts the periodic one.
void AppUpdater::scheduleAutomaticChecks() {
    m_timer.set(rx::Disposable());
    if (!m_autoCheckEnabled) return;
    const QDateTime last = readSetting(lastCheckKey).value_or(QVariant()).toDateTime();
    // With no recorded check a full interval counts as passed, so the first check is due at once.
    const qint64 sinceMs = last.isValid() ? last.msecsTo(QDateTime::currentDateTimeUtc()) : checkInterval.count();
    const qint64 interval = qint64(checkInterval.count());
    // A last check 6 hours ago leaves 18 hours to wait; one 30 hours ago gives -6, raised to 0. If
    // the clock was set back and the last check lies in the future, the wait is held to one
    // interval.
    const rx::Duration firstDelay(std::clamp<qint64>(interval - sinceMs, 0, interval));
    QPointer<AppUpdater> self(this);
    // The callbacks hold a guarded pointer, so a tick that arrives after the updater is gone does
    // nothing.
    m_timer.set(m_scheduler->schedule(firstDelay, [self] {
        if (!self) return;
        self->check(false);
        self->m_timer.set(self->m_scheduler->schedulePeriodic(checkInterval, [self] {
            if (self) self->check(false);
        }));
    }));
}

// The outcomes settled without a download are emitted before this returns, so listeners must be
// connected first.
void AppUpdater::check(bool userInitiated) {
    if (m_checking) return;
    const QUrl url = feedURL();
    if (url.isEmpty()) {
        finish({UpdateCheckResult::Case::noFeed, {}, howThisBuildIsUpdated(QCoreApplication::applicationFilePath())},
               userInitiated);
        return;
    }
    // A feed over plain HTTP could be changed on the way to point at anything: only HTTPS is read.
    if (url.scheme() != QLatin1String("https")) {
        finish({UpdateCheckResult::Case::failed, {}, QStringLiteral("The update feed must be an https:// address.")},
               userInitiated);
        return;
    }
    m_checking = true;
    QNetworkRequest request(url);
    // In milliseconds: a transfer that stalls for 30 seconds is aborted and ends in the finished
    // handler as an error.
    request.setTransferTimeout(30000);
    // Redirects are followed, but not from HTTPS down to HTTP, which would undo the scheme check
    // above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Ostrel/%1").arg(QCoreApplication::applicationVersion()));
    QNetworkReply* reply = m_network->get(request);
    // Shared by both handlers below, so the buffer lives as long as either of them.
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, body] {
        body->append(reply->readAll());
        // Stops an oversized feed while it is still arriving. Aborting makes the reply finish, so
        // the handler below still runs and reports.
        if (body->size() > maximumFeedBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, userInitiated] {
        reply->deleteLater();
        // Cleared before the outcome is emitted, so a slot may start another check straight away.
        m_checking = false;
        body->append(reply->readAll());
        UpdateCheckResult result;
        // Tested before the network error, because the abort above sets one too and its text would
        // hide the real cause. Exactly 2,097,152 bytes still pass.
        if (body->size() > maximumFeedBytes) {
            result = {UpdateCheckResult::Case::failed, {}, QStringLiteral("The update feed is too large.")};
        } else if (reply->error() != QNetworkReply::NoError) {
            result = {UpdateCheckResult::Case::failed, {},
                      QStringLiteral("Couldn't check for updates: %1").arg(reply->errorString())};
        } else {
            (void)storeSetting(lastCheckKey, QDateTime::currentDateTimeUtc());
            result = evaluate(*body, QCoreApplication::applicationVersion());
        }
        finish(result, userInitiated);
    });
}

void AppUpdater::finish(const UpdateCheckResult& result, bool userInitiated) { emit finished(result, userInitiated); }

} // namespace ostrel
