// The Run action's checks over real parts: the location primer, the external-access gate, the
// review's answers applied (deleted, stored, run) and the run that follows with its skipped nodes.

#include "PermissionTestSupport.h"

#include "state/RxObservedValue.h"

#include <QFile>

using namespace ostrel;
using namespace ostrel::test;
using namespace Qt::StringLiterals;
using Gate = WorkflowRunGate;

// Runs workflows through WorkflowRunChecks and follows each Run to its outcome: the location
// primer, the review sheet or an immediate start. The gate is first tested as a plain function of
// document, location status and stored decisions. The other tests use the fixture's real tab,
// store and location service, where a test loads a document, may give it a file so that decisions
// can be kept, and then creates the checks and presses Run. Time limits pass only when a test
// advances a virtual clock, while runs and location fixes are waited for through the event loop.
TEST(RunGate, DecidesPrimerRunOrReviewFromTheDocumentTheLocationStatusAndTheDecisions) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode log = stepNode(K::log);
    // This step and the next are of the same kind and differ only in mode; the mode decides
    // whether the primer is needed.
    const WorkflowNode here = stepNode(K::gps, [](auto& c) { c.gpsMode = WorkflowGPSMode::currentLocation; });
    const WorkflowNode manual = stepNode(K::gps, [](auto& c) { c.gpsMode = WorkflowGPSMode::manualInput; });
    const WorkflowNode web = stepNode(K::httpRequest);
    // No edges are added, so the expected gates follow from the nodes alone.
    auto doc = [](QList<WorkflowNode> nodes) {
        WorkflowDocument d;
        d.nodes = std::move(nodes);
        return d;
    };
    using D = WorkflowPermissionStore::Decisions;
    const D none;
    const D allDecided{{idText(here), P::approve}, {idText(web), P::skip}, {idText(manual), P::skip}};
    struct Case {
        const char* name;
        WorkflowDocument document;
        Status status;
        D stored;
        Gate gate;
    };
    // The second row has a decision for each outside step and still expects the primer, which
    // fixes the order: location is checked before decisions. In the last row the CSV step is the
    // only one without a decision, and that is enough to open the review.
    const QList<Case> cases = {
        {"nothing outside runs at once", doc({start, log}), Status::notDetermined, none, Gate::runNow},
        {"a current-location step while undetermined", doc({start, web, here}), Status::notDetermined, allDecided,
         Gate::locationPrimer},
        {"a manual coordinate needs no location", doc({start, manual}), Status::notDetermined, none, Gate::review},
        {"granted goes to the gate", doc({start, here}), Status::authorizedWhenInUse, none, Gate::review},
        {"denied goes to the gate, the step fails later", doc({start, here}), Status::denied, none, Gate::review},
        {"restricted likewise", doc({start, here}), Status::restricted, none, Gate::review},
        {"all decided, a skip counts", doc({start, here, web}), Status::authorizedAlways, allDecided,
         Gate::runWithStoredDecisions},
        {"one undecided opens the review", doc({start, web, manual, stepNode(K::appendCSV)}), Status::denied,
         allDecided, Gate::review},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkflowRunChecks::gate(c.document, c.status, c.stored), c.gate);
    }
    // Only skips are bypassed, and only for nodes of the document.
    const D answers{{idText(web), P::skip}, {idText(here), P::approve}, {idText(log), P::skip},
                    {u"not-a-node"_s, P::skip}};
    // Of the four answers only the one for web survives: here is approved, log is not in this
    // document, and the last key is no node id.
    EXPECT_EQ(WorkflowRunChecks::skippedNodes(doc({start, web, here}), answers), QSet<QUuid>{web.id});
}

class RunChecks : public PermissionFixture {
protected:
    // The failure the last run logged for `node`, or nothing.
    QString failureOf(const WorkflowNode& node) const {
        // The first error logged for the node is returned; a node that did not fail gives a null
        // string, which matches no failure text.
        for (const WorkflowRunStep& step : tab->executor->stepRuns.value())
            if (step.nodeId == node.id && step.outcome.is(WorkflowRunStep::Outcome::Case::error))
                return step.outcome.message();
        return QString();
    }
};

TEST_F(RunChecks, UndeterminedLocationShowsThePrimerAndAllowAsksThenSaysToRunAgain) {
    load(chain({stepNode(K::start), stepNode(K::gps)}));
    WorkflowRunChecks& run = makeChecks();
    int changes = 0;
    QObject::connect(&run, &WorkflowRunChecks::changed, [&] { ++changes; });
    ASSERT_EQ(location->authorizationStatus.value(), Status::notDetermined);

    // Not Now only closes the primer: nothing is asked, nothing runs.
    run.runWorkflow();
    EXPECT_TRUE(run.showLocationPrimer());
    EXPECT_FALSE(run.showPermissionReview());
    run.skipLocationPrimer();
    // Lets queued work run first, so a location request made by mistake would show up in the
    // checks below.
    processEvents();
    EXPECT_FALSE(run.showLocationPrimer());
    EXPECT_FALSE(QSettings().contains(LocationService::primedPreferenceKey));
    EXPECT_FALSE(runs());
    EXPECT_FALSE(toasts->current());

    run.runWorkflow();
    ASSERT_TRUE(run.showLocationPrimer());
    run.allowLocationFromPrimer();
    EXPECT_FALSE(run.showLocationPrimer());
    // Two rounds of opening and closing the primer, the first closed by Not Now and the second by
    // Allow, give one change each time: 2 + 2 = 4.
    EXPECT_EQ(changes, 4);
    const auto toast = toasts->current();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, u"Grant location access, then press Run again."_s);
    EXPECT_EQ(toast->symbol, u"location.fill"_s);
    EXPECT_DOUBLE_EQ(ToastCenter::defaultDuration(toast->message), 5.0);
    // At 4990 ms the 5-second toast is still up; 20 ms more makes 5010 and it must be gone.
    toastClock->advanceBy(std::chrono::milliseconds(4990));
    EXPECT_TRUE(toasts->current());
    toastClock->advanceBy(std::chrono::milliseconds(20));
    EXPECT_FALSE(toasts->current());
    processEvents();
    EXPECT_TRUE(QSettings().value(LocationService::primedPreferenceKey).toBool()) << "the request was made";
    EXPECT_FALSE(runs()) << "the user presses Run again";

    // The source answers; the next Run passes the location check and meets the gate.
    nmea.feed(nmeaFix(47.5, 19.04));
    // The fix reaches the service through the event loop, so the status has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return location->authorizationStatus.value() != Status::notDetermined; }));
    run.runWorkflow();
    EXPECT_FALSE(run.showLocationPrimer());
    // Nothing is stored for the GPS step, so once location is settled the review is what stops the
    // run.
    EXPECT_TRUE(run.showPermissionReview());
}

TEST_F(RunChecks, ASourceThatNeverAnswersMakesLocationUnavailableInsteadOfAskingAgainForEver) {
    const WorkflowNode gps = stepNode(K::gps);
    load(chain({stepNode(K::start), gps}));
    const auto key = saveAs(u"Where"_s);
    // With the step already approved the review stays out of the way, and only the location check
    // can hold up a run.
    store->setDecision(P::approve, key, gps);
    WorkflowRunChecks& run = makeChecks();

    run.runWorkflow();
    ASSERT_TRUE(run.showLocationPrimer());
    run.allowLocationFromPrimer();
    processEvents();

    // The source (an NMEA line nobody writes to) stays silent. Run again: no primer, the run
    // starts and its GPS step waits for the same answer.
    run.runWorkflow();
    EXPECT_FALSE(run.showLocationPrimer());
    ASSERT_TRUE(runs());
    // The clock may be advanced only once the GPS step's request is pending; moved earlier, the
    // time would pass before the step had begun to wait.
    ASSERT_TRUE(waitUntil([&] { return location->hasPendingRequest(); }));
    locationClock->advanceBy(std::chrono::milliseconds(qint64(LocationService::answerLimitSec * 1000)));
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(failureOf(gps), LocationService::unavailableText);
    // Silence is recorded as restricted, which is no longer undetermined, so later runs skip the
    // primer.
    EXPECT_EQ(location->authorizationStatus.value(), Status::restricted);
    EXPECT_TRUE(location->isUnavailable());

    // From now on Run runs at once and the step says why, without waiting.
    run.runWorkflow();
    EXPECT_FALSE(run.showLocationPrimer());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(failureOf(gps), LocationService::unavailableText);
    EXPECT_FALSE(location->hasPendingRequest());
}

TEST_F(RunChecks, AfterARelaunchASilentSourceIsUnavailableAsOnTheLaunchThatAsked) {
    const WorkflowNode gps = stepNode(K::gps);
    load(chain({stepNode(K::start), gps}));
    const auto key = saveAs(u"Where"_s);
    store->setDecision(P::approve, key, gps);
    // The first launch: the user allows access from the primer, which leaves the primed flag in
    // the settings for the second launch to find.
    makeChecks().runWorkflow();
    ASSERT_TRUE(checks->showLocationPrimer());
    checks->allowLocationFromPrimer();
    processEvents();
    ASSERT_TRUE(QSettings().value(LocationService::primedPreferenceKey).toBool());

    // The application starts again: a fresh service over the same settings and the same silent
    // source, and fresh run checks.
    checks.reset();
    auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
    source->setDevice(&nmea);
    location = std::make_shared<LocationService>(source, locationClock, LocationService::primedPreferenceKey);
    LocationService::setShared(location);
    WorkflowRunChecks& run = makeChecks();

    // The first attempt has to wait out the answer limit. The second must fail with the same text
    // although the clock stands still.
    for (int attempt = 0; attempt < 2; ++attempt) {
        run.runWorkflow();
        EXPECT_FALSE(run.showLocationPrimer()) << attempt;
        ASSERT_TRUE(runs()) << attempt;
        if (attempt == 0) {
            ASSERT_TRUE(waitUntil([&] { return location->hasPendingRequest(); }));
            locationClock->advanceBy(std::chrono::milliseconds(qint64(LocationService::answerLimitSec * 1000)));
        }
        ASSERT_TRUE(waitForRunEnd()) << attempt;
        EXPECT_EQ(failureOf(gps), LocationService::unavailableText) << attempt;
        EXPECT_EQ(location->authorizationStatus.value(), Status::restricted) << attempt;
        EXPECT_TRUE(location->isUnavailable()) << "the inspector says why";
    }
}

TEST_F(RunChecks, AskingWithoutARunSettlesAsUnavailableWhenTheSourceStaysSilent) {
    load(chain({stepNode(K::start), stepNode(K::gps)}));
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    run.allowLocationFromPrimer();
    processEvents();
    EXPECT_TRUE(location->isAskingForAccess());
    // One millisecond short of the limit the status is still open; the next one settles it. This
    // pins the limit exactly and shows that it runs without a workflow having been started.
    locationClock->advanceBy(std::chrono::milliseconds(qint64(LocationService::answerLimitSec * 1000) - 1));
    EXPECT_EQ(location->authorizationStatus.value(), Status::notDetermined);
    locationClock->advanceBy(std::chrono::milliseconds(1));
    EXPECT_EQ(location->authorizationStatus.value(), Status::restricted);
    EXPECT_FALSE(location->isAskingForAccess());

    // A source that speaks up later is believed again.
    location->requestAuthorization();
    processEvents();
    nmea.feed(nmeaFix(47.5, 19.04));
    ASSERT_TRUE(waitUntil([&] { return location->authorizationStatus.value() == Status::authorizedWhenInUse; }));
    EXPECT_FALSE(location->isUnavailable());
}

TEST_F(RunChecks, AWorkflowWithoutOutsideStepsRunsAtOnceWithNothingBypassed) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode log = stepNode(K::log);
    // The document has no file and no decisions, yet it starts at once, because neither step needs
    // permission.
    load(chain({start, log}));
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    EXPECT_FALSE(run.showPermissionReview());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::finished));
    EXPECT_TRUE(tab->executor->skippedNodeIds().isEmpty());
}

TEST_F(RunChecks, ASavedWorkflowWithEveryStepDecidedRunsWithoutTheSheetAndBypassesItsSkips) {
    const WorkflowNode start = stepNode(K::start);
    // The .invalid domain is reserved and does not resolve, so this request could not succeed if
    // the skip were ignored.
    const WorkflowNode web = httpTo(u"https://telemetry.invalid/upload"_s);
    const WorkflowNode csv = csvInto(u"readings.csv"_s);
    load(chain({start, web, csv}));
    // The file comes first, because decisions are stored under the key made from it.
    const auto key = saveAs(u"Poll"_s);
    store->setDecision(P::skip, key, web);
    store->setDecision(P::approve, key, csv);

    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    EXPECT_FALSE(run.showPermissionReview());
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::finished));
    EXPECT_EQ(tab->executor->skippedNodeIds(), QSet<QUuid>{web.id});
    // A bypassed node still gets a result, so the run shows why it did nothing.
    EXPECT_EQ(resultText(web), u"skipped (permission)"_s);
    EXPECT_TRUE(QFile::exists(folder.filePath(u"readings.csv"_s))) << "the approved step ran";
}

TEST_F(RunChecks, TheSheetComesBackForANewStepAChangedReachAndEveryRunOfAnUnsavedWorkflow) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode csv = csvInto(u"a.csv"_s);
    load(chain({start, web, csv}));
    const auto key = saveAs(u"Poll"_s);
    store->setDecision(P::skip, key, web);
    store->setDecision(P::approve, key, csv);
    WorkflowRunChecks& run = makeChecks();
    // The starting choices in the order the sheet lists the steps.
    auto initials = [&] {
        QList<WorkflowPermissionChoice> out;
        for (const auto& item : run.reviewItems()) out.append(item.initial);
        return out;
    };
    using C = WorkflowPermissionChoice;

    // A new HTTP request: every outside step is listed, the old ones on their decisions.
    tab->bloc->addNode(K::httpRequest, QPointF(900, 80));
    run.runWorkflow();
    ASSERT_TRUE(run.showPermissionReview());
    EXPECT_FALSE(runs());
    EXPECT_EQ(run.reviewItems().size(), 3);
    // The stored Skip and Approve come back in place, and the new request, which has no decision,
    // starts on Approve.
    EXPECT_EQ(initials(), (QList<C>{C::skip, C::approve, C::approve}));
    EXPECT_EQ(run.reviewFileName(), u"Poll"_s);
    run.cancelPermissionReview();
    // Takes the added request out again, so the next review lists two steps.
    tab->bloc->undo();

    // The decided request now goes elsewhere: undecided again, starting on Approve.
    tab->bloc->updateConfig(web.id, [](WorkflowStepConfig& c) { c.httpUrl = u"https://b.example/in"_s; });
    run.runWorkflow();
    ASSERT_TRUE(run.showPermissionReview());
    // The stored Skip for web belonged to the old address. After the change it no longer counts,
    // and the row falls back to Approve.
    EXPECT_EQ(initials(), (QList<C>{C::approve, C::approve}));
    run.cancelPermissionReview();

    // Without a file nothing is kept: the sheet comes before every run, and its answers drive
    // that run only.
    tab->bloc->forgetFile();
    ASSERT_FALSE(fileKey());
    // A snapshot from before the unsaved runs; each pass must leave the store equal to it.
    const auto stored = store->relay.value();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        run.runWorkflow();
        ASSERT_TRUE(run.showPermissionReview());
        EXPECT_FALSE(run.reviewFileName());
        // On the second pass this also shows that the Skip given on the first was not remembered.
        EXPECT_EQ(initials(), (QList<C>{C::approve, C::approve}));
        run.applyPermissionReview({{idText(web), P::skip}, {idText(csv), P::approve}}, {});
        EXPECT_FALSE(run.showPermissionReview());
        ASSERT_TRUE(waitForRunEnd());
        EXPECT_EQ(resultText(web), u"skipped (permission)"_s);
        EXPECT_EQ(store->relay.value(), stored);
        tab->executor->reset();
    }
}

TEST_F(RunChecks, ApplyDeletesAsOneUndoStepClearsThoseDecisionsStoresTheRestAndRuns) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode csv = csvInto(u"a.csv"_s);
    const WorkflowNode gps = manualGps();
    WorkflowDocument doc = chain({start, csv, gps});
    // The request hangs off start beside the chain, so deleting it leaves the path from start
    // through csv to gps whole.
    doc.nodes.append(web);
    doc.edges.append(edgeBetween(start, web));
    load(doc);
    const auto key = saveAs(u"Poll"_s);
    // Gives the node that is about to be deleted a decision, so that its removal from the store
    // can be seen.
    store->setDecision(P::approve, key, web);
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    ASSERT_TRUE(run.showPermissionReview());
    // Counted after the review opened, so the difference below comes from Apply alone.
    const qsizetype undoSteps = tab->bloc->past().size();

    // Keys that name no node of the document are passed over.
    const QString stranger = WorkflowPermissionStore::nodeIdText(QUuid::createUuid());
    run.applyPermissionReview({{idText(csv), P::skip}, {idText(gps), P::approve}, {u"not-a-uuid"_s, P::skip},
                               {stranger, P::skip}},
                              {web.id});
    EXPECT_FALSE(run.showPermissionReview());
    EXPECT_EQ(tab->bloc->past().size(), undoSteps + 1) << "one undo step";
    for (const WorkflowNode& node : document().nodes) EXPECT_NE(node.id, web.id);
    // The edge from start must go in the same undo step as its node; none may be left pointing at
    // a node that is gone.
    for (const WorkflowEdge& edge : document().edges) EXPECT_TRUE(edge.fromNodeId != web.id && edge.toNodeId != web.id);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(tab->executor->skippedNodeIds(), QSet<QUuid>{csv.id});
    EXPECT_EQ(resultText(csv), u"skipped (permission)"_s);

    // What a relaunch reads back: the deleted node's decision is gone, the others kept.
    WorkflowPermissionStore reread;
    const auto files = reread.relay.value().files;
    ASSERT_EQ(files.size(), 1);
    // Exactly two entries remain: the deleted request's earlier approval is gone, and neither of
    // the two foreign keys was stored.
    EXPECT_EQ(files.value(*key), (WorkflowPermissionStore::Decisions{{idText(csv), P::skip}, {idText(gps), P::approve}}));

    // Undo brings the node back undecided: the next Run asks about it again.
    tab->executor->reset();
    tab->bloc->undo();
    ASSERT_EQ(document().nodes.size(), 4);
    // Undo restores the document, not the store. The decision was cleared at Apply, so the
    // returned node counts as undecided.
    EXPECT_FALSE(store->decision(key, web));
    run.runWorkflow();
    EXPECT_TRUE(run.showPermissionReview());
}

TEST_F(RunChecks, ApplyWithEveryStepOnDeleteRunsWhatRemains) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode log = stepNode(K::log);
    load(chain({start, web, log}));
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    ASSERT_TRUE(run.showPermissionReview());
    // No decisions at all is a valid answer when the only outside step is deleted; start and log
    // remain and run to the end.
    run.applyPermissionReview({}, {web.id});
    EXPECT_EQ(document().nodes.size(), 2);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::finished));
}

TEST_F(RunChecks, DontRunLeavesDocumentStoreAndExecutorAlone) {
    load(chain({stepNode(K::start), httpTo(u"https://a.example/in"_s)}));
    // With a file in place a decision could be stored, so the missing settings key below shows
    // that cancelling wrote nothing.
    saveAs(u"Poll"_s);
    const WorkflowDocument before = document();
    WorkflowRunChecks& run = makeChecks();
    run.runWorkflow();
    ASSERT_TRUE(run.showPermissionReview());
    run.cancelPermissionReview();
    processEvents();
    EXPECT_FALSE(run.showPermissionReview());
    EXPECT_EQ(document(), before);
    EXPECT_FALSE(QSettings().contains(WorkflowPermissionStore::settingsKey));
    EXPECT_FALSE(runs());
}

// A view's mirror of the document follows through the main loop's queue; a Run pressed before it
// caught up must still see the node just added, or that node would run unreviewed.
TEST_F(RunChecks, TheGateAndTheSkipsReadTheBlocNotAMirrorThatHasNotCaughtUp) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode csv = csvInto(u"a.csv"_s);
    load(chain({start, csv}));
    const auto key = saveAs(u"Poll"_s);
    store->setDecision(P::approve, key, csv);
    // Stands in for a view: it is subscribed to the same document but hears of changes through the
    // queue.
    RxObservedValue<WorkflowDocument> mirror(tab->bloc->document);
    WorkflowRunChecks& run = makeChecks();

    // Inside a delivery of the main loop's queue, as during a burst of edits: what the bloc
    // publishes waits for the next drain, so the mirror has not heard of the new node yet.
    bool checked = false;
    // Outside a delivery, post runs its function before it returns, which is why checked can be
    // tested right after it. Inside the function the queue is already being drained, so anything
    // the bloc publishes has to wait its turn.
    rx::MainThread::post([&] {
        tab->bloc->addNode(K::httpRequest, QPointF(600, 80));
        EXPECT_EQ(mirror.value().nodes.size(), 2) << "the mirror has not caught up";
        // Must stay inside the posted function; after it the mirror would have caught up, and the
        // test could not tell which of the two the gate reads.
        run.runWorkflow();
        checked = true;
    });
    ASSERT_TRUE(checked);
    ASSERT_TRUE(run.showPermissionReview()) << "the new request is reviewed";
    EXPECT_FALSE(runs());
    ASSERT_EQ(run.reviewItems().size(), 2);
    // The new node was added last, so it is the second of the two rows, after csv.
    const QUuid added = run.reviewItems()[1].node.id;

    // The answer for the new node is applied to the node as the bloc has it at Apply.
    tab->bloc->updateConfig(added, [](WorkflowStepConfig& c) { c.httpUrl = u"https://x.example"_s; });
    run.applyPermissionReview({{idText(csv), P::approve}, {WorkflowPermissionStore::nodeIdText(added), P::skip}}, {});
    EXPECT_EQ(tab->executor->skippedNodeIds(), QSet<QUuid>{added});
    // Read back from the document, so the lookup uses the changed address; a Skip stored for the
    // old one would not be found.
    const WorkflowNode stored = document().nodes.last();
    EXPECT_EQ(store->decision(key, stored), P::skip);
}
