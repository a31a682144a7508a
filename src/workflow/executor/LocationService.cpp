/*
 * Delivers one location at a time from a Qt position source and infers from the source's behaviour
 * whether access is granted. Two activities share the source: priming, begun by
 * requestAuthorization, and the one pending request, begun by requestOneShotLocation. A valid
 * position or an error ends both; timers on the scheduler end them when nothing comes. A source
 * that was asked and has stayed silent is marked unavailable, which callers see as restricted
 * status with its own error. Completion passes through m_pending, which is emptied before the
 * caller is told.
 */
#include "workflow/executor/LocationService.h"

#include "state/PreferenceRecord.h"

#include "rx/MainThread.h"

#include <QGeoPositionInfoSource>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

std::shared_ptr<LocationService>& sharedLocationService() {
    static std::shared_ptr<LocationService> service;
    return service;
}

// Refused access and a timeout become the service's own errors, so callers see the same ones as
// from its own checks and timers. Other failures keep Qt's code under a separate domain.
Error sourceError(QGeoPositionInfoSource::Error error) {
    switch (error) {
    case QGeoPositionInfoSource::AccessError: return LocationService::toError(LocationService::LocationError::denied);
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return LocationService::toError(LocationService::LocationError::timeout);
    case QGeoPositionInfoSource::ClosedError:
        return Error{QStringLiteral("QGeoPositionInfoSource"), int(error), QStringLiteral("The position source was closed.")};
    default:
        return Error{QStringLiteral("QGeoPositionInfoSource"), int(error),
                     QStringLiteral("The position source could not provide a location.")};
    }
}

} // namespace

QString LocationService::description(LocationError error) {
    switch (error) {
    case LocationError::denied:
        return QStringLiteral("Location access is denied. Enable it in system settings \u203A Privacy & Security \u203A "
                              "Location Services, then re-run.");
    case LocationError::notDetermined:
        return QStringLiteral("Location permission hasn't been granted yet. Open the GPS node and tap \u201CGrant "
                              "location access\u201D.");
    case LocationError::timeout: return QStringLiteral("Timed out waiting for a location fix.");
    case LocationError::busy: return QStringLiteral("A location request is already in progress.");
    case LocationError::unavailable: return unavailableText;
    }
    return {};
}

Error LocationService::toError(LocationError error) { return Error{errorDomain, int(error), description(error)}; }

LocationService::LocationService(QGeoPositionInfoSource* source, rx::SchedulerPtr scheduler, QString primedKey)
    : m_source(source), m_scheduler(std::move(scheduler)), m_primedKey(std::move(primedKey)) {
    // Without a source the status is restricted from the start: location requests fail as
    // unavailable and requestAuthorization does nothing.
    if (!m_source) {
        m_unavailable = true;
        authorizationStatus.accept(LocationAuthorizationStatus::restricted);
        return;
    }
    // Parenting hands the source to this object, which deletes it along with itself.
    m_source->setParent(this);
    m_askedEarlier = !m_primedKey.isEmpty() && readSetting(m_primedKey).value_or(false).toBool();
    // Without a key there is no record of asking, so access is presumed until the source says
    // otherwise. With a key, a stored true starts as authorized; a missing or false value starts
    // as notDetermined, and requests are refused until priming begins.
    const bool asked = m_primedKey.isEmpty() || m_askedEarlier;
    authorizationStatus.accept(asked ? LocationAuthorizationStatus::authorizedWhenInUse
                                     : LocationAuthorizationStatus::notDetermined);
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
        // An invalid position does not count as an answer, so the timers go on running.
        if (!info.isValid()) return;
        sourceAnswered();
        // The status is brought up to date before the pending caller is told, so its callback
        // already reads the new value.
        setStatus(LocationAuthorizationStatus::authorizedWhenInUse);
        if (m_pending) {
            const QGeoCoordinate c = info.coordinate();
            finishPendingRequest(GPSCoordinate{c.latitude(), c.longitude()});
        }
        endPriming();
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (error == QGeoPositionInfoSource::NoError) return;
        sourceAnswered();
        if (error == QGeoPositionInfoSource::AccessError) setStatus(LocationAuthorizationStatus::denied);
        // Any other failure of the first request says nothing against access: the source answered.
        else if (m_priming && authorizationStatus.value() == LocationAuthorizationStatus::notDetermined)
            setStatus(LocationAuthorizationStatus::authorizedWhenInUse);
        if (m_pending) finishPendingRequest(sourceError(error));
        endPriming();
    });
}

LocationService::~LocationService() {
    if (m_pending) m_pending->timeout.dispose();
    m_primingLimit.dispose();
}

std::shared_ptr<LocationService> LocationService::shared() {
    auto& slot = sharedLocationService();
    // createDefaultSource returns null when the system offers no source; the constructor accepts
    // that. An empty slot, also after setShared(nullptr), is filled anew here.
    if (!slot)
        slot = std::make_shared<LocationService>(QGeoPositionInfoSource::createDefaultSource(nullptr),
                                                 rx::mainScheduler(), primedPreferenceKey);
    return slot;
}

void LocationService::setShared(std::shared_ptr<LocationService> service) { sharedLocationService() = std::move(service); }

void LocationService::setStatus(LocationAuthorizationStatus status) {
    if (authorizationStatus.value() != status) authorizationStatus.accept(status);
}

void LocationService::endPriming() {
    // Called after any answer of the source, so it must do nothing when no priming is running.
    if (!m_priming) return;
    m_priming = false;
    m_primingLimit.dispose();
    if (m_source) m_source->stopUpdates();
}

void LocationService::sourceAnswered() {
    // No method here clears this again: once the source has spoken, later silence is reported as a
    // timeout and not as a missing source.
    m_answered = true;
    m_unavailable = false;
}

void LocationService::markUnavailable() {
    // The flag is set before the status is published. A subscriber that reacts by asking for a
    // location then gets "unavailable" and not "denied", since restricted alone cannot tell the
    // two apart.
    m_unavailable = true;
    setStatus(LocationAuthorizationStatus::restricted);
}

void LocationService::requestAuthorization() {
    QPointer<LocationService> self(this);
    rx::MainThread::post([self] {
        // The checks run inside the posted task, when the service may already be gone. Two calls
        // in a row prime only once, as the second task finds m_priming set.
        if (!self || !self->m_source || self->m_priming) return;
        const LocationAuthorizationStatus status = self->authorizationStatus.value();
        // Only granted access stops here; after denied or restricted the source may be tried
        // again.
        if (status == LocationAuthorizationStatus::authorizedWhenInUse ||
            status == LocationAuthorizationStatus::authorizedAlways)
            return;
        // Stored before any answer arrives, so the next launch starts as already asked.
        // m_askedEarlier keeps the value read at construction.
        if (!self->m_primedKey.isEmpty()) (void)storeSetting(self->m_primedKey, true);
        self->m_priming = true;
        const auto limit = rx::Duration(static_cast<std::int64_t>(answerLimitSec * 1000.0));
        self->m_primingLimit = self->m_scheduler->schedule(limit, [self] {
            if (!self || !self->m_priming) return;
            // A source that stays silent this long is not there (its daemon is missing, say):
            // counting it as undetermined would send the user back to the primer for ever.
            const bool silent = !self->m_answered;
            // If the source had answered before this priming began, its silence now merely ends
            // the priming: the status stays, and a waiting request keeps its own time limit.
            if (silent) self->markUnavailable();
            self->endPriming();
            // A GPS step waiting for that answer learns it now.
            if (silent) self->finishPendingRequest(toError(LocationError::unavailable));
        });
        self->m_source->startUpdates();
    });
}

rx::Single<GPSCoordinate> LocationService::requestOneShotLocation(double timeoutSec) {
    QPointer<LocationService> self(this);
    return rx::Single<GPSCoordinate>::create([self, timeoutSec](const rx::Single<GPSCoordinate>::Callback& done) {
        if (!self) {
            done(toError(LocationError::denied));
            return rx::Disposable();
        }
        switch (self->authorizationStatus.value()) {
        case LocationAuthorizationStatus::notDetermined:
            // Access was asked for and the answer is on its way: wait for it.
            if (self->m_priming) break;
            done(toError(LocationError::notDetermined));
            return rx::Disposable();
        case LocationAuthorizationStatus::restricted:
            // Restricted covers two cases: a source that is absent or silent, reported as
            // unavailable, and any other restriction, reported as denied.
            if (self->m_unavailable) {
                done(toError(LocationError::unavailable));
                return rx::Disposable();
            }
            [[fallthrough]];
        case LocationAuthorizationStatus::denied:
            done(toError(LocationError::denied));
            return rx::Disposable();
        default:
            break;
        }
        return self->beginRequest(done, timeoutSec);
    });
}

rx::Disposable LocationService::beginRequest(rx::Single<GPSCoordinate>::Callback done, double timeoutSec) {
    // There is a single slot: a second request fails at once as busy and leaves the first one
    // untouched.
    if (m_pending) {
        done(toError(LocationError::busy));
        return rx::Disposable();
    }
    // NaN would pass through std::clamp, so it becomes 1 second, as does 0 or a negative value.
    // 2.5 gives 2500 ms here and 5000 ms for the source below. The upper bound of 1.0e6 seconds
    // doubles to 2000000000 ms, which still fits an int.
    const double seconds = std::isnan(timeoutSec) ? 1.0 : std::clamp(timeoutSec, 1.0, 1.0e6);
    const auto limit = rx::Duration(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
    const std::uint64_t id = m_nextId++;
    QPointer<LocationService> self(this);
    // The slot is filled before the source is asked, so even an immediate answer finds its
    // request.
    m_pending = Pending{id, std::move(done), {}};
    m_pending->timeout = m_scheduler->schedule(limit, [self, id] {
        // The id keeps a timer left from an earlier request from ending a newer one.
        if (!self || !self->m_pending || self->m_pending->id != id) return;
        Pending pending = std::move(*self->m_pending);
        // The slot is freed before the callback runs, so that the callback can start the next
        // request without being told busy.
        self->m_pending.reset();
        // Access was asked for (now, or at an earlier launch) and the source has not said a word
        // since this launch began: it is not there. Otherwise it answers, only not in time.
        const bool asked = self->m_priming || self->m_askedEarlier;
        // With neither priming under way nor an earlier launch's request on record, silence proves
        // nothing about the source, so it counts as a plain timeout.
        if (self->m_answered || !asked) {
            pending.done(toError(LocationError::timeout));
            return;
        }
        // Status and priming are settled first, so the caller that learns of the failure already
        // reads restricted.
        self->markUnavailable();
        self->endPriming();
        pending.done(toError(LocationError::unavailable));
    });
    // The source's own limit is only a backstop; ours, on the scheduler, is the one that counts.
    m_source->requestUpdate(static_cast<int>(std::min(limit.count() * 2, std::int64_t(2147483647))));
    // Disposing after the request has finished does nothing, because its id no longer matches the
    // slot.
    return rx::Disposable::create([self, id] {
        if (self) self->withdraw(id);
    });
}

void LocationService::finishPendingRequest(rx::Result<GPSCoordinate> result) {
    // With no request waiting the result is dropped, which is why the priming timer may call this
    // without checking.
    if (!m_pending) return;
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    pending.timeout.dispose();
    pending.done(std::move(result));
}

void LocationService::withdraw(std::uint64_t id) {
    // The caller went away (its run was stopped): its slot is freed for the next request, and a
    // position arriving later is dropped.
    if (!m_pending || m_pending->id != id) return;
    m_pending->timeout.dispose();
    // The source is not told to stop. Its late answer finds the slot empty but still updates the
    // status and ends any priming.
    m_pending.reset();
}

} // namespace ostrel
