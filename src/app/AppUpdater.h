#pragma once

// Update checks against an appcast: an RSS feed whose items each describe one release (its
// version in the "sparkle:shortVersionString" or "sparkle:version" of the item or its
// enclosure, and the release's page in "link"). The feed is read over HTTPS only, from the
// address kept in the preferences; a release newer than this build is shown with a link to its
// page. Nothing is downloaded or run.
//
// One shared instance, created at start-up before any window. With automatic checks on (the
// updater's own setting, kept between runs), it checks at start when the last check is a day
// old, and daily after that. Main thread only.

#include "rx/Disposable.h"
#include "rx/Result.h"
#include "rx/Scheduler.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QMetaType>
#include <QVersionNumber>

#include <optional>

class QNetworkAccessManager;

namespace ostrel {

struct AppcastItem {
    QString title;
    QString version; // as the feed writes it
    QUrl link;       // the release's page; may be empty
    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

// The feed's releases in feed order; items without a version are left out. Fails on text that
// is not an RSS document.
rx::Result<QList<AppcastItem>> parseAppcast(const QByteArray& xml);
// The newest release whose version is above `current`, if any.
std::optional<AppcastItem> newestRelease(const QList<AppcastItem>& items, const QVersionNumber& current);

struct UpdateCheckResult {
    // noFeed: no update feed is set, so this build is updated by the package or build it came
    // from, which `message` tells.
    enum class Case { upToDate, updateAvailable, failed, noFeed };
    Case result = Case::upToDate;
    AppcastItem release; // updateAvailable
    QString message;     // failed, noFeed
};

class AppUpdater : public QObject {
    Q_OBJECT
public:
    static inline const QString feedURLKey = QStringLiteral("OstrelMac.updates.feedURL");
    static inline const QString automaticChecksKey = QStringLiteral("Updater/automaticChecks");
    static inline const QString lastCheckKey = QStringLiteral("Updater/lastCheck");
    static constexpr qint64 maximumFeedBytes = 2 * 1024 * 1024;
    static constexpr rx::Duration checkInterval{24LL * 60 * 60 * 1000};

    // The application's instance, created (and started) on first use.
    static AppUpdater& shared();

    explicit AppUpdater(rx::SchedulerPtr scheduler = rx::mainScheduler(), QObject* parent = nullptr);
    ~AppUpdater() override;

    bool autoCheckEnabled() const { return m_autoCheckEnabled; }
    // Publishes the value (also an equal one), then stores it as the updater's setting and starts
    // or stops the daily check.
    void setAutoCheckEnabled(bool enabled);

    // The feed address from the preferences; empty when none is set.
    static QUrl feedURL();
    static void setFeedURL(const QUrl& url);

    // Reads the feed and compares; `finished` follows. A check already running is not repeated.
    void check(bool userInitiated);
    // The menu command: a check whose outcome is always shown.
    void checkForUpdates() { check(true); }
    bool isChecking() const { return m_checking; }

    // How the build whose program is at `programPath` is updated, in the user's words: a build
    // run from its build folder is built again; one installed into /usr came from the system's
    // packages and is updated with them; one installed elsewhere is installed again.
    static QString howThisBuildIsUpdated(const QString& programPath);

    // The decision on a fetched feed for the running version.
    static UpdateCheckResult evaluate(const QByteArray& feed, const QString& currentVersion);

signals:
    void autoCheckEnabledChanged(bool enabled);
    // Every check's outcome; `userInitiated` tells the shell whether "up to date" is worth saying.
    void finished(const ostrel::UpdateCheckResult& result, bool userInitiated);

private:
    void scheduleAutomaticChecks();
    void finish(const UpdateCheckResult& result, bool userInitiated);

    rx::SchedulerPtr m_scheduler;
    QNetworkAccessManager* m_network;
    bool m_autoCheckEnabled = true;
    bool m_checking = false;
    rx::SerialDisposable m_timer;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::UpdateCheckResult)
