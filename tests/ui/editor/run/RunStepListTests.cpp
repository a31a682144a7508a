#include "RunTestSupport.h"
#include "PaintCount.h"

#include "ui/editor/run/RunStepBlocks.h"
#include "ui/editor/run/RunStepListModel.h"
#include "ui/editor/run/RunStepListView.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace ostrel {
namespace {

using test::RunLogScript;
using Outcome = WorkflowRunStep::Outcome;
using K = WorkflowStepKind;
using Item = RunStepRowItem::Kind;

// A shown list over a log the test writes.
class StepList : public ::testing::Test {
protected:
    void SetUp() override {
        BrandAnimation::setEnabled(false);
        view.setModel(&model);
        view.resize(320, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    void TearDown() override { BrandAnimation::setEnabled(true); }

    void publish() {
        model.setLog(run.log());
        test::processEvents();
    }
    QList<Item> kinds(int row) const {
        QList<Item> out;
        for (const RunStepRowItem& item : view.rowLayout(row).items) out.append(item.kind);
        return out;
    }
    QStringList textsOf(int row, Item kind) const {
        const RunStepRowLayout layout = view.rowLayout(row);
        const RunStepRowItem* item = layout.find(kind);
        return item ? item->lines : QStringList();
    }
    // Every text an open block shows, in order.
    static QStringList blockTexts(QWidget* block) {
        QStringList texts;
        for (QWidget* w : block->findChildren<QWidget*>()) {
            if (auto* t = qobject_cast<QPlainTextEdit*>(w)) texts << t->toPlainText();
            else if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        }
        return texts;
    }

    // A list of its own over the same log, at the list's size and scroll, shown and painted:
    // what the list should show. It stays shown while it lives.
    struct FreshList {
        RunStepListModel model;
        RunStepListView view;
        QImage painted;
    };
    std::unique_ptr<FreshList> freshList() const {
        auto fresh = std::make_unique<FreshList>();
        fresh->model.setLog(run.log());
        fresh->view.setModel(&fresh->model);
        fresh->view.resize(view.size());
        fresh->view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&fresh->view));
        fresh->view.verticalScrollBar()->setValue(view.verticalScrollBar()->value());
        test::processEvents();
        fresh->painted = fresh->view.grab().toImage();
        return fresh;
    }
    QImage shownInTheWindow() const { return QGuiApplication::primaryScreen()->grabWindow(view.winId()).toImage(); }

    RunLogScript run;
    RunStepListModel model;
    RunStepListView view;
};

// The model announces only what changed: new rows, and rows shown pending that have closed.
TEST_F(StepList, ModelAnnouncesNewAndNewlyClosedEntriesOnly) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const QUuid a = run.open(K::delay, "a", 0);
    run.step(K::counter, "b", 0, 0.1);
    publish();
    EXPECT_EQ(reset.count(), 1); // the first entries of a run
    EXPECT_EQ(model.pendingRows(), std::vector<int>{0});
    const QUuid c = run.open(K::delay, "c", 1);
    publish();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    run.close(a, 2);
    run.close(c, 2);
    run.step(K::counter, "d", 2, 2.1);
    publish();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 2);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_TRUE(model.pendingRows().empty());
    publish(); // nothing new: nothing announced
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(inserted.count(), 2);

    RunLogScript next; // another run with as many entries: a reset, not a change
    for (int i = 0; i < 5; ++i) next.step(K::counter, "n", 0, 0);
    model.setLog(next.log());
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 5);
    model.setLog(WorkflowRunLog());
    EXPECT_EQ(reset.count(), 3);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(StepList, RowLinesByOutcomeAndContent) {
    const QString sixty(60, QLatin1Char('r'));
    run.step(K::start, "Start", 0, 0.004);                                              // 0
    run.step(K::readCharacteristic, "Read", 0, 0.25, Outcome::success(), sixty);        // 1
    run.step(K::readCharacteristic, "Read", 0, 1.5, Outcome::success(), sixty + "r");   // 2
    run.step(K::readCharacteristic, "Read", 0, 1, Outcome::success(), QString("a\nb")); // 3
    run.step(K::assertion, "Check", 0, 1, Outcome::error("value out of range"), QString("kept")); // 4
    run.step(K::counter, "n", 0, 0, Outcome::success(), QString(), 1);                  // 5
    run.open(K::delay, "Wait", 3, 0, QString("2 s"));                                   // 6
    run.step(K::delay, "Stopped", 0, 1, Outcome::error(""));                            // 7
    publish();

    EXPECT_EQ(kinds(0), QList<Item>{Item::header});
    EXPECT_EQ(textsOf(0, Item::header), QStringList({"Start", "", "4.0 ms"}));
    EXPECT_EQ(kinds(1), (QList<Item>{Item::header, Item::result}));
    EXPECT_EQ(textsOf(1, Item::result).join(QString()), QString::fromUtf8("← ") + sixty);
    EXPECT_EQ(textsOf(1, Item::header)[2], "250 ms");
    EXPECT_EQ(kinds(2), (QList<Item>{Item::header, Item::preview, Item::resultToggle}));
    EXPECT_EQ(textsOf(2, Item::resultToggle), QStringList{"Show full"});
    EXPECT_EQ(textsOf(2, Item::header)[2], "1.50 s");
    EXPECT_EQ(kinds(3), (QList<Item>{Item::header, Item::preview, Item::resultToggle}));
    // A failed step shows its error, never its result.
    EXPECT_EQ(kinds(4), (QList<Item>{Item::header, Item::error}));
    EXPECT_EQ(textsOf(4, Item::error), QStringList{QString::fromUtf8("⚠ value out of range")});
    // An empty result shows no line; iteration 1 shows its badge.
    EXPECT_EQ(kinds(5), QList<Item>{Item::header});
    EXPECT_EQ(textsOf(5, Item::header)[1], "#1");
    EXPECT_EQ(kinds(6), (QList<Item>{Item::header, Item::subtitle}));
    EXPECT_EQ(textsOf(6, Item::header)[2], QString::fromUtf8("…"));
    EXPECT_EQ(textsOf(7, Item::error), QStringList{QString::fromUtf8("⚠ ")}); // an empty message still shows

    // Padding: 8 above the first row only, 8 below every row but the last.
    EXPECT_EQ(view.rowLayout(0).items[0].rect.top(), 8);
    EXPECT_EQ(view.rowLayout(1).items[0].rect.top(), 0);
    EXPECT_EQ(view.rowLayout(6).height, int(std::ceil(view.rowLayout(6).items.last().rect.bottom())) + 8);
    EXPECT_EQ(view.rowLayout(7).height, int(std::ceil(view.rowLayout(7).items.last().rect.bottom())));
}

TEST_F(StepList, LongErrorsStopAtThreeLines) {
    run.step(K::httpRequest, "Post", 0, 1, Outcome::error(QString("the server said no ").repeated(40)));
    publish();
    const QStringList lines = textsOf(0, Item::error);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QString::fromUtf8("…")));
}

TEST_F(StepList, OpeningALongResultShowsItWholeAndSelectable) {
    const QString text = QString("line one\n") + QString("x").repeated(300);
    const QUuid id = run.step(K::readCharacteristic, "Read", 0, 1, Outcome::success(), text);
    const QUuid other = run.step(K::readCharacteristic, "Read", 0, 1, Outcome::success(), text);
    publish();
    const int closedHeight = view.heights().height(0);
    view.toggle(id, RunStepBlock::result);
    test::processEvents();
    EXPECT_EQ(kinds(0), (QList<Item>{Item::header, Item::resultToggle, Item::resultBox}));
    EXPECT_EQ(textsOf(0, Item::resultToggle), QStringList{"Hide"});
    QWidget* block = view.blockWidget(id, RunStepBlock::result);
    ASSERT_TRUE(block);
    auto* body = block->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->toPlainText(), text); // no arrow, nothing cut
    EXPECT_TRUE(body->isReadOnly());
    EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GT(view.heights().height(0), closedHeight + 40);
    EXPECT_EQ(block->geometry().top(), int(view.rowLayout(0).find(Item::resultBox)->rect.top()));
    // The other step's block stays closed; closing brings the preview back and the set as before.
    EXPECT_EQ(view.expanded(RunStepBlock::result), QSet<QUuid>{id});
    EXPECT_EQ(view.blockWidget(other, RunStepBlock::result), nullptr);
    view.toggle(id, RunStepBlock::result);
    test::processEvents();
    EXPECT_TRUE(view.expanded(RunStepBlock::result).isEmpty());
    EXPECT_EQ(view.blockWidget(id, RunStepBlock::result), nullptr);
    EXPECT_EQ(view.heights().height(0), closedHeight);
}

WorkflowHttpDetails httpExchange(int status) {
    WorkflowHttpDetails http;
    http.method = "GET";
    http.url = "https://device.test/api/items?page=2";
    http.requestHeaders = {{"Accept", "application/json"}, {"Authorization", "Bearer s3cr3t-token"}};
    http.status = status;
    http.responseHeaders = {{"Content-Type", "application/json"}};
    http.responseBody = R"({"error":"not found"})";
    return http;
}

TEST_F(StepList, HttpBlocksColourTheStatusAndMaskCredentials) {
    struct Case {
        int status;
        const char* line;
        QColor colour;
    };
    const QList<Case> cases{{404, "Status: 404", brandDanger()},
                            {302, "Status: 302", brandWarning()},
                            {204, "Status: 204", brandGreen()},
                            {0, "Status: (no response)", brandMuted()}};
    QList<QUuid> ids;
    for (const Case& c : cases) {
        const QUuid id = run.open(K::httpRequest, "Fetch", 0);
        run.close(id, 1, c.status == 204 ? Outcome::success() : Outcome::error("HTTP request failed"), std::nullopt,
                  httpExchange(c.status));
        ids.append(id);
    }
    publish();
    // A failed request shows its error line and its block.
    EXPECT_EQ(kinds(0), (QList<Item>{Item::header, Item::error, Item::httpToggle}));
    EXPECT_EQ(textsOf(0, Item::httpToggle), QStringList{"Show request / response"});
    for (int i = 0; i < cases.size(); ++i) {
        view.toggle(ids[i], RunStepBlock::http);
        test::processEvents();
        EXPECT_EQ(textsOf(i, Item::httpToggle), QStringList{"Hide details"});
        QWidget* block = view.blockWidget(ids[i], RunStepBlock::http);
        ASSERT_TRUE(block);
        const QStringList texts = blockTexts(block);
        EXPECT_TRUE(texts.contains("REQUEST"));
        EXPECT_TRUE(texts.contains("GET https://device.test/api/items?page=2"));
        EXPECT_TRUE(texts.contains(R"({"error":"not found"})"));
        EXPECT_FALSE(texts.join("\n").contains("s3cr3t")) << "a credential shown in clear";
        EXPECT_TRUE(texts.join("\n").contains("Accept: application/json\nAuthorization: Bearer "));
        QLabel* status = nullptr;
        for (QLabel* l : block->findChildren<QLabel*>())
            if (l->text().startsWith("Status: ")) status = l;
        ASSERT_TRUE(status);
        EXPECT_EQ(status->text(), cases[i].line);
        EXPECT_EQ(status->palette().color(status->foregroundRole()), cases[i].colour);
    }
}

TEST_F(StepList, RequestWithoutHeadersOrBodyShowsOnlyItsLine) {
    WorkflowHttpDetails http;
    http.method = "DELETE";
    http.url = "https://device.test/x";
    http.status = 200;
    const QUuid id = run.open(K::httpRequest, "Delete", 0);
    run.close(id, 1, Outcome::success(), std::nullopt, http);
    publish();
    view.toggle(id, RunStepBlock::http);
    test::processEvents();
    EXPECT_EQ(blockTexts(view.blockWidget(id, RunStepBlock::http)),
              QStringList({"REQUEST", "DELETE https://device.test/x", "RESPONSE", "Status: 200"}));
}

TEST_F(StepList, DiscoveryBlocksListServicesAndCharacteristicsAsAsked) {
    WorkflowDiscoveryDetails withChars;
    withChars.includesCharacteristics = true;
    withChars.services = {{"180F", "Battery Service", {{"2A19", "Battery Level", QString::fromUtf8("R · N")}, {"2A1A", "Unknown Characteristic", ""}}}};
    WorkflowDiscoveryDetails servicesOnly = withChars;
    servicesOnly.includesCharacteristics = false;
    const WorkflowDiscoveryDetails none;
    QList<QUuid> ids;
    for (const auto& details : {withChars, servicesOnly, none}) {
        const QUuid id = run.open(K::discoverServices, "Discover", 0);
        run.close(id, 1, Outcome::success(), std::nullopt, std::nullopt, details);
        ids.append(id);
    }
    publish();
    EXPECT_EQ(textsOf(0, Item::discoveryToggle), QStringList{"Show services"});
    for (const QUuid& id : ids) view.toggle(id, RunStepBlock::discovery);
    test::processEvents();
    EXPECT_EQ(blockTexts(view.blockWidget(ids[0], RunStepBlock::discovery)),
              QStringList({"Battery Service", "180F", QString::fromUtf8("•"), "Battery Level", "2A19",
                           QString::fromUtf8("R · N"), QString::fromUtf8("•"), "Unknown Characteristic", "2A1A"}));
    EXPECT_EQ(blockTexts(view.blockWidget(ids[1], RunStepBlock::discovery)), QStringList({"Battery Service", "180F"}));
    EXPECT_EQ(blockTexts(view.blockWidget(ids[2], RunStepBlock::discovery)), QStringList{"No services found."});
    for (const QUuid& id : ids) {
        const QWidget* block = view.blockWidget(id, RunStepBlock::discovery);
        EXPECT_GE(block->height(), block->sizeHint().height()); // the row makes room for it
    }
}

TEST_F(StepList, FollowsTheNewestEntryOnlyWhenTheCountChanges) {
    QList<QUuid> open;
    for (int i = 0; i < 40; ++i) open.append(run.open(K::delay, "Wait", i));
    publish();
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10); // the user scrolls up
    for (const QUuid& id : open.mid(0, 20)) run.close(id, 50);
    publish();
    EXPECT_EQ(bar->value(), 10); // closing entries does not scroll
    run.step(K::counter, "n", 60, 61);
    publish();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// With animations on, the list glides to the newest entry.
TEST_F(StepList, ScrollingToTheNewestEntryIsAnimatedWhenAnimationsAreOn) {
    BrandAnimation::setEnabled(true);
    for (int i = 0; i < 40; ++i) run.step(K::counter, "n", i, i);
    publish();
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_EQ(view.scrollTarget(), bar->maximum());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 5000));
}

// A run appends rows on every frame. The scroll bar is drawn again only when what it shows
// changes, and what the window shows of it after each append is what a fresh paint shows.
TEST_F(StepList, TheScrollBarIsDrawnAgainOnlyWhenItsLookChanges) {
    test::PaintCount counter;
    QScrollBar* bar = view.verticalScrollBar();
    bar->installEventFilter(&counter);
    auto showsAFreshPaint = [&](int round) {
        const QRect part(bar->mapTo(&view, QPoint(0, 0)), bar->size());
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(view.winId()).toImage().copy(part);
        const QImage fresh = view.grab().toImage().copy(part);
        EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32) == fresh.convertToFormat(QImage::Format_ARGB32))
            << "round " << round;
    };
    // A short list first: every append moves and shrinks the slider.
    int repaintedRounds = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 3; ++i) run.step(K::counter, "n", round, round);
        counter.paints = 0;
        publish();
        if (counter.paints > 0) ++repaintedRounds;
        showsAFreshPaint(round);
    }
    EXPECT_GT(repaintedRounds, 10);
    // A long one: a few more rows at the end leave the slider where it is.
    for (int i = 0; i < 3000; ++i) run.step(K::counter, "n", i, i);
    publish();
    ASSERT_EQ(bar->value(), bar->maximum());
    int paints = 0; // by the appends, not by the fresh paints
    for (int round = 0; round < 10; ++round) {
        run.step(K::counter, "n", round, round);
        counter.paints = 0;
        publish();
        paints += counter.paints;
        showsAFreshPaint(100 + round);
    }
    EXPECT_LE(paints, 1);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Rows keep what their headers measure between paints. After each change of rows or width, what
// the window shows of the list is what a fresh list over the same log, at the same size and scroll,
// paints: one label elided in different rooms (badges and durations of different widths beside it,
// narrower and wider lists), never one room's elision shown in another.
TEST_F(StepList, RowsRepaintedAfterTheirTextsOrWidthChangeShowWhatAFreshListShows) {
    const QString label = QStringLiteral("Read the temperature of the second sensor");
    auto showsWhatAFreshListShows = [&](const char* step) {
        test::processEvents();
        const auto fresh = freshList();
        const QImage shown = shownInTheWindow();
        EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32) ==
                    fresh->painted.convertToFormat(QImage::Format_ARGB32))
            << step;
    };
    struct Step {
        const char* name;
        int width;
        QList<std::pair<qint64, double>> rows; // iteration (badge), duration in seconds
    };
    const Step steps[] = {
        {"wide, no badges", 400, {{0, 0.004}, {0, 1.5}, {0, 0.25}}},
        {"narrower", 260, {}},
        {"badges and longer durations", 260, {{1, 0.004}, {12, 12.5}, {1234, 1.5}, {0, 125}}},
        {"narrowest", 200, {{7, 0.3}}},
        {"wider again", 340, {}},
        {"wide as at first", 400, {{0, 0.004}}},
    };
    double at = 0;
    for (const Step& step : steps) {
        for (const auto& [iteration, seconds] : step.rows) {
            run.step(K::readCharacteristic, label, at, at + seconds, Outcome::success(), std::nullopt, iteration);
            at += seconds + 1;
        }
        view.resize(step.width, view.height());
        publish();
        showsWhatAFreshListShows(step.name);
    }
}

// Rows shown again as they were show the pixels they left. A list whose rows are unlike those shown
// before in one thing a row's look depends on shows what painting its rows there shows, as when
// nothing was kept before it.
TEST_F(StepList, RowsShowWhatPaintingThemShowsWhateverRowsWereShownBefore) {
    struct Row {
        K kind;
        QString label;
        double seconds;
        Outcome outcome;
        QString result;
        qint64 iteration;
    };
    const Row read{K::readCharacteristic, "Read the sensor", 0.25, Outcome::success(), "21.5", 0};
    const Row count{K::counter, "n", 0, Outcome::success(), "", 1};
    const Row check{K::assertion, "Check", 1, Outcome::error("out of range"), "", 0};
    auto with = [](Row row, auto change) {
        change(row);
        return row;
    };
    // Another text colour over the same background.
    QPalette dark = view.palette();
    dark.setColor(QPalette::WindowText, QColor(90, 30, 30));
    const struct {
        const char* change; // from the step before
        QList<Row> rows;
        int width;
        bool dark;
    } steps[] = {
        {"as shown", {read, count, check}, 320, false},
        {"the same again", {read, count, check}, 320, false},
        {"another label", {with(read, [](Row& r) { r.label = "Read the sensors"; }), count, check}, 320, false},
        {"another duration", {with(read, [](Row& r) { r.seconds = 0.5; }), count, check}, 320, false},
        {"another result", {with(read, [](Row& r) { r.result = "21.6"; }), count, check}, 320, false},
        {"another kind", {with(read, [](Row& r) { r.kind = K::writeCharacteristic; }), count, check}, 320, false},
        {"another badge", {read, with(count, [](Row& r) { r.iteration = 2; }), check}, 320, false},
        {"another error", {read, count, with(check, [](Row& r) { r.outcome = Outcome::error("out of reach"); })}, 320, false},
        {"the last row no longer last", {read, count, check, read}, 320, false},
        {"narrower", {read, count, check, read}, 260, false},
        {"another text colour", {read, count, check, read}, 260, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        auto painted = [&] {
            RunLogScript script;
            double at = 0;
            for (const Row& row : step.rows) {
                script.step(row.kind, row.label, at, at + row.seconds, row.outcome,
                            row.result.isEmpty() ? std::nullopt : std::optional<QString>(row.result), row.iteration);
                at += row.seconds + 1;
            }
            RunStepListModel listModel;
            listModel.setLog(script.log());
            RunStepListView list;
            if (step.dark) list.setPalette(dark);
            list.setModel(&listModel);
            list.resize(step.width, 300);
            test::processEvents();
            return list.grab().toImage();
        };
        // After the steps before it, then with nothing kept before it.
        const QImage afterOthers = painted();
        forgetKeptLooks();
        EXPECT_EQ(afterOthers, painted());
    }
}

// While a run is paused nothing is added to the log, but a step still at work closes: its row
// grows by its result line and the rows below it move down. What the list shows then is what a
// fresh list shows: every row below with its header, not its old picture moved under the grown
// row (the header hidden until the list was scrolled).
TEST_F(StepList, ARowThatGrowsWhileNothingIsAddedLeavesTheRowsBelowItWhole) {
    run.step(K::start, "Start", 0, 0.01);
    const QUuid read = run.open(K::readCharacteristic, "Read Char", 0.01);
    run.step(K::appendCSV, "Append CSV", 0.02, 0.5, Outcome::success(), QStringLiteral("wrote 1 row"));
    run.step(K::counter, "Counter", 0.5, 0.51, Outcome::success(), QStringLiteral("n = 1"), 1);
    publish();
    const int below = view.rowRect(2).top();
    run.close(read, 1, Outcome::success(), QStringLiteral("0x 2A"));
    publish();
    ASSERT_GT(view.rowRect(2).top(), below) << "the closed row grew";
    // What the window shows now, before another window takes the focus and has it drawn afresh.
    const QImage shown = shownInTheWindow();
    const auto fresh = freshList();
    EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32) == fresh->painted.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(StepList, AClickSelectsTheStepsNodeAndAToggleOpensItsBlock) {
    QList<QUuid> nodes;
    QUuid selected;
    view.setSelectNode([&](const QUuid& id) { selected = id; });
    for (int i = 0; i < 3; ++i) {
        nodes.append(QUuid::createUuid());
        const QUuid id = run.open(K::readCharacteristic, "Read", i, 0, std::nullopt, nodes.last());
        run.close(id, i + 1, Outcome::success(), QString("z").repeated(100));
    }
    publish();
    const QRect row1 = view.rowRect(1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(row1.right() - 20, row1.top() + 6));
    EXPECT_EQ(selected, nodes[1]);
    const RunStepRowLayout third = view.rowLayout(2);
    const RunStepRowItem* toggle = third.find(Item::resultToggle);
    ASSERT_TRUE(toggle);
    selected = QUuid();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.rowRect(2).topLeft() + toggle->rect.topLeft().toPoint() + QPoint(4, 4));
    EXPECT_TRUE(selected.isNull()); // the toggle handles its own click
    EXPECT_TRUE(view.expanded(RunStepBlock::result).contains(model.entry(2).id()));
}

// A short result takes one line when it fits the width as drawn and more when it does not; the
// height each entry gets as it is added says the same, at every length around the edge and for
// texts that are not plain ASCII.
TEST_F(StepList, ShortResultsWrapExactlyWhenTheirDrawnLineIsWiderThanTheList) {
    QStringList results;
    for (int length = 2; length <= runStepShortResultLimit; ++length) {
        results << QString(length, QLatin1Char('8')) << QStringLiteral("n = %1").arg(QString(length, QLatin1Char('1'))).left(length)
                << QString(length, QLatin1Char('W')) << QString(length, QLatin1Char('i'));
        results << QString::fromUtf8("é").repeated(length) << QString::fromUtf8("→ ") + QString(length - 2, QLatin1Char('x'));
    }
    for (const QString& r : results) run.step(K::counter, "n", 0, 0, Outcome::success(), r);
    publish();
    const QFont mono = systemFont(10, QFont::Normal, SystemFontDesign::monospaced);
    const QFontMetricsF fm(mono);
    int wrapped = 0;
    for (int row = 0; row < int(results.size()); ++row) {
        const RunStepRowLayout layout = view.rowLayout(row);
        EXPECT_EQ(view.heights().height(row), layout.height) << "row " << row;
        const RunStepRowItem* result = layout.find(Item::result);
        ASSERT_TRUE(result);
        const QString line = QString::fromUtf8("← ") + results[row];
        const bool fits = fm.horizontalAdvance(line) <= result->rect.width();
        EXPECT_EQ(result->lines.size() == 1 && result->lines[0] == line, fits) << results[row].toStdString();
        if (!fits) ++wrapped;
    }
    EXPECT_GT(wrapped, 0);
    EXPECT_LT(wrapped, int(results.size()));
}

TEST_F(StepList, HeightsFindRowsInLogarithmicSteps) {
    RunRowHeights heights;
    EXPECT_EQ(heights.rowAt(0), -1);
    for (int h : {10, 20, 30, 40, 50}) heights.append(h);
    EXPECT_EQ(heights.total(), 150);
    const QList<std::pair<int, int>> at{{0, 0}, {9, 0}, {10, 1}, {29, 1}, {30, 2}, {59, 2}, {60, 3}, {149, 4}, {150, -1}};
    for (const auto& [y, row] : at) EXPECT_EQ(heights.rowAt(y), row) << y;
    heights.set(1, 5);
    EXPECT_EQ(heights.top(2), 15);
    EXPECT_EQ(heights.rowAt(15), 2);
    EXPECT_EQ(heights.total(), 135);
    for (int i = 0; i < 1000; ++i) heights.append(1);
    EXPECT_EQ(heights.top(1005), 1135);
    EXPECT_EQ(heights.rowAt(1134), 1004);
}

} // namespace
} // namespace ostrel
