// The monitor as it looks over a real run: a loop, an HTTP request answered by a local HTTPS
// server and one answered 404, shown in a window the size of the application's. The structure
// is checked here; with OSTREL_LOOK_DIR set, each state is also saved as a picture to look at.

#include "RunTestSupport.h"
#include "TestHttpsServer.h"

#include "ui/editor/run/RunLogExport.h"
#include "ui/editor/run/RunMonitorSlots.h"
#include "ui/editor/run/RunStepListModel.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/editor/run/WorkflowDebugDrawer.h"
#include "ui/editor/run/WorkflowProgressPanel.h"
#include "ui/editor/run/WorkflowRunStatusBanner.h"
#include "workflow/executor/WorkflowHttpClient.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace ostrel::test {
namespace {

// Fixture that puts a whole WorkflowView, run monitor included, in a real window and runs
// documents against a local HTTPS server. The window owns the view, so `view` dangles once
// `window` is reset.
class RunMonitorLook : public EditorFixture {
public:
    void SetUp() override {
        EditorFixture::SetUp();
        ASSERT_TRUE(server.listening());
        // The HTTP client is shared by the whole process, so the test authority added here has to
        // be taken out again in TearDown, or later tests would go on accepting it.
        WorkflowHttpClient::shared().addCertificateAuthorities({testAuthority()});
        // The path alone picks the answer: "/missing" gets a 404, and each other path gets a 200
        // with a small JSON body.
        server.respond = [](const RecordedRequest& request) {
            if (request.path() == "/missing") return jsonAnswer(404, R"({"error":"no such item"})");
            return jsonAnswer(200, R"({"items":[1,2,3],"next":null})");
        };
    }
    void TearDown() override {
        // The window goes first because the view inside it was built on the fixture's services,
        // which the base TearDown comes to afterwards.
        window.reset();
        WorkflowHttpClient::shared().resetCertificateAuthorities();
        EditorFixture::TearDown();
    }

    // Builds a fresh window and view with the monitor's widgets in their slots. Tests load their
    // document first, then call this before using `view` or taking a picture of the whole window.
    WorkflowView* show() {
        WorkflowViewSlots parts;
        // The slots have to be filled before the view is built, since `parts` is moved into it.
        addRunMonitor(parts);
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        view = new WorkflowView(services(), std::move(parts), prompts, window.get());
        column->addWidget(view);
        window->resize(1440, 900);
        window->show();
        processEvents();
        return view;
    }
    // Does nothing at all unless the variable names a folder, so the checks cannot depend on it.
    // Without a widget it takes the whole window, which needs show() to have run; a test with no
    // window passes its own widget.
    void snap(const QString& name, QWidget* widget = nullptr) {
        const QString dir = qEnvironmentVariable("OSTREL_LOOK_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        // Lets pending layout and updates settle, so that the picture shows the state just
        // reached.
        processEvents();
        (widget ? widget : window.get())->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Polls `done` for up to 20 seconds and returns false when the time is up, so a caller that
    // cannot go on without the result wraps it in ASSERT_TRUE.
    bool waitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                // Queued work is delivered before each look at the condition, because the values
                // waited for may change only through it.
                processEvents();
                return done();
            },
            20000);
    }

    TestHttpsServer server;
    std::unique_ptr<QWidget> window;
    WorkflowView* view = nullptr;
};

// A GET node with one harmless header and one that carries a credential, whose token the test
// later searches for in the text shown.
WorkflowNode httpNode(const QString& url, const QString& label) {
    WorkflowNode node = workflowNode(K::httpRequest, {}, label);
    node.config.edit().httpMethod = WorkflowHttpMethod::get;
    node.config.edit().httpUrl = url;
    node.config.edit().httpHeaders = QStringLiteral("Accept: application/json\nAuthorization: Bearer s3cr3t");
    return node;
}

TEST_F(RunMonitorLook, ALoopThenTwoRequestsOneMissing) {
    WorkflowDocument doc = loopDocument(12);
    WorkflowNode ok = httpNode(server.url("/items"), "Fetch items");
    ok.position = {600, 240};
    WorkflowNode missing = httpNode(server.url("/missing"), "Fetch missing");
    missing.position = {880, 240};
    doc.nodes << ok << missing;
    // The requests hang one after the other on the loop document's third node. Appending to
    // `nodes` leaves index 2 where it was, so it still means that node.
    doc.edges << edgeBetween(doc.nodes[2], ok) << edgeBetween(ok, missing);
    load(doc);
    show();
    snap("00-idle");

    tab->executor->run();
    // The wait ends at the first state other than running. It therefore counts on the run having
    // left idle by the first look; an idle state would end the wait at once and fail the check for
    // finished below.
    ASSERT_TRUE(waitFor([&] { return !tab->executor->state.value().is(WorkflowExecutionState::Case::running); }));
    auto* banner = qobject_cast<WorkflowRunStatusBanner*>(view->statusBanner());
    auto* panel = qobject_cast<WorkflowProgressPanel*>(view->rightPaneContent());
    ASSERT_TRUE(banner && panel);
    // The failed request is counted; nothing caught it, and the run ends with its error.
    ASSERT_TRUE(tab->executor->state.value().is(WorkflowExecutionState::Case::finished));
    // The view hears of the end on its own thread's next turns, after the executor moved on.
    waitFor([&] { return !banner->look()->text.startsWith(QStringLiteral("Running")) && panel->badgeView()->badge()->text != "Running"; });
    // One failure, worded in two ways: the banner writes "1 error(s)" for any count, while the
    // badge picks the singular.
    EXPECT_EQ(banner->look()->text, "Workflow finished with 1 error(s).");
    EXPECT_EQ(panel->badgeView()->badge()->text, QString::fromUtf8("Finished · 1 error"));
    // One request for each HTTP node: the loop before them sends nothing, and the 404 is not tried
    // again.
    ASSERT_EQ(server.requests.size(), 2);
    snap("10-finished-with-error");

    // Both exchanges open: the 404 in red, the credential masked.
    RunStepListView* list = panel->stepList();
    // The requests run after the loop and in order, so the last two rows are theirs: the 200 at
    // rows - 2 and the 404 at rows - 1.
    const int rows = panel->stepModel()->rowCount();
    const QUuid okStep = panel->stepModel()->entry(rows - 2).id();
    const QUuid missingStep = panel->stepModel()->entry(rows - 1).id();
    // Blocks are opened by step id and kind of block, so the ids are read from the model first.
    // Both start closed, which makes one toggle an opening.
    list->toggle(okStep, RunStepBlock::http);
    list->toggle(missingStep, RunStepBlock::http);
    // The failed request is the last entry, so its block lies at the end of the list and has to be
    // scrolled to before it is looked at.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    processEvents();
    QWidget* block = list->blockWidget(missingStep, RunStepBlock::http);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->isVisible());
    for (QPlainTextEdit* text : block->findChildren<QPlainTextEdit*>())
        EXPECT_FALSE(text->toPlainText().contains("s3cr3t")) << text->toPlainText().toStdString();
    snap("11-http-blocks");
    snap("12-panel-finished-with-error", panel);

    // Resetting takes the run back to idle, a state that has no banner.
    tab->executor->reset();
    processEvents();
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(RunMonitorLook, APausedRunInTheDrawerAndAFinishedLoop) {
    load(loopDocument(30));
    show();
    // The drawer is opened before the run starts, and the run then holds with one step queued
    // instead of running through. The wait for a pending count of 1 depends on this order.
    view->model().toggleDebugDrawer();
    tab->executor->run();
    ASSERT_TRUE(waitFor([&] { return tab->executor->pendingStepCount.value() == 1; }));
    // Six steps let through one at a time take the run into the loop while leaving plenty of its
    // 30 rounds to go. Events are handled after each so that the step can take effect.
    for (int i = 0; i < 6; ++i) {
        tab->executor->singleStep();
        processEvents();
    }
    // Three kinds of value for the drawer's rows: bytes in hex, plain text and an empty string.
    tab->executor->setVariable("temperature", "0x 1A 00");
    tab->executor->setVariable("deviceName", "Thermo-7");
    tab->executor->setVariable("empty", "");
    view->model().pause();
    ASSERT_TRUE(waitFor([&] { return tab->executor->isPaused.value(); }));
    auto* drawer = qobject_cast<WorkflowDebugDrawer*>(view->debugDrawer());
    ASSERT_TRUE(drawer);
    // Read as a little-endian integer, the bytes 1A 00 are 0x1A + 0 * 256 = 26, the figure checked
    // below.
    drawer->setFormat("temperature", VariableFormat::intLE);
    processEvents();
    EXPECT_TRUE(drawer->pillText().startsWith("Paused"));
    EXPECT_EQ(drawer->rowValue("temperature"), "26");
    snap("20-paused-drawer");
    snap("21-drawer", drawer);
    snap("22-panel-running", view->rightPaneContent());

    // With the drawer closed and the pause lifted, the loop has to reach its end with no further
    // single steps.
    view->model().closeDebugDrawer();
    tab->executor->resume();
    ASSERT_TRUE(waitFor([&] { return tab->executor->state.value().is(WorkflowExecutionState::Case::finished); }));
    auto* panel = qobject_cast<WorkflowProgressPanel*>(view->rightPaneContent());
    ASSERT_TRUE(panel && panel->summary());
    snap("23-finished");
    snap("24-panel-finished", panel);
}

// Discovery results as the list shows them, over a log written as a discovery step writes it.
TEST_F(RunMonitorLook, DiscoveryBlocks) {
    RunLogScript run;
    WorkflowDiscoveryDetails details;
    details.includesCharacteristics = true;
    details.services = {{"0000180F-0000-1000-8000-00805F9B34FB", "Battery Service",
                         {{"00002A19-0000-1000-8000-00805F9B34FB", "Battery Level", QString::fromUtf8("R · N")}}},
                        {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "Unknown Service",
                         {{"6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "Unknown Characteristic", "Wnr · W"},
                          {"6E400003-B5A3-F393-E0A9-E50E24DCCA9E", "Unknown Characteristic", ""}}}};
    run.step(K::start, "Start", 0, 0.001);
    // Opened and closed in two calls rather than with step(), because the id is needed to open the
    // block and the discovery details are handed over on closing.
    const QUuid id = run.open(K::discoverServices, "Discover", 0.001, 0, QString("SIM:00:11:22:33:44:55"));
    run.close(id, 0.35, WorkflowRunStep::Outcome::success(), QString("2 services"), std::nullopt, details);
    // Declared before the list that shows it, so that the list is destroyed first and never
    // outlives its model.
    RunStepListModel model;
    RunStepListView list;
    list.setModel(&model);
    list.resize(320, 400);
    list.show();
    model.setLog(run.log());
    list.toggle(id, RunStepBlock::discovery);
    processEvents();
    ASSERT_TRUE(list.blockWidget(id, RunStepBlock::discovery));
    EXPECT_TRUE(list.blockWidget(id, RunStepBlock::discovery)->isVisible());
    snap("30-discovery", &list);
}

} // namespace
} // namespace ostrel::test
