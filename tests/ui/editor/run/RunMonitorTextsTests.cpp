/*
 * Checks the functions that turn a run's state, error count, activity and log into the words,
 * symbols and colours of the run monitor. Tables of cases go through the banner, the badge, the
 * drawer's pill and the summary, so that the places showing one run agree on it. Logs are scripted
 * with start and finish times in seconds, which makes elapsed times exact figures. The two
 * trackers are fed a growing log and then another run's log, to show that they keep up and start
 * afresh. No window or executor is involved.
 */
#include "RunTestSupport.h"

#include "ui/editor/run/RunMonitorTexts.h"
#include "ui/kit/BrandPalette.h"

#include <QLocale>

namespace ostrel {
namespace {

using test::RunLogScript;
using C = WorkflowExecutionState::Case;
using Outcome = WorkflowRunStep::Outcome;
using K = WorkflowStepKind;

// A run that has not ended, with the state's node at work (paused when asked).
RunActivity atWork(const WorkflowExecutionState& state, bool paused = false) {
    // Only a running state puts its node in the active set. A failed state may carry a node id
    // too, but nothing is at work any more, so the set stays empty; step mode and the queue keep
    // their defaults.
    RunActivity a;
    a.isPaused = paused;
    if (state.is(C::running) && state.nodeId()) a.activeNodeIds.insert(*state.nodeId());
    return a;
}

// Each call makes a new id, so two nodes of the same kind stay distinct. An empty label makes the
// texts fall back on the name of the kind, such as "Timer" for triggerTimer.
WorkflowNode node(K kind, QString label) {
    WorkflowNode n;
    n.id = QUuid::createUuid();
    n.config = WorkflowStepConfig(kind);
    n.config.edit().label = std::move(label);
    return n;
}

TEST(RunMonitorTexts, DurationBoundaries) {
    const QList<std::pair<double, const char*>> ms{
        {0.004 * 1000, "4.0 ms"}, {9.99, "10.0 ms"}, {10, "10 ms"},  {250, "250 ms"},
        {999.6, "1000 ms"},       {1000, "1.00 s"},  {1500, "1.50 s"}, {0, "0.0 ms"},
    };
    for (const auto& [value, text] : ms) EXPECT_EQ(durationText(value), text) << value;
    // The summary's figures are given in seconds and cut off rather than rounded: 0.9999 s is
    // 999.9 ms and reads "999ms", and 0.0456 s reads "45ms" where rounding would give 46.
    const QList<std::pair<double, const char*>> seconds{
        {2.5, "2.50s"}, {1.0, "1.00s"}, {0.9999, "999ms"}, {0.0456, "45ms"}, {0, "0ms"},
    };
    for (const auto& [value, text] : seconds) EXPECT_EQ(summaryDurationText(value), text) << value;
}

// Figures are written with a point and plain digits, whatever the user's locale.
TEST(RunMonitorTexts, DurationsIgnoreTheLocale) {
    // A default-constructed QLocale holds the default of that moment. The default belongs to the
    // whole process, so it is put back at the end; the EXPECT checks between do not leave the test
    // early.
    const QLocale before;
    // German writes a decimal comma, so a text formatted by the default locale would read "1,50 s"
    // and fail.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(durationText(1500), "1.50 s");
    EXPECT_EQ(summaryDurationText(2.5), "2.50s");
    QLocale::setDefault(before);
}

TEST(RunMonitorTexts, HttpStatusColours) {
    // The colour follows the hundreds: 2xx green, 3xx warning, 4xx and 5xx danger. The edges 199,
    // 299 and 399 pin the borders, and what lies below 200, zero and negative numbers included, is
    // muted.
    const QList<std::pair<qint64, QColor>> cases{
        {204, brandGreen()}, {200, brandGreen()}, {299, brandGreen()},  {302, brandWarning()}, {399, brandWarning()},
        {404, brandDanger()}, {500, brandDanger()}, {199, brandMuted()}, {0, brandMuted()},     {-1, brandMuted()},
    };
    for (const auto& [status, colour] : cases) EXPECT_EQ(httpStatusColor(status), colour) << status;
    EXPECT_EQ(httpStatusLine(404), "Status: 404");
    // Zero and negative numbers both stand for an exchange without an answer, so neither is
    // printed as a status.
    EXPECT_EQ(httpStatusLine(0), "Status: (no response)");
    EXPECT_EQ(httpStatusLine(-3), "Status: (no response)");
}

TEST(RunMonitorTexts, BannerPerState) {
    WorkflowDocument doc;
    // The unnamed node has to show the name of its kind, "Read Char", since there is no label to
    // show.
    const WorkflowNode scan = node(K::startScan, "Scan"), unnamed = node(K::readCharacteristic, "");
    const WorkflowNode connect = node(K::connect, "Connect A");
    doc.nodes = {scan, unnamed, connect};
    // One state and error count with all that the banner must show for them. The action is not
    // listed, since it follows from whether the state is running.
    struct Row {
        WorkflowExecutionState state;
        qint64 errors;
        const char *symbol, *text, *button;
        QColor color, tint;
    };
    const QString message = "Connect node has no device address.";
    // The random ids belong to no node in the document, which must give the word "node" rather
    // than no banner. A failure without a node shows its message alone, and its error count of 2
    // goes unmentioned. For a finished run only a count above zero changes the look, so -1 reads
    // like 0.
    const QList<Row> rows{
        {WorkflowExecutionState::running(scan.id), 0, "play.circle.fill", "Running: Scan", "Stop", brandWarning(),
         brandDanger()},
        {WorkflowExecutionState::running(unnamed.id), 0, "play.circle.fill", "Running: Read Char", "Stop",
         brandWarning(), brandDanger()},
        {WorkflowExecutionState::running(QUuid::createUuid()), 0, "play.circle.fill", "Running: node", "Stop",
         brandWarning(), brandDanger()},
        {WorkflowExecutionState::failed(connect.id, message), 0, "exclamationmark.triangle.fill",
         "Connect A: Connect node has no device address.", "Dismiss", brandDanger(), brandMuted()},
        {WorkflowExecutionState::failed(std::nullopt, "Workflow has no Start node."), 2,
         "exclamationmark.triangle.fill", "Workflow has no Start node.", "Dismiss", brandDanger(), brandMuted()},
        {WorkflowExecutionState::failed(QUuid::createUuid(), "gone"), 0, "exclamationmark.triangle.fill", "node: gone",
         "Dismiss", brandDanger(), brandMuted()},
        {WorkflowExecutionState::finished(), 0, "checkmark.circle.fill", "Workflow finished.", "Dismiss",
         brandGreen(), brandMuted()},
        {WorkflowExecutionState::finished(), -1, "checkmark.circle.fill", "Workflow finished.", "Dismiss",
         brandGreen(), brandMuted()},
        {WorkflowExecutionState::finished(), 1, "exclamationmark.circle.fill", "Workflow finished with 1 error(s).",
         "Dismiss", brandDanger(), brandMuted()},
        {WorkflowExecutionState::finished(), 3, "exclamationmark.circle.fill", "Workflow finished with 3 error(s).",
         "Dismiss", brandDanger(), brandMuted()},
        {WorkflowExecutionState::cancelled(), 0, "stop.circle.fill", "Workflow cancelled.", "Dismiss", brandMuted(),
         brandMuted()},
    };
    for (const Row& r : rows) {
        const auto look = runStatusBannerLook(r.state, r.errors, doc, atWork(r.state));
        // Must stop the test when there is no look, as the lines below dereference it.
        ASSERT_TRUE(look) << r.text;
        EXPECT_EQ(look->symbol, r.symbol);
        EXPECT_EQ(look->text, r.text);
        EXPECT_EQ(look->buttonLabel, r.button);
        EXPECT_EQ(look->color, r.color) << r.text;
        EXPECT_EQ(look->buttonTint, r.tint) << r.text;
        EXPECT_EQ(look->action, r.state.is(C::running) ? RunStatusBannerLook::Action::stop
                                                       : RunStatusBannerLook::Action::dismiss);
    }
    // Idle has no banner whatever the error count says; the 5 here must not bring one up.
    EXPECT_EQ(runStatusBannerLook(WorkflowExecutionState::idle(), 5, doc, {}), std::nullopt);
}

// A paused run says so wherever it shows its status, with Stop still at hand, and says Running
// again once resumed; a paused flag left over once a run has ended changes nothing.
TEST(RunMonitorTexts, APausedRunSaysPausedInTheBannerAndTheBadge) {
    WorkflowDocument doc;
    const WorkflowNode timer = node(K::triggerTimer, "");
    doc.nodes = {timer};
    const auto running = WorkflowExecutionState::running(timer.id);

    // State and document are the same as in the resumed case below; only the paused flag differs,
    // so the change of text, symbol and badge can come from nothing else.
    const auto paused = runStatusBannerLook(running, 0, doc, atWork(running, true));
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->text, "Paused: Timer");
    EXPECT_EQ(paused->symbol, "pause.circle");
    EXPECT_EQ(paused->buttonLabel, "Stop");
    EXPECT_EQ(paused->action, RunStatusBannerLook::Action::stop);
    // The last field of the badge is its spinner, which turns only while steps can move on: off
    // here, on again for the running badge below.
    EXPECT_EQ(runStatusBadge(running, 0, atWork(running, true)), (RunStatusBadge{"Paused", brandWarning(), false}));

    EXPECT_EQ(runStatusBannerLook(running, 0, doc, atWork(running))->text, "Running: Timer");
    EXPECT_EQ(runStatusBadge(running, 0, atWork(running)), (RunStatusBadge{"Running", brandWarning(), true}));

    // The activity is given as paused, step mode, number queued and nodes at work. Here only the
    // paused flag is set, on a run that has ended, and the end must win.
    EXPECT_EQ(runStatusBannerLook(WorkflowExecutionState::finished(), 0, doc, RunActivity{true, false, 0, {}})->text, "Workflow finished.");
    EXPECT_EQ(runStatusBadge(WorkflowExecutionState::cancelled(), 0, RunActivity{true, false, 0, {}}), (RunStatusBadge{"Cancelled", brandMuted()}));
}

// A run in step mode is held after each step: the banner and the badge say "Stepping" as the
// drawer does (paused wins over it, as there), with no spinner, and name what waits when no step
// is at work; Stop stays at hand.
TEST(RunMonitorTexts, AHeldRunSaysSoWhereverItsStatusShows) {
    WorkflowDocument doc;
    const WorkflowNode start = node(K::start, ""), wait = node(K::delay, "Wait");
    doc.nodes = {start, wait};
    // The state names the Start node in every row, yet no expected text mentions it: the words
    // come from the activity, not from the node the state carries.
    const auto running = WorkflowExecutionState::running(start.id);
    struct Row {
        RunActivity activity;
        const char *symbol, *text;
        QColor color;
        RunStatusBadge badge;
    };
    // With no step at work the queue is counted, and a count of zero is left out: "Stepping · 1
    // queued", but plain "Stepping". With a step at work its name follows a colon. The fourth row
    // sets both flags, and paused has to win in text, symbol and colour.
    const QList<Row> rows{
        {{false, true, 1, {}}, "forward.frame", "Stepping · 1 queued", brandCyan(), {"Stepping", brandCyan(), false}},
        {{false, true, 0, {}}, "forward.frame", "Stepping", brandCyan(), {"Stepping", brandCyan(), false}},
        {{false, true, 0, {wait.id}}, "forward.frame", "Stepping: Wait", brandCyan(), {"Stepping", brandCyan(), false}},
        {{true, true, 2, {}}, "pause.circle", "Paused · 2 queued", brandWarning(), {"Paused", brandWarning(), false}},
        {{true, false, 0, {wait.id}}, "pause.circle", "Paused: Wait", brandWarning(), {"Paused", brandWarning(), false}},
        {{false, false, 0, {wait.id}}, "play.circle.fill", "Running: Wait", brandWarning(), {"Running", brandWarning(), true}},
    };
    for (const Row& r : rows) {
        const auto look = runStatusBannerLook(running, 0, doc, r.activity);
        ASSERT_TRUE(look) << r.text;
        // The expected text holds a middle dot, so it is read as UTF-8.
        EXPECT_EQ(look->text, QString::fromUtf8(r.text));
        EXPECT_EQ(look->symbol, r.symbol) << r.text;
        EXPECT_EQ(look->color, r.color) << r.text;
        EXPECT_EQ(look->buttonLabel, "Stop") << r.text;
        EXPECT_EQ(runStatusBadge(running, 0, r.activity), r.badge) << r.text;
    }
}

// The banner and the drawer name the steps at work, not the node the run entered last: Append CSV
// was entered last and has finished while the Timer still waits. With several at work, one and a
// count; the one entered last when it is among them, else the first in the document.
TEST(RunMonitorTexts, TheBannerAndTheDrawerNameTheStepsAtWork) {
    WorkflowDocument doc;
    const WorkflowNode timer = node(K::triggerTimer, ""), keepAlive = node(K::endless, "Keep alive");
    const WorkflowNode append = node(K::appendCSV, "Append CSV");
    doc.nodes = {timer, keepAlive, append};
    // An id that no node in the document has, for a node deleted while it was running.
    const QUuid gone = QUuid::createUuid();
    // Shorthand for a running state whose node is the one the run entered last, whether or not
    // that node is still at work.
    const auto lastEntered = [](const WorkflowNode& n) { return WorkflowExecutionState::running(n.id); };
    struct Row {
        WorkflowExecutionState state;
        // A set has no order of its own, so where several nodes are at work the first has to be
        // found through the document's node list.
        QSet<QUuid> atWork;
        const char* banner;
        std::optional<DebugCurrentNode> drawer;
    };
    // In the second row Append CSV was entered last but is not at work. Timer and Keep alive are,
    // Timer comes first in the document, and one other remains: "Timer +1". In the third row Keep
    // alive was entered last and is among them, so it leads although Timer stands before it.
    const QList<Row> rows{
        {lastEntered(append), {timer.id}, "Running: Timer", DebugCurrentNode{"Timer", timer.id}},
        {lastEntered(append), {timer.id, keepAlive.id}, "Running: Timer +1", DebugCurrentNode{"Timer +1", timer.id}},
        {lastEntered(keepAlive), {timer.id, keepAlive.id}, "Running: Keep alive +1",
         DebugCurrentNode{"Keep alive +1", keepAlive.id}},
        {lastEntered(append), {append.id}, "Running: Append CSV", DebugCurrentNode{"Append CSV", append.id}},
        {lastEntered(append), {}, "Running", std::nullopt},
        // A node deleted from the document during the run: "node" in the banner, a dash in the drawer.
        {WorkflowExecutionState::running(gone), {gone}, "Running: node", std::nullopt},
        {WorkflowExecutionState::finished(), {}, "Workflow finished.", std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(runStatusBannerLook(r.state, 0, doc, RunActivity{false, false, 0, r.atWork})->text, r.banner);
        // The drawer gives the id together with the name, and it must be the id of the node named,
        // not of the one entered last.
        EXPECT_EQ(debugCurrentNode(r.state, r.atWork, doc), r.drawer) << r.banner;
    }
    // Pausing changes only the word in front; the node named is still the one at work.
    EXPECT_EQ(runStatusBannerLook(lastEntered(append), 0, doc, RunActivity{true, false, 0, {timer.id}})->text,
              "Paused: Timer");
}

// A run that ended before its first step (two Start nodes) says so where its steps would be.
TEST(RunMonitorTexts, AnEmptyLogSaysWhetherTheRunWaitsOrEndedBeforeItsFirstStep) {
    using S = WorkflowExecutionState;
    // Idle and running share one text, since in both a first step may still come. Each ended state
    // has its own.
    EXPECT_EQ(emptyRunLogText(S::idle()), QString::fromUtf8("Waiting for the first step to run…"));
    EXPECT_EQ(emptyRunLogText(S::running(QUuid::createUuid())), QString::fromUtf8("Waiting for the first step to run…"));
    EXPECT_EQ(emptyRunLogText(S::failed(std::nullopt, "Workflow has 2 Start nodes; only one is allowed.")),
              "The run failed before its first step.");
    EXPECT_EQ(emptyRunLogText(S::cancelled()), "The run was stopped before its first step.");
    EXPECT_EQ(emptyRunLogText(S::finished()), "The run ended before its first step.");
}

// Only a finished run has its errors counted in the badge, with singular and plural told apart.
// The running, failed and cancelled rows carry errors as well and must not show a number.
TEST(RunMonitorTexts, BadgePerState) {
    struct Row {
        WorkflowExecutionState state;
        qint64 errors;
        std::optional<RunStatusBadge> badge;
    };
    const QList<Row> rows{
        {WorkflowExecutionState::idle(), 0, std::nullopt},
        {WorkflowExecutionState::running(QUuid::createUuid()), 4, RunStatusBadge{"Running", brandWarning(), true}},
        {WorkflowExecutionState::failed(QUuid::createUuid(), "boom"), 1, RunStatusBadge{"Failed", brandDanger()}},
        {WorkflowExecutionState::finished(), 0, RunStatusBadge{"Finished", brandGreen()}},
        {WorkflowExecutionState::finished(), 1, RunStatusBadge{QString::fromUtf8("Finished · 1 error"), brandDanger()}},
        {WorkflowExecutionState::finished(), 3, RunStatusBadge{QString::fromUtf8("Finished · 3 errors"), brandDanger()}},
        {WorkflowExecutionState::cancelled(), 2, RunStatusBadge{"Cancelled", brandMuted()}},
    };
    for (const Row& r : rows) EXPECT_EQ(runStatusBadge(r.state, r.errors, atWork(r.state)), r.badge);
}

// Both conditions are needed: an ended run with no entries has nothing to sum up, and a run that
// is idle or still going has no summary even with 3 entries.
TEST(RunMonitorTexts, SummaryShownOnlyForAnEndedRunWithEntries) {
    EXPECT_FALSE(showsRunSummary(WorkflowExecutionState::finished(), 0));
    EXPECT_FALSE(showsRunSummary(WorkflowExecutionState::running(QUuid()), 3));
    EXPECT_FALSE(showsRunSummary(WorkflowExecutionState::idle(), 3));
    for (const auto& ended : {WorkflowExecutionState::finished(), WorkflowExecutionState::cancelled(),
                              WorkflowExecutionState::failed(std::nullopt, "x")})
        EXPECT_TRUE(showsRunSummary(ended, 1));
}

TEST(RunMonitorTexts, ChipsAndTitleIconFromTheSummary) {
    RunLogScript run;
    run.step(K::counter, "a", 0, 0.5);
    // An error whose message is "cancelled" is counted as cancelled and not as failed, which the
    // chips below tell apart.
    run.step(K::counter, "b", 1, 1.2, Outcome::error("cancelled"));
    run.open(K::delay, "c", 2);
    // Summed up from a copied list here and from the log itself on the next line; the two ways of
    // reading must give equal results.
    ReplaySummary cancelledOnly(run.log().toList());
    EXPECT_EQ(ReplaySummary(run.log()), cancelledOnly); // the log read in place counts alike
    EXPECT_TRUE(runSummaryWarns(cancelledOnly)); // the red triangle, though nothing failed
    // The total of 3 is 1 passed, 0 failed and 1 cancelled, plus the entry still open. The chips
    // after the total therefore need not add up to it.
    const QList<RunSummaryChip> chips = runSummaryChips(cancelledOnly);
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[0], (RunSummaryChip{"Total", 3, brandCyan()})); // the pending entry counts here only
    EXPECT_EQ(chips[1], (RunSummaryChip{"Passed", 1, brandGreen()}));
    // The Failed chip stays at zero but loses its red, unlike the Cancelled chip, which is left
    // out when there is none.
    EXPECT_EQ(chips[2], (RunSummaryChip{"Failed", 0, brandMuted()}));
    EXPECT_EQ(chips[3], (RunSummaryChip{"Cancelled", 1, brandWarning()}));

    RunLogScript clean;
    clean.step(K::counter, "a", 0, 1);
    clean.step(K::counter, "b", 1, 2, Outcome::error("boom"));
    const ReplaySummary failed(clean.log().toList());
    EXPECT_EQ(ReplaySummary(clean.log()), failed);
    EXPECT_TRUE(runSummaryWarns(failed));
    const QList<RunSummaryChip> three = runSummaryChips(failed);
    ASSERT_EQ(three.size(), 3); // no "Cancelled" chip without a cancelled entry
    EXPECT_EQ(three[2], (RunSummaryChip{"Failed", 1, brandDanger()}));
    // No entries means nothing to warn about. The list's type is written out so that it is clear
    // which constructor is meant.
    EXPECT_FALSE(runSummaryWarns(ReplaySummary(QList<WorkflowRunStep>{})));
}

TEST(RunMonitorTexts, IterationIsTheNewestLoopedEntryAcrossUpdates) {
    RunLogScript run;
    RunIterationTracker tracker;
    // An empty log is followed first, so the tracker also has to cope with having seen no entry at
    // all.
    tracker.follow(run.log());
    EXPECT_EQ(tracker.currentIteration(), std::nullopt);
    run.step(K::start, "Start", 0, 0);
    tracker.follow(run.log());
    EXPECT_EQ(tracker.currentIteration(), std::nullopt); // every entry at 0: no figure
    // The last argument is the iteration. The entries come in as 3, then 0, before one call to
    // follow(), so the tracker has to look past the newest entry to find the 3.
    run.step(K::counter, "n", 0, 0, Outcome::success(), std::nullopt, 3);
    run.step(K::counter, "n", 0, 0, Outcome::success(), std::nullopt, 0);
    tracker.follow(run.log());
    EXPECT_EQ(tracker.currentIteration(), 3); // later entries at 0 do not hide it
    run.step(K::counter, "n", 0, 0, Outcome::success(), std::nullopt, 4);
    tracker.follow(run.log());
    EXPECT_EQ(tracker.currentIteration(), 4);

    // A new run starts afresh, even one that has as many entries already.
    RunLogScript next;
    // The first run held 4 entries and this one has 5, so to a tracker that went by the count
    // alone it would look like the same log grown by one. The old 4 must be forgotten all the
    // same.
    for (int i = 0; i < 5; ++i) next.step(K::counter, "n", 0, 0);
    tracker.follow(next.log());
    EXPECT_EQ(tracker.currentIteration(), std::nullopt);
    // Going back to an empty log must leave no figure behind either.
    tracker.follow(WorkflowRunLog());
    EXPECT_EQ(tracker.currentIteration(), std::nullopt);
}

TEST(RunMonitorTexts, ElapsedRunsToTheLastFinishOrToNow) {
    RunLogScript run;
    EXPECT_EQ(elapsedMs(run.log(), test::at(9)), std::nullopt);
    run.step(K::start, "Start", 1, 1.25);
    EXPECT_EQ(elapsedMs(run.log(), test::at(9)), 250.0);
    const QUuid open = run.open(K::delay, "Wait", 2);
    EXPECT_EQ(elapsedMs(run.log(), test::at(3.5)), 2500.0); // up to now while open
    EXPECT_EQ(elapsedMs(run.log(), test::at(4)), 3000.0);
    // With the last open entry closed at 5 s the clock stops: 5 - 1 = 4 s, although now is 60.
    run.close(open, 5);
    EXPECT_EQ(elapsedMs(run.log(), test::at(60)), 4000.0);
}

// One run has one elapsed time. A timer's wait is listed before the reads and writes of its tick
// but finishes after them (here when the run is stopped): "Elapsed" runs to the latest finish of
// any entry, as the summary's duration does, not to the last entry's. Kept as the log grows, it
// says what reading the whole log says.
TEST(RunMonitorTexts, ElapsedRunsToTheLatestFinishOfAnyEntryAsTheSummarysDuration) {
    RunLogScript run;
    RunElapsedTracker kept;
    // Brings the tracker up to date and compares it with a fresh reading of the whole log at the
    // same moment, then returns that reading for the caller to check. It is called after each
    // stage, so the tracker sees the log grow in pieces.
    const auto agree = [&](double nowSeconds) {
        kept.follow(run.log());
        EXPECT_EQ(kept.elapsedMs(test::at(nowSeconds)), elapsedMs(run.log(), test::at(nowSeconds))) << nowSeconds;
        return elapsedMs(run.log(), test::at(nowSeconds));
    };
    run.step(K::start, "Start", 0, 0.01);
    const QUuid timer = run.open(K::triggerTimer, "Timer", 0.01);
    EXPECT_EQ(agree(3), 3000.0);
    run.step(K::readCharacteristic, "Read", 0.02, 1);
    run.step(K::appendCSV, "Append CSV", 1, 5);
    EXPECT_EQ(agree(9), 9000.0) << "the timer still waits";
    // The timer is the second of four entries but finishes last, at 15 s. Going by the last entry,
    // which finished at 5 s, would give 5000 ms instead of 15000.
    run.close(timer, 15, Outcome::error("cancelled"));
    EXPECT_EQ(agree(60), 15000.0);
    // The summary keeps its duration in seconds, hence the factor of 1000.
    EXPECT_DOUBLE_EQ(*elapsedMs(run.log(), test::at(60)), ReplaySummary(run.log()).duration * 1000);
    // This run starts at 100 s. A start of 0 left over from the run before would give 100500 ms
    // instead of 500.
    RunLogScript another;
    another.step(K::start, "Start", 100, 100.5);
    kept.follow(another.log());
    EXPECT_EQ(kept.elapsedMs(test::at(200)), 500.0) << "another run starts afresh";
}

TEST(RunMonitorTexts, ShortAndLongResults) {
    // 60 characters is the longest text that still counts as short.
    const QString sixty(60, QLatin1Char('x'));
    // One user-perceived character each: "e" with a combining accent, a flag of two code points.
    const QString accented = QString::fromUtf8("e\xCC\x81"), flag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    // Length is counted in characters as a reader sees them. Sixty accented letters take 120
    // UTF-16 units and sixty flags take 240, yet both are short, and one more of either makes the
    // result long. A line break makes even a one-character text long, while an absent and an empty
    // text both count as no result.
    const QList<std::pair<std::optional<QString>, RunStepResultForm>> cases{
        {std::nullopt, RunStepResultForm::none},
        {QString(), RunStepResultForm::none},
        {sixty, RunStepResultForm::shortForm},
        {sixty + "x", RunStepResultForm::longForm},
        {"a\nb", RunStepResultForm::longForm},
        {"\n", RunStepResultForm::longForm},
        {accented.repeated(60), RunStepResultForm::shortForm},
        {accented.repeated(61), RunStepResultForm::longForm},
        {flag.repeated(60), RunStepResultForm::shortForm},
        {flag.repeated(61), RunStepResultForm::longForm},
    };
    for (const auto& [text, form] : cases) EXPECT_EQ(runStepResultForm(text), form) << text.value_or("<none>").size();
}

// Whatever recorded the exchange, a credential never shows in clear; masking twice changes
// nothing, and other headers, bodies and order stay as stored.
TEST(RunMonitorTexts, HeaderValuesPassTheCredentialMask) {
    // An exchange with credentials in three different headers, two in the request and one in the
    // response, set between ordinary ones so that a change of order or a mask applied too widely
    // would show.
    WorkflowHttpDetails http;
    http.method = "POST";
    http.url = "https://example.test/api";
    http.requestHeaders = {{"Content-Type", "application/json"},
                           {"Authorization", "Bearer abc.def"},
                           {"X-Api-Key", "k-123"},
                           {"Accept", "*/*"}};
    // The body holds a member named "token" on purpose: masking works on header values only, and
    // the body has to come through as stored.
    http.requestBody = R"({"token":"stays as sent"})";
    http.status = 200;
    http.responseHeaders = {{"Set-Cookie", "session=42"}, {"Server", "test"}};
    http.responseBody = "ok";
    // The result is a separate value and `http` keeps the clear headers, which is what lets the
    // checks below compare the two.
    const WorkflowHttpDetails shown = withMaskedHeaders(http);
    ASSERT_EQ(shown.requestHeaders.size(), 4);
    EXPECT_EQ(shown.requestHeaders[0], http.requestHeaders[0]);
    EXPECT_EQ(shown.requestHeaders[1].first, "Authorization");
    // The scheme stays readable and only what follows it is hidden, so the kind of credential can
    // still be seen.
    EXPECT_TRUE(shown.requestHeaders[1].second.startsWith("Bearer "));
    EXPECT_FALSE(shown.requestHeaders[1].second.contains("abc"));
    EXPECT_FALSE(shown.requestHeaders[2].second.contains("k-123"));
    EXPECT_EQ(shown.requestHeaders[3], http.requestHeaders[3]);
    EXPECT_FALSE(shown.responseHeaders[0].second.contains("42"));
    EXPECT_EQ(shown.responseHeaders[1], http.responseHeaders[1]);
    EXPECT_EQ(shown.requestBody, http.requestBody);
    EXPECT_EQ(shown.responseBody, http.responseBody);
    // Details that were already masked when recorded go through the same function, so a second
    // pass must leave the first one's output as it is.
    EXPECT_EQ(withMaskedHeaders(shown), shown);
}

TEST(RunMonitorTexts, DebugPill) {
    // After a run the pill says what the progress panel's badge says beside it, never "Idle".
    using S = WorkflowExecutionState;
    // One running state serves all the running rows; its node is in no document, and the pill
    // never names a node.
    const S running = S::running(QUuid::createUuid());
    struct Row {
        S state;
        qint64 errors;
        bool paused, stepMode;
        qint64 pending;
        const char* label;
        QColor tint;
    };
    // Idle ignores the flags and the queue. While running, paused comes before stepping, and the
    // queue is counted only in those two: 7 queued in a freely running run go unmentioned. An
    // ended run ignores step mode and what was left queued, and only a finished one counts its
    // errors. The running pill is green, where the badge for the same state has the warning
    // colour.
    const QList<Row> rows{
        {S::idle(), 0, false, false, 0, "Idle", brandMuted()},
        {S::idle(), 0, true, true, 3, "Idle", brandMuted()}, // step mode before a run starts
        {running, 0, true, false, 0, "Paused", brandWarning()},
        {running, 0, true, false, 1, "Paused · 1 queued", brandWarning()},
        {running, 0, true, true, 2, "Paused · 2 queued", brandWarning()}, // paused wins over stepping
        {running, 0, false, true, 0, "Stepping", brandCyan()},
        {running, 0, false, true, 5, "Stepping · 5 queued", brandCyan()},
        {running, 0, false, false, 7, "Running", brandGreen()},
        {S::finished(), 0, false, true, 0, "Finished", brandGreen()},
        {S::finished(), 4, false, false, 0, "Finished · 4 errors", brandDanger()},
        {S::cancelled(), 1, false, true, 2, "Cancelled", brandMuted()},
        {S::failed(std::nullopt, QStringLiteral("Timed out")), 1, false, false, 0, "Failed", brandDanger()},
    };
    // The set of nodes at work is left empty throughout, because the pill speaks of the run as a
    // whole.
    for (const Row& r : rows)
        EXPECT_EQ(debugStatusPill(r.state, r.errors, RunActivity{r.paused, r.stepMode, r.pending, {}}),
                  (DebugStatusPill{QString::fromUtf8(r.label), r.tint}))
            << r.label;
}

} // namespace
} // namespace ostrel
