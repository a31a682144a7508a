// GPS Location: manual coordinates, and current positions from Qt's NMEA position source fed a
// recorded log, through the location service with its single pending request and time limit.

#include "ExecutorHarness.h"
#include "NmeaLine.h"

#include "workflow/executor/LocationService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QNmeaPositionInfoSource>

using namespace Qt::StringLiterals;

namespace ostrel::test {
namespace {

// Runs GPS steps against a LocationService whose NMEA source reads from a test-controlled line,
// then checks the variable, the step result or the failure text. Fed bytes pass from the line
// through Qt's source and the service into the waiting step, and need the real event loop, hence
// waitUntil. The workflow tests' time limits run on the harness's scheduler and move only through
// advance(). That fixture installs its service as the shared one and clears it again afterwards.
// The priming tests call a service directly on the main scheduler and keep their state in
// QSettings.
QByteArray recordedLog() {
    QFile f(u":/outside/bern.nmea"_s);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString busyText = u"A location request is already in progress."_s;
const QString timeoutText = u"Timed out waiting for a location fix."_s;

class WorkflowGpsTest : public ExecutorHarness {
protected:
    void SetUp() override {
        // Real-time mode delivers positions as the data arrives, where simulation mode would pace
        // them by the times in the log.
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
        source->setDevice(&line);
        service = std::make_shared<LocationService>(source, scheduler);
        LocationService::setShared(service);
    }
    // The shared service is global state; without this reset it would carry over into later tests.
    void TearDown() override { LocationService::setShared(nullptr); }

    QUuid gpsNode(const std::function<void(WorkflowStepConfig&)>& configure = {}) {
        return add(K::gps, configure);
    }
    bool finished() const { return state().is(WorkflowExecutionState::Case::finished); }
    // Returns the message of the node's first error entry, or an empty string when it has none, so
    // comparing with QString() checks that the node did not fail.
    QString failureOf(const QUuid& node) const {
        for (const WorkflowRunStep& step : log())
            if (step.nodeId == node && step.outcome.is(WorkflowRunStep::Outcome::Case::error)) return step.outcome.message();
        return {};
    }

    // setDevice() takes no ownership. The line is declared before the service so that it is
    // destroyed after the fixture's reference to it.
    NmeaLine line;
    std::shared_ptr<LocationService> service;
};

TEST_F(WorkflowGpsTest, ManualCoordinatesAreCheckedAndFormatted) {
    executor->setVariable(u"lat"_s, u"46.9481"_s);
    const struct {
        QString latitude, longitude;
        // The precision is clamped to 0 through 10: 12 gives ten decimals and -3 gives none, so
        // 1.25 and 2 become "1,2". With 0, 46.9481 and 7.4474 round to "47,7".
        std::int64_t precision;
        QString output;
        QString variable;  // expected value, or empty when the step fails
        // Both limits are valid values, as the -90 and 180 row shows, while 91 is refused. The
        // message quotes the input as resolved: an empty field appears as a dash, and an unknown
        // ${nope} stays as typed. "46,9" fails because a comma is no decimal separator here.
        QString failure;
    } cases[] = {
        {u"46.9481"_s, u"7.4474"_s, 6, QString(), u"46.948100,7.447400"_s, {}},
        {u"${lat}"_s, u" 7.4474\t"_s, 0, u"here"_s, u"47,7"_s, {}},
        {u"-90"_s, u"180"_s, 12, QString(), u"-90.0000000000,180.0000000000"_s, {}},
        {u"1.25"_s, u"2"_s, -3, QString(), u"1,2"_s, {}},
        {u"91"_s, u"0"_s, 6, QString(), {},
         u"GPS node has invalid coordinates (lat 91, lng 0). Latitude must be -90\u202690 and longitude -180\u2026180."_s},
        {QString(), u"7"_s, 6, QString(), {},
         u"GPS node has invalid coordinates (lat \u2014, lng 7). Latitude must be -90\u202690 and longitude -180\u2026180."_s},
        {u"46,9"_s, u"${nope}"_s, 6, QString(), {},
         u"GPS node has invalid coordinates (lat 46,9, lng ${nope}). Latitude must be -90\u202690 and longitude -180\u2026180."_s},
    };
    for (const auto& c : cases) {
        WorkflowNode node{QUuid::createUuid(), QPointF(), WorkflowStepConfig(K::gps)};
        node.config.edit().gpsMode = WorkflowGPSMode::manualInput;
        node.config.edit().gpsManualLatitude = c.latitude;
        node.config.edit().gpsManualLongitude = c.longitude;
        node.config.edit().gpsPrecision = c.precision;
        node.config.edit().gpsOutputName = c.output;
        // Both possible targets are reset to a marker, so a value from the previous case cannot
        // pass for this one and a failing case can be shown to have written nothing.
        executor->setVariable(u"location"_s, u"-"_s);
        executor->setVariable(u"here"_s, u"-"_s);
        QString failure;
        bool done = false;
        rx::Disposable d = executor->dispatchStep(node).subscribe([&](rx::Result<rx::Unit> r) {
            done = true;
            if (!r.hasValue()) failure = r.error().message;
        });
        ASSERT_TRUE(done) << "manual input completes at once";
        // An empty output name falls back to "location".
        const QString name = c.output.isEmpty() ? u"location"_s : c.output;
        EXPECT_EQ(failure, c.failure) << c.latitude.toStdString();
        if (c.failure.isEmpty()) {
            EXPECT_EQ(executor->variable(name), c.variable);
            EXPECT_EQ(resultOf(node.id), name + u" = "_s + c.variable);
        } else {
            EXPECT_EQ(executor->variable(name), u"-"_s) << "nothing written";
        }
    }
    EXPECT_FALSE(service->hasPendingRequest()) << "manual input never asks for a position";
}

TEST_F(WorkflowGpsTest, CurrentPositionComesFromTheRecordedLog) {
    const QUuid start = add(K::start);
    const QUuid gps = gpsNode([](auto& c) {
        c.gpsOutputName = u"pos"_s;
        c.gpsPrecision = 4;
    });
    link(start, gps);
    runAndSettle();
    // The run is now parked on the request; the log is fed only after that, so the fix answers a
    // request that is really waiting.
    ASSERT_TRUE(service->hasPendingRequest());
    line.feed(recordedLog());
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(executor->variable(u"pos"_s), u"46.9481,7.4474"_s);
    EXPECT_EQ(resultOf(gps), u"pos = 46.9481,7.4474"_s);
    EXPECT_FALSE(service->hasPendingRequest());
}

TEST_F(WorkflowGpsTest, NoFixWithinTheTimeLimitFailsAfterAtLeastOneSecond) {
    const QUuid start = add(K::start);
    // A limit below one second is raised to one second, so 0.2 still leaves the run going after
    // 999 ms and ends it with the next millisecond.
    const QUuid gps = gpsNode([](auto& c) { c.gpsTimeoutSec = 0.2; });
    link(start, gps);
    runAndSettle();
    advance(999);
    EXPECT_TRUE(state().is(WorkflowExecutionState::Case::running));
    advance(1);
    // The failed step does not keep the run from finishing; the error is found in the log.
    ASSERT_TRUE(finished());
    EXPECT_EQ(failureOf(gps), timeoutText);
    EXPECT_FALSE(service->hasPendingRequest());

    // A position that arrives after the time limit is dropped.
    line.feed(recordedLog());
    // The late data has to be read before the missing variable proves anything.
    processEvents();
    EXPECT_FALSE(executor->variablesObservable.value().contains(u"location"_s));
}

TEST_F(WorkflowGpsTest, ASecondRequestWhileOneWaitsIsBusy) {
    const QUuid start = add(K::start);
    const QUuid parallel = add(K::parallel);
    // The two nodes write to different variables, so it can be told which request got the
    // position.
    const QUuid first = gpsNode([](auto& c) { c.gpsOutputName = u"a"_s; });
    const QUuid second = gpsNode([](auto& c) { c.gpsOutputName = u"b"_s; });
    link(start, parallel);
    link(parallel, first);
    link(parallel, second);
    runAndSettle();
    // The second request is refused at once, before any data is fed, and does not join the first
    // in waiting.
    EXPECT_EQ(failureOf(second), busyText);
    line.feed(recordedLog());
    // The busy branch fails alone: the first still gets its fix and the run finishes.
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    EXPECT_EQ(executor->variable(u"a"_s), u"46.948100,7.447400"_s);
    EXPECT_FALSE(executor->variablesObservable.value().contains(u"b"_s));
}

TEST_F(WorkflowGpsTest, AStoppedRunNeitherBlocksTheNextNorWritesIntoIt) {
    const QUuid start = add(K::start);
    const QUuid gps = gpsNode();
    const QUuid after = add(K::log, [](auto& c) { c.logMessage = u"after"_s; });
    chain({start, gps, after});
    runAndSettle();
    ASSERT_TRUE(service->hasPendingRequest());
    executor->stop();
    EXPECT_FALSE(service->hasPendingRequest()) << "the stopped run's request is withdrawn";

    // The same graph runs again on the same service. Had the stopped run's request stayed pending,
    // this one would fail as busy.
    runAndSettle();
    EXPECT_EQ(failureOf(gps), QString()) << "not busy";
    ASSERT_TRUE(service->hasPendingRequest());
    line.feed(recordedLog());
    ASSERT_TRUE(waitUntil([&] { return finished(); }));
    // The log node comes after the GPS node, so its result shows that the second run went on past
    // the fix.
    EXPECT_EQ(resultOf(after), u"after"_s);
    EXPECT_EQ(executor->variable(u"location"_s), u"46.948100,7.447400"_s);
}

TEST_F(WorkflowGpsTest, WithoutAPositionSourceLocationIsUnavailable) {
    auto none = std::make_shared<LocationService>(nullptr, scheduler);
    // This replaces the service installed by SetUp, so the step meets the one without a source.
    LocationService::setShared(none);
    EXPECT_EQ(none->authorizationStatus.value(), LocationAuthorizationStatus::restricted);
    EXPECT_TRUE(none->isUnavailable());
    const QUuid start = add(K::start);
    const QUuid gps = gpsNode();
    link(start, gps);
    runAndSettle();
    ASSERT_TRUE(finished());
    EXPECT_EQ(failureOf(gps), u"Location is unavailable: no position source answered on this computer."_s);
    // The status belongs to each service: the fixture's own, which has a source, is unaffected.
    EXPECT_EQ(service->authorizationStatus.value(), LocationAuthorizationStatus::authorizedWhenInUse);
}

// A position source that answers a request for positions with one failure.
class FailingSource : public QGeoPositionInfoSource {
public:
    explicit FailingSource(Error answer) : QGeoPositionInfoSource(nullptr), m_answer(answer) {}
    // Counts the starts, so a test can tell whether a repeated request reached the source again.
    int starts = 0;
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_answer; }
    void startUpdates() override {
        ++starts;
        // Queued so that the error arrives after startUpdates() has returned. With this as the
        // context object, the call is dropped if the source is destroyed first.
        QMetaObject::invokeMethod(this, [this] { emit errorOccurred(m_answer); }, Qt::QueuedConnection);
    }
    void stopUpdates() override {}
    // Does nothing, so a caller gets an answer from this source only by way of startUpdates().
    void requestUpdate(int) override {}

private:
    Error m_answer;
};

// Access is asked for once, remembered across launches, and settled by the source's answer.
class LocationPrimingTest : public ::testing::Test {
protected:
    // The preference is stored outside the process, so it is removed before and after each test; a
    // leftover would make a service start out as already asked.
    void SetUp() override { QSettings().remove(LocationService::primedPreferenceKey); }
    void TearDown() override { QSettings().remove(LocationService::primedPreferenceKey); }

    // The key can be overridden so that a test can build a service that does not consult the
    // preference.
    std::shared_ptr<LocationService> serviceOverLine(QString key = LocationService::primedPreferenceKey) {
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
        source->setDevice(&line);
        return std::make_shared<LocationService>(source, rx::mainScheduler(), std::move(key));
    }
    static bool primed() { return QSettings().value(LocationService::primedPreferenceKey, false).toBool(); }

    NmeaLine line;
};

TEST_F(LocationPrimingTest, UntilAskedOnceAServiceWithASourceIsUndetermined) {
    EXPECT_EQ(serviceOverLine(QString())->authorizationStatus.value(), LocationAuthorizationStatus::authorizedWhenInUse)
        << "without the preference the source alone decides";
    auto service = serviceOverLine();
    EXPECT_EQ(service->authorizationStatus.value(), LocationAuthorizationStatus::notDetermined);
    QString failure;
    // The refusal comes during subscribe(), as no events are processed before the message is
    // checked, and no request is left waiting.
    rx::Disposable d = service->requestOneShotLocation(5).subscribe([&](rx::Result<GPSCoordinate> r) {
        if (!r.hasValue()) failure = r.error().message;
    });
    EXPECT_EQ(failure, u"Location permission hasn't been granted yet. Open the GPS node and tap \u201CGrant location "
                       u"access\u201D."_s);
    EXPECT_FALSE(service->hasPendingRequest());
    // Anything queued is run first, so that a deferred write of the preference would show up.
    processEvents();
    EXPECT_FALSE(primed()) << "nothing is remembered before the user asks";
}

TEST_F(LocationPrimingTest, TheFirstAnswerSettlesAccessAndTheRequestIsRemembered) {
    auto service = serviceOverLine();
    service->requestAuthorization();
    EXPECT_EQ(service->authorizationStatus.value(), LocationAuthorizationStatus::notDetermined) << "asked later";
    // The request takes effect only in the event loop: the preference is stored then, while the
    // status stays undetermined until the source answers.
    processEvents();
    EXPECT_TRUE(primed());
    EXPECT_EQ(service->authorizationStatus.value(), LocationAuthorizationStatus::notDetermined) << "until answered";
    line.feed(nmeaFix(46.9481, 7.4474));
    ASSERT_TRUE(waitUntil([&] {
        return service->authorizationStatus.value() == LocationAuthorizationStatus::authorizedWhenInUse;
    }));

    // The next launch counts on the source at once.
    NmeaLine other;
    // This line is never fed, so the status below can come only from the stored preference and the
    // presence of a source.
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
    source->setDevice(&other);
    auto relaunched = std::make_shared<LocationService>(source, rx::mainScheduler(), LocationService::primedPreferenceKey);
    EXPECT_EQ(relaunched->authorizationStatus.value(), LocationAuthorizationStatus::authorizedWhenInUse);
}

TEST_F(LocationPrimingTest, ARefusalDeniesAndOtherFailuresAllow) {
    // Only an access error means that the user refused. A timeout or an unknown source error says
    // nothing about permission, so access counts as granted.
    const struct {
        QGeoPositionInfoSource::Error answer;
        LocationAuthorizationStatus settled;
    } cases[] = {
        {QGeoPositionInfoSource::AccessError, LocationAuthorizationStatus::denied},
        {QGeoPositionInfoSource::UpdateTimeoutError, LocationAuthorizationStatus::authorizedWhenInUse},
        {QGeoPositionInfoSource::UnknownSourceError, LocationAuthorizationStatus::authorizedWhenInUse},
    };
    for (const auto& c : cases) {
        // The previous case stored the preference, and with it the new service would not start
        // undetermined.
        QSettings().remove(LocationService::primedPreferenceKey);
        auto* source = new FailingSource(c.answer);
        auto service = std::make_shared<LocationService>(source, rx::mainScheduler(), LocationService::primedPreferenceKey);
        ASSERT_EQ(service->authorizationStatus.value(), LocationAuthorizationStatus::notDetermined);
        service->requestAuthorization();
        service->requestAuthorization(); // a second press while the first waits asks nothing more
        // The source reports its error through a queued call, so the status changes only once
        // events are processed.
        ASSERT_TRUE(waitUntil([&] { return service->authorizationStatus.value() != LocationAuthorizationStatus::notDetermined; }));
        EXPECT_EQ(service->authorizationStatus.value(), c.settled) << int(c.answer);
        // Two presses, one start: the second request was absorbed while the first was waiting.
        EXPECT_EQ(source->starts, 1);
        // Having asked is remembered whatever the answer was, a refusal included.
        EXPECT_TRUE(primed());
    }
}

} // namespace
} // namespace ostrel::test
