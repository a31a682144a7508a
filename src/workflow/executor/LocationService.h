#pragma once

// The application's one owner of the system's position source: answers one position request at
// a time, within a time limit, and publishes whether location access is allowed.
//
// Linux has no per-application location prompt: access counts as allowed while a position
// source exists and has not reported that access was refused. Without any source, or with one
// that does not answer at all once access is asked for (a plugin whose daemon is missing),
// location is unavailable: the status is `restricted` and a request fails with the
// `unavailable` text.
// `requestAuthorization` asks the source again (after a refusal, for instance) and settles the
// status from its first answer, or as unavailable when none comes within `answerLimitSec`.
// After a relaunch, access asked for earlier counts as allowed until the first request: when the
// source stays silent through it, location is unavailable, as on the launch that asked.
//
// Given a preference key, the service asks before it counts on the source: until the user has
// once asked for access (`requestAuthorization`, remembered under the key across launches) a
// service with a source reports `notDetermined`, so the application explains first and the
// source is not touched before the user agreed. The first answer to that request then settles
// access as allowed, or as denied when the source reports that access was refused.
//
// Main thread only. Time limits run on the injected scheduler.

#include "rx/Relay.h"
#include "rx/Scheduler.h"
#include "rx/Single.h"
#include "workflow/model/GPSCoordinateText.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QGeoPositionInfoSource;

namespace ostrel {

enum class LocationAuthorizationStatus { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

class LocationService : public QObject {
public:
    enum class LocationError { denied, notDetermined, timeout, busy, unavailable };
    static inline const QString errorDomain = QStringLiteral("LocationService.LocationError");
    static QString description(LocationError error);
    static Error toError(LocationError error);

    // What a request says while location is unavailable on this computer.
    static inline const QString unavailableText =
        QStringLiteral("Location is unavailable: no position source answered on this computer.");
    // How long asking for access waits for the source's first answer.
    static constexpr double answerLimitSec = 10.0;

    // Where the application remembers that the user once asked for location access.
    static inline const QString primedPreferenceKey = QStringLiteral("OstrelMac.locationPrimed.v1");

    // Takes ownership of `source` (none: no position source on this machine). With a
    // `primedKey`, access stays undetermined until the first `requestAuthorization` (see above).
    explicit LocationService(QGeoPositionInfoSource* source, rx::SchedulerPtr scheduler = rx::mainScheduler(),
                             QString primedKey = QString());
    ~LocationService() override;

    // The application's service over the system's default position source, made on first use.
    static std::shared_ptr<LocationService> shared();
    static void setShared(std::shared_ptr<LocationService> service);

    // Written by the service alone, from what the source reports.
    rx::OwnedRelay<LocationAuthorizationStatus, LocationService> authorizationStatus{
        LocationAuthorizationStatus::notDetermined};
    // Defined by tests only: puts the service in a status that their position source cannot report.
    struct TestSeam;

    // Queued on the main thread: when access is not settled as allowed, asks the source for
    // positions until its first answer decides the status (or its silence, see above).
    void requestAuthorization();

    // True while access was asked for and the source's first answer is awaited: a request made
    // now waits for that same answer instead of failing as undetermined.
    bool isAskingForAccess() const { return m_priming; }
    // True when no source exists or the source never answered: access cannot be granted here.
    bool isUnavailable() const { return m_unavailable; }

    // One position within `timeoutSec` (at least 1 s). Fails with `notDetermined`, `denied` or
    // `unavailable` when access is not allowed, `busy` while another request waits, `timeout`, or
    // the source's own failure. While access is being asked for, it waits for the same answer. Disposing a waiting request withdraws it, so the next one is not `busy`.
    rx::Single<GPSCoordinate> requestOneShotLocation(double timeoutSec);

    bool hasPendingRequest() const { return m_pending.has_value(); }

private:
    struct Pending {
        std::uint64_t id = 0;
        rx::Single<GPSCoordinate>::Callback done;
        rx::Disposable timeout;
    };

    rx::Disposable beginRequest(rx::Single<GPSCoordinate>::Callback done, double timeoutSec);
    void finishPendingRequest(rx::Result<GPSCoordinate> result);
    void withdraw(std::uint64_t id);
    void setStatus(LocationAuthorizationStatus status);
    void endPriming();
    void sourceAnswered();
    void markUnavailable();

    QPointer<QGeoPositionInfoSource> m_source;
    rx::SchedulerPtr m_scheduler;
    QString m_primedKey;
    std::optional<Pending> m_pending;
    std::uint64_t m_nextId = 1;
    bool m_priming = false;
    // The user asked for access at an earlier launch (remembered under the key).
    bool m_askedEarlier = false;
    // The source has answered once in this launch, with a position or a failure.
    bool m_answered = false;
    bool m_unavailable = false;
    rx::Disposable m_primingLimit;
};

} // namespace ostrel
