// The signal-strength card with its poller on the virtual clock, and the advertising screen.

#include "ScreenFixture.h"
#include "ShownAsCharacters.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/PillButton.h"
#include "ui/main/AdvertisingView.h"
#include "ui/main/RSSIChartView.h"

#include <QAccessible>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChartView>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Runs the card against the scripted device of a simulated session. `target` is the model that
// keeps the samples, while `device` counts the reads and can hold, answer or fail them, so a test
// can tell what was asked from what arrived.
class UiMainRSSIChart : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        bluetoothOn();
        openSimulatedSession();
        target = appBloc->sessions.value().first()->device;
        // Empties the samples the session may have brought, so the card starts without a value and
        // a later sample must come from the test.
        target->setSignalStrength({});
        // The numbers are the lower and upper end of the y axis and how many of the newest samples
        // are plotted.
        card = std::make_unique<RSSIChartView>(target, device, -100, -30, 100, scheduler);
        card->resize(600, 130);
        card->show();
        processEvents();
    }
    // The card works with the fixture's device and scheduler, so it goes before the base class
    // takes those down.
    void TearDown() override {
        card.reset();
        ScreenFixture::TearDown();
    }
    // Passes one polling interval of virtual time, then lets Qt deliver what the tick caused.
    void tick() {
        scheduler->advanceBy(RSSIPoller::interval);
        processEvents();
    }

    DevicePtr target;
    std::unique_ptr<RSSIChartView> card;
};

TEST_F(UiMainRSSIChart, PollsEverySecondUntilStopped) {
    EXPECT_EQ(card->valueText(), "\u2014");
    EXPECT_EQ(card->overlayText(), "Press Start to poll RSSI");
    EXPECT_DOUBLE_EQ(card->yAxis()->min(), -100);
    EXPECT_DOUBLE_EQ(card->yAxis()->max(), -30);
    EXPECT_EQ(card->yAxis()->categoriesLabels(), QStringList({"-90", "-70", "-50"}));
    // Reads now stay out until answerPending, which lets the test place ticks and a stop between a
    // read and its answer.
    device->leavePending("readRSSI");
    card->toggleButton()->click();
    processEvents();
    EXPECT_TRUE(card->poller()->isRunning());
    EXPECT_EQ(card->toggleButton()->text(), "Stop");
    EXPECT_EQ(card->overlayText(), "Waiting for samples…");
    card->poller()->start();
    // The one read was sent by the start itself, before any tick.
    EXPECT_EQ(device->count("readRSSI"), 1) << "start while running does nothing";
    tick();
    tick();
    EXPECT_EQ(device->count("readRSSI"), 1) << "ticks are skipped while a read is out";
    device->answerPending("readRSSI", -67);
    processEvents();
    EXPECT_EQ(card->valueText(), "-67 dBm");
    // The tone depends on the colour scheme, so the expected colour is resolved for the palette in
    // force. -67 takes the warning tone, and -91 further down the danger tone.
    EXPECT_EQ(card->valueColor(), textTone(brandWarning(), colorSchemeOf(QGuiApplication::palette())));
    EXPECT_EQ(card->overlayText(), "");
    tick();
    // The answer has freed the poller, so the next tick reads again. The ticks skipped meanwhile
    // are not made up for: the count goes from 1 to 2.
    EXPECT_EQ(device->count("readRSSI"), 2);

    // Stopping ends the ticks but does not drop the read sent by the last one, so -91 still
    // reaches the model. After that a tick leaves the count at 2, and a second stop changes
    // nothing.
    card->toggleButton()->click(); // stop while a read is out
    device->answerPending("readRSSI", -91);
    processEvents();
    EXPECT_EQ(target->lastSignalStrength(), -91) << "the read under way still lands";
    EXPECT_EQ(card->valueColor(), textTone(brandDanger(), colorSchemeOf(QGuiApplication::palette())));
    tick();
    EXPECT_EQ(device->count("readRSSI"), 2);
    card->poller()->stop();
    EXPECT_FALSE(card->poller()->isRunning());
}

// Space on Start keeps the focus on the polling button, now Stop, and back: the pressed face
// hides, and would otherwise hand the focus down the chain.
TEST_F(UiMainRSSIChart, SpaceOnStartAndStopKeepsTheFocusOnThePollingButton) {
    card->activateWindow();
    // Keyboard focus is settled only in an active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(card.get()));
    card->toggleButton()->setFocus(Qt::TabFocusReason);
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "Start" : "Stop");
        // The key goes to whatever holds the focus, not to the button by name. Had the focus moved
        // on after Start, the second Space would miss Stop and the poller would still run.
        QTest::keyClick(card->focusWidget(), Qt::Key_Space);
        processEvents();
        ASSERT_EQ(card->poller()->isRunning(), running);
        EXPECT_EQ(card->focusWidget(), card->toggleButton());
    }
}

TEST_F(UiMainRSSIChart, AReadThatNeverAnswersDoesNotBlockPolling) {
    device->leavePending("readRSSI");
    card->poller()->start();
    // Four intervals are still within the patience for a silent read, so the count stays at 1.
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(device->count("readRSSI"), 1);
    // A whole patience on top of the four ticks surely outlasts the first read. How many reads
    // follow depends on how patience and interval fall together, hence at least 2 and not an exact
    // count.
    scheduler->advanceBy(RSSIPoller::readPatience);
    processEvents();
    EXPECT_GE(device->count("readRSSI"), 2) << "polling goes on once the silent read is given up";
    EXPECT_TRUE(card->poller()->isRunning());
    EXPECT_TRUE(device->callsOf("readRSSI").first()->disposed) << "the given-up read is let go";
    // Holds the record of the call itself, so it can still be asked after the card is gone.
    const ScriptedCallPtr out = device->callsOf("readRSSI").last();
    // The read must still be out and not yet disposed here, or the check after the reset would not
    // show that the card's end disposed of it.
    ASSERT_TRUE(out->pending());
    EXPECT_FALSE(out->disposed);
    card.reset();
    EXPECT_TRUE(out->disposed) << "a read still out goes with the card";
}

TEST_F(UiMainRSSIChart, FailureStopsAndShowsTheErrorUntilNextStart) {
    device->failWith("readRSSI", Error{"BLEError", 1, "Device not connected"});
    card->poller()->start();
    // The read sent on start fails at once, so polling has stopped without a single tick.
    processEvents();
    EXPECT_FALSE(card->poller()->isRunning());
    EXPECT_TRUE(card->showsError());
    EXPECT_FALSE(card->errorHelp().isEmpty());
    EXPECT_EQ(card->toggleButton()->text(), "Start");
    // Hands reads back to the simulator, so the next start succeeds and clears the error.
    device->unscript("readRSSI");
    card->poller()->start();
    processEvents();
    EXPECT_FALSE(card->showsError());
    EXPECT_TRUE(card->poller()->isRunning());
    // SetUp emptied the samples and the failed read brought none, so this value comes from the
    // second start.
    ASSERT_TRUE(target->lastSignalStrength().has_value()) << "the simulator answers";
}

// The stack's error is told in the warning's tooltip as its characters, whatever markup it looks
// like.
TEST_F(UiMainRSSIChart, AnErrorThatLooksLikeMarkupIsToldAsItsCharacters) {
    const QString error = QStringLiteral("<b>org.bluez.Error.NotConnected</b> <img src=x>");
    device->failWith("readRSSI", Error{"BLEError", 1, error});
    card->poller()->start();
    processEvents();
    ASSERT_TRUE(card->showsError());
    ASSERT_TRUE(card->poller()->lastError().has_value());
    EXPECT_TRUE(card->poller()->lastError()->contains(error));
    // Compares what a reader of the tooltip sees with the raw error. Were the markup interpreted,
    // the tags would be missing from the presented text.
    EXPECT_EQ(presentedToolTip(card->errorHelp()), *card->poller()->lastError());
}

TEST_F(UiMainRSSIChart, PlotsTheNewestHundredOnAFixedScaleAndStopsWithTheCard) {
    // Odd turns add -20 and even ones -110, both outside the axis of -100 to -30. The last turn,
    // 149, is odd, so the newest point is -20. The 100 points kept are numbered anew from 0 to 99,
    // not 50 to 149.
    for (int i = 0; i < 150; ++i) target->appendSignalStrength(i % 2 ? -20 : -110);
    processEvents();
    const QList<QPointF> points = card->points();
    ASSERT_EQ(points.size(), 100);
    EXPECT_DOUBLE_EQ(points.first().x(), 0);
    EXPECT_DOUBLE_EQ(points.last().x(), 99);
    EXPECT_DOUBLE_EQ(points.last().y(), -20) << "samples are not clamped";
    EXPECT_DOUBLE_EQ(card->yAxis()->min(), -100);

    card->poller()->start();
    processEvents();
    card->hide(); // a minimised window hides the card; polling goes on
    const int reads = device->count("readRSSI");
    tick();
    EXPECT_GT(device->count("readRSSI"), reads);
    // Every series of the chart goes with the card, the area's lower edge too, which is in no
    // chart of its own.
    QList<QPointer<QObject>> series;
    // The chart lists two series, and the area's lower edge makes the third. A QPointer turns null
    // when its object is deleted, so the list can be checked after the card is gone.
    for (QAbstractSeries* s : card->findChild<QChartView*>()->chart()->series()) {
        series.append(s);
        if (auto* area = qobject_cast<QAreaSeries*>(s)) series.append(area->lowerSeries());
    }
    ASSERT_EQ(series.size(), 3);
    card.reset();
    for (const QPointer<QObject>& s : series) EXPECT_TRUE(s.isNull());
    // Counted after the card's end, so a read sent before it does not matter.
    const int after = device->count("readRSSI");
    tick();
    tick();
    EXPECT_EQ(device->count("readRSSI"), after) << "the poller stops with its card";
}

// Runs the advertising screen on the fixture's bloc and settings. What the user enters is checked
// in the settings, what the screen asks for in the calls recorded by `device`, and what it shows
// after events published through `real`.
class UiMainAdvertising : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        bluetoothOn();
        view = std::make_unique<AdvertisingView>(*appBloc, *settings);
        view->resize(900, 700);
        view->show();
        processEvents();
    }
    void TearDown() override {
        // The view was built on *appBloc and *settings, so it must go before the base class
        // releases them.
        view.reset();
        ScreenFixture::TearDown();
    }
    // The two arguments are independent: an event may say that advertising is on and carry an
    // error as well.
    void advertisingEvent(bool on, std::optional<QString> error = std::nullopt) {
        real->publish(BLEDeviceEvent::advertisingStateChanged(on, std::move(error)));
        processEvents();
    }
    QStringList stored() const { return settings->relay.value().advertiseServiceUuids; }

    std::unique_ptr<AdvertisingView> view;
};

TEST_F(UiMainAdvertising, AddAndRemoveServiceUuids) {
    EXPECT_FALSE(view->addButton()->isEnabled());
    QTest::keyClicks(view->uuidField(), "   ");
    EXPECT_FALSE(view->addButton()->isEnabled()) << "blanks only";
    // The button's check and the adding trim differently. Spaces alone keep the button off, while
    // line breaks enable it, but adding strips them too and finds nothing to store.
    view->uuidField()->setText("\n\n");
    EXPECT_TRUE(view->addButton()->isEnabled());
    view->addButton()->click();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(view->uuidField()->text(), "\n\n") << "nothing stored, the field keeps its text";

    // Trimmed and put in capitals this becomes "180D", so the second entry is a duplicate and is
    // not stored again. Duplicates are compared as text: the third entry is the long form of the
    // same Bluetooth UUID and still gets its own place.
    view->uuidField()->setText(" 180d\t");
    view->addButton()->click();
    view->uuidField()->setText("180D");
    view->addButton()->click();
    view->uuidField()->setText("0000180D-0000-1000-8000-00805F9B34FB");
    view->addButton()->click();
    processEvents();
    EXPECT_EQ(stored(), QStringList({"180D", "0000180D-0000-1000-8000-00805F9B34FB"}));
    EXPECT_EQ(view->uuidField()->text(), "");
    EXPECT_EQ(view->chipTexts(), stored());

    // A chip's remove button is found by its object name, "remove:" followed by the stored text,
    // so the capitals matter.
    view->findChild<QAbstractButton*>("remove:180D")->click();
    processEvents();
    EXPECT_EQ(stored(), QStringList({"0000180D-0000-1000-8000-00805F9B34FB"}));
    view->removeUuid("0000180D-0000-1000-8000-00805F9B34FB");
    processEvents();
    EXPECT_TRUE(view->chipTexts().isEmpty());
}

// The fields are named by the headers over them, a chip's remove button by what it removes.
TEST_F(UiMainAdvertising, FieldsAndChipButtonsAreNamed) {
    view->uuidField()->setText("180D");
    view->addButton()->click();
    // The chip must exist before the table below looks up its remove button.
    processEvents();
    const struct {
        QWidget* control;
        QString name;
    } cases[] = {
        {view->nameField(), "Local Name"},
        {view->uuidField(), "Service UUID"},
        {view->findChild<QAbstractButton*>("remove:180D"), "Remove 180D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // findChild gives null when no such button exists, and the accessibility query needs a
        // real widget.
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(c.control)->text(QAccessible::Name), c.name);
    }
}

TEST_F(UiMainAdvertising, TheCardKeepsItsNaturalHeightWithAndWithoutChips) {
    // The list must begin with an empty entry, because the heights with chips are compared with
    // the bare one measured first. The empty entry at the end checks that the card shrinks back.
    const QStringList lists[] = {{}, {"180D"}, {"180D", "180F", "6E400001-B5A3-F393-E0A9-E50E24DCCA9E"}, {}};
    // A short window and one much taller than the form: spare height stays below the content.
    for (const QSize size : {QSize(900, 700), QSize(900, 1400)}) {
        SCOPED_TRACE(size.height());
        view->resize(size);
        // Measured anew for each window size, so positions are compared only within one size.
        std::optional<int> bare;
        std::optional<int> fieldTop;
        for (const QStringList& uuids : lists) {
            SCOPED_TRACE(uuids.join(",").toStdString());
            // Changes the store and not the view, so the chips have to follow the settings. The
            // state is copied first to leave the other settings as they are.
            SettingsStore::State s = settings->relay.value();
            s.advertiseServiceUuids = uuids;
            settings->replace(s);
            processEvents();
            QWidget* card = view->settingsCard();
            // In the 1400 high window a card that took up spare height would be taller than its
            // hint.
            EXPECT_EQ(card->height(), card->sizeHint().height());
            if (uuids.isEmpty() && !bare) bare = card->height();
            else if (uuids.isEmpty()) EXPECT_EQ(card->height(), *bare);
            else EXPECT_EQ(card->height(), *bare + 30 + 6) << "one chip row and the section's spacing";
            // The field under the pointer stays where it is.
            const int top = view->uuidField()->mapTo(view.get(), QPoint(0, 0)).y();
            // The first list sets the reference, and the later ones must leave the field at the
            // same height within the view.
            if (!fieldTop) fieldTop = top;
            EXPECT_EQ(top, *fieldTop);
        }
    }
}

TEST_F(UiMainAdvertising, NameIsStoredPerKeystrokeAndEnablesStart) {
    EXPECT_EQ(view->nameField()->text(), "Ostrel Mac");
    view->nameField()->selectAll();
    // Deleting the selected text leaves an empty name, which is stored as such and turns Start
    // off.
    QTest::keyClick(view->nameField(), Qt::Key_Delete);
    processEvents();
    EXPECT_EQ(settings->relay.value().advertiseLocalName, "");
    EXPECT_FALSE(view->startButton()->isEnabled());
    // Unlike the UUID field, where spaces alone do not enable its button, the name is taken
    // untrimmed.
    QTest::keyClicks(view->nameField(), " ");
    processEvents();
    EXPECT_EQ(settings->relay.value().advertiseLocalName, " ");
    EXPECT_TRUE(view->startButton()->isEnabled()) << "a name of blanks counts";
}

TEST_F(UiMainAdvertising, StatesFollowTheAdvertiserEvents) {
    EXPECT_EQ(view->pillText(), "Stopped");
    EXPECT_EQ(view->subtitleText(), "Configure the advertisement, then start.");
    view->startButton()->click();
    processEvents();
    ASSERT_EQ(device->count("startAdvertising"), 1);
    // The name in the request is the one in the field, which the test has not touched.
    EXPECT_EQ(device->callsOf("startAdvertising")[0]->localName, QStringLiteral("Ostrel Mac"));
    EXPECT_EQ(view->pillText(), "Stopped") << "pressing changes nothing until the layer reports";

    advertisingEvent(true);
    EXPECT_EQ(view->pillText(), "Live");
    EXPECT_EQ(view->pillColor(), brandSuccess());
    EXPECT_EQ(view->subtitleText(), "Broadcasting to nearby BLE centrals.");
    EXPECT_TRUE(view->stopButton()->isVisible());
    view->stopButton()->click();
    // Counted without running the event loop: the click itself sends the request.
    EXPECT_EQ(device->count("stopAdvertising"), 1);

    // The error wins over the "on" flag: the pill shows Error and Start is offered again, although
    // the event says advertising runs.
    advertisingEvent(true, QStringLiteral("Operation not permitted"));
    EXPECT_EQ(view->pillText(), "Error");
    EXPECT_EQ(view->pillColor(), brandDanger());
    EXPECT_EQ(view->subtitleText(), "Operation not permitted");
    EXPECT_TRUE(view->startButton()->isVisible());

    // An event without an error clears the one shown before.
    advertisingEvent(false);
    EXPECT_EQ(view->pillText(), "Stopped");

    // Switching Bluetooth off replaces the screen's normal state with a notice, which goes once
    // the radio is back.
    real->setBluetoothState(BluetoothState::off);
    processEvents();
    EXPECT_TRUE(view->showsBluetoothOff());
    EXPECT_EQ(view->pillText(), "Stopped");
    bluetoothOn();
    EXPECT_FALSE(view->showsBluetoothOff());
}

TEST_F(UiMainAdvertising, TextsThatAreNoUuidAreLeftOutAndNamed) {
    view->uuidField()->setText("180D");
    view->addButton()->click();
    // H, R and T are no hexadecimal digits, yet adding accepts the text. Entries are sorted out
    // only when the advertisement is put together, so HEART is stored and shown but not sent.
    view->uuidField()->setText("HEART");
    view->addButton()->click();
    processEvents();
    EXPECT_EQ(view->invalidUuidNote(), "Not a valid UUID, left out of the advertisement: HEART");
    view->startButton()->click();
    ASSERT_EQ(device->count("startAdvertising"), 1);
    EXPECT_EQ(device->callsOf("startAdvertising")[0]->serviceUuids, QStringList({"180D"}));
    EXPECT_EQ(stored(), QStringList({"180D", "HEART"})) << "the stored list is kept as it is";
    // The note follows the stored list, so removing the only invalid entry empties it.
    view->removeUuid("HEART");
    processEvents();
    EXPECT_EQ(view->invalidUuidNote(), "");
}

} // namespace
