// The run monitor as the user meets it in the editor frame: the status banner, the progress
// panel in the right pane and the debug drawer, over a real tab's executor running workflows.

#include "RunTestSupport.h"
#include "ShownAsCharacters.h"

#include "ui/editor/run/RunMonitorPainting.h"
#include "ui/editor/run/RunMonitorSlots.h"
#include "ui/editor/run/RunStepListModel.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/editor/run/WorkflowDebugDrawer.h"
#include "ui/editor/run/WorkflowProgressPanel.h"
#include "ui/editor/run/VariableFormat.h"
#include "ui/editor/run/WorkflowRunStatusBanner.h"
#include "ui/canvas/WorkflowCanvasView.h"
#include "ui/editor/WorkflowEditorToolbar.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QThread>

#include <nlohmann/json.hpp>

namespace ostrel::test {
namespace {

class RunMonitor : public EditorFixture {
public:
    void TearDown() override {
        windows.clear();
        EditorFixture::TearDown();
    }

    WorkflowView* show(bool withMonitor = true) {
        WorkflowViewSlots parts;
        if (withMonitor) addRunMonitor(parts);
        auto window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto* frame = new WorkflowView(services(), std::move(parts), prompts, window.get());
        column->addWidget(frame);
        window->resize(1440, 900);
        window->show();
        processEvents();
        windows.push_back(std::move(window));
        return frame;
    }
    WorkflowRunStatusBanner* banner(WorkflowView* frame) const {
        return qobject_cast<WorkflowRunStatusBanner*>(frame->statusBanner());
    }
    WorkflowProgressPanel* panel(WorkflowView* frame) const {
        return qobject_cast<WorkflowProgressPanel*>(frame->rightPaneContent());
    }
    WorkflowDebugDrawer* drawer(WorkflowView* frame) const {
        return qobject_cast<WorkflowDebugDrawer*>(frame->debugDrawer());
    }
    // A loop of a million visits, not started, in a shown frame whose drawer is open (in step mode).
    WorkflowDebugDrawer* showALongLoopWithTheDrawerOpen() {
        load(loopDocument(1000000));
        WorkflowView* frame = show();
        frame->model().toggleDebugDrawer();
        processEvents();
        return drawer(frame);
    }
    // The same, with a run held at its first step (the drawer opened in step mode); null if it
    // is not.
    WorkflowDebugDrawer* holdALongLoopAtItsFirstStep() {
        WorkflowDebugDrawer* d = showALongLoopWithTheDrawerOpen();
        if (!d) return nullptr;
        tab->executor->run();
        const bool held = waitFor([&] {
            processEvents();
            return tab->executor->pendingStepCount.value() == 1;
        });
        return held ? d : nullptr;
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }
    bool waitForState(WorkflowExecutionState::Case c) {
        return waitFor([&] {
            processEvents();
            return tab->executor->state.value().is(c);
        });
    }

    std::vector<std::unique_ptr<QWidget>> windows;
};

// Start -> Delay, the delay long enough to watch the run.
WorkflowDocument waitingDocument(QString label) {
    WorkflowDocument doc;
    WorkflowNode start = workflowNode(K::start, {40, 40});
    WorkflowNode wait = workflowNode(K::delay, {320, 40}, std::move(label));
    wait.config.edit().delaySec = 60;
    doc.nodes = {start, wait};
    doc.edges = {edgeBetween(start, wait)};
    return doc;
}

TEST_F(RunMonitor, TheBannerFollowsTheRunAndTakesNoSpaceWhileIdle) {
    const WorkflowDocument doc = waitingDocument("Scan");
    load(doc);
    WorkflowView* plain = show(false);
    WorkflowView* frame = show();
    ASSERT_TRUE(banner(frame));
    EXPECT_TRUE(banner(frame)->isHidden());
    EXPECT_EQ(frame->splitter()->geometry(), plain->splitter()->geometry()) << "idle: laid out as without a banner";

    tab->bloc->selectNode(doc.nodes[1].id);
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->isVisible() && banner(frame)->look()->text == "Running: Scan";
    }));
    EXPECT_EQ(banner(frame)->button()->text(), "Stop");
    EXPECT_LT(plain->splitter()->geometry().top(), frame->splitter()->geometry().top());

    QTest::mouseClick(banner(frame)->button(), Qt::LeftButton, {}, banner(frame)->button()->rect().center());
    processEvents();
    EXPECT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::cancelled));
    EXPECT_EQ(banner(frame)->look()->text, "Workflow cancelled.");
    EXPECT_EQ(banner(frame)->look()->color, brandMuted());
    EXPECT_EQ(banner(frame)->button()->text(), "Dismiss");
    EXPECT_EQ(frame->rightPaneKind(), WorkflowRightPane::progress);

    QTest::mouseClick(banner(frame)->button(), Qt::LeftButton, {}, banner(frame)->button()->rect().center());
    processEvents();
    EXPECT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::idle));
    EXPECT_TRUE(banner(frame)->isHidden());
    EXPECT_EQ(frame->rightPaneKind(), WorkflowRightPane::inspector);
    EXPECT_EQ(frame->splitter()->geometry(), plain->splitter()->geometry());

    // An unlabelled node is named by its kind; a run that cannot start shows the reason alone.
    load(waitingDocument(""));
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->look() && banner(frame)->look()->text == "Running: " + displayName(K::delay);
    }));
    tab->executor->stop();
    load(WorkflowDocument());
    tab->executor->run();
    processEvents();
    ASSERT_TRUE(banner(frame)->look());
    EXPECT_EQ(banner(frame)->look()->text, "Add a Start node to run the workflow.");
    EXPECT_EQ(banner(frame)->look()->symbol, "exclamationmark.triangle.fill");
}

TEST_F(RunMonitor, LongBannerTextsStopAfterTwoLines) {
    const QFont font = systemFont(12, QFont::Medium);
    const QString message = QString("The device did not answer the request in time. ").repeated(6);
    const QStringList lines = endElidedLines(message, font, 300, WorkflowRunStatusBanner::maxLines);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("…")));
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(lines[1]), 300);
    EXPECT_EQ(endElidedLines("Workflow finished.", font, 300, 2), QStringList{"Workflow finished."});
    EXPECT_EQ(endElidedLines("one\ntwo\nthree", font, 300, 2), QStringList({"one", QString::fromUtf8("two…")}));
}

// The banner keeps its lines and its button its size between the layout's many asks; what it
// shows after its text, its width or its button's text change is what a banner made then shows.
TEST_F(RunMonitor, TheBannerShowsWhatAFreshBannerShowsAfterItsTextOrWidthChanges) {
    const QString name = QString("Wait for the thermometer to report a reading. ").repeated(3).trimmed();
    load(waitingDocument(name));
    WorkflowView* frame = show();
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->look() && banner(frame)->look()->text == "Running: " + name;
    }));
    WorkflowRunStatusBanner* shown = banner(frame);
    QList<qsizetype> lineCounts;
    const auto expectAsFresh = [&](const char* step) {
        processEvents();
        WorkflowRunStatusBanner fresh(frame->model());
        fresh.resize(shown->size());
        EXPECT_EQ(shown->shownLines(), fresh.shownLines()) << step;
        EXPECT_EQ(shown->heightForWidth(shown->width()), fresh.heightForWidth(shown->width())) << step;
        EXPECT_EQ(shown->button()->sizeHint(), fresh.button()->sizeHint()) << step;
        lineCounts.append(shown->shownLines().size());
    };
    expectAsFresh("running, wide");
    windows.back()->resize(560, 900);
    expectAsFresh("running, narrow");
    tab->executor->stop();
    expectAsFresh("cancelled, narrow");
    EXPECT_EQ(lineCounts, (QList<qsizetype>{1, 2, 1})) << "the steps change what the banner shows";
}

TEST_F(RunMonitor, ThePanelShowsFiguresAndTheSummaryOfAFinishedLoop) {
    const WorkflowDocument doc = loopDocument(40);
    load(doc);
    WorkflowView* frame = show();
    tab->executor->run();
    ASSERT_TRUE(waitForState(WorkflowExecutionState::Case::finished));
    processEvents();
    WorkflowProgressPanel* p = panel(frame);
    ASSERT_TRUE(p);
    const WorkflowRunLog log = tab->executor->stepRuns.value();
    ASSERT_GT(log.size(), 80);
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Finished", brandGreen(), false}));
    const auto figures = p->shownFigures();
    ASSERT_EQ(figures.size(), 4);
    EXPECT_EQ(figures[0], (std::pair<QString, QString>{"Steps", QString::number(log.size())}));
    EXPECT_EQ(figures[1], (std::pair<QString, QString>{"Errors", "0"}));
    EXPECT_EQ(figures[2].first, "Iteration");
    EXPECT_EQ(figures[3].first, "Elapsed");
    ASSERT_TRUE(p->summary());
    EXPECT_EQ(p->shownSummary()->total, log.size());
    EXPECT_EQ(p->shownSummary()->succeeded, log.size());
    const auto chips = p->summary()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList chipNames;
    for (QWidget* w : chips)
        if (QStringList({"Total", "Passed", "Failed", "Cancelled"}).contains(w->objectName())) chipNames << w->objectName();
    EXPECT_EQ(chipNames, QStringList({"Total", "Passed", "Failed"}));
    EXPECT_EQ(p->summary()->findChild<SymbolView*>("summaryIcon")->symbolName(), "checkmark.seal.fill");
    // Redrawn once per turn of the main loop, not once per published value.
    EXPECT_LT(p->updateCount(), log.size() / 2);
    EXPECT_TRUE(p->downloadButton()->isEnabled());

    // A click on a row selects the step's node.
    RunStepListView* list = p->stepList();
    list->verticalScrollBar()->setValue(0);
    processEvents();
    const QRect second = list->rowRect(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(second.right() - 30, second.top() + 5));
    processEvents();
    EXPECT_EQ(tab->bloc->selectedNodeIds.value(), QSet<QUuid>{doc.nodes[1].id});
}

// The frame takes a fast run's state at the pace of frames; whenever the run holds still (a
// pause, a step, its end) what the frame shows is the run's own state: every entry in the step
// list, in order and at its height, the figures, the canvas's highlights and results, and the
// variables. With the real executor and every animation timer on.
TEST_F(RunMonitor, AFastRunShowsItsOwnStateWheneverItHoldsStill) {
    BrandAnimation::setEnabled(true);
    const WorkflowDocument doc = loopDocument(2999); // the Counter and the Repeat 3000 times each
    load(doc);
    WorkflowView* frame = show();
    frame->model().toggleDebugDrawer();
    frame->model().setStepMode(false);
    processEvents();
    const WorkflowExecutor& e = *tab->executor;

    const auto expectShowsTheRun = [&](const char* when) {
        SCOPED_TRACE(when);
        processEvents();
        const WorkflowRunLog log = e.stepRuns.value();
        WorkflowProgressPanel* p = panel(frame);
        ASSERT_TRUE(p);
        ASSERT_EQ(p->stepModel()->rowCount(), log.size());
        RunStepListView* list = p->stepList();
        ASSERT_EQ(list->heights().count(), log.size());
        for (int row = 0; row < int(log.size()); ++row) {
            ASSERT_EQ(p->stepModel()->entry(row).id(), log.entryAt(row).id()) << "row " << row;
            ASSERT_EQ(p->stepModel()->entry(row).isClosed(), log.entryAt(row).isClosed()) << "row " << row;
            ASSERT_EQ(list->heights().height(row), list->rowLayout(row).height) << "row " << row;
        }
        const auto figures = p->shownFigures();
        ASSERT_GE(figures.size(), 2);
        EXPECT_EQ(figures[0].second, QString::number(log.size()));
        EXPECT_EQ(figures[1].second, QString::number(e.errorCount.value()));
        const WorkflowCanvasView::RunState& shown = frame->canvas()->runState();
        EXPECT_EQ(shown.activeNodeIds, e.activeNodeIds.value());
        EXPECT_EQ(shown.traversedEdgeIds, e.traversedEdgeIds.value());
        EXPECT_TRUE(shown.nodeResults == e.nodeResults.value());
        EXPECT_EQ(shown.inProgress, e.state.value().is(WorkflowExecutionState::Case::running));
        WorkflowDebugDrawer* d = drawer(frame);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->rowNames(), QStringList{"n"});
        EXPECT_EQ(d->rowValue("n"), formatVariableValue(e.variable("n"), d->format("n")));
    };

    tab->executor->run();
    ASSERT_TRUE(waitFor([&] { return e.stepRuns.value().size() > 1500; }));
    frame->model().pause();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return e.isPaused.value() && drawer(frame)->pillText().startsWith("Paused");
    }));
    ASSERT_LT(e.stepRuns.value().size(), 6001) << "paused before the end";
    expectShowsTheRun("paused");

    // A step releases the held completion; the next one is held again.
    const qsizetype beforeStep = e.stepRuns.value().size();
    frame->model().stepOnce();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return e.stepRuns.value().size() > beforeStep && e.pendingStepCount.value() > 0;
    }));
    expectShowsTheRun("after a step");

    frame->model().resume();
    ASSERT_TRUE(waitForState(WorkflowExecutionState::Case::finished));
    expectShowsTheRun("finished");
    EXPECT_EQ(panel(frame)->badgeView()->badge(), (RunStatusBadge{"Finished", brandGreen(), false}));
    EXPECT_EQ(e.stepRuns.value().size(), 6001);
    EXPECT_LT(panel(frame)->updateCount(), 6001 / 10) << "taken at the pace of frames, not per entry";
}

// Paused, the run reads Paused in the banner and the panel's badge as in the drawer, and Running
// again once resumed.
TEST_F(RunMonitor, APausedRunSaysPausedInTheBannerAndThePanel) {
    load(waitingDocument("Wait"));
    WorkflowView* frame = show();
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->stepRuns.value().size() == 2 && panel(frame) && banner(frame)->look();
    }));
    WorkflowProgressPanel* p = panel(frame);
    EXPECT_EQ(banner(frame)->look()->text, "Running: Wait");
    frame->model().togglePause();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->look()->text == "Paused: Wait" && p->badgeView()->badge() &&
               p->badgeView()->badge()->text == "Paused";
    })) << banner(frame)->look()->text.toStdString();
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Paused", brandWarning(), false}));
    EXPECT_EQ(banner(frame)->button()->text(), "Stop");
    frame->model().togglePause();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->look()->text == "Running: Wait";
    }));
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Running", brandWarning(), true}));
    tab->executor->stop();
}

// Start -> Wait (a Delay of a minute) and Start -> Append CSV (a Log, done at once): the run
// enters Append CSV last, which finishes while Wait still waits.
WorkflowDocument waitBesideADoneStep() {
    WorkflowDocument doc;
    WorkflowNode start = workflowNode(K::start, {40, 40});
    WorkflowNode wait = workflowNode(K::delay, {320, 40}, QStringLiteral("Wait"));
    wait.config.edit().delaySec = 60;
    WorkflowNode append = workflowNode(K::log, {320, 240}, QStringLiteral("Append CSV"));
    append.config.edit().logMessage = QStringLiteral("row");
    doc.nodes = {start, wait, append};
    doc.edges = {edgeBetween(start, wait), edgeBetween(start, append)};
    return doc;
}

// The banner, the panel and the drawer say alike what the run does: the step at work (not the
// step entered last, which has finished), that the run is held once step mode is on, and once
// stopped, one elapsed time with the summary.
TEST_F(RunMonitor, TheBannerThePanelAndTheDrawerSayWhatIsAtWorkAndThatARunIsHeld) {
    load(waitBesideADoneStep());
    WorkflowView* frame = show();
    frame->model().toggleDebugDrawer();
    processEvents();
    tab->executor->setStepMode(false);
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        const WorkflowRunLog log = tab->executor->stepRuns.value();
        return log.size() == 3 && log.entryAt(2).isClosed() && panel(frame) && drawer(frame) &&
               panel(frame)->stats().steps == 3;
    }));
    WorkflowProgressPanel* p = panel(frame);
    WorkflowDebugDrawer* d = drawer(frame);
    EXPECT_EQ(banner(frame)->look()->text, "Running: Wait");
    EXPECT_EQ(d->currentNodeTitle(), "Wait");
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Running", brandWarning(), true}));

    tab->executor->setStepMode(true);
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->look()->text == "Stepping: Wait";
    })) << banner(frame)->look()->text.toStdString();
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Stepping", brandCyan(), false}));
    EXPECT_EQ(d->pillText(), "Stepping");
    EXPECT_EQ(banner(frame)->button()->text(), "Stop");

    tab->executor->stop();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return p->shownSummary().has_value();
    }));
    ASSERT_TRUE(p->stats().elapsedMs);
    EXPECT_DOUBLE_EQ(*p->stats().elapsedMs, p->shownSummary()->duration * 1000);
    EXPECT_GT(*p->stats().elapsedMs, 0.0);
}

// Step mode holds the first step: the banner and the badge say "Stepping", as the drawer does,
// and nothing is named as running.
TEST_F(RunMonitor, ARunHeldAtItsFirstStepSaysSteppingEverywhere) {
    load(loopDocument(1000000));
    WorkflowView* frame = show();
    frame->model().toggleDebugDrawer(); // in step mode
    processEvents();
    WorkflowDebugDrawer* d = drawer(frame);
    ASSERT_TRUE(d);
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->pendingStepCount.value() == 1 && panel(frame) && banner(frame)->look() &&
               panel(frame)->badgeView()->badge() && d->pillText() == QString::fromUtf8("Stepping · 1 queued");
    }));
    EXPECT_EQ(banner(frame)->look()->text, QString::fromUtf8("Stepping · 1 queued"));
    EXPECT_EQ(banner(frame)->look()->symbol, "forward.frame");
    EXPECT_EQ(panel(frame)->badgeView()->badge(), (RunStatusBadge{"Stepping", brandCyan(), false}));
    EXPECT_EQ(d->pillText(), QString::fromUtf8("Stepping · 1 queued"));
    EXPECT_EQ(d->currentNodeTitle(), QString::fromUtf8("—"));
}

// Two Start nodes: the run fails before its first step, and the panel says so instead of waiting.
TEST_F(RunMonitor, ARunThatFailsBeforeItsFirstStepSaysSoInThePanel) {
    WorkflowDocument doc = waitingDocument("Wait");
    doc.nodes.append(workflowNode(K::start, {40, 240}));
    load(doc);
    WorkflowView* frame = show();
    tab->executor->run();
    ASSERT_TRUE(waitForState(WorkflowExecutionState::Case::failed));
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return panel(frame) && panel(frame)->badgeView()->badge();
    }));
    EXPECT_EQ(panel(frame)->badgeView()->badge()->text, "Failed");
    EXPECT_EQ(banner(frame)->look()->text, "Workflow has 2 Start nodes; only one is allowed.");
    EXPECT_EQ(panel(frame)->stepList()->emptyText(), "The run failed before its first step.");
}

TEST_F(RunMonitor, AStoppedRunCountsItsOpenStepsAsCancelledAndExportsThem) {
    load(waitingDocument("Wait"));
    WorkflowView* frame = show();
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->stepRuns.value().size() == 2;
    }));
    WorkflowProgressPanel* p = panel(frame);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Running", brandWarning(), true}));
    EXPECT_FALSE(p->summary());
    tab->executor->stop();
    processEvents();
    EXPECT_EQ(p->badgeView()->badge(), (RunStatusBadge{"Cancelled", brandMuted(), false}));
    ASSERT_TRUE(p->summary());
    EXPECT_EQ(p->shownSummary()->cancelled, 1);
    EXPECT_EQ(p->summary()->findChild<SymbolView*>("summaryIcon")->symbolName(), "exclamationmark.triangle.fill");
    EXPECT_TRUE(p->summary()->findChild<QWidget*>("Cancelled"));
    // Only waiting kinds ran: no slowest step.
    EXPECT_FALSE(p->summary()->findChild<QWidget*>("slowestLabel"));

    QTemporaryDir out;
    prompts->answer = out.filePath("log.json");
    QTest::mouseClick(p->downloadButton(), Qt::LeftButton, {}, p->downloadButton()->rect().center());
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_TRUE(prompts->requests[0].fileName.startsWith("workflow-run-"));
    QFile file(out.filePath("log.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto root = nlohmann::json::parse(file.readAll().toStdString());
    EXPECT_EQ(root["finalState"], "cancelled");
    EXPECT_EQ(root["steps"][1]["errorMessage"], "cancelled");
    EXPECT_TRUE(prompts->alerts.isEmpty());

    // Dismissed, the panel goes; a panel made for an empty log cannot export.
    tab->executor->reset();
    processEvents();
    EXPECT_FALSE(panel(frame));
    WorkflowProgressPanel empty(frame->model());
    EXPECT_FALSE(empty.downloadButton()->isEnabled());
    EXPECT_EQ(empty.shownFigures(), (QList<std::pair<QString, QString>>{{"Steps", "0"}, {"Errors", "0"}}));
    EXPECT_FALSE(empty.badgeView()->badge());
}

// A run that sets many variables at once: the drawer builds the rows that fill it in the same
// turn and the others a few per turn after, in order, each with the value and format it has when
// built; asking for a row builds it at once.
TEST_F(RunMonitor, TheDrawerBuildsManyNewRowsAFewPerTurn) {
    WorkflowDebugDrawer* d = holdALongLoopAtItsFirstStep();
    ASSERT_TRUE(d);
    d->setFormat("var39", VariableFormat::hex);
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names << QStringLiteral("var%1").arg(i, 2, 10, QLatin1Char('0'));
        tab->executor->setVariable(names.last(), "0x 48 69");
    }
    std::sort(names.begin(), names.end());
    // One turn of the event loop at a time.
    for (int turn = 0; turn < 1000 && d->rowNames().size() != names.size(); ++turn) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_EQ(d->rowNames(), names);
    EXPECT_EQ(d->builtRowCount(), WorkflowDebugDrawer::rowsPerTurn);
    tab->executor->setVariable("var38", "0x 01 02");
    qsizetype built = d->builtRowCount();
    for (int turn = 0; turn < 20 && built < names.size(); ++turn) {
        QCoreApplication::processEvents();
        EXPECT_LE(d->builtRowCount() - built, WorkflowDebugDrawer::rowsPerTurn);
        built = d->builtRowCount();
    }
    EXPECT_EQ(built, names.size());
    EXPECT_EQ(d->rowValue("var38"), "0x 01 02");
    EXPECT_EQ(d->rowValue("var39"), "48 69");
    processEvents();
    // The rows lie in name order, top to bottom.
    int lastTop = -1;
    for (const QString& name : names) {
        QWidget* row = d->formatChips(name)->parentWidget();
        EXPECT_GT(row->mapTo(d, QPoint()).y(), lastTop) << qPrintable(name);
        lastTop = row->mapTo(d, QPoint()).y();
    }

    // A name new to the drawer: its row is built at once at its place, the others stay, with
    // their values and formats.
    tab->executor->setVariable("aaa", "1");
    for (int turn = 0; turn < 1000 && d->rowNames().size() != names.size() + 1; ++turn) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(d->rowNames().size(), names.size() + 1);
    EXPECT_EQ(d->builtRowCount(), names.size() + 1);
    EXPECT_EQ(d->rowValue("aaa"), "1");
    EXPECT_EQ(d->rowValue("var39"), "48 69");
    processEvents();
    EXPECT_LT(d->formatChips("aaa")->parentWidget()->mapTo(d, QPoint()).y(),
              d->formatChips("var00")->parentWidget()->mapTo(d, QPoint()).y());
    tab->executor->stop();
}

// Rows shown stay shown while a run adds names: a new name above them (as a counter's sorts
// before the names set at the start) must not empty the list for a frame, and many new names
// at once are still built a few per turn.
TEST_F(RunMonitor, TheDrawerKeepsItsShownRowsAsNewNamesArrive) {
    WorkflowDebugDrawer* d = holdALongLoopAtItsFirstStep();
    ASSERT_TRUE(d);
    const auto shownRows = [&] {
        QStringList shown;
        for (BrandSegmentedControl* chips : d->findChildren<BrandSegmentedControl*>())
            if (chips->parentWidget()->isVisible()) shown << chips->parentWidget()->findChild<QLabel*>()->toolTip();
        return shown;
    };
    const auto turnsUntil = [&](qsizetype names, qsizetype leastShown) {
        for (int turn = 0; turn < 1000 && (d->rowNames().size() != names || d->builtRowCount() != names); ++turn) {
            QCoreApplication::processEvents();
            const qsizetype shown = shownRows().size();
            if (shown < leastShown) return shown;
            QThread::msleep(1);
        }
        processEvents();
        return shownRows().size();
    };
    // Set one after another within a turn, they come to the drawer together.
    QStringList first;
    for (int i = 0; i < 10; ++i) {
        first << QStringLiteral("var%1").arg(i, 2, 10, QLatin1Char('0'));
        tab->executor->setVariable(first.last(), "1");
    }
    EXPECT_EQ(turnsUntil(10, 0), 10);

    tab->executor->setVariable("n", "1");
    EXPECT_EQ(turnsUntil(11, 10), 11) << "rows shown before the new name stay shown";
    QStringList names = first;
    names.prepend("n");
    EXPECT_EQ(d->rowNames(), names);
    int lastTop = -1;
    for (const QString& name : names) {
        QWidget* row = d->formatChips(name)->parentWidget();
        EXPECT_GT(row->mapTo(d, QPoint()).y(), lastTop) << qPrintable(name);
        lastTop = row->mapTo(d, QPoint()).y();
    }

    for (int i = 0; i < 20; ++i) tab->executor->setVariable(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')), "2");
    qsizetype built = d->builtRowCount();
    for (int turn = 0; turn < 1000 && d->builtRowCount() < 31; ++turn) {
        QCoreApplication::processEvents();
        EXPECT_LE(d->builtRowCount() - built, WorkflowDebugDrawer::rowsPerTurn);
        built = d->builtRowCount();
        QThread::msleep(1);
    }
    EXPECT_EQ(d->builtRowCount(), 31);
    EXPECT_EQ(d->rowValue("a00"), "2");
    EXPECT_EQ(d->rowValue("var09"), "1");
    // Rows built early and late, in one batch or another, ask for the room their chips take alone.
    for (const char* name : {"n", "var09", "a00", "a19"}) {
        BrandSegmentedControl* chips = d->formatChips(name);
        const BrandSegmentedControl alone(chips->options(), chips->selection(), BrandButtonSize::small);
        EXPECT_EQ(chips->sizeHint(), alone.sizeHint()) << name;
        EXPECT_EQ(chips->minimumSizeHint(), alone.minimumSizeHint()) << name;
    }
    tab->executor->stop();
}

// Rows that arrive are painted at the height they ask for from their first paint: the list takes
// its new height before the turn paints it, also when rows join among rows already shown.
TEST_F(RunMonitor, TheDrawersRowsArePaintedAtTheirHeightFromTheirFirstPaint) {
    WorkflowDebugDrawer* d = holdALongLoopAtItsFirstStep();
    ASSERT_TRUE(d);
    // Each paint of a row's chips, with the height they had then.
    struct Squeezed : QObject {
        QStringList seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* chips = qobject_cast<BrandSegmentedControl*>(watched);
            if (event->type() == QEvent::Paint && chips && chips->height() != chips->sizeHint().height())
                seen << QStringLiteral("%1 px").arg(chips->height());
            return false;
        }
    } squeezed;
    qApp->installEventFilter(&squeezed);
    const auto settle = [&](qsizetype names) {
        for (int turn = 0; turn < 1000 && (d->rowNames().size() != names || d->builtRowCount() != names); ++turn) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        processEvents();
    };
    for (int i = 0; i < 10; ++i) tab->executor->setVariable(QStringLiteral("var%1").arg(i, 2, 10, QLatin1Char('0')), "1");
    settle(10);
    tab->executor->setVariable("n", "1"); // sorts first: joins the rows already shown
    settle(11);
    for (int i = 0; i < 20; ++i) tab->executor->setVariable(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')), "2");
    settle(31);
    qApp->removeEventFilter(&squeezed);
    EXPECT_TRUE(squeezed.seen.isEmpty()) << "chips painted squeezed: " << qPrintable(squeezed.seen.join(", "));
    tab->executor->stop();
}

// Rows made ahead while no run goes stay out of sight until a run names them; named, each shows
// what a row made for its name shows (its name cut to fit, its value in the format chosen for it
// before the run) and its chips choose that name's format. A run uses them up and none are made
// while it goes, nor once it has started while they were being made; once it is over they are
// made again.
TEST_F(RunMonitor, ARowMadeAheadShowsWhatARowMadeForItsNameShows) {
    load(loopDocument(1000000));
    WorkflowView* ahead = show();
    ahead->model().toggleDebugDrawer();
    processEvents();
    WorkflowDebugDrawer* a = drawer(ahead);
    ASSERT_TRUE(a);
    const auto spareRowsMade = [&] {
        return waitFor([&] {
            processEvents();
            return a->spareRowCount() == WorkflowDebugDrawer::spareRowsKept;
        });
    };
    ASSERT_TRUE(spareRowsMade());
    for (BrandSegmentedControl* chips : a->findChildren<BrandSegmentedControl*>()) EXPECT_FALSE(chips->isVisible());
    const qsizetype widgetsAhead = a->findChildren<QWidget*>().size();

    const std::vector<std::pair<QString, VariableFormat>> chosen{{"var01", VariableFormat::hex},
                                                                 {"var07", VariableFormat::ascii},
                                                                 {"var13", VariableFormat::intLE},
                                                                 {"var16", VariableFormat::bool_}};
    for (const auto& [name, format] : chosen) a->setFormat(name, format);
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->pendingStepCount.value() == 1;
    }));
    // The same tab in a frame whose drawer opens once the run goes, before it names anything: its
    // rows are made as named. Opened before the run, it would make rows ahead as soon as its
    // delay after showing passed, which a slow turn of the loop may outlast.
    WorkflowView* asNamed = show();
    asNamed->model().toggleDebugDrawer();
    processEvents();
    WorkflowDebugDrawer* f = drawer(asNamed);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->spareRowCount(), 0);
    for (const auto& [name, format] : chosen) f->setFormat(name, format);
    QStringList names{"a_variable_name_too_long_for_its_column"};
    for (int i = 0; i < WorkflowDebugDrawer::spareRowsKept + 2; ++i)
        names << QStringLiteral("var%1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& name : names) tab->executor->setVariable(name, "0x 48 69 21");
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return a->builtRowCount() == names.size() && f->builtRowCount() == names.size();
    }));
    processEvents();
    EXPECT_EQ(a->spareRowCount(), 0) << "none are made while the run goes";

    int lastTop = -1;
    for (const QString& name : names) {
        BrandSegmentedControl* madeAhead = a->formatChips(name);
        BrandSegmentedControl* madeNamed = f->formatChips(name);
        ASSERT_TRUE(madeAhead && madeNamed) << qPrintable(name);
        QWidget* row = madeAhead->parentWidget();
        EXPECT_TRUE(row->isVisible()) << qPrintable(name);
        EXPECT_GT(row->mapTo(a, QPoint()).y(), lastTop) << qPrintable(name);
        lastTop = row->mapTo(a, QPoint()).y();
        EXPECT_EQ(madeAhead->selection(), QVariant::fromValue(int(a->format(name)))) << qPrintable(name);
        EXPECT_EQ(a->rowValue(name), f->rowValue(name)) << qPrintable(name);
        EXPECT_EQ(QRect(row->mapTo(a, QPoint()), row->size()),
                  QRect(madeNamed->parentWidget()->mapTo(f, QPoint()), madeNamed->parentWidget()->size()))
            << qPrintable(name);
        EXPECT_EQ(row->grab().toImage(), madeNamed->parentWidget()->grab().toImage()) << qPrintable(name);
    }
    EXPECT_EQ(a->rowValue("var07"), "Hi!");

    BrandSegmentedControl* chips = a->formatChips("var02");
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->segmentRect(1).center().toPoint());
    EXPECT_EQ(a->format("var02"), VariableFormat::hex);
    EXPECT_EQ(a->rowValue("var02"), "48 69 21");
    EXPECT_EQ(a->format("var03"), VariableFormat::auto_);

    // Made again once the run is over, a row a turn, until a run starts again.
    tab->executor->stop();
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return a->spareRowCount() > 0;
    }));
    const qsizetype made = a->spareRowCount();
    ASSERT_LT(made, WorkflowDebugDrawer::spareRowsKept);
    tab->executor->run();
    for (int turn = 0; turn < 3 * WorkflowDebugDrawer::spareRowsKept; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(a->spareRowCount(), made) << "none are made once a run has started";
    tab->executor->stop();
    EXPECT_TRUE(spareRowsMade());
    // The second run set no variable: the rows of the first went, and whatever held them.
    EXPECT_TRUE(a->rowNames().isEmpty());
    EXPECT_EQ(a->findChildren<QWidget*>().size(), widgetsAhead);
}

// A long value wraps to its row's width, whatever widths the drawer had before and whatever value
// the row showed before.
TEST_F(RunMonitor, TheDrawerWrapsALongValueAtEachWidth) {
    WorkflowDebugDrawer* d = holdALongLoopAtItsFirstStep();
    ASSERT_TRUE(d);
    auto wrapsRight = [&](const char* step) {
        processEvents();
        const QString shown = d->rowValue("long");
        QLabel* value = nullptr;
        for (QLabel* label : d->formatChips("long")->parentWidget()->findChildren<QLabel*>())
            if (label->text() == shown) value = label;
        ASSERT_TRUE(value) << step;
        QLabel fresh;
        fresh.setFont(value->font());
        fresh.setWordWrap(true);
        fresh.setTextInteractionFlags(value->textInteractionFlags());
        fresh.setText(shown);
        const int width = value->width();
        EXPECT_EQ(value->heightForWidth(width), fresh.heightForWidth(width)) << step;
        EXPECT_GE(value->height(), fresh.heightForWidth(width)) << step;
        EXPECT_GT(fresh.heightForWidth(width), fresh.heightForWidth(4000)) << step << ": the value wraps";
    };
    QString bytes;
    for (int i = 0; i < 120; ++i) bytes += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0'));
    tab->executor->setVariable("long", "0x " + bytes.trimmed());
    wrapsRight("first shown");
    for (const int width : {1000, 1440, 800, 1000}) {
        windows.back()->resize(width, 900);
        wrapsRight("resized");
    }
    tab->executor->setVariable("long", "0x " + bytes.trimmed() + " " + bytes.trimmed());
    wrapsRight("longer");
    tab->executor->stop();
}

// A value's label asks the list for the room a fresh label with its text and look asks for, also
// when other rows show the same text, or showed it in another font or with other margins.
TEST_F(RunMonitor, TheDrawersValuesAskForTheRoomAFreshLabelAsks) {
    WorkflowDebugDrawer* d = holdALongLoopAtItsFirstStep();
    ASSERT_TRUE(d);
    const auto valueLabel = [&](const QString& name) -> QLabel* {
        const QString shown = d->rowValue(name);
        for (QLabel* label : d->formatChips(name)->parentWidget()->findChildren<QLabel*>())
            if (label->text() == shown) return label;
        return nullptr;
    };
    QString bytes;
    for (int i = 0; i < 60; ++i) bytes += QStringLiteral("%1 ").arg(i % 256, 2, 16, QLatin1Char('0'));
    const QString longValue = "0x " + bytes.trimmed();
    struct Case {
        const char* what;
        QString name;
        QString value;
        std::function<void(QLabel*)> change;
    };
    const std::vector<Case> cases{
        {"the first of two alike", "a", "0x 48 69", nullptr},
        {"the second of two alike", "b", "0x 48 69", nullptr},
        {"a long value", "c", longValue, nullptr},
        {"a value alike in a larger font", "d", "0x 48 69",
         [](QLabel* label) {
             QFont larger = label->font();
             if (larger.pixelSize() > 0) larger.setPixelSize(larger.pixelSize() * 3 / 2);
             else larger.setPointSizeF(larger.pointSizeF() * 1.5);
             label->setFont(larger);
         }},
        {"a long value alike with a margin", "e", longValue, [](QLabel* label) { label->setMargin(7); }},
        {"a long value alike indented", "f", longValue, [](QLabel* label) { label->setIndent(30); }},
        {"a long value alike indented and centred", "g", longValue,
         [](QLabel* label) {
             label->setIndent(30);
             label->setAlignment(Qt::AlignCenter);
         }},
        {"a long value alike unwrapped", "h", longValue, [](QLabel* label) { label->setWordWrap(false); }},
        {"a long value alike within margins", "i", longValue,
         [](QLabel* label) { label->setContentsMargins(5, 9, 13, 3); }},
        {"a long value alike at most 90 wide", "j", longValue, [](QLabel* label) { label->setMaximumWidth(90); }},
        {"a long value alike, not selectable", "k", longValue,
         [](QLabel* label) { label->setTextInteractionFlags(Qt::NoTextInteraction); }},
        {"a long value alike, as rich text", "l", longValue, [](QLabel* label) { label->setTextFormat(Qt::RichText); }},
        {"a value alike with its own text after", "m", "0x 48 69", [](QLabel* label) { label->setText("0x 48"); }},
    };
    for (const Case& c : cases) tab->executor->setVariable(c.name, c.value);
    processEvents();
    for (const Case& c : cases) {
        QLabel* value = valueLabel(c.name);
        ASSERT_TRUE(value) << c.what;
        // Measured once as it is first shown, before any change.
        (void)value->sizeHint();
        (void)value->minimumSizeHint();
        (void)value->heightForWidth(value->width());
        if (c.change) c.change(value);
    }
    processEvents();
    for (const Case& c : cases) {
        QLabel* value = valueLabel(c.name);
        if (!value) value = d->formatChips(c.name)->parentWidget()->findChildren<QLabel*>().last();
        QLabel fresh;
        fresh.setFont(value->font());
        fresh.setWordWrap(value->wordWrap());
        fresh.setTextInteractionFlags(value->textInteractionFlags());
        fresh.setAlignment(value->alignment());
        fresh.setMargin(value->margin());
        fresh.setIndent(value->indent());
        fresh.setContentsMargins(value->contentsMargins());
        fresh.setMaximumWidth(value->maximumWidth());
        fresh.setTextFormat(value->textFormat());
        fresh.setText(value->text());
        EXPECT_EQ(value->sizeHint(), fresh.sizeHint()) << c.what;
        EXPECT_EQ(value->minimumSizeHint(), fresh.minimumSizeHint()) << c.what;
        for (const int width : {value->width(), 120, 400})
            EXPECT_EQ(value->heightForWidth(width), fresh.heightForWidth(width)) << c.what << " at " << width;
    }
    tab->executor->stop();
}

TEST_F(RunMonitor, TheDrawerFollowsStepModeAndTheRunAndKeepsFormatsWhileShown) {
    const WorkflowDocument doc = loopDocument(1000000);
    load(doc);
    WorkflowView* frame = show();
    EXPECT_FALSE(drawer(frame));
    frame->model().toggleDebugDrawer();
    processEvents();
    WorkflowDebugDrawer* d = drawer(frame);
    ASSERT_TRUE(d);
    // Opening the drawer switches step mode on; with no run the pill still reads Idle.
    EXPECT_TRUE(d->stepModeBox()->isChecked());
    EXPECT_EQ(d->pillText(), "Idle");
    EXPECT_EQ(d->pillTint(), brandMuted());
    EXPECT_FALSE(d->pauseResumeButton()->isEnabled());
    EXPECT_FALSE(d->stepButton()->isEnabled());
    EXPECT_EQ(d->currentNodeTitle(), QString::fromUtf8("—"));
    EXPECT_EQ(d->variableCount(), "0");
    EXPECT_TRUE(d->showsEmptyMessage());
    QTest::mouseClick(d->stepModeBox(), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(tab->executor->stepMode.value());
    EXPECT_FALSE(d->stepModeBox()->isChecked());
    QTest::mouseClick(d->stepModeBox(), Qt::LeftButton);
    processEvents();
    ASSERT_TRUE(tab->executor->stepMode.value());

    // Step mode holds the first step.
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->pendingStepCount.value() == 1;
    }));
    EXPECT_EQ(d->pillText(), QString::fromUtf8("Stepping · 1 queued"));
    EXPECT_EQ(d->pillTint(), brandCyan());
    // Start has finished and waits for Step: no step is at work.
    EXPECT_EQ(d->currentNodeTitle(), QString::fromUtf8("—"));
    EXPECT_EQ(d->currentNodeId(), QString());
    EXPECT_TRUE(d->stepButton()->isEnabled());
    QTest::mouseClick(d->stepButton(), Qt::LeftButton, {}, d->stepButton()->rect().center());
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->stepRuns.value().size() == 2 && tab->executor->pendingStepCount.value() == 1 &&
               d->pillText() == QString::fromUtf8("Stepping · 1 queued");
    }));
    EXPECT_EQ(d->currentNodeTitle(), QString::fromUtf8("—")) << "the Counter has finished too";
    QTest::mouseClick(d->pauseResumeButton(), Qt::LeftButton, {}, d->pauseResumeButton()->rect().center());
    processEvents();
    EXPECT_TRUE(tab->executor->isPaused.value());
    EXPECT_TRUE(d->pillText().startsWith("Paused"));
    EXPECT_EQ(d->pauseResumeButton()->toolTip(), "Resume");

    // Variables in code-point order; an empty value shows a dash in every format.
    tab->executor->setVariable("v", "0x 48 69");
    tab->executor->setVariable("alpha", "2");
    tab->executor->setVariable("Zeta", "1");
    tab->executor->setVariable("blank", "");
    processEvents();
    EXPECT_EQ(d->rowNames(), QStringList({"Zeta", "alpha", "blank", "n", "v"}));
    EXPECT_EQ(d->variableCount(), "5");
    EXPECT_EQ(d->rowValue("v"), "0x 48 69");
    BrandSegmentedControl* chips = d->formatChips("v");
    ASSERT_TRUE(chips);
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->segmentRect(1).center().toPoint());
    EXPECT_EQ(d->format("v"), VariableFormat::hex);
    EXPECT_EQ(d->rowValue("v"), "48 69");
    d->setFormat("blank", VariableFormat::intLE);
    EXPECT_EQ(d->rowValue("blank"), QString::fromUtf8("—"));

    // The node that runs is deleted from the document: a dash instead of its title.
    tab->bloc->load(waitingDocument("Other"));
    processEvents();
    EXPECT_EQ(d->currentNodeTitle(), QString::fromUtf8("—"));

    // A new run keeps the drawer's formats for the same names.
    tab->executor->stop();
    tab->executor->reset();
    tab->executor->setStepMode(true);
    load(doc);
    tab->executor->run();
    tab->executor->setVariable("v", "0x 01 02");
    processEvents();
    EXPECT_EQ(d->rowValue("v"), "01 02");

    // Hidden and shown again, the drawer is new and every variable is Raw.
    QTest::mouseClick(d->closeButton(), Qt::LeftButton, {}, d->closeButton()->rect().center());
    processEvents();
    EXPECT_FALSE(drawer(frame));
    EXPECT_FALSE(tab->executor->stepMode.value());
    frame->model().toggleDebugDrawer();
    processEvents();
    ASSERT_TRUE(drawer(frame));
    EXPECT_EQ(drawer(frame)->format("v"), VariableFormat::auto_);
    EXPECT_EQ(drawer(frame)->rowValue("v"), "0x 01 02");
}

// The step list's capsules (behind iteration badges) and connectors are painted a few device rows
// at a time; each piece covers and blends its pixels as one paint of the whole does: at one, two
// and three device pixels a point, short and tall, at fractional places, over a background, with
// the painter moved by whole points and by part of one (where they are painted in one piece).
TEST(RunMonitorPainting, CapsulesAndConnectorsShowWhatOnePaintOfThemShows) {
    const QColor tint = brandMuted(), line = withOpacity(brandBorder(), 0.7);
    using Paint = std::function<void(QPainter&)>;
    auto capsule = [&](QRectF rect) {
        return std::pair<Paint, Paint>{[=](QPainter& p) {
                                           p.setRenderHint(QPainter::Antialiasing);
                                           p.fillPath(capsulePath(rect), withOpacity(tint, 0.15));
                                       },
                                       [=](QPainter& p) { paintTintedCapsule(p, rect, tint, 0.15); }};
    };
    auto connector = [&](QRectF rect) {
        return std::pair<Paint, Paint>{[=](QPainter& p) {
                                           p.setRenderHint(QPainter::Antialiasing);
                                           p.fillRect(rect, line);
                                       },
                                       [=](QPainter& p) {
                                           p.setRenderHint(QPainter::Antialiasing);
                                           fillRectInRowBands(p, rect, line);
                                       }};
    };
    const struct {
        const char* name;
        qreal ratio;
        std::pair<Paint, Paint> onceAndInPieces;
        QPointF moved;
    } cases[] = {
        {"a badge", 1, capsule({10.5, 4.25, 38, 15.5}), {}},
        {"a badge at twice the scale", 2, capsule({10.5, 4.25, 38, 15.5}), {}},
        {"a badge at three times the scale", 3, capsule({3.3, 2.7, 41.2, 16.1}), {}},
        {"a capsule taller than wide", 2, capsule({6.25, 3.5, 20, 61.75}), {}},
        {"a badge moved by whole points", 2, capsule({10.5, 4.25, 38, 15.5}), {7, 13}},
        {"a badge moved by part of a point", 2, capsule({10.5, 4.25, 38, 15.5}), {0.5, 3.25}},
        {"a short connector", 2, connector({21.25, 0, 1.5, 17.5}), {}},
        {"a connector", 1, connector({21.25, 8, 1.5, 73.25}), {}},
        {"a connector at twice the scale", 2, connector({21.25, 29.5, 1.5, 50.3}), {}},
        {"a connector at three times the scale", 3, connector({21.25, 0.3, 1.5, 80.7}), {}},
        {"a connector moved by whole points", 2, connector({21.25, 6.75, 1.5, 63.25}), {3, 11}},
        {"a connector moved by part of a point", 2, connector({21.25, 6.75, 1.5, 63.25}), {0.25, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto painted = [&](const Paint& paint) {
            QImage image(QSize(70, 90) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(236, 238, 242));
            QPainter p(&image);
            p.fillRect(QRectF(0, 0, 70, 30), QColor(20, 120, 200, 90));
            p.translate(c.moved);
            paint(p);
            p.end();
            return image;
        };
        EXPECT_EQ(painted(c.onceAndInPieces.first), painted(c.onceAndInPieces.second));
    }
}

// The user's words and a run's values are shown in the drawer as their characters, whatever markup
// they look like: the running node's title, a variable's name (and its tooltip) and its value.
TEST_F(RunMonitor, TheDrawerShowsTitlesNamesAndValuesThatLookLikeMarkupAsTheirCharacters) {
    const QString title = QStringLiteral("<b>Count</b> <img src=x>");
    WorkflowDocument doc = waitingDocument(title); // the drawer names the step at work: the Delay
    for (WorkflowNode& node : doc.nodes) node.config.edit().label = title;
    load(doc);
    WorkflowView* frame = show();
    frame->model().toggleDebugDrawer();
    processEvents();
    WorkflowDebugDrawer* d = drawer(frame);
    ASSERT_TRUE(d);
    tab->executor->setStepMode(false);
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return tab->executor->stepRuns.value().size() == 2 && d->currentNodeTitle() == title;
    }));
    const QString name = QStringLiteral("<i>n</i>");
    const QString value = QStringLiteral("<h1>1 < 2</h1>");
    tab->executor->setVariable(name, value);
    processEvents();
    ASSERT_EQ(d->rowValue(name), value);
    for (const QString& outside : {title, name, value}) {
        SCOPED_TRACE(outside.toStdString());
        const LabelsShowing shown = labelsShowing(*d, outside);
        EXPECT_GT(shown.count, 0) << "no label shows it";
        EXPECT_EQ(shown.mistaken.join("\n").toStdString(), "");
    }
    int named = 0;
    for (QLabel* label : d->findChildren<QLabel*>()) {
        if (label->text() != name) continue;
        ++named;
        EXPECT_EQ(presentedToolTip(label->toolTip()), name);
    }
    EXPECT_EQ(named, 1);
    tab->executor->stop();
}

// What a screen reader hears of a run: the banner is a notification whose name is what it last
// said, each step's error as it comes and the run's result at its end (the showing event that
// makes a screen reader speak it is the shipped application's test, over the accessibility bus);
// the step list reads as a list whose rows name their step, its duration and its error, each
// selecting its step's node as a click on it does.
TEST_F(RunMonitor, EachStepsErrorAndTheRunsResultReachTheScreenReader) {
    WorkflowDocument doc = loopDocument(2);
    const WorkflowNode repeat = doc.nodes[2];
    WorkflowNode readA = workflowNode(K::readCharacteristic, {320, 260}, QStringLiteral("Read battery"));
    WorkflowNode readB = workflowNode(K::readCharacteristic, {600, 260}, QStringLiteral("Read firmware"));
    doc.nodes << readA << readB;
    doc.edges << edgeBetween(repeat, readA) << edgeBetween(readA, readB);
    load(doc);
    WorkflowView* frame = show();
    QStringList spoken;
    QObject::connect(&frame->model(), &WorkflowViewModel::changed, banner(frame), [&] {
        const QString now = banner(frame)->spokenText();
        if (!now.isEmpty() && (spoken.isEmpty() || spoken.last() != now)) spoken << now;
    });
    QAccessibleInterface* bannerReads = QAccessible::queryAccessibleInterface(banner(frame));
    ASSERT_NE(bannerReads, nullptr);
    EXPECT_EQ(bannerReads->role(), QAccessible::Notification);

    tab->executor->run();
    ASSERT_TRUE(waitForState(WorkflowExecutionState::Case::finished));
    ASSERT_TRUE(waitFor([&] {
        processEvents();
        return banner(frame)->look() && banner(frame)->look()->text == "Workflow finished with 2 error(s).";
    }));
    const QString heard = spoken.join(QLatin1Char('\n'));
    const WorkflowRunLog log = tab->executor->stepRuns.value();
    QStringList errors;
    for (qsizetype i = 0; i < log.size(); ++i)
        if (log.entryAt(i).outcome().is(WorkflowRunStep::Outcome::Case::error))
            errors << log.entryAt(i).label() + QStringLiteral(": ") + log.entryAt(i).outcome().message();
    ASSERT_EQ(errors.size(), 2);
    for (const QString& error : errors) EXPECT_TRUE(heard.contains(error)) << heard.toStdString();
    EXPECT_TRUE(spoken.last().startsWith("Workflow finished with 2 error(s).")) << heard.toStdString();
    EXPECT_EQ(bannerReads->text(QAccessible::Name).left(34), "Workflow finished with 2 error(s).");

    RunStepListView* list = panel(frame)->stepList();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->role(), QAccessible::List);
    ASSERT_EQ(rows->childCount(), int(log.size()));
    int failed = 0;
    for (int i = 0; i < rows->childCount(); ++i) {
        QAccessibleInterface* row = rows->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(rows->child(i), row) << "one interface per row";
        EXPECT_EQ(rows->indexOfChild(row), i);
        const QString name = row->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(log.entryAt(i).label())) << name.toStdString();
        if (log.entryAt(i).outcome().is(WorkflowRunStep::Outcome::Case::error)) {
            ++failed;
            EXPECT_TRUE(name.endsWith(log.entryAt(i).outcome().message())) << name.toStdString();
        }
    }
    EXPECT_EQ(failed, 2);
    QAccessibleInterface* last = rows->child(rows->childCount() - 1);
    ASSERT_NE(last->actionInterface(), nullptr);
    last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tab->bloc->selectedNodeId.value(), std::optional<QUuid>(readB.id)) << "the row selects its step";
}

} // namespace
} // namespace ostrel::test
