// The GATT browser of a simulated device: names, expansion, copy buttons, the editor's reads,
// writes and subscriptions through the device bloc, the activity log and characteristics that
// have gone.

#include "FocusRingLook.h"
#include "LayoutFaults.h"
#include "ScreenFixture.h"
#include "ScreenshotLook.h"
#include "ShownPixels.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ActivityPanel.h"
#include "ui/main/CharacteristicViews.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DeviceManageView.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/RSSIChartView.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/main/ValueDisplay.h"
#include "ui/render/RenderCache.h"

#include <QAccessible>
#include <QBackingStore>
#include <QClipboard>
#include <QComboBox>
#include <QEnterEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString batteryLevel = QStringLiteral("2A19");
const QString uartRx = QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");

class UiMainGattBrowser : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        bluetoothOn();
        openSimulatedSession();
        session = appBloc->sessions.value().first();
        view = std::make_unique<DeviceManageView>(session->device, device, [this] { ++disconnects; }, scheduler);
        // These tests look as soon as the loop is quiet; the stream tests below keep the screen's
        // pace of frames.
        view->pacer().setSamplesAtFramesOnly(false);
        view->resize(1100, 800);
        view->show();
        processEvents();
    }
    void TearDown() override {
        view.reset();
        ScreenFixture::TearDown();
    }
    CharacteristicRow* row(const QString& uuid) const {
        for (CharacteristicRow* r : view->characteristicRows())
            if (r->characteristic().uuid == uuid) return r;
        return nullptr;
    }
    void selectRow(const QString& uuid) {
        CharacteristicRow* r = row(uuid);
        ASSERT_NE(r, nullptr);
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(10, 10));
        processEvents();
        ASSERT_NE(view->editor(), nullptr);
    }
    QList<ActivityEntry> log() const { return view->bloc().activity.value(); }
    ActivityPanel* activity() const { return view->activityPanel(); }
    // The pointer moved to `at` in the screen, as the window system tells it: what it comes over
    // and what it leaves hear of it. It comes from a pixel beside, as Qt drops a move to where the
    // pointer last was, which a test before may have left.
    void pointAt(QPoint at) {
        QTest::mouseMove(view->windowHandle(), at + QPoint(1, 1));
        QTest::mouseMove(view->windowHandle(), at);
        processEvents();
    }
    // The pointer over the middle of `row` of the log.
    void pointAt(const ActivityRow* row) { pointAt(activity()->list()->mapTo(view.get(), row->geometry().center())); }
    // The pointer off the log, over the screen's header.
    void pointAway() { pointAt(QPoint(4, 4)); }

    DeviceSessionPtr session;
    std::unique_ptr<DeviceManageView> view;
    int disconnects = 0;
};

// What the user typed to write outlives the screen, as its session's other choices do: a reconnect
// or a tab switch builds the screen anew from the session.
TEST_F(UiMainGattBrowser, ATypedPayloadOutlivesTheScreenOfItsSession) {
    view.reset();
    for (const bool hex : {true, false}) {
        SCOPED_TRACE(hex ? "hex" : "text");
        view = std::make_unique<DeviceManageView>(session, device, [] {}, scheduler);
        view->show();
        processEvents();
        selectRow(uartRx);
        if (HasFatalFailure()) return;
        const QString typed = hex ? QStringLiteral("0x01 0x02") : QStringLiteral("hello");
        view->editor()->setHexMode(hex);
        QTest::keyClicks(view->editor()->writeField(), typed);
        view.reset();

        view = std::make_unique<DeviceManageView>(session, device, [] {}, scheduler);
        view->show();
        processEvents();
        ASSERT_NE(view->editor(), nullptr) << "the selection is kept";
        EXPECT_EQ(view->editor()->writeField()->text(), typed);
        EXPECT_EQ(view->editor()->hexMode(), hex);
        EXPECT_TRUE(view->editor()->writeButton()->isEnabled());
        view->editor()->writeField()->clear();
        view.reset();
    }
}

TEST_F(UiMainGattBrowser, ServicesAreNamedAndAllOpen) {
    EXPECT_EQ(view->nameText(), "Unknown");
    EXPECT_EQ(view->serviceNames(), QStringList({"Nordic UART", "Battery", "Device Information"}));
    EXPECT_EQ(view->expandedServiceIds().size(), 3);
    view->setServiceExpanded("180F", false);
    EXPECT_FALSE(view->expandedServiceIds().contains("180F"));
    // A changed service list (rediscovery) opens every group again.
    QList<BLEServicePtr> services = session->device->services();
    services.append(makeService("0000180d-0000-1000-8000-00805f9b34fb", {}));
    session->device->setServices(services);
    processEvents();
    EXPECT_EQ(view->expandedServiceIds().size(), 4);
    EXPECT_EQ(view->serviceNames().last(), "Heart Rate");
    ASSERT_NE(row(batteryLevel), nullptr);
    EXPECT_EQ(row(batteryLevel)->nameText(), "Battery Level");
    EXPECT_EQ(row(batteryLevel)->badgeTexts(), QStringList({"R", "N"}));
    view->disconnectButton()->click();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(appBloc->sessions.value().size(), 1) << "the browser itself does not disconnect";
}

TEST_F(UiMainGattBrowser, TheConnectedPillIsACompactCapsuleInTheTallerHeader) {
    QWidget* pill = view->connectedPill();
    ASSERT_NE(pill, nullptr);
    // Its text's height and 4 above and below, not the 40 of the kind tile beside it.
    const int textHeight = QFontMetrics(systemFont(11, QFont::Medium)).height();
    EXPECT_EQ(pill->height(), textHeight + 8);
    EXPECT_LT(pill->height(), 40);
    // Centred in the row, like the Disconnect button after it.
    const QWidget* disconnect = view->disconnectButton();
    EXPECT_NEAR(pill->geometry().center().y(), disconnect->geometry().center().y(), 1);
}

TEST_F(UiMainGattBrowser, CopyButtonsPutTheTextOnTheClipboardWithAToast) {
    QApplication::clipboard()->setText("old");
    auto* copy = row(batteryLevel)->findChild<CopyButton*>();
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "2A19");
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->message, "Characteristic UUID copied");
    EXPECT_EQ(toast()->symbol, "doc.on.clipboard.fill");
    // An icon alone, named by its help for assistive technology.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name), "Copy characteristic UUID");
}

TEST_F(UiMainGattBrowser, ReadNotifyAndWriteReachTheLogAndTheEditor) {
    selectRow(batteryLevel);
    CharacteristicEditor* editor = view->editor();
    EXPECT_EQ(editor->nameText(), "Battery Level");
    EXPECT_EQ(editor->valueDisplay(), nullptr);
    EXPECT_TRUE(row(batteryLevel)->isSelected());
    EXPECT_FALSE(editor->hasWriteForm());

    editor->readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->editor()->valueDisplay() != nullptr; }));
    EXPECT_EQ(log().first().message, "Read requested");
    EXPECT_EQ(view->activityPanel()->countText(), "2");
    EXPECT_EQ(view->activityPanel()->rows().first()->entry().kind, ActivityEntry::Kind::read);

    editor->notifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return row(batteryLevel)->showsBell(); }));
    EXPECT_EQ(view->editor()->notifyButton()->text(), "Stop Notify");
    scheduler->advanceBy(std::chrono::seconds(2));
    processEvents();
    EXPECT_EQ(view->activityPanel()->rows().first()->entry().kind, ActivityEntry::Kind::notify);
    view->editor()->notifyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row(batteryLevel)->showsBell(); }));
    EXPECT_EQ(view->editor()->notifyButton()->text(), "Notify");

    selectRow(uartRx);
    editor = view->editor();
    ASSERT_TRUE(editor->hasWriteForm());
    EXPECT_FALSE(editor->writeButton()->isEnabled());
    QTest::keyClicks(editor->writeField(), "de:ad");
    editor->writeButton()->click();
    processEvents();
    EXPECT_EQ(log().last().kind, ActivityEntry::Kind::write);
    EXPECT_EQ(log().last().data, QByteArray::fromHex("dead"));
    EXPECT_EQ(editor->writeField()->text(), "de:ad") << "the field keeps its text";
    ASSERT_NE(editor->valueDisplay(), nullptr);
    EXPECT_EQ(editor->valueDisplay()->decodedText(), "0x DE AD");

    view->activityPanel()->clearButton()->click();
    processEvents();
    EXPECT_TRUE(view->activityPanel()->showsEmptyState());
    EXPECT_FALSE(view->activityPanel()->clearButton()->isEnabled());
    EXPECT_EQ(view->editor()->valueDisplay(), nullptr) << "clearing the log removes the last value";
}

// Return in the write field sends the write, as the form's default button: what the button would
// send, and nothing where the button is out of use.
TEST_F(UiMainGattBrowser, ReturnInTheWriteFieldSendsAsTheWriteButtonDoes) {
    selectRow(uartRx);
    CharacteristicEditor* editor = view->editor();
    ASSERT_TRUE(editor->hasWriteForm());
    const struct {
        bool hex;
        QString typed;
        Qt::Key key;
        std::optional<QByteArray> written;
    } cases[] = {
        {true, "de:ad", Qt::Key_Return, QByteArray::fromHex("dead")},
        {true, "0x01 0x02", Qt::Key_Enter, QByteArray::fromHex("0102")},
        {false, "hi", Qt::Key_Return, QByteArray("hi")},
        {true, "zz", Qt::Key_Return, std::nullopt},
        {true, "", Qt::Key_Return, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        editor->setHexMode(c.hex);
        editor->writeField()->clear();
        QTest::keyClicks(editor->writeField(), c.typed);
        ASSERT_EQ(editor->writeButton()->isEnabled(), c.written.has_value());
        const auto writes = [&] {
            QList<QByteArray> sent;
            for (const ActivityEntry& entry : log())
                if (entry.kind == ActivityEntry::Kind::write && entry.data) sent << *entry.data;
            return sent;
        };
        const qsizetype before = writes().size();
        QTest::keyClick(editor->writeField(), c.key);
        processEvents();
        if (!c.written) {
            EXPECT_EQ(writes().size(), before);
            continue;
        }
        ASSERT_EQ(writes().size(), before + 1);
        EXPECT_TRUE(writes().contains(*c.written));
        EXPECT_EQ(editor->writeField()->text(), c.typed) << "the field keeps its text";
    }
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(editor->writeField());
    EXPECT_EQ(field->text(QAccessible::Name), "Write") << "named by the header over it";
}

// The keyboard works the column of services and characteristics as the pointer does: Down and Up
// move from entry to entry, ringing the one they reach; Return or Space chooses a characteristic,
// or closes and opens a service.
TEST_F(UiMainGattBrowser, KeysMoveThroughTheCharacteristicsAndChooseAsAClickDoes) {
    CharacteristicList* list = view->characteristicList();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // As after a Tab from the control before it.
    view->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    const QStringList keys = list->shownKeys();
    ASSERT_GE(keys.size(), 4);
    EXPECT_EQ(list->currentKey(), keys[0]) << "the first service";
    EXPECT_TRUE(list->showsFocusRing());

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentKey(), keys[1]);
    QTest::keyClick(list, Qt::Key_Return);
    processEvents();
    ASSERT_TRUE(view->selectedCharacteristic());
    EXPECT_TRUE(keys[1].endsWith("/" + view->selectedCharacteristic()->uuid));
    ASSERT_NE(view->editor(), nullptr);
    EXPECT_TRUE(list->hasFocus()) << "the focus stays in the list";

    const int battery = int(keys.indexOf("service:180F"));
    ASSERT_GT(battery, 1);
    for (int i = 1; i < battery; ++i) QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentKey(), "service:180F");
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    processEvents();
    EXPECT_EQ(view->selectedCharacteristic()->uuid, batteryLevel);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    processEvents();
    EXPECT_FALSE(view->expandedServiceIds().contains("180F")) << "Space closes the service";
    EXPECT_FALSE(list->shownKeys().contains("characteristic:180F/" + batteryLevel));
    QTest::keyClick(list, Qt::Key_Return);
    processEvents();
    EXPECT_TRUE(view->expandedServiceIds().contains("180F")) << "Return opens it again";
}

// The column's ring shows once the keys have moved the focus and changes the pixels it takes by
// at least 3:1, in both schemes; the signal-strength chart, a Tab stop, is ringed alike.
TEST_F(UiMainGattBrowser, TheCharacteristicListAndTheChartAreRingedForTheKeysInBothSchemes) {
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    CharacteristicList* list = view->characteristicList();
    RSSIChartView* chart = view->chart();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        ScreenshotLook look(scheme);
        processEvents();
        expectRingedForTheKeysOnly(list, [&] { processEvents(); });
        if (HasFatalFailure()) return;

        QWidget* plot = chart->plot();
        const QImage chartWithout = chart->grab().toImage();
        plot->setFocus(Qt::TabFocusReason);
        processEvents();
        EXPECT_FALSE(list->showsFocusRing());
        ASSERT_TRUE(chart->showsFocusRing());
        const QRect around = plot->geometry().adjusted(-3, -3, 3, 3);
        EXPECT_GE(ringContrast(chartWithout, chart->grab().toImage(), around), 3.0);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(plot);
        EXPECT_EQ(iface->text(QAccessible::Name), "RSSI");
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
        plot->clearFocus();
        processEvents();
        EXPECT_FALSE(chart->showsFocusRing());
    }
}

// Assistive technology reads the column as a list: each service open or closed, each
// characteristic selected when chosen; an entry's first action does what a click does and its
// copy button is another.
TEST_F(UiMainGattBrowser, TheCharacteristicListReadsAsAListOfServicesAndCharacteristics) {
    CharacteristicList* list = view->characteristicList();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    const int battery = int(list->shownKeys().indexOf("service:180F"));
    ASSERT_GE(battery, 0);
    QAccessibleInterface* service = iface->child(battery);
    QAccessibleInterface* level = iface->child(battery + 1);
    ASSERT_TRUE(service && level);
    EXPECT_EQ(service->role(), QAccessible::ListItem);
    EXPECT_EQ(service->text(QAccessible::Name), "Battery, 180F");
    EXPECT_TRUE(service->state().expandable && service->state().expanded);
    EXPECT_EQ(level->text(QAccessible::Name), "Battery Level, 2A19, R, N");
    EXPECT_TRUE(level->state().selectable);
    EXPECT_FALSE(level->state().selected);
    ASSERT_NE(level->actionInterface(), nullptr);
    EXPECT_EQ(level->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), "Copy characteristic UUID"}));
    EXPECT_EQ(service->actionInterface()->actionNames(),
              QStringList({QAccessibleActionInterface::pressAction(), "Copy service UUID"}));

    level->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    processEvents();
    ASSERT_TRUE(view->selectedCharacteristic());
    EXPECT_EQ(view->selectedCharacteristic()->uuid, batteryLevel);
    EXPECT_TRUE(level->state().selected);
    level->actionInterface()->doAction("Copy characteristic UUID");
    EXPECT_EQ(QApplication::clipboard()->text(), batteryLevel);

    const int before = iface->childCount();
    service->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    processEvents();
    EXPECT_TRUE(service->state().collapsed);
    EXPECT_EQ(iface->childCount(), before - 1) << "a closed service's characteristics are not listed";
}

TEST_F(UiMainGattBrowser, ACharacteristicThatHasGoneIsLoggedAsAnError) {
    selectRow(batteryLevel);
    session->device->setServices({session->device->services().first()}); // rediscovered without Battery
    processEvents();
    ASSERT_NE(view->editor(), nullptr) << "the editor keeps showing the old characteristic";
    view->editor()->readButton()->click();
    processEvents();
    ASSERT_FALSE(log().isEmpty());
    EXPECT_EQ(log().last().kind, ActivityEntry::Kind::error);
    EXPECT_EQ(log().last().characteristicUuid, batteryLevel);
    EXPECT_EQ(log().last().message, "This characteristic is no longer available on the device.");
    EXPECT_EQ(view->activityPanel()->rows().first()->dotColor(), brandDanger());
}

TEST_F(UiMainGattBrowser, ResendSendsOncePerArmingAndNothingWhenGone) {
    selectRow(uartRx);
    QTest::keyClicks(view->editor()->writeField(), "01 02");
    view->editor()->writeButton()->click();
    processEvents();
    ASSERT_EQ(view->activityPanel()->rows().size(), 1);
    ActivityRow* first = view->activityPanel()->rows().first();
    EXPECT_EQ(first->bytesText(), "0x 01 02");
    EXPECT_EQ(first->dotColor(), systemBlue());
    ASSERT_TRUE(first->hasResend());
    pointAt(first);
    ASSERT_EQ(activity()->hoveredRow(), first);
    SymbolButton* resend = activity()->resendButton();
    ASSERT_TRUE(resend->isVisible());
    resend->click();
    EXPECT_FALSE(first->isResendArmed());
    resend->click(); // within the re-arming delay: dropped
    processEvents();
    EXPECT_EQ(log().size(), 2);
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->message, "Write resent · 0x 01 02");
    EXPECT_EQ(view->activityPanel()->rows().last(), first) << "the older row stays, now at the bottom";
    scheduler->advanceBy(ActivityRow::rearmDelay);
    EXPECT_TRUE(first->isResendArmed());
    pointAt(first);
    ASSERT_EQ(activity()->hoveredRow(), first);
    resend->click();
    processEvents();
    EXPECT_EQ(log().size(), 3);

    session->device->setServices({});
    processEvents();
    view->resend(log().first());
    processEvents();
    EXPECT_EQ(log().size(), 3) << "a characteristic that has gone is not written";
}

TEST_F(UiMainGattBrowser, TheHeaderShortensALongNameAndAddress) {
    session->device->setName(QStringLiteral("Living Room Ceiling Light Controller With A Very Long Vendor Name"));
    view->resize(560, 700);
    processEvents();
    EXPECT_EQ(cutTexts(*view).join("\n").toStdString(), "");
    EXPECT_EQ(clippedControls(*view).join("\n").toStdString(), "");
    QStringList shortened;
    for (ElidedLabel* label : view->findChildren<ElidedLabel*>())
        if (label->isVisible() && label->isElided()) shortened << label->fullText();
    EXPECT_TRUE(shortened.contains(session->device->name())) << shortened.join(", ").toStdString();
}

TEST_F(UiMainGattBrowser, ADoubleClickOnResendSendsOneWrite) {
    selectRow(uartRx);
    QTest::keyClicks(view->editor()->writeField(), "DE AD");
    view->editor()->writeButton()->click();
    processEvents();
    ASSERT_EQ(log().size(), 1);
    ActivityRow* first = view->activityPanel()->rows().first();
    ASSERT_TRUE(first->hasResend());
    pointAt(first);
    ASSERT_TRUE(activity()->resendButton()->isVisible());
    // Two clicks at one place on the screen, as a double click gives them: the first one's write
    // adds a row at the top, so the second lands on whatever stands under the pointer by then.
    const QPoint at =
        activity()->resendButton()->mapTo(view.get(), activity()->resendButton()->rect().center());
    pointAt(at);
    auto clickAt = [&] {
        QWidget* under = view->childAt(at);
        ASSERT_NE(under, nullptr);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(view.get(), at));
        processEvents();
    };
    clickAt();
    ASSERT_EQ(log().size(), 2);
    ASSERT_NE(activity()->hoveredRow(), first) << "the new row now lies under the pointer";
    ASSERT_EQ(activity()->hoveredRow(), activity()->rows().first());
    ASSERT_EQ(view->childAt(at), activity()->resendButton()) << "with its resend button";
    clickAt();
    EXPECT_EQ(log().size(), 2) << "the second click of the double click is dropped";

    scheduler->advanceBy(ActivityRow::rearmDelay);
    clickAt();
    EXPECT_EQ(log().size(), 3) << "a later click resends again";
    // Another write is no double click of the first: it is sent at once.
    QTest::keyClicks(view->editor()->writeField(), " BE EF");
    view->editor()->writeButton()->click();
    processEvents();
    ASSERT_EQ(log().size(), 4);
    pointAt(activity()->rows().first());
    ASSERT_EQ(activity()->hoveredRow(), activity()->rows().first());
    activity()->resendButton()->click();
    processEvents();
    EXPECT_EQ(log().size(), 5);
}

TEST_F(UiMainGattBrowser, ALogRowShortensALongNameInItsMiddleAndTellsItWholeUnderThePointer) {
    view->resize(560, 700);
    selectRow(uartRx);
    QTest::keyClicks(view->editor()->writeField(), "01");
    view->editor()->writeButton()->click();
    processEvents();
    ASSERT_FALSE(view->activityPanel()->rows().isEmpty());
    ActivityRow* row = view->activityPanel()->rows().first();
    EXPECT_EQ(row->nameText(), uartRx);
    const QString shown = row->shownNameText();
    ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(uartRx.startsWith(shown.section(QChar(0x2026), 0, 0)));
    EXPECT_TRUE(uartRx.endsWith(shown.section(QChar(0x2026), 1)));
    // The name lies after the time on the first line.
    QWidget* list = activity()->list();
    const QPoint onName = row->geometry().topLeft() + QPoint(row->geometry().width() / 4, 9);
    QHelpEvent help(QEvent::ToolTip, onName, list->mapToGlobal(onName));
    QCoreApplication::sendEvent(list, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), uartRx);
    QToolTip::hideText();
}

// The bytes of a row are selected with the pointer: the row draws them, and a label takes the
// drag once the pointer comes over the row, or with the press itself when the row came under a
// pointer at rest.
TEST_F(UiMainGattBrowser, ALogRowsBytesAreSelectedWithThePointer) {
    selectRow(uartRx);
    QTest::keyClicks(view->editor()->writeField(), "0A 0B 0C");
    view->editor()->writeButton()->click();
    processEvents();
    ASSERT_FALSE(view->activityPanel()->rows().isEmpty());
    ActivityRow* row = view->activityPanel()->rows().first();
    ASSERT_EQ(row->bytesText(), "0x 0A 0B 0C");
    QWidget* list = activity()->list();
    // On the second line, from its start to past its text.
    const QRect at = row->geometry();
    const int y = at.bottom() - 8;
    const QPoint from(at.left() + 16, y), to(at.left() + at.width() / 2, y);
    auto selected = [&]() -> QString {
        for (QLabel* label : list->findChildren<QLabel*>())
            if (label->isVisible() && label->hasSelectedText()) return label->selectedText();
        return {};
    };
    auto send = [](QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(to, &event);
    };
    struct Case {
        const char* name;
        bool enters;
    };
    for (const Case& c : {Case{"the pointer came over the row", true}, Case{"a pointer at rest", false}}) {
        SCOPED_TRACE(c.name);
        if (c.enters) {
            QEnterEvent enter(from, from, list->mapToGlobal(from));
            QCoreApplication::sendEvent(list, &enter);
            EXPECT_NE(qobject_cast<QLabel*>(list->childAt(from)), nullptr) << "the bytes are a label under the pointer";
        } else {
            EXPECT_EQ(list->childAt(from), nullptr) << "the row draws its bytes";
        }
        // What stands under the pointer takes the press, as a click or a drag lands.
        QWidget* under = list->childAt(from) ? list->childAt(from) : list;
        send(under, QEvent::MouseButtonPress, under->mapFrom(list, from), Qt::LeftButton);
        send(under, QEvent::MouseMove, under->mapFrom(list, to), Qt::LeftButton);
        send(under, QEvent::MouseButtonRelease, under->mapFrom(list, to), Qt::NoButton);
        EXPECT_EQ(selected(), "0x 0A 0B 0C");
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(list, &leave);
        EXPECT_EQ(selected(), "0x 0A 0B 0C") << "the pointer leaving keeps the selection";
        // A click elsewhere drops it, and once the pointer has gone the row draws its bytes again.
        QLabel* label = activity()->selectableBytes();
        ASSERT_NE(label, nullptr);
        label->setSelection(0, 0);
        QCoreApplication::sendEvent(list, &leave);
        EXPECT_FALSE(label->isVisible());
    }
}

TEST_F(UiMainGattBrowser, LastValueIsTheNewestEntryWithBytes) {
    // A device of the scripted central, so that the log holds exactly what the test sends: an
    // event in lower case, a write and a read left pending, a notification.
    const QString mac = QStringLiteral("AA:00:00:00:00:09");
    real->notifying = {QStringLiteral("2A29")};
    const BLECharacteristicPtr battery = makeCharacteristic(batteryLevel, BLEProperty::read | BLEProperty::write);
    auto scripted = std::make_shared<Device>(QStringLiteral("Scripted"), mac, QList<int>{-60},
                                             QList<BLEServicePtr>{makeService(QStringLiteral("180F"), {battery})},
                                             QStringList(), true, std::nullopt);
    view = std::make_unique<DeviceManageView>(scripted, real, [] {}, scheduler);
    view->show();
    processEvents();

    real->publish(BLEDeviceEvent::characteristicValue(mac, QStringLiteral("2a19"), QByteArray::fromHex("0a")));
    view->bloc().write(*battery, QByteArray::fromHex("0102"));
    view->bloc().read(*battery);
    real->publish(BLEDeviceEvent::characteristicValue(mac, QStringLiteral("2A29"), QByteArray::fromHex("07")));
    processEvents();
    ASSERT_EQ(log().size(), 4);
    EXPECT_EQ(log()[2].kind, ActivityEntry::Kind::info);
    EXPECT_EQ(log()[3].kind, ActivityEntry::Kind::notify);

    EXPECT_EQ(view->lastValue("2a19"), QByteArray::fromHex("0102"));
    EXPECT_FALSE(view->lastValue("2A26").has_value());
    const QList<ActivityRow*> rows = view->activityPanel()->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->nameText(), "Manufacturer Name");
    EXPECT_EQ(rows[1]->messageText(), "Read requested");
    EXPECT_EQ(rows[1]->bytesText(), "");
    EXPECT_EQ(rows[3]->nameText(), "Battery Level");
    EXPECT_EQ(view->activityPanel()->countText(), "4");
    pointAt(rows[0]);
    ASSERT_EQ(activity()->hoveredRow(), rows[0]);
    activity()->bytesCopyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "0x 07");
    EXPECT_EQ(toast()->message, "Notification value copied");
}

// A device of the scripted central with one characteristic that notifies and can be written, its
// screen shown with that characteristic selected.
class UiMainGattBrowserStream : public UiMainGattBrowser {
protected:
    void SetUp() override {
        UiMainGattBrowser::SetUp();
        real->notifying = {batteryLevel};
        characteristic = makeCharacteristic(batteryLevel, BLEProperty::read | BLEProperty::notify | BLEProperty::write);
        scripted = std::make_shared<Device>(QStringLiteral("Stream"), mac, QList<int>{-60},
                                            QList<BLEServicePtr>{makeService(QStringLiteral("180F"), {characteristic})},
                                            QStringList(), true, std::nullopt);
        view = std::make_unique<DeviceManageView>(scripted, real, [] {}, scheduler);
        view->resize(1100, 800);
        view->show();
        processEvents();
        view->select(view->characteristicRows().first()->characteristic());
        processEvents();
    }
    void notify(int n) {
        real->publish(BLEDeviceEvent::characteristicValue(mac, batteryLevel, QByteArray(1, char(n))));
    }
    // Runs the loop until the screen has taken what the bloc holds now.
    void nextFrame() {
        const int samples = view->pacer().sampleCount();
        ASSERT_TRUE(waitUntil([&] { return view->pacer().sampleCount() > samples; }));
    }
    // The value each built row shows, top to bottom.
    QList<int> shownValues() const {
        QList<int> values;
        for (ActivityRow* row : view->activityPanel()->rows())
            values.append(row->entry().data ? quint8(row->entry().data->at(0)) : -1);
        return values;
    }
    static QList<int> countingDown(int from, int count) {
        QList<int> values;
        for (int i = 0; i < count; ++i) values.append(from - i);
        return values;
    }

    const QString mac = QStringLiteral("AA:00:00:00:00:0A");
    BLECharacteristicPtr characteristic;
    DevicePtr scripted;
};

TEST_F(UiMainGattBrowserStream, ABurstWithinOneFrameIsLoggedWholeInOrderAndShownAtTheNextFrame) {
    notify(1);
    nextFrame();
    ASSERT_EQ(shownValues(), QList<int>({1}));
    const int samples = view->pacer().sampleCount();
    for (int n = 2; n <= 60; ++n) notify(n);
    ASSERT_EQ(log().size(), 60) << "the log takes every value as it comes";
    for (int i = 0; i < 60; ++i) EXPECT_EQ(quint8(log()[i].data->at(0)), i + 1);
    EXPECT_EQ(view->activityPanel()->countText(), "1") << "no view update inside the burst";
    EXPECT_EQ(view->editor()->valueDisplay()->value(), QByteArray(1, char(1)));

    nextFrame();
    EXPECT_EQ(view->pacer().sampleCount(), samples + 1) << "one view update for the whole burst";
    EXPECT_EQ(view->activityPanel()->countText(), "60");
    const QList<int> shown = shownValues();
    ASSERT_GE(shown.size(), ActivityPanel::minimumBuiltRows);
    EXPECT_EQ(shown, countingDown(60, int(shown.size()))) << "newest first, none left out";
    EXPECT_EQ(view->editor()->valueDisplay()->value(), QByteArray(1, char(60)));
    // Shown so: each row under the one before, the newest in view at the top.
    const QList<ActivityRow*> rows = activity()->rows();
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->geometry().top(), rows[i - 1]->geometry().bottom() + 1 + ActivityPanel::rowSpacing) << i;
    QWidget* viewport = view->activityPanel()->findChild<QScrollArea*>()->viewport();
    EXPECT_TRUE(viewport->rect().contains(activity()->list()->mapTo(viewport, rows.first()->geometry().topLeft())));
}

TEST_F(UiMainGattBrowserStream, AFullLogShowsEveryEntryDownToTheOldestAsTheListScrolls) {
    for (int n = 1; n <= 250; ++n) notify(n % 256);
    nextFrame();
    EXPECT_EQ(view->activityPanel()->countText(), "200");
    auto* scroll = view->activityPanel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The list's new height reaches the scroll bar a few turns after the frame, each layout
    // asking the one around it on a later turn.
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "the list never grew past its view";
    // Scrolled step by step to the end, as a wheel does, the rows reach the oldest entry kept.
    for (int guard = 0; guard < 200 && bar->value() < bar->maximum(); ++guard) {
        bar->setValue(bar->value() + scroll->viewport()->height() / 2);
        processEvents();
    }
    EXPECT_EQ(shownValues(), countingDown(250, 200));
    const ActivityRow* oldest = view->activityPanel()->rows().last();
    const QRect inView(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    const QRect oldestAt = oldest->geometry();
    EXPECT_TRUE(inView.intersects(QRect(activity()->list()->mapToGlobal(oldestAt.topLeft()), oldestAt.size())))
        << "the oldest row is in view at the end of the list";
}

TEST_F(UiMainGattBrowserStream, ARowShowingANewerWriteResendsThatWrite) {
    // Writes in separate frames: rows below those in view are given to the newer entries.
    for (int n = 1; n <= ActivityPanel::minimumBuiltRows + 10; ++n) {
        view->bloc().write(*characteristic, QByteArray(1, char(n)));
        nextFrame();
    }
    ActivityRow* top = view->activityPanel()->rows().first();
    ASSERT_EQ(top->bytesText(), "0x 1E");
    ASSERT_TRUE(top->hasResend());
    pointAt(top);
    ASSERT_EQ(activity()->hoveredRow(), top);
    activity()->resendButton()->click();
    processEvents();
    const QList<ScriptedCallPtr> writes = real->callsOf(QStringLiteral("write"));
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_EQ(writes.last()->value, QByteArray(1, char(0x1E)));
}

TEST_F(UiMainGattBrowserStream, RowsPushedDownByANewEntryAreMovedWholeNotDrawnAgain) {
    view->resize(1100, 1400);
    for (int n = 1; n <= 30; ++n) notify(n);
    nextFrame();
    processEvents();
    // What the list draws again.
    PaintedRegion paints;
    QWidget* list = activity()->list();
    const QList<ActivityRow*> before = view->activityPanel()->rows();
    list->installEventFilter(&paints);
    notify(31);
    nextFrame();
    processEvents();

    const QList<ActivityRow*> after = view->activityPanel()->rows();
    ASSERT_EQ(shownValues().mid(0, 3), QList<int>({31, 30, 29}));
    EXPECT_TRUE(paints.drawn.intersects(after.first()->geometry())) << "the new entry's row is drawn";
    auto* scroll = view->activityPanel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QRect inView(list->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
    int movedInView = 0;
    for (int i = 1; i < after.size(); ++i) {
        ActivityRow* row = after[i];
        EXPECT_EQ(row->geometry().top(), after[i - 1]->geometry().bottom() + 1 + ActivityPanel::rowSpacing)
            << "row " << i << " lies right under the one above it";
        if (!before.contains(row) || !inView.intersects(row->geometry())) continue;
        ++movedInView;
        EXPECT_FALSE(paints.drawn.intersects(row->geometry()))
            << "the row of value " << int(quint8(row->entry().data->at(0))) << " is drawn again";
    }
    EXPECT_GT(movedInView, 2);
}

// New entries push the rows shown down: the rows in view are moved with the pixels already shown
// and only the new ones are drawn. After every frame, what the window shows of the log is what
// painting the log afresh shows, kept pictures left aside (again at two device pixels a point,
// QT_SCALE_FACTOR=2), with the pointer away and with it resting on the log, the controls laid over
// whichever row comes under it.
TEST_F(UiMainGattBrowserStream, TheLogShowsAfterEachFrameWhatPaintingItAfreshShows) {
    view->resize(1100, 1400);
    processEvents();
    auto* scroll = view->activityPanel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* viewport = scroll->viewport();
    ASSERT_GT(viewport->height(), 200);
    int value = 0;
    for (int round = 0; round < 16; ++round) {
        const bool pointed = round >= 6 && round < 12;
        if (round == 6) pointAt(activity()->rows().at(1));
        if (round == 12) pointAway();
        // One to three notifications a frame, and now and then a write of another look and length.
        for (int i = 0; i <= round % 3; ++i) notify(++value);
        if (round % 5 == 2) view->bloc().write(*characteristic, QByteArray::fromHex("deadbeef").left(1 + round % 4));
        nextFrame();
        processEvents();
        const qreal ratio = viewport->devicePixelRatioF();
        ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        // The window's own pixels, as the event loop left them.
        const QImage shown = shownInWindow(*view, *viewport);
        ASSERT_FALSE(shown.isNull()) << "round " << round;
        const QImage painted = paintedAfresh(*viewport);
        ASSERT_EQ(shown.size(), painted.size()) << "round " << round;
        EXPECT_EQ(activity()->uuidCopyButton()->isVisible(), pointed) << "round " << round;
        EXPECT_TRUE(shown == painted) << "round " << round;
    }
    EXPECT_EQ(shownValues().first(), value);
}

// The copy buttons, the resend button and the selectable bytes are widgets only over the row under
// the pointer: they come with the pointer, do what a row's own buttons do, and go when it leaves.
TEST_F(UiMainGattBrowserStream, TheRowUnderThePointerHasItsControlsAndTheyWork) {
    view->bloc().write(*characteristic, QByteArray::fromHex("0102"));
    notify(7);
    nextFrame();
    const QList<ActivityRow*> rows = activity()->rows();
    ASSERT_EQ(rows.size(), 2);
    CopyButton* uuidCopy = activity()->uuidCopyButton();
    CopyButton* bytesCopy = activity()->bytesCopyButton();
    SymbolButton* resend = activity()->resendButton();
    EXPECT_FALSE(uuidCopy->isVisible() || bytesCopy->isVisible() || resend->isVisible()) << "no pointer, no controls";
    const struct {
        const char* name;
        ActivityRow* row;
        QString toast;
    } cases[] = {
        {"a notification", rows[0], "Notification value copied"},
        {"a write", rows[1], "Write payload copied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointAt(c.row);
        ASSERT_EQ(activity()->hoveredRow(), c.row);
        for (QWidget* control : {static_cast<QWidget*>(uuidCopy), static_cast<QWidget*>(bytesCopy)}) {
            EXPECT_TRUE(control->isVisible());
            EXPECT_TRUE(c.row->geometry().contains(control->geometry())) << "laid over the row";
        }
        EXPECT_EQ(resend->isVisible(), c.row->hasResend());
        ASSERT_NE(activity()->selectableBytes(), nullptr);
        EXPECT_TRUE(activity()->selectableBytes()->isVisible());
        EXPECT_EQ(activity()->selectableBytes()->text(), c.row->bytesText());

        uuidCopy->click();
        EXPECT_EQ(QApplication::clipboard()->text(), c.row->entry().characteristicUuid);
        EXPECT_EQ(toast()->message, "Characteristic UUID copied");
        bytesCopy->click();
        EXPECT_EQ(QApplication::clipboard()->text(), c.row->bytesText());
        EXPECT_EQ(toast()->message, c.toast);
    }
    // The write's resend: one write per arming, armed again after the delay.
    ActivityRow* written = rows[1];
    ASSERT_EQ(activity()->hoveredRow(), written);
    const qsizetype writes = real->callsOf(QStringLiteral("write")).size();
    resend->click();
    resend->click();
    EXPECT_EQ(real->callsOf(QStringLiteral("write")).size(), writes + 1);
    EXPECT_EQ(real->callsOf(QStringLiteral("write")).last()->value, QByteArray::fromHex("0102"));
    EXPECT_FALSE(written->isResendArmed());
    nextFrame();
    scheduler->advanceBy(ActivityRow::rearmDelay);
    EXPECT_TRUE(written->isResendArmed());

    pointAway();
    EXPECT_EQ(activity()->hoveredRow(), nullptr);
    EXPECT_FALSE(uuidCopy->isVisible() || bytesCopy->isVisible() || resend->isVisible());
    EXPECT_FALSE(activity()->selectableBytes()->isVisible());
}

// What assistive technology reads of the log, the pointer elsewhere: each row an item named by
// what it shows, its controls as its actions.
TEST_F(UiMainGattBrowserStream, EachRowIsAnItemOfTheLogWithItsControlsAsActions) {
    view->bloc().write(*characteristic, QByteArray::fromHex("0102"));
    notify(7);
    nextFrame();
    pointAway();
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(activity()->list());
    ASSERT_NE(log, nullptr);
    const QList<ActivityRow*> rows = activity()->rows();
    ASSERT_EQ(log->childCount(), rows.size());
    const QString copyUuid = QStringLiteral("Copy characteristic UUID"), copyBytes = QStringLiteral("Copy hex value");
    const struct {
        const char* name;
        ActivityRow* row;
        QStringList actions;
    } cases[] = {
        {"a notification", rows[0], {copyUuid, copyBytes}},
        {"a write", rows[1], {copyUuid, copyBytes, QStringLiteral("Resend this write")}},
    };
    for (int i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        QAccessibleInterface* item = log->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(log->indexOfChild(item), i);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name),
                  QStringList({c.row->timeText(), c.row->nameText(), c.row->bytesText()}).join(", "));
        QAccessibleActionInterface* actions = item->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames(), c.actions);
        actions->doAction(copyUuid);
        EXPECT_EQ(QApplication::clipboard()->text(), c.row->entry().characteristicUuid);
        actions->doAction(copyBytes);
        EXPECT_EQ(QApplication::clipboard()->text(), c.row->bytesText());
    }
    const qsizetype writes = real->callsOf(QStringLiteral("write")).size();
    log->child(1)->actionInterface()->doAction(QStringLiteral("Resend this write"));
    log->child(1)->actionInterface()->doAction(QStringLiteral("Resend this write"));
    EXPECT_EQ(real->callsOf(QStringLiteral("write")).size(), writes + 1) << "once per arming";
}

// A press on a control moves nothing under the pointer: the controls stay over the row pressed on
// while the press runs, even as a new row pushes it down, the pointer's comings and goings settle,
// and the release lays them over the row then under the pointer.
TEST_F(UiMainGattBrowserStream, APressOnAControlDoesNotGoRoundAsRowsArrive) {
    view->bloc().write(*characteristic, QByteArray::fromHex("0102"));
    nextFrame();
    ActivityRow* written = activity()->rows().first();
    pointAt(written);
    SymbolButton* resend = activity()->resendButton();
    ASSERT_TRUE(resend->isVisible());
    const QPoint at = resend->mapTo(view.get(), resend->rect().center());
    pointAt(at);
    ASSERT_EQ(view->childAt(at), resend);

    // What reaches the list and its controls of the pointer.
    struct Heard : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::MouseMove:
            case QEvent::HoverMove: ++events; break;
            default: break;
            }
            return false;
        }
    } heard;
    QWidget* list = activity()->list();
    list->installEventFilter(&heard);
    for (QWidget* child : list->findChildren<QWidget*>()) child->installEventFilter(&heard);
    auto settle = [&] {
        for (int turn = 0; turn < 10; ++turn) processEvents();
    };

    QTest::mousePress(view->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_TRUE(resend->isDown());
    EXPECT_EQ(heard.events, 0) << "nothing goes round under a pointer at rest";

    notify(9);
    nextFrame();
    const int afterFrame = heard.events;
    settle();
    EXPECT_EQ(heard.events, afterFrame) << "the row moving down sets nothing going round";
    EXPECT_EQ(activity()->rows().at(1), written);
    EXPECT_EQ(activity()->hoveredRow(), written) << "the controls stay with the row pressed on";
    EXPECT_TRUE(written->geometry().contains(resend->geometry()));

    const qsizetype writes = real->callsOf(QStringLiteral("write")).size();
    QTest::mouseRelease(view->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(real->callsOf(QStringLiteral("write")).size(), writes) << "released off the button it was pressed on";
    EXPECT_EQ(activity()->hoveredRow(), activity()->rows().first()) << "the row now under the pointer";
    const int afterRelease = heard.events;
    settle();
    EXPECT_EQ(heard.events, afterRelease);
    list->removeEventFilter(&heard);
    for (QWidget* child : list->findChildren<QWidget*>()) child->removeEventFilter(&heard);
}

// Counts the layout requests that reach the widgets it watches.
struct LayoutRequests : QObject {
    QHash<QObject*, int> count;
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count[watched];
        return false;
    }
};

TEST_F(UiMainGattBrowserStream, ANewEntryInAFullLogIsShownWithoutLayingOutTheScreenAgain) {
    for (int n = 1; n <= 250; ++n) notify(n % 256);
    nextFrame();
    // The first value and the full log are laid out, each layout asking the one around it on a
    // later turn of the loop.
    for (int turn = 0; turn < 8; ++turn) processEvents();
    auto* scroll = view->activityPanel()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    LayoutRequests requests;
    const std::pair<const char*, QWidget*> watched[] = {
        {"the log's list", scroll->widget()},
        {"the activity panel", view->activityPanel()},
        {"the value display", view->editor()->valueDisplay()},
        {"the editor", view->editor()},
        {"the screen", view.get()},
    };
    for (const auto& [name, widget] : watched) requests.watch(widget);

    notify(251 % 256);
    nextFrame();
    for (int turn = 0; turn < 8; ++turn) processEvents();
    ASSERT_EQ(shownValues().mid(0, 2), QList<int>({251 % 256, 250 % 256}));
    EXPECT_EQ(view->editor()->valueDisplay()->value(), QByteArray(1, char(251 % 256)));
    for (const auto& [name, widget] : watched)
        EXPECT_EQ(requests.count.value(widget), 0) << name << " is laid out again for a value of the same size";
}

// A row given to a newer entry as the log moves on draws just what a row made for that entry
// draws: its time, name and bytes are laid out anew, none kept from the entry it showed before
// nor taken from another row's.
TEST(UiMainActivityRow, ARowShownAgainForAnotherEntryDrawsWhatANewRowForItDraws) {
    auto entry = [](ActivityEntry::Kind kind, const QString& uuid, const QByteArray& data, int second) {
        ActivityEntry e;
        e.kind = kind;
        e.characteristicUuid = uuid;
        e.data = data;
        e.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second, Qt::UTC);
        return e;
    };
    const QByteArray longValue = QByteArray::fromHex(QByteArray("0102030405060708090a0b0c0d0e0f10").repeated(4));
    const struct {
        const char* name;
        ActivityEntry before;
        ActivityEntry after;
        int width;
    } cases[] = {
        {"another characteristic, second and value", entry(ActivityEntry::Kind::notify, batteryLevel, "\x64", 0),
         entry(ActivityEntry::Kind::notify, uartRx, QByteArray::fromHex("0100000000a55a00"), 1), 906},
        {"a name shortened and bytes cut at a narrow width", entry(ActivityEntry::Kind::notify, batteryLevel, "\x64", 0),
         entry(ActivityEntry::Kind::notify, uartRx, longValue, 61), 300},
        {"a write, the same second", entry(ActivityEntry::Kind::write, uartRx, "\xde\xad", 5),
         entry(ActivityEntry::Kind::write, uartRx, "\xbe\xef\x01", 5), 600},
    };
    // A log whose rows are `width` wide, shown, and what its list draws.
    auto logOf = [](int width, const ActivityEntry& entry) {
        auto panel = std::make_unique<ActivityPanel>(nullptr, nullptr, rx::mainScheduler());
        panel->resize(width + 32, 240);
        panel->show();
        panel->setEntries({entry});
        return panel;
    };
    auto drawn = [](ActivityPanel& panel) {
        QCoreApplication::processEvents();
        return panel.list()->grab(QRect(0, 0, panel.list()->width(), 100)).toImage();
    };
    for (const auto& c : cases) {
        auto reused = logOf(c.width, c.before);
        drawn(*reused); // drawn once with the entry it showed first
        ActivityRow* row = reused->rows().first();
        ASSERT_TRUE(row->hasShapeOf(c.after)) << c.name;
        reused->setEntries({c.after});
        ASSERT_EQ(reused->rows().first(), row) << c.name << ": the row shows the newer entry";
        auto fresh = logOf(c.width, c.after);
        const QImage shown = drawn(*fresh);
        EXPECT_EQ(drawn(*reused), shown) << c.name;
        // Rows drawn the same moment for entries a second apart show their own times.
        ActivityEntry later = c.after;
        later.timestamp = later.timestamp.addSecs(1);
        EXPECT_NE(drawn(*logOf(c.width, later)), shown) << c.name;
    }
}

TEST(UiMainCharacteristicEditor, WritePayloadParsing) {
    const std::tuple<QString, bool, QByteArray> cases[] = {
        {"de ad be ef", true, QByteArray::fromHex("deadbeef")},
        {"DEADBEEF", true, QByteArray::fromHex("deadbeef")},
        {"0Xdeadbeef", true, QByteArray::fromHex("deadbeef")},
        {"DE:AD:BE:EF", true, QByteArray::fromHex("deadbeef")},
        {"ABC", true, QByteArray::fromHex("0abc")},
        {"zz", true, QByteArray()},
        {"   ", true, QByteArray()},
        {"hello", false, QByteArray("hello")},
        {" ", false, QByteArray(" ")},
    };
    for (const auto& [input, hex, bytes] : cases) EXPECT_EQ(writePayload(input, hex), bytes) << input.toStdString();
}

TEST(UiMainCharacteristicEditor, CapabilitiesDecideBadgesButtonsAndForm) {
    struct Case {
        unsigned properties;
        QStringList badges;
        bool read, notify, write;
    };
    const Case cases[] = {{0x12, {"R", "N"}, true, true, false},
                          {0x0C, {"W"}, false, false, true},
                          {0x20, {"I"}, false, true, false},
                          {0x00, {}, false, false, false}};
    for (const Case& c : cases) {
        int writes = 0;
        CharacteristicEditor editor({"180F", "2A19", c.properties}, false, [] {}, [&](const QByteArray&) { ++writes; },
                                    [] {}, std::nullopt);
        EXPECT_EQ(editor.badgeTexts(), c.badges);
        EXPECT_EQ(editor.readButton() != nullptr, c.read);
        EXPECT_EQ(editor.notifyButton() != nullptr, c.notify);
        EXPECT_EQ(editor.hasWriteForm(), c.write);
        if (!c.write) continue;
        editor.writeField()->setText("zz");
        EXPECT_FALSE(editor.writeButton()->isEnabled()) << "not hex: refused";
        editor.sendWrite();
        EXPECT_EQ(writes, 0) << "no bytes, nothing sent";
        editor.setHexMode(false);
        EXPECT_EQ(editor.writeField()->placeholderText(), "hello");
        editor.sendWrite();
        EXPECT_EQ(writes, 1);
    }
}

TEST(UiMainCharacteristicEditor, TheNotifyButtonKeepsTheFocusAndTheEditorStaysWhereItWasScrolled) {
    // Read, write and notify, with a value shown: in a short editor the write field lies below
    // the Notify button, out of view.
    CharacteristicEditor* editor = nullptr;
    bool notifying = false;
    CharacteristicEditor owner({"180D", "2A37", 0x1A}, notifying, [] {}, [](const QByteArray&) {},
                               [&] { editor->setNotifying(notifying = !notifying); }, QByteArray::fromHex("0648"));
    editor = &owner;
    editor->resize(600, 230);
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    auto* scroll = editor->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QRect notifyInView(editor->notifyButton()->mapTo(scroll->viewport(), QPoint()), editor->notifyButton()->size());
    ASSERT_TRUE(scroll->viewport()->rect().contains(notifyInView));
    ASSERT_FALSE(scroll->viewport()->rect().contains(
        QRect(editor->writeField()->mapTo(scroll->viewport(), QPoint()), editor->writeField()->size())));
    const int scrolled = scroll->verticalScrollBar()->value();

    for (const char* face : {"Stop Notify", "Notify"}) {
        SCOPED_TRACE(face);
        QTest::mouseClick(editor->notifyButton(), Qt::LeftButton);
        ASSERT_EQ(editor->notifyButton()->text(), face);
        // The face the click brought takes the focus over from the face that went, so the focus
        // does not move on to the write field and carry the editor down to it.
        EXPECT_EQ(QApplication::focusWidget(), editor->notifyButton());
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    }
}

TEST(UiMainCharacteristicEditor, HexThatIsNotHexIsRefusedBesideTheField) {
    struct Case {
        const char* typed;
        QByteArray sent;    // empty: refused, nothing sent
        const char* reason; // what the refusal names
    };
    const Case cases[] = {
        {"de ad be ef", QByteArray::fromHex("deadbeef"), ""},
        {"DEADBEEF", QByteArray::fromHex("deadbeef"), ""},
        {"0Xdeadbeef", QByteArray::fromHex("deadbeef"), ""},
        {" 0x01 02 ", QByteArray::fromHex("0102"), ""},
        {"DE:AD,BE-EF", QByteArray::fromHex("deadbeef"), ""},
        {"ABC", QByteArray::fromHex("0abc"), ""},
        // The forms engineers paste from other tools, and this application's own copy.
        {"0x01 0x02", QByteArray::fromHex("0102"), ""},
        {"0X01,0xFF", QByteArray::fromHex("01ff"), ""},
        {"01:02", QByteArray::fromHex("0102"), ""},
        {"01 02", QByteArray::fromHex("0102"), ""},
        {"0102", QByteArray::fromHex("0102"), ""},
        {"0x 01 02", QByteArray::fromHex("0102"), ""},
        {"hello", {}, "\u201Ch\u201D is not a hex digit: type bytes as 01 02, 0102, 01:02, 0x01 0x02 or 0x 01 02"},
        {"zz", {}, "\u201Cz\u201D is not a hex digit"},
        {"0x01x02", {}, "\u201Cx\u201D is not a hex digit"},
        {"12 g4", {}, "\u201Cg\u201D is not a hex digit"},
        {"0x1 0x2", {}, "\u201C1\u201D is not whole bytes"},
        {"0x", {}, "No bytes to write"},
        {"   ", {}, "No bytes to write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QList<QByteArray> sent;
        CharacteristicEditor editor({"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", 0x0C},
                                    false, [] {}, [&](const QByteArray& bytes) { sent.append(bytes); }, [] {},
                                    std::nullopt);
        editor.resize(600, 400);
        editor.show();
        QTest::keyClicks(editor.writeField(), QString::fromUtf8(c.typed));
        const bool refused = c.sent.isEmpty();
        EXPECT_EQ(editor.writeButton()->isEnabled(), !refused);
        EXPECT_EQ(editor.writeProblemText().isEmpty(), !refused) << editor.writeProblemText().toStdString();
        if (refused) {
            EXPECT_TRUE(editor.writeProblemText().startsWith(QString::fromUtf8(c.reason)))
                << editor.writeProblemText().toStdString();
            EXPECT_TRUE(editor.writeProblemLabel()->isVisible());
            EXPECT_GT(editor.writeProblemLabel()->height(), 0);
        }
        QTest::mouseClick(editor.writeButton(), Qt::LeftButton);
        editor.sendWrite(); // even asked directly, a refused input sends nothing
        EXPECT_EQ(sent, refused ? QList<QByteArray>() : QList<QByteArray>({c.sent, c.sent}));

        // The same text is plain text in Text mode: no refusal, its bytes as typed.
        editor.setHexMode(false);
        EXPECT_TRUE(editor.writeProblemText().isEmpty());
        EXPECT_TRUE(editor.writeButton()->isEnabled());
        editor.setHexMode(true);
        EXPECT_EQ(editor.writeButton()->isEnabled(), !refused) << "back in Hex, refused again";
    }
}

// The label that shows the display's decoded value.
QLabel* decodedLabel(const ValueDisplay& display) {
    for (QLabel* label : display.findChildren<QLabel*>())
        if (label->text() == display.decodedText()) return label;
    return nullptr;
}

TEST(UiMainValueDisplay, TheValueIsSelectedWithTheMouseAndTheSelectionStays) {
    ValueDisplay display(QByteArray::fromHex("0102A5"));
    display.resize(420, 160);
    display.show();
    QCoreApplication::processEvents();
    QLabel* value = decodedLabel(display);
    ASSERT_NE(value, nullptr);
    auto enter = [](QLabel* label) {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(label, &event);
    };
    auto leave = [](QLabel* label) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(label, &event);
    };
    // Passed over without selecting, the value is plain again once the pointer has gone.
    enter(value);
    EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse) << "selectable under the pointer";
    leave(value);
    EXPECT_FALSE(value->textInteractionFlags() & Qt::TextSelectableByMouse);

    display.setValue(QByteArray::fromHex("0304"));
    enter(value);
    const int y = value->height() / 2;
    QTest::mousePress(value, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(value, QPoint(value->width() - 1, y));
    QTest::mouseRelease(value, Qt::LeftButton, {}, QPoint(value->width() - 1, y));
    ASSERT_TRUE(value->hasSelectedText());
    EXPECT_EQ(value->selectedText(), "0x 03 04");
    leave(value);
    EXPECT_TRUE(value->hasSelectedText()) << "the pointer leaving keeps the selection";
    EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// A value scrolled or shown under a pointer at rest hears no enter; pressed there, it still selects.
TEST(UiMainValueDisplay, AValueUnderARestingPointerIsSelectedWithoutAnEnter) {
    ValueDisplay display(QByteArray::fromHex("0506"));
    display.resize(420, 160);
    display.show();
    QCoreApplication::processEvents();
    QLabel* value = decodedLabel(display);
    ASSERT_NE(value, nullptr);
    ASSERT_FALSE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
    const int y = value->height() / 2;
    auto send = [value](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, value->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(value, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(1, y), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(value->width() - 1, y), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(value->width() - 1, y), Qt::NoButton);
    ASSERT_TRUE(value->hasSelectedText());
    EXPECT_EQ(value->selectedText(), "0x 05 06");
}

TEST(UiMainValueDisplay, ANewValueLaysOutTheDisplayOnlyWhenItsSizeChanges) {
    ValueDisplay display(QByteArray("aaaa"));
    display.setFormat(BLEValueFormat::utf8);
    display.resize(260, 200);
    display.show();
    QCoreApplication::processEvents();
    QLabel* value = decodedLabel(display);
    ASSERT_NE(value, nullptr);
    LayoutRequests requests;
    requests.watch(&display);
    struct Case {
        QByteArray value;
        bool resized; // onto more or fewer lines
    };
    const Case cases[] = {
        {"bbbb", false},
        {"1a2B", false},
        {"aaaa aaaa aaaa aaaa aaaa aaaa aaaa", true},
        {"bbbb bbbb bbbb bbbb bbbb bbbb bbbb", false},
        {"bbbb bbbb bbbb bbbb bbbb bbbb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        requests.count.clear();
        const int height = value->height();
        display.setValue(c.value);
        // Each layout that changes asks the one around it on a later turn of the loop.
        for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
        EXPECT_EQ(value->text(), QString::fromLatin1(c.value));
        EXPECT_EQ(requests.count.value(&display) > 0, c.resized);
        EXPECT_EQ(value->height() != height, c.resized);
        EXPECT_EQ(value->height(), value->heightForWidth(value->width())) << "the label has the room its text needs";
    }
}

// The hex row is hidden in the Hex format; the bytes it took meanwhile show whole once it shows.
TEST(UiMainValueDisplay, AValueTakenOutOfSightShowsWholeWhenItComesIntoSight) {
    ValueDisplay display(QByteArray::fromHex("01"));
    display.resize(260, 300);
    display.show();
    display.setFormat(BLEValueFormat::uint8);
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
    display.setFormat(BLEValueFormat::hex);
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
    display.setValue(QByteArray(24, char(0xA5)));
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
    display.setFormat(BLEValueFormat::uint8);
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
    QLabel* hex = nullptr;
    for (QLabel* label : display.findChildren<QLabel*>())
        if (label->text() == display.hexRowText() && label->isVisible()) hex = label;
    ASSERT_NE(hex, nullptr);
    EXPECT_GT(hex->heightForWidth(hex->width()), hex->fontMetrics().height()) << "the bytes wrap";
    EXPECT_EQ(hex->height(), hex->heightForWidth(hex->width()));
}

// A device's bytes decoded as text are shown as those characters, whatever markup they look like.
TEST(UiMainValueDisplay, ATextValueThatLooksLikeMarkupIsShownAsItsCharacters) {
    const QByteArray value("<b>1 < 2</b><img src=\"x.png\">");
    for (BLEValueFormat format : {BLEValueFormat::utf8, BLEValueFormat::ascii}) {
        ValueDisplay display(value);
        display.setFormat(format);
        display.resize(420, 160);
        display.show();
        QCoreApplication::processEvents();
        QLabel* shown = decodedLabel(display);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->text(), QString::fromLatin1(value));
        // What the label presents, as assistive technology reads it off the label.
        QAccessibleInterface* presented = QAccessible::queryAccessibleInterface(shown);
        ASSERT_NE(presented, nullptr);
        EXPECT_EQ(presented->text(QAccessible::Name), QString::fromLatin1(value)) << displayName(format).toStdString();
    }
}

// A value label on its surface draws its text just as a plain label on that surface draws it:
// where the label's alignment puts it, wrapped at the label's width, in its colour and direction.
TEST(UiMainValueDisplay, AValueIsDrawnAsAPlainLabelDrawsIt) {
    const QColor surface(250, 248, 240);
    const QString longText = QStringLiteral("0x ") + QStringLiteral("A5 5A ").repeated(40);
    const struct {
        const char* name;
        QString text;
        Qt::Alignment alignment;
        bool wrap;
        int width;
    } cases[] = {
        {"short, at the top left", QStringLiteral("0x 01 02 A5"), Qt::AlignLeft | Qt::AlignTop, true, 300},
        {"long, wrapped", longText, Qt::AlignLeft | Qt::AlignTop, true, 300},
        {"long, on one line", longText, Qt::AlignLeft | Qt::AlignVCenter, false, 300},
        {"centred", QStringLiteral("513"), Qt::AlignCenter, true, 200},
        {"right to left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD 42"), Qt::AlignLeft | Qt::AlignTop, true, 200},
    };
    for (const auto& c : cases) {
        QWidget host;
        ValueLabel* value = makeValueLabel(systemFont(12, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), &host);
        value->setSurface(surface);
        QLabel* plain = makeLabel(QString(), value->font(), brandMuted(), &host);
        plain->setTextFormat(Qt::PlainText);
        plain->setAutoFillBackground(true);
        QPalette palette = plain->palette();
        palette.setColor(QPalette::Window, surface);
        plain->setPalette(palette);
        for (QLabel* label : {static_cast<QLabel*>(value), plain}) {
            label->setWordWrap(c.wrap);
            label->setAlignment(c.alignment);
            label->setText(c.text);
            label->resize(c.width, 80);
        }
        host.show();
        QCoreApplication::processEvents();
        ASSERT_FALSE(value->textInteractionFlags() & Qt::TextSelectableByMouse) << c.name;
        EXPECT_EQ(value->grab().toImage(), plain->grab().toImage()) << c.name;
    }
}

TEST(UiMainValueDisplay, EveryFormatWithByteOrder) {
    struct Case {
        QByteArray value;
        BLEValueFormat format;
        BLEEndian endian;
        QString text;
    };
    const Case cases[] = {
        {QByteArray::fromHex("0102"), BLEValueFormat::uint16, BLEEndian::little, "513"},
        {QByteArray::fromHex("0102"), BLEValueFormat::uint16, BLEEndian::big, "258"},
        {QByteArray::fromHex("ffff"), BLEValueFormat::int16, BLEEndian::little, "-1"},
        {QByteArray::fromHex("ff"), BLEValueFormat::uint8, BLEEndian::little, "255"},
        {QByteArray::fromHex("ff"), BLEValueFormat::int8, BLEEndian::little, "-1"},
        {QByteArray::fromHex("0000803f"), BLEValueFormat::float32, BLEEndian::little, "1.0"},
        {QByteArray::fromHex("000080"), BLEValueFormat::uint32, BLEEndian::little, "\u2014"},
        {QByteArray::fromHex("686900"), BLEValueFormat::utf8, BLEEndian::little, "hi"},
        {QByteArray::fromHex("ff"), BLEValueFormat::utf8, BLEEndian::little, "\u2014"},
        {QByteArray::fromHex("41007f"), BLEValueFormat::ascii, BLEEndian::little, "A.."},
        {QByteArray(), BLEValueFormat::hex, BLEEndian::little, "0x "},
        {QByteArray(), BLEValueFormat::utf8, BLEEndian::little, ""},
        {QByteArray(), BLEValueFormat::int32, BLEEndian::little, "\u2014"},
    };
    for (const Case& c : cases) {
        ValueDisplay display(c.value);
        EXPECT_EQ(display.format(), BLEValueFormat::hex);
        display.formatPicker()->setCurrentIndex(display.formatPicker()->findData(int(c.format)));
        display.setEndian(c.endian);
        EXPECT_EQ(display.decodedText(), c.text) << displayName(c.format).toStdString();
        const bool multiByte = c.format >= BLEValueFormat::uint16;
        EXPECT_EQ(display.showsEndianSwitch(), multiByte);
        EXPECT_EQ(display.hexRowText(), c.format == BLEValueFormat::hex ? QString() : hexText(c.value));
    }
    ValueDisplay display(QByteArray::fromHex("0102"));
    display.setFormat(BLEValueFormat::int32);
    display.setEndian(BLEEndian::big);
    display.decodedCopyButton()->click();
    EXPECT_EQ(ToastCenter::shared()->current()->message, "Int32 value copied");
    display.hexCopyButton()->click();
    EXPECT_EQ(ToastCenter::shared()->current()->message, "Hex value copied");
    EXPECT_EQ(QApplication::clipboard()->text(), "0x 01 02");
    display.setFormat(BLEValueFormat::ascii);
    display.setValue(QByteArray::fromHex("0304"));
    EXPECT_EQ(display.format(), BLEValueFormat::ascii) << "a new value keeps the chosen format";
    display.setFormat(BLEValueFormat::uint16);
    EXPECT_EQ(display.decodedText(), "772") << "the byte order chosen earlier applies again";
}

} // namespace

