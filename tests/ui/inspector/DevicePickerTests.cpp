// The device and characteristic pickers, on their own and opened from the inspector's Browse
// buttons: what they list, in which order, how they search, what their empty states say, and
// that a pick writes the node in one commit and closes the picker.

#include "DevicePickerSupport.h"
#include "WorkflowParts.h"

#include "ble/GattNames.h"
#include "ui/kit/BrandPalette.h"
#include "ui/main/DevicePresentation.h"

#include <QAccessible>

#include <cstdlib>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Keeps the order of the list, so comparing the result checks the order of the rows as well as
// which devices are there.
QStringList macsOf(const QList<DevicePtr>& devices) {
    QStringList macs;
    for (const DevicePtr& d : devices) macs << d->mac();
    return macs;
}

// Builds the picker on its own, without the panel, and collects the address of every device it
// hands over. As `picked` is a list, a pick reported twice fails a comparison with one address.
class DevicePickerTest : public DevicePickerFixture {
protected:
    // The picker is shown before it is returned because the tests ask its parts for isVisible(),
    // which Qt answers with false while a parent is hidden. The callback holds the fixture, so the
    // picker must not outlive the test.
    std::unique_ptr<WorkflowDevicePicker> makePicker(const QString& selectedMac = QString()) {
        auto picker = std::make_unique<WorkflowDevicePicker>(appBloc, simulator, catalog, selectedMac,
                                                             [this](const Device& d) { picked << d.mac(); });
        picker->show();
        return picker;
    }
    QStringList picked;
};

// Adds nothing to the fixture; it gives the characteristic picker's tests a suite name of their
// own.
class CharPickerTest : public DevicePickerFixture {};

} // namespace

TEST_F(DevicePickerTest, SimulatedPeripheralsComeFirstWhileTheSimulatorIsOn) {
    detect(QStringLiteral("AA:00:00:00:00:02"), QStringLiteral("Thermo"));
    detect(simMac, QStringLiteral("Scanned twin")); // the scanner also saw the simulated one
    detect(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Band"));
    // The order of detection, not of the addresses: 02 was seen first, then the twin, then 01.
    const QStringList scanned = {QStringLiteral("AA:00:00:00:00:02"), simMac, QStringLiteral("AA:00:00:00:00:01")};

    auto picker = makePicker();
    EXPECT_EQ(macsOf(picker->mergedDevices().devices), scanned) << "simulator off: the scanner's list as it is";
    EXPECT_TRUE(picker->mergedDevices().simulated.isEmpty());
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(picker->rowLook(row).simulated);

    simulator->setEnabled(true);
    processEvents();
    const QStringList sims = macsOf(picker->mergedDevices().devices).mid(0, simulator->peripherals().value().size());
    QStringList expected;
    // Taken from the simulator itself, so the test holds however many peripherals it offers. The
    // two real devices follow in the order they were scanned, and the twin's place among them is
    // gone.
    for (const SimulatedPeripheral& p : simulator->peripherals().value()) expected << p.mac;
    expected << QStringLiteral("AA:00:00:00:00:02") << QStringLiteral("AA:00:00:00:00:01");
    EXPECT_EQ(macsOf(picker->shownDevices()), expected) << "the twin is listed once, among the simulated";
    const auto look = picker->rowLook(0);
    EXPECT_TRUE(look.simulated);
    EXPECT_EQ(look.title, simulator->peripherals().value().first().name);
    EXPECT_EQ(look.symbol, QStringLiteral("cpu"));
    EXPECT_EQ(look.tint, brandCyan());
    EXPECT_EQ(look.signal, std::nullopt) << "a simulated row has no signal history";
    // The last row is the scanned 01, which must not take on the simulated look of the rows above
    // it.
    EXPECT_FALSE(picker->rowLook(int(expected.size()) - 1).simulated);
    EXPECT_EQ(picker->header()->trailingText(), QString::number(expected.size()));
}

TEST_F(DevicePickerTest, SearchCountsAndEmptyTexts) {
    // This picker is opened over nothing and kept open while devices arrive; the searches further
    // down use a second one, opened when the three devices are already there.
    auto empty = makePicker();
    EXPECT_EQ(empty->emptyState()->text(), QStringLiteral("No devices found yet.\nStart a scan on the Home screen."));
    EXPECT_EQ(empty->emptyState()->symbol(), QStringLiteral("antenna.radiowaves.left.and.right"));
    EXPECT_FALSE(empty->emptyState()->spinning());
    EXPECT_FALSE(empty->searchField()->isVisible()) << "no search over nothing";
    EXPECT_EQ(empty->header()->trailingText(), QStringLiteral("0"));
    EXPECT_EQ(empty->header()->actionButton(), nullptr);

    detect(QStringLiteral("AA:BB:CC:00:00:01"), QStringLiteral("Heart Sensor"));
    detect(QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("Lamp"));
    detect(QStringLiteral("DD:EE:FF:00:00:03"), QStringLiteral("Sensor Tag"));
    // Brings the rows up to date at once instead of waiting for the picker to follow the scanner
    // by itself.
    empty->refreshNow();
    EXPECT_TRUE(empty->searchField()->isVisible()) << "a device arriving brings the search";

    struct Case {
        QString filter;
        QStringList macs;
        QString trailing;
    };
    // The search ignores case and the blanks around the text, and looks in both name and address:
    // "SENSOR" finds two names, " cc:00 " finds the two addresses with CC:00 in them. The header
    // shows the bare total only for an empty field. Blanks alone already count as a search, so
    // they match all three but read "3/3".
    const QList<Case> cases = {
        {QString(), {"AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02", "DD:EE:FF:00:00:03"}, "3"},
        {"   ", {"AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02", "DD:EE:FF:00:00:03"}, "3/3"},
        {"SENSOR", {"AA:BB:CC:00:00:01", "DD:EE:FF:00:00:03"}, "2/3"},
        {" cc:00 ", {"AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02"}, "2/3"},
        {"ee:ff", {"DD:EE:FF:00:00:03"}, "1/3"},
        {"  fridge ", {}, "0/3"},
    };
    auto picker = makePicker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        // Selecting the whole text first makes the typed characters replace the previous case's
        // filter. Typing an empty string would replace nothing, so the empty case deletes the
        // selection with Backspace.
        QTest::keyClick(picker->searchField()->edit(), Qt::Key_A, Qt::ControlModifier);
        if (c.filter.isEmpty()) QTest::keyClick(picker->searchField()->edit(), Qt::Key_Backspace);
        else QTest::keyClicks(picker->searchField()->edit(), c.filter);
        EXPECT_EQ(picker->filter(), c.filter);
        EXPECT_EQ(macsOf(picker->shownDevices()), c.macs);
        EXPECT_EQ(picker->header()->trailingText(), c.trailing);
    }
    // The checks from here on need the filter the loop left behind, so the case that matches
    // nothing has to stay the last one.
    EXPECT_EQ(picker->emptyState()->text(), QStringLiteral("No devices match \u201C  fridge \u201D"))
        << "quoted exactly as typed, blanks included";
    EXPECT_EQ(picker->emptyState()->symbol(), QStringLiteral("line.3.horizontal.decrease.circle"));
    EXPECT_TRUE(picker->searchField()->isVisible());
    EXPECT_TRUE(picker->searchField()->clearButton()->isVisible());
    // Clearing works like deleting the text: the filter is empty, all three devices are back, and
    // the button hides because there is nothing left to clear.
    QTest::mouseClick(picker->searchField()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(picker->filter(), QString());
    EXPECT_EQ(picker->shownDevices().size(), 3);
    EXPECT_FALSE(picker->searchField()->clearButton()->isVisible());
}

TEST_F(DevicePickerTest, RowsShowKindSignalBandsAndTheCurrentDevice) {
    struct Case {
        const char* mac;
        const char* name;
        std::optional<int> rssi;
        QStringList services;
        QString symbol;
        QColor tint;
        QColor signalColor;
    };
    // The strengths sit on both sides of each band's edge: -91 is danger, -90 to -71 orange, -70
    // to -56 warning, and -55 success. The first three rows cover the kinds: headphones told from
    // the name alone, a heart device with service 180D, and the general symbol for a device with
    // neither hint.
    const QList<Case> cases = {
        {"AA:00:00:00:00:01", "AirPods Pro", -91, {}, "headphones", systemPurple(), brandDanger()},
        {"AA:00:00:00:00:02", "Polar H10", -90, {"180D"}, "heart.text.square", brandDanger(), systemOrange()},
        {"AA:00:00:00:00:03", "Gadget", -71, {}, "dot.radiowaves.left.and.right", brandPrimary(), systemOrange()},
        {"AA:00:00:00:00:04", "Gadget", -70, {}, "dot.radiowaves.left.and.right", brandPrimary(), brandWarning()},
        {"AA:00:00:00:00:05", "Gadget", -56, {}, "dot.radiowaves.left.and.right", brandPrimary(), brandWarning()},
        {"AA:00:00:00:00:06", "Gadget", -55, {}, "dot.radiowaves.left.and.right", brandPrimary(), brandSuccess()},
    };
    // Rows keep the order of detection, so row i is case i; the loop below relies on that.
    for (const Case& c : cases) detect(c.mac, c.name, c.rssi, c.services);
    // This is the fourth case, row 3. Three other rows are also called Gadget, so a mark that went
    // by name would show up on them.
    auto picker = makePicker(QStringLiteral("AA:00:00:00:00:04"));
    ASSERT_EQ(picker->shownDevices().size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].mac);
        const auto look = picker->rowLook(i);
        EXPECT_EQ(look.symbol, cases[i].symbol);
        EXPECT_EQ(look.tint, cases[i].tint);
        EXPECT_EQ(look.signal, cases[i].rssi);
        EXPECT_EQ(look.signalColor, cases[i].signalColor);
        EXPECT_EQ(look.selected, i == 3) << "only the exact address is marked";
    }
    EXPECT_EQ(brandWarning(), QColor(0xFF, 0xE0, 0x66)) << "the yellow band";
    // A device without a name is titled Unknown; its address "X" does not step in as the title.
    // The look comes from a static function, so no picker or scanner is needed.
    EXPECT_EQ(WorkflowDevicePicker::lookOf(Device(QString(), "X", {}, {}, {}, true, std::nullopt), false, false).title,
              QStringLiteral("Unknown"));
}

// What a screen reader reads and works in the pickers: each painted row is an item of the list,
// named by what it shows, the device or characteristic picked now checked, the keyboard's choice
// focused, and its press action picks it as a click does; a service's header is a heading.
TEST_F(DevicePickerTest, TheRowsAreListItemsThatAssistiveTechnologyReadsAndPicks) {
    detect(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Band"), -60);
    detect(QStringLiteral("AA:00:00:00:00:02"), QStringLiteral("Scale"), -70);
    // The second device is the one already held, so exactly one of the two rows should read as
    // checked.
    auto picker = makePicker(QStringLiteral("AA:00:00:00:00:02"));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picker->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GE(list->childCount(), 2);
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(list->indexOfChild(row), i);
        // Each item is compared with the look of its own row, not with fixed values, so this part
        // does not depend on which device comes first. For the same reason the names are sorted
        // before they are compared, and the Band row is looked up by its address.
        EXPECT_EQ(bool(row->state().checked), picker->rowLook(i).selected);
        EXPECT_TRUE(row->text(QAccessible::Description).contains(picker->rowLook(i).mac));
        names << row->text(QAccessible::Name);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Band"), QStringLiteral("Scale")}));

    // Focused and checked are separate states: focus follows the choice moved by the keyboard,
    // while checked stays with the device the picker was opened with.
    picker->list()->moveChoice(1);
    EXPECT_TRUE(list->child(picker->list()->chosenRow())->state().focused);
    QAccessibleInterface* band = list->child(picker->rowLook(0).mac == QStringLiteral("AA:00:00:00:00:01") ? 0 : 1);
    // The press has to reach the same callback as a click, and reach it once: the whole list is
    // compared, not just its last entry.
    band->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picked, QStringList{QStringLiteral("AA:00:00:00:00:01")});

    const QString mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    // The tree is fetched before the picker is built, so its rows are there without showing it or
    // waiting. Row 0 is then the header of 180F and row 1 its characteristic 2A19, the one passed
    // in as held.
    catalog->load(mac);
    answerFetch(mac, sampleTree());
    WorkflowCharPicker chars(mac, catalog, QStringLiteral("2A19"), {});
    QAccessibleInterface* charList = QAccessible::queryAccessibleInterface(chars.list());
    ASSERT_NE(charList, nullptr);
    ASSERT_GE(charList->childCount(), 2);
    EXPECT_EQ(charList->child(0)->role(), QAccessible::Heading);
    EXPECT_FALSE(charList->child(0)->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(charList->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(charList->child(1)->text(QAccessible::Name), WorkflowCharPicker::characteristicTitle(QStringLiteral("2A19")));
    EXPECT_TRUE(charList->child(1)->state().checked);
}

TEST_F(DevicePickerTest, AnOpenPickerFollowsTheScannerInPlace) {
    detect(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Band"), -80);
    auto picker = makePicker();
    PickerRowList* list = picker->list();
    ASSERT_EQ(picker->shownDevices().size(), 1);
    // The same address again, with a stronger signal: the row is updated and none is added, so two
    // devices are listed after three detections.
    detect(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Band"), -50);
    detect(QStringLiteral("AA:00:00:00:00:02"), QStringLiteral("Lamp"), -65);
    // refreshNow() is left out on purpose: the picker has to notice the change by itself, which
    // takes a turn of the event loop.
    QTest::qWait(0);
    processEvents();
    EXPECT_EQ(picker->shownDevices().size(), 2) << "a device found by the running scan appears";
    EXPECT_EQ(picker->rowLook(0).signal, -50) << "the newest sample";
    EXPECT_EQ(picker->list(), list) << "the same list, not a new one";
    // The one scan counted was running before the picker opened; the count would be 2 if opening
    // or updating the picker started another.
    EXPECT_EQ(real->count(QStringLiteral("startScan")), 1) << "the picker starts no scan";
}

TEST_F(DevicePickerTest, ARowLoadsTheCatalogueThenHandsOverTheDevice) {
    detect(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Band"));
    auto picker = makePicker();
    // The click goes to the viewport because a scroll area gets its mouse events there, and
    // rowRect gives the row in the viewport's coordinates.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->rowRect(0).center());
    EXPECT_EQ(picked, QStringList{QStringLiteral("AA:00:00:00:00:01")});
    // The connection is never answered here. The device is handed over all the same, so a pick
    // does not wait for the fetch it starts, and the catalogue's entry is still loading.
    EXPECT_EQ(real->macsOf(QStringLiteral("connect")), QStringList{QStringLiteral("AA:00:00:00:00:01")});
    EXPECT_TRUE(catalog->entry(QStringLiteral("AA:00:00:00:00:01"))->loading);
}

// MARK: in the panel

TEST_F(DevicePickerTest, PickingInTheConnectSectionWritesAddressAndNameInOneStep) {
    detect(QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("Band"));
    open(K::connect, [](C& c) { c.deviceMac = QStringLiteral("old"); });
    // Counted after the panel is open with its old address, so the difference below is made by the
    // pick alone.
    const qsizetype before = undoSteps();
    click(QStringLiteral("browse.deviceMac"));
    auto* picker = openPicker<WorkflowDevicePicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(panel->showDevicePicker());
    EXPECT_EQ(picker->size(), QSize(280, 360));
    // Picks the row directly, without a mouse event. The panel's fields and the closing of the
    // popover are checked only after settle().
    picker->choose(0);
    settle();
    EXPECT_EQ(live().deviceMac, QStringLiteral("AA:00:00:00:00:01"));
    EXPECT_EQ(live().deviceName, QStringLiteral("Band"));
    // Address and name arrive in one commit. Two commits would give before + 2, and a single undo
    // would then leave the new address with the old name.
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_FALSE(panel->showDevicePicker());
    EXPECT_EQ(panel->pickerPopover(), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("deviceMac")), QStringLiteral("AA:00:00:00:00:01"));
    EXPECT_EQ(fieldText(QStringLiteral("deviceName")), QStringLiteral("Band"));
    EXPECT_TRUE(catalog->entry(QStringLiteral("AA:00:00:00:00:01")).has_value()) << "picked devices are pre-loaded";

    // The popover closed from outside (a click elsewhere) resets the flag; a node deleted while
    // the picker was open gets nothing, and the picker still closes.
    click(QStringLiteral("browse.deviceMac"));
    ASSERT_NE(panel->pickerPopover(), nullptr);
    panel->pickerPopover()->close();
    EXPECT_FALSE(panel->showDevicePicker());
    click(QStringLiteral("browse.deviceMac"));
    picker = openPicker<WorkflowDevicePicker>();
    // A copy taken while the node still exists; the next line replaces the document with an empty
    // one, and only the copy still knows the id.
    const WorkflowNode gone = node();
    bloc->load(WorkflowDocument());
    // Counted after the load, so that whatever loading does to the history is not taken for a
    // write by the pick.
    const qsizetype steps = undoSteps();
    Device other(QStringLiteral("Other"), QStringLiteral("AA:00:00:00:00:09"), {}, {}, {}, true, std::nullopt);
    // Calls the panel's own handler with the id of the node that is gone. It has to find no node
    // and commit nothing, yet still reset the flag.
    panel->selectDevice(other, gone.id);
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_FALSE(panel->showDevicePicker());
}

namespace {

// A Connect step holding the address of one of two devices found, and a Read step below it
// holding a characteristic's UUID, shown in the panel; each one's Browse opens its picker.
class PanelPickersTest : public DevicePickerFixture {
protected:
    void SetUp() override {
        DevicePickerFixture::SetUp();
        detect(band, QStringLiteral("Band"));
        detect(lamp, QStringLiteral("Lamp"));
        // Both nodes are filled in before they are copied into the document. Afterwards these
        // members serve for their ids and their starting values; edits made in the panel are read
        // through live() or fieldText(), not from here.
        connect.config.edit().deviceMac = band;
        read.config.edit().characteristicUuid = QStringLiteral("2A19");
        WorkflowDocument doc;
        doc.nodes = {connect, read};
        doc.edges.append(edgeBetween(connect, read));
        // open() builds the panel first, with a step of its own; the load then puts this document
        // in its place. Connect is node 0 and Read node 1, which is what live() and live(1) refer
        // to.
        open(K::connect);
        bloc->load(doc);
    }

    // Opens the picker beside `field` of `node`.
    void browse(const WorkflowNode& node, const QString& field) {
        // The Browse button belongs to the section of the selected node, so the panel must have
        // settled on that node before the button can be found and clicked.
        bloc->selectNode(node.id);
        settle();
        click(QStringLiteral("browse.") + field);
    }

    const QString band = QStringLiteral("AA:00:00:00:00:01"), lamp = QStringLiteral("AA:00:00:00:00:02");
    WorkflowNode connect = makeNode(K::connect);
    WorkflowNode read = makeNode(K::readCharacteristic, QPointF(400, 100));
};

} // namespace

// Each picker opened from the panel marks what its node holds as it opens: the address of the
// Connect step and the UUID of the Read step below it, and after they were typed anew (a new
// document in the bloc) the new ones.
TEST_F(PanelPickersTest, EachMarksWhatItsNodeHoldsNow) {
    // Gathers all marked rows, so a second mark fails the comparison as well as none. A picker
    // that did not open gives a text of its own, which keeps that failure apart from an open
    // picker with nothing marked.
    const auto markedDevices = [&] {
        QStringList marked;
        auto* picker = openPicker<WorkflowDevicePicker>();
        if (!picker) return QStringList{QStringLiteral("<no picker>")};
        for (int row = 0; row < picker->shownDevices().size(); ++row)
            if (picker->rowLook(row).selected) marked << picker->shownDevices()[row]->mac();
        return marked;
    };
    const auto markedCharacteristics = [&] {
        QStringList marked;
        auto* picker = openPicker<WorkflowCharPicker>();
        if (!picker) return QStringList{QStringLiteral("<no picker>")};
        // Asks about characteristics of a freshly made tree, not those the picker loaded:
        // isSelected goes by the UUID, not by the object.
        for (const BLEServicePtr& service : sampleTree())
            for (const auto& characteristic : service->characteristics())
                if (picker->isSelected(*characteristic)) marked << characteristic->uuid();
        return marked;
    };
    struct Case {
        QString mac, uuid;
    };
    // The first pair is what the document was loaded with, so nothing is typed in that round. The
    // second differs in both values, so both are typed, and a picker still holding the earlier
    // address or UUID would mark the wrong row or none.
    const QList<Case> cases = {{band, QStringLiteral("2A19")},
                               {lamp, QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac.toStdString());
        bloc->selectNode(connect.id);
        settle();
        // A new address typed in makes a new document in the bloc.
        if (fieldText(QStringLiteral("deviceMac")) != c.mac) typeAndLeave(QStringLiteral("field.deviceMac"), c.mac);
        browse(connect, QStringLiteral("deviceMac"));
        EXPECT_EQ(markedDevices(), QStringList{c.mac});
        panel->pickerPopover()->close();

        bloc->selectNode(read.id);
        settle();
        if (fieldText(QStringLiteral("characteristicUuid")) != c.uuid)
            typeAndLeave(QStringLiteral("field.characteristicUuid"), c.uuid);
        browse(read, QStringLiteral("characteristicUuid"));
        // The Read step's picker fetches from the address in the Connect step above it, so the
        // answer goes to this round's address: the band first, the lamp after it was typed.
        answerFetch(c.mac, sampleTree());
        EXPECT_EQ(markedCharacteristics(), QStringList{c.uuid});
        panel->pickerPopover()->close();
    }
}

// Each picker in the keyboard's hands: it opens with its search focused; Down and Up move a choice
// over the rows (over a characteristic's service header, from the search as from the list), the
// choice stays on its row while a search narrows the rows round it, Return picks the chosen row as
// a click does (the same writes, one undo step, the picker closed), and Escape closes the picker
// writing nothing.
TEST_F(PanelPickersTest, KeysChooseAndPickARowAsAClickDoes) {
    // Settles after the key, so the line that follows sees its effect, such as a moved choice or a
    // closed popover.
    const auto keyTo = [](QWidget* w, Qt::Key key) {
        QTest::keyClick(w, key);
        settle();
    };
    browse(connect, QStringLiteral("deviceMac"));
    auto* devices = openPicker<WorkflowDevicePicker>();
    ASSERT_NE(devices, nullptr);
    QLineEdit* search = devices->searchField()->edit();
    // The focus arrives some time after the popover has opened, and keys sent before that would
    // not show where the user's typing goes.
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); })) << "the picker opens ready to type into";
    ASSERT_EQ(devices->shownDevices().size(), 2);
    // -1 stands for no choice: an open picker chooses nothing until a key asks for it, so Return
    // alone cannot pick by accident.
    EXPECT_EQ(devices->list()->chosenRow(), -1);
    keyTo(search, Qt::Key_Down);
    EXPECT_EQ(devices->list()->chosenRow(), 0);
    keyTo(search, Qt::Key_Down);
    keyTo(search, Qt::Key_Down);
    EXPECT_EQ(devices->list()->chosenRow(), 1) << "the choice stops at the last row";
    // The same keys sent to the list instead of the search: up from row 1 to 0 and back down to 1,
    // so the choice ends on the lamp again.
    keyTo(devices->list(), Qt::Key_Up);
    keyTo(devices->list(), Qt::Key_Down);
    ASSERT_EQ(devices->shownDevices()[1]->mac(), lamp);
    QTest::keyClicks(search, QStringLiteral("lam"));
    settle();
    ASSERT_EQ(devices->shownDevices().size(), 1);
    // The lamp was row 1 of two and is now row 0 of one. The choice follows the device, not the
    // number; a kept number would point past the end of the list.
    EXPECT_EQ(devices->list()->chosenRow(), 0) << "the choice stays on the lamp";
    const qsizetype before = undoSteps();
    keyTo(search, Qt::Key_Return);
    EXPECT_EQ(live().deviceMac, lamp);
    EXPECT_EQ(live().deviceName, QStringLiteral("Lamp"));
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(panel->pickerPopover(), nullptr);
    EXPECT_FALSE(panel->showDevicePicker());

    // Return with no row chosen picks nothing; Escape closes.
    browse(connect, QStringLiteral("deviceMac"));
    // Opening the popover again makes a new picker. The earlier pointer belongs to the one closed
    // by the pick and must not be used any more.
    devices = openPicker<WorkflowDevicePicker>();
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(waitUntil([&] { return devices->searchField()->edit()->hasFocus(); }));
    keyTo(devices->searchField()->edit(), Qt::Key_Return);
    ASSERT_NE(panel->pickerPopover(), nullptr);
    keyTo(devices->searchField()->edit(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return panel->pickerPopover() == nullptr; })) << "Escape closes the picker";
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(live().deviceMac, lamp);

    // The characteristics: the first Down passes the service's header to its characteristic.
    bloc->selectNode(read.id);
    settle();
    browse(read, QStringLiteral("characteristicUuid"));
    // The lamp's address, because the pick above wrote it into the Connect step that this Read
    // step is wired to.
    answerFetch(lamp, sampleTree());
    auto* characteristics = openPicker<WorkflowCharPicker>();
    ASSERT_NE(characteristics, nullptr);
    ASSERT_EQ(characteristics->content(), WorkflowCharPicker::Content::list);
    search = characteristics->searchField()->edit();
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }));
    keyTo(search, Qt::Key_Down);
    // Row numbers count the headers: 0 is the header of 180F, 1 is 2A19, 2 the second header and 3
    // is 6E400002. A choice moves 1 to 3 because a header cannot be picked.
    EXPECT_EQ(characteristics->list()->chosenRow(), 1);
    keyTo(search, Qt::Key_Down);
    EXPECT_EQ(characteristics->list()->chosenRow(), 3) << "past the second service's header";
    const qsizetype beforeRead = undoSteps();
    keyTo(search, Qt::Key_Return);
    // The Read step is the second node of the document, hence live(1); live() alone would read the
    // Connect step.
    EXPECT_EQ(live(1).characteristicUuid, QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"));
    EXPECT_EQ(undoSteps(), beforeRead + 1);
    EXPECT_EQ(panel->pickerPopover(), nullptr);
}

// Opening the pickers reads no freed memory. The release build does not show such a read by
// itself: a block just freed still holds what it held. So the pickers open in a fresh copy of
// this program whose allocator overwrites every block it frees (glibc's perturb tunable, with
// its per-thread cache off so that no free skips it), where a node read from a copy of the
// document already gone would be read as that pattern and crash the copy. Under
// AddressSanitizer (`make sanitize`, CI) its own allocator reports such a read instead.
TEST_F(PanelPickersTest, OpeningThemReadsNoFreedMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh program, started with the tunables
    // Kept to be put back at the end, so later tests and the programs they start do not inherit
    // the setting. glibc reads its tunables as a program starts, so setting them here changes
    // nothing in this process, only in the copy.
    const QByteArray before = qgetenv("GLIBC_TUNABLES");
    qputenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165");
    // The copy runs this test from its start, set-up included, and leaves through _Exit, which
    // skips destructors and exit handlers, so the exit code speaks only for the opening of the
    // pickers: 0 when both were shown, 1 when one was not. A crash ends the copy by a signal,
    // which is no exit with 0 and so fails too.
    EXPECT_EXIT(
        {
            browse(connect, QStringLiteral("deviceMac"));
            const bool deviceShown = openPicker<WorkflowDevicePicker>() != nullptr;
            panel->pickerPopover()->close();
            browse(read, QStringLiteral("characteristicUuid"));
            const bool characteristicsShown = openPicker<WorkflowCharPicker>() != nullptr;
            std::_Exit(deviceShown && characteristicsShown ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // A null value means the variable was not set, so it is removed again; one that was set but
    // empty is put back as empty.
    if (before.isNull()) qunsetenv("GLIBC_TUNABLES");
    else qputenv("GLIBC_TUNABLES", before);
}

TEST_F(DevicePickerTest, ThePickerOpensInsideTheWindowBesideItsRightEdge) {
    // The Browse button sits at the panel's trailing edge, the panel at the window's: a picker
    // centred under the button would run past the window.
    open(K::connect);
    // Away from the screen's corner, so that window and screen coordinates differ and a mix-up of
    // the two would show.
    window->move(200, 40);
    processEvents();
    click(QStringLiteral("browse.deviceMac"));
    NodeCardPopover* popover = panel->pickerPopover();
    ASSERT_NE(popover, nullptr);
    auto* browse = find<QAbstractButton>(QStringLiteral("browse.deviceMac"));
    ASSERT_NE(browse, nullptr);
    // In screen coordinates, like the popover's frame geometry, which is that of a window of its
    // own.
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    EXPECT_TRUE(inside.contains(popover->frameGeometry())) << "window " << inside.x() << "," << inside.width()
                                                           << " popover " << popover->frameGeometry().x() << ","
                                                           << popover->frameGeometry().width();
    EXPECT_GE(popover->frameGeometry().top(), browse->mapToGlobal(QPoint(0, browse->height())).y())
        << "still below the button";
    popover->close();

    // The rule itself: a popover keeps inside its room, and one too large keeps its leading edge.
    const QRect room(100, 50, 400, 300);
    // The room spans 100 to 500 across and 50 to 350 down. A popover at 450, 100 wide, would end
    // at 550 and moves to 400. One at 20, 320 moves right to 100 and up to 300, where its 50
    // points of height just fit. One already inside stays. One 500 wide cannot fit in 400, so it
    // starts at the room's left edge and runs over on the right.
    EXPECT_EQ(NodeCardPopover::keptInside(QRect(450, 60, 100, 50), room), QPoint(400, 60));
    EXPECT_EQ(NodeCardPopover::keptInside(QRect(20, 320, 100, 50), room), QPoint(100, 300));
    EXPECT_EQ(NodeCardPopover::keptInside(QRect(200, 100, 100, 50), room), QPoint(200, 100));
    EXPECT_EQ(NodeCardPopover::keptInside(QRect(50, 60, 500, 50), room), QPoint(100, 60));
}

// The Browse tile is a Tab stop; the keys that work a focused button open its picker as a click does.
TEST_F(DevicePickerTest, TheKeysOfAFocusedButtonOpenTheBrowsePicker) {
    // The panel is opened anew for each key, so no key profits from a picker that an earlier one
    // opened.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        open(K::connect);
        auto* browse = find<BrowseTileButton>(QStringLiteral("browse.deviceMac"));
        ASSERT_NE(browse, nullptr);
        browse->setFocus(Qt::TabFocusReason);
        QTest::keyClick(browse, key);
        settle();
        EXPECT_NE(panel->pickerPopover(), nullptr);
        // The check above does not stop the test, so the popover may be null here; a key that
        // fails still lets the next ones be tried.
        if (panel->pickerPopover()) panel->pickerPopover()->close();
        settle();
    }
}

TEST_F(DevicePickerTest, ALockedPanelsBrowseButtonsAreGreyAndOpenNothing) {
    open(K::readCharacteristic);
    auto* browse = find<BrowseTileButton>(QStringLiteral("browse.characteristicUuid"));
    ASSERT_NE(browse, nullptr);
    EXPECT_TRUE(browse->isActive());
    EXPECT_EQ(browse->toolTip(), QStringLiteral("Browse\u2026"));
    EXPECT_EQ(browse->size(), QSize(30, 28));
    panel->setLocked(true);
    EXPECT_FALSE(browse->isActive());
    // Goes round the button and calls what opens the picker directly: the lock has to hold in the
    // panel too, not just in the button's look. The button was found before locking and is the
    // same one afterwards.
    panel->loadCharacteristicsForPicker(node().id, browse);
    EXPECT_EQ(panel->pickerPopover(), nullptr);
}

// MARK: characteristic picker

TEST_F(CharPickerTest, OnlyAnUpstreamConnectAddressLoads) {
    struct Case {
        const char* what;
        std::optional<QString> connectMac; // none: no Connect node upstream
    };
    // An address of nothing but blanks counts as no address, so both cases have to end in the same
    // empty state.
    for (const Case& c : {Case{"no Connect upstream", std::nullopt}, Case{"blank address", QStringLiteral(" \n ")}}) {
        SCOPED_TRACE(c.what);
        // The scripted device keeps its calls from round to round; cleared here, the count of
        // connections at the end speaks for this case alone.
        real->calls.clear();
        WorkflowDocument doc;
        WorkflowNode read = makeNode(K::readCharacteristic, QPointF(400, 100));
        read.config.edit().deviceMac = QStringLiteral("AA:00:00:00:00:01"); // its own address is not consulted
        if (c.connectMac) {
            WorkflowNode connect = makeNode(K::connect);
            connect.config.edit().deviceMac = *c.connectMac;
            doc.nodes.append(connect);
            doc.edges.append(edgeBetween(connect, read));
        }
        // In the first case the Read step is the only node, with no edge leading to it; in the
        // second a Connect step comes before it.
        doc.nodes.append(read);
        open(K::readCharacteristic);
        bloc->load(doc);
        bloc->selectNode(read.id);
        settle();
        click(QStringLiteral("browse.characteristicUuid"));
        auto* picker = openPicker<WorkflowCharPicker>();
        ASSERT_NE(picker, nullptr);
        EXPECT_TRUE(panel->showCharPicker());
        EXPECT_EQ(picker->content(), WorkflowCharPicker::Content::noDevice);
        EXPECT_EQ(picker->emptyState()->text(),
                  QStringLiteral("Wire this node to a Connect node so its device's characteristics can load."));
        EXPECT_EQ(picker->emptyState()->symbol(), QStringLiteral("antenna.radiowaves.left.and.right.slash"));
        EXPECT_EQ(picker->header()->actionButton(), nullptr);
        EXPECT_EQ(picker->header()->trailingText(), QString());
        // Neither a connection nor an entry in the catalogue: the picker settles on the missing
        // device before asking for anything, so a blank address never becomes a key there.
        EXPECT_EQ(real->count(QStringLiteral("connect")), 0);
        EXPECT_TRUE(catalog->entries.value().isEmpty());
        panel->closePicker();
    }
}

TEST_F(CharPickerTest, LoadingListFailureRetryAndReload) {
    const QString mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    WorkflowCharPicker picker(mac, catalog, QStringLiteral("2A19"), {});
    picker.show();
    // The header shows the last eight characters of the address, its final three pairs, enough to
    // tell devices apart in a narrow picker.
    EXPECT_EQ(picker.header()->trailingText(), QStringLiteral("DD:EE:01"));
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::loading);
    EXPECT_TRUE(picker.emptyState()->spinning());
    EXPECT_EQ(picker.emptyState()->text(), QStringLiteral("Loading services\u2026"));
    EXPECT_EQ(real->count(QStringLiteral("connect")), 1) << "shown, the picker loads its device once";
    EXPECT_FALSE(picker.searchField()->isVisible());

    // Failing the connection ends the fetch before any discovery; the picker shows the error's own
    // text and offers a retry.
    for (const auto& call : real->callsOf(QStringLiteral("connect"))) call->fail(toError(BLEError::peripheralNotFound));
    processEvents();
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::failed);
    EXPECT_EQ(picker.emptyState()->text(), QStringLiteral("Peripheral not found"));
    EXPECT_EQ(picker.emptyState()->symbol(), QStringLiteral("exclamationmark.triangle"));
    ASSERT_TRUE(picker.retryButton()->isVisible());

    QTest::mouseClick(picker.retryButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::loading);
    // The counts add up over the whole test: 1 for showing the picker, 2 after the retry, then 3
    // and 4 for the two reloads below.
    EXPECT_EQ(real->count(QStringLiteral("connect")), 2);
    answerFetch(mac, sampleTree());
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::list);
    EXPECT_TRUE(picker.searchField()->isVisible());
    ASSERT_EQ(picker.rows().size(), 5);

    // Reload drops the cached tree and shows the spinner until the new fetch ends; the fetch it
    // replaced cannot bring the old tree back.
    QTest::mouseClick(picker.header()->actionButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::loading);
    // Pressed again while the first reload is still waiting, so two connections are open at once:
    // number 2, counted from zero, is superseded and number 3 is the current one.
    QTest::mouseClick(picker.header()->actionButton(), Qt::LeftButton);
    processEvents();
    ASSERT_EQ(real->count(QStringLiteral("connect")), 4);
    // The superseded fetch is answered first, with a full tree. Were it let in, the picker would
    // leave the spinner and show those five rows.
    real->callsOf(QStringLiteral("connect")).at(2)->succeed(true);
    processEvents();
    real->callsOf(QStringLiteral("discoverServices")).last()->succeed(sampleTree());
    processEvents();
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::loading) << "the superseded fetch is dropped";
    real->callsOf(QStringLiteral("connect")).at(3)->succeed(true);
    processEvents();
    // The current fetch brings one service with no characteristics in it. That is a success with
    // nothing to pick, so it has a state of its own, apart from a failure and from a search
    // without matches, and no search field.
    real->callsOf(QStringLiteral("discoverServices")).last()->succeed(QList<BLEServicePtr>{makeService("1800", {})});
    processEvents();
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::noCharacteristics);
    EXPECT_EQ(picker.emptyState()->text(), QStringLiteral("This device exposes no characteristics."));
    EXPECT_EQ(picker.emptyState()->symbol(), QStringLiteral("questionmark.app.dashed"));
    EXPECT_FALSE(picker.searchField()->isVisible());
}

TEST_F(CharPickerTest, SectionsFollowTheSearchOverShownNamesAndUuids) {
    const QString mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    // Fetched before the picker exists, so it opens straight on the list and no case has to wait.
    catalog->load(mac);
    answerFetch(mac, sampleTree());
    WorkflowCharPicker picker(mac, catalog, QString(), {});
    picker.show();
    struct Case {
        QString filter;
        QStringList uuids; // "#service" for a header
    };
    const QString uart = QStringLiteral("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    // The search takes in the names as shown, so "unkn" finds characteristics with no known name,
    // and UUIDs in part and in either case: "2a1" finds 2A19. A header stays only while something
    // under it is shown: "400003" keeps the second header with one of its two characteristics, and
    // "zzz" leaves no header either.
    const QList<Case> cases = {
        {QString(), {"#180F", "2A19", "#" + uart, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "6E400003-B5A3-F393-E0A9-E50E24DCCA9E"}},
        {" BATTERY ", {"#180F", "2A19"}},
        {"unkn", {"#" + uart, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "6E400003-B5A3-F393-E0A9-E50E24DCCA9E"}},
        {"e50e24dcca9e", {"#" + uart, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "6E400003-B5A3-F393-E0A9-E50E24DCCA9E"}},
        {"2a1", {"#180F", "2A19"}},
        {"400003", {"#" + uart, "6E400003-B5A3-F393-E0A9-E50E24DCCA9E"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        picker.setFilter(c.filter);
        QStringList shown;
        // A header row carries a service but no characteristic, which is how the two kinds are
        // told apart here; the "#" keeps a service's UUID from passing for a characteristic's.
        for (const auto& row : picker.rows())
            shown << (row.characteristic ? row.characteristic->uuid() : QStringLiteral("#") + row.service->uuid());
        EXPECT_EQ(shown, c.uuids);
    }
    // Rests on "zzz" being the last case, whose filter is still set.
    EXPECT_EQ(picker.content(), WorkflowCharPicker::Content::noMatch);
    EXPECT_EQ(picker.emptyState()->text(), QStringLiteral("No characteristics match \u201Czzz\u201D"));
    EXPECT_TRUE(picker.searchField()->isVisible()) << "the search stays to be changed";
    EXPECT_EQ(WorkflowCharPicker::serviceTitle(QStringLiteral("0000180f-0000-1000-8000-00805f9b34fb")),
              knownServiceNames().value(QStringLiteral("180F")))
        << "a full UUID on the Bluetooth base is named by its four digits";
    // Not on the Bluetooth base, so its leading digits are not looked up as a short UUID and the
    // name stays unknown.
    EXPECT_EQ(WorkflowCharPicker::serviceTitle(QStringLiteral("12345678-0000-0000-0000-000000000000")),
              QStringLiteral("Unknown Service"));
    EXPECT_EQ(WorkflowCharPicker::characteristicTitle(uart), QStringLiteral("Unknown Characteristic"));
}

TEST_F(CharPickerTest, BadgesAndTheMarkedCharacteristic) {
    using B = WorkflowCharPicker::Badge;
    struct Case {
        unsigned properties;
        QList<B> badges;
    };
    // Both kinds of write (0x04 and 0x08) share one W, and notify and indicate (0x10 and 0x20)
    // share one N. So 0x3E, with five bits set, gives three badges and not five, in the fixed
    // order R, W, N. Broadcast, signed write and extended properties (0x01, 0x40, 0x80) show none.
    const QList<Case> cases = {
        {0x00, {}},
        {0x02, {{"R", systemBlue()}}},
        {0x04, {{"W", systemOrange()}}},
        {0x08, {{"W", systemOrange()}}},
        {0x10, {{"N", systemPurple()}}},
        {0x20, {{"N", systemPurple()}}},
        {0x3E, {{"R", systemBlue()}, {"W", systemOrange()}, {"N", systemPurple()}}},
        {0x01 | 0x40 | 0x80, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkflowCharPicker::badgesOf(c.properties), c.badges) << c.properties;

    const QString mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    catalog->load(mac);
    answerFetch(mac, sampleTree());
    // Made here and not taken from the loaded tree, with the UUID in upper case. The mark needs
    // the same letters in the same case, unlike the search, which accepts either.
    const BLECharacteristic battery(QStringLiteral("2A19"), 0x12);
    EXPECT_TRUE(WorkflowCharPicker(mac, catalog, QStringLiteral("2A19"), {}).isSelected(battery));
    EXPECT_FALSE(WorkflowCharPicker(mac, catalog, QStringLiteral("2a19"), {}).isSelected(battery))
        << "a UUID typed in lower case is not marked";
}

TEST_F(CharPickerTest, PickingWritesTheUuidOnlyAndClosesThePicker) {
    WorkflowDocument doc;
    WorkflowNode connect = makeNode(K::connect);
    // The blanks and the line break around the address are cut off before connecting: the call
    // recorded below has the bare address.
    connect.config.edit().deviceMac = QStringLiteral("  AA:BB:CC:DD:EE:01\n");
    WorkflowNode write = makeNode(K::writeCharacteristic, QPointF(400, 100));
    // Already filled in, to show that a pick leaves it alone, although the picker knows which
    // service the characteristic belongs to.
    write.config.edit().serviceUuid = QStringLiteral("KEEP");
    doc.nodes = {connect, write};
    doc.edges.append(edgeBetween(connect, write));
    open(K::writeCharacteristic);
    bloc->load(doc);
    bloc->selectNode(write.id);
    settle();
    click(QStringLiteral("browse.characteristicUuid"));
    EXPECT_EQ(real->macsOf(QStringLiteral("connect")), QStringList{QStringLiteral("AA:BB:CC:DD:EE:01")});
    auto* picker = openPicker<WorkflowCharPicker>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->size(), QSize(320, 380));
    // The answer goes to the trimmed address, the one the fetch was made with; the text as typed
    // in the Connect step would match no call.
    answerFetch(QStringLiteral("AA:BB:CC:DD:EE:01"), sampleTree());
    ASSERT_EQ(picker->content(), WorkflowCharPicker::Content::list);
    const qsizetype before = undoSteps();
    // Row 3 is 6E400002, the first characteristic under the second header, as headers take up rows
    // too.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->rowRect(3).center());
    settle();
    EXPECT_EQ(live(1).characteristicUuid, QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"));
    EXPECT_EQ(live(1).serviceUuid, QStringLiteral("KEEP"));
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_FALSE(panel->showCharPicker());
    EXPECT_EQ(fieldText(QStringLiteral("characteristicUuid")), QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"));
}
