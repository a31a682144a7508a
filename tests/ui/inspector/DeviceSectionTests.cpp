// The sections of the device steps in a shown panel: rows per kind, their captions and
// placeholders, the rows that follow another setting (kept values included), and the write
// step's sources.

#include "DevicePickerSupport.h"

#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandSwitch.h"

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Opens one device step after another in the inspector panel and compares the form with literal
// expectations. Each test opens a node of a given kind, in places with a preset config, acts by
// click, typed text or menu choice, and then reads the widgets, the stored config from live(), or
// both. Reading both sides is what tells a row that is merely hidden from a value that has been
// lost. Widgets are looked up by object names built from a prefix and a key, such as "field." or
// "caption." plus "deviceName", so renaming a key in the form breaks the look-ups here.
class DeviceSections : public DevicePickerFixture {
protected:
    // The form's keys (the comment block below it is not among them).
    QStringList formKeys() const { return shownKeys(); }
    QString placeholder(const QString& key) const {
        auto* edit = find<QLineEdit>(QStringLiteral("field.") + key);
        return edit ? edit->placeholderText() : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(DeviceSections, EachKindShowsItsRowsInOrder) {
    struct Case {
        K kind;
        QStringList keys;
    };
    // Two kinds share each of these lists. If one kind gains a row of its own, give it its own
    // list, or its twin will fail.
    const QStringList discovery = {"serviceUuid", "discoverTimeoutSec"};
    const QStringList subscription = {"subscribeAllChars", "characteristicRow", "valueFormat", "subscribeTimeoutSec"};
    const QList<Case> cases = {
        {K::startScan, {"scanServiceUuid", "scanTimeoutSec", "scanAllowDuplicates"}},
        {K::connect, {"deviceName", "deviceMacRow", "connectTimeoutSec"}},
        {K::disconnect, {"deviceMac"}},
        {K::discoverServices, discovery},
        {K::discoverCharacteristics, discovery},
        {K::readCharacteristic, {"characteristicRow", "valueFormat", "variableName"}},
        {K::subscribe, subscription},
        {K::unsubscribe, subscription},
        {K::writeCharacteristic,
         {"characteristicRow", "writeSource", "writePayloadHex", "writeWithResponse", "writeChunkSize", "chunkSize"}},
        {K::readRSSI, {"readRSSI"}},
        {K::mtu, {"variableName", "mtu"}},
        {K::readDescriptor, {"characteristicUuid", "descriptorUuid", "valueFormat"}},
        {K::writeDescriptor, {"characteristicUuid", "descriptorUuid", "descriptorPayloadHex", "cccdWriteWarning"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(displayName(c.kind).toStdString());
        open(c.kind);
        // The lists are compared whole, so an extra row, a missing row and a changed order all
        // fail. The keys name rows: "deviceMacRow" is the row that holds the field "deviceMac".
        EXPECT_EQ(formKeys(), c.keys);
        // Only the read, subscribe and write steps browse for their characteristic.
        const bool browses = c.keys.contains(QStringLiteral("characteristicRow"));
        // Comparing two booleans checks both directions: the button must exist where the row does
        // and be absent elsewhere. The descriptor steps list plain "characteristicUuid", not the
        // row, so they must have no button.
        EXPECT_EQ(find<BrowseTileButton>(QStringLiteral("browse.characteristicUuid")) != nullptr, browses);
    }
}

TEST_F(DeviceSections, NewNodesShowTheirDefaults) {
    open(K::connect);
    EXPECT_EQ(textOf("caption.deviceName"), "Device name");
    EXPECT_EQ(textOf("caption.deviceMacRow"), "Device address");
    EXPECT_EQ(textOf("caption.connectTimeoutSec"), "Connect timeout (s)");
    EXPECT_EQ(fieldText("connectTimeoutSec"), "10");
    EXPECT_EQ(fieldText("deviceName"), "");
    EXPECT_EQ(placeholder("deviceName"), "e.g. Ostrel-01");
    // The placeholder goes by the field's key, "deviceMac", while the caption above goes by the
    // row's key, "deviceMacRow".
    EXPECT_EQ(placeholder("deviceMac"), "AA:BB:CC:DD:EE:FF");
    EXPECT_NE(find<BrowseTileButton>("browse.deviceMac"), nullptr);

    open(K::disconnect);
    EXPECT_EQ(placeholder("deviceMac"), "empty = active device");
    EXPECT_EQ(find<BrowseTileButton>("browse.deviceMac"), nullptr);

    open(K::startScan);
    EXPECT_EQ(textOf("caption.scanTimeoutSec"), "Auto-stop after (s)");
    // With the switch off the field is disabled but still shows 10, the number that turning it on
    // puts into the config. The click below proves that by reading 10.0 from live().
    EXPECT_FALSE(find<BrandSwitch>("switch.scanTimeoutSec")->isChecked());
    EXPECT_EQ(fieldText("scanTimeoutSec"), "10");
    EXPECT_FALSE(find<QLineEdit>("field.scanTimeoutSec")->isEnabled());
    EXPECT_TRUE(find<BrandCheckbox>("field.scanAllowDuplicates")->isChecked());
    EXPECT_EQ(placeholder("scanServiceUuid"), "empty = scan all");
    click("switch.scanTimeoutSec");
    EXPECT_EQ(live().scanTimeoutSec, 10.0);

    for (K kind : {K::discoverServices, K::discoverCharacteristics}) {
        open(kind);
        EXPECT_FALSE(find<BrandSwitch>("switch.discoverTimeoutSec")->isChecked());
        EXPECT_EQ(fieldText("discoverTimeoutSec"), "5");
        EXPECT_EQ(placeholder("serviceUuid"), "empty = all services");
    }

    open(K::readRSSI);
    EXPECT_EQ(textOf("help.readRSSI"), "Samples the signal strength of the active connected device.");
    open(K::mtu);
    typeAndLeave("field.variableName", "mtu");
    EXPECT_EQ(live().variableName, "mtu");
    // A read keeps its own value under its "Store as" name.
    open(K::readCharacteristic);
    EXPECT_EQ(textOf("caption.variableName"), "Store as");
    typeAndLeave("field.variableName", "battery");
    EXPECT_EQ(live().variableName, "battery");
}

TEST_F(DeviceSections, AllNotifiableCharacteristicsHidesTheCharacteristicButKeepsIt) {
    struct Case {
        K kind;
        QString tooltip;
    };
    const QList<Case> cases = {
        {K::subscribe, "Subscribe to every characteristic on the device that supports notify or indicate."},
        {K::unsubscribe, "Unsubscribe from every characteristic on the device that supports notify or indicate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(displayName(c.kind).toStdString());
        // The preset gives the hidden row a value to lose; with an empty characteristic the checks
        // below would pass even if the toggle cleared it.
        open(c.kind, [](C& config) { config.characteristicUuid = "2A37"; });
        auto* toggle = find<BrandCheckbox>("field.subscribeAllChars");
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->toolTip(), c.tooltip);
        // The first click turns the toggle on: the row goes while live() still holds 2A37. The
        // second turns it off, and the row comes back filled from that kept value.
        click("field.subscribeAllChars");
        EXPECT_FALSE(formKeys().contains("characteristicRow"));
        EXPECT_EQ(live().characteristicUuid, "2A37");
        click("field.subscribeAllChars");
        EXPECT_EQ(fieldText("characteristicUuid"), "2A37");
    }
    // A Read step lists its characteristic whatever the toggle holds.
    open(K::readCharacteristic, [](C& c) { c.subscribeAllChars = true; });
    EXPECT_EQ(formKeys(), (QStringList{"characteristicRow", "valueFormat", "variableName"}));
}

TEST_F(DeviceSections, TheWriteStepsSourceChangesTheRowNotTheText) {
    open(K::writeCharacteristic, [](C& c) {
        c.writeSource = WorkflowWriteSource::string;
        // The path is stored while the source is still a string, so no row shows it yet. It has to
        // survive the source changes below and turn up once the file source is chosen.
        c.writeFilePath = "/tmp/kept.bin";
    });
    EXPECT_EQ(textOf("caption.writeSource"), "Value source");
    EXPECT_EQ(textOf("caption.writePayloadHex"), "Payload (string)");
    EXPECT_EQ(placeholder("writePayloadHex"), "hello");
    // This text is not valid hex, so a source change that converted, cleaned or cleared the
    // payload would show in the loop below.
    typeAndLeave("field.writePayloadHex", "hi there");

    struct Case {
        WorkflowWriteSource source;
        QString caption;
        QString placeholder;
    };
    // The step starts on string, so this order makes every choice a real change: string to base64,
    // to text, and back to string.
    const QList<Case> cases = {
        {WorkflowWriteSource::base64, "Payload (base64)", "SGVsbG8="},
        {WorkflowWriteSource::text, "Payload (hex)", "01 0A FF"},
        {WorkflowWriteSource::string, "Payload (string)", "hello"},
    };
    for (const Case& c : cases) {
        choose("writeSource", int(c.source));
        EXPECT_EQ(textOf("caption.writePayloadHex"), c.caption);
        EXPECT_EQ(placeholder("writePayloadHex"), c.placeholder);
        EXPECT_EQ(fieldText("writePayloadHex"), "hi there");
    }

    choose("writeSource", int(WorkflowWriteSource::file));
    QStringList keys = formKeys();
    EXPECT_FALSE(keys.contains("writePayloadHex"));
    // Indexes 0 and 1 are the characteristic row and the source row, so the two file rows must
    // stand at 2 and 3, starting where the payload row was.
    EXPECT_EQ(keys.mid(2, 2), (QStringList{"writeFileRow", "writeFileInfo"}));
    EXPECT_EQ(textOf("caption.writeFileRow"), "File");
    EXPECT_EQ(placeholder("writeFilePath"), "/path/to/file.bin");
    EXPECT_EQ(fieldText("writeFilePath"), "/tmp/kept.bin");
    EXPECT_EQ(textOf("help.writeFileInfo"), "Files are copied into the .ostrel bundle. Max size: 100.00 MB.");
    EXPECT_NE(find<QAbstractButton>("browse.writeFilePath"), nullptr);
    choose("writeSource", int(WorkflowWriteSource::text));
    EXPECT_EQ(live().writeFilePath, "/tmp/kept.bin") << "leaving the file source keeps the path";

    // Without response: the warning sits right under "Send type"; with response removes it.
    choose("writeWithResponse", 1);
    // The list is read afresh because the earlier one was taken under the file source, before the
    // last two choices changed the form.
    keys = formKeys();
    ASSERT_TRUE(keys.contains("withoutResponseWarning"));
    EXPECT_EQ(keys.indexOf("withoutResponseWarning"), keys.indexOf("writeWithResponse") + 1);
    // Choice 0 is "with response" and 1 is "without", the reverse of how the key would read as a
    // boolean.
    choose("writeWithResponse", 0);
    EXPECT_FALSE(formKeys().contains("withoutResponseWarning"));
    // Nothing in this test sets a chunk size, so this is the unit text for the default value.
    EXPECT_EQ(textOf("unit.writeChunkSize"), "auto (MTU)");
}

TEST_F(DeviceSections, DescriptorStepsTypeTheirCharacteristicAndWarnAboutTheCccd) {
    open(K::writeDescriptor);
    EXPECT_EQ(textOf("caption.descriptorPayloadHex"), "Payload (hex)");
    EXPECT_EQ(placeholder("descriptorPayloadHex"), "01 0A FF");
    EXPECT_EQ(placeholder("descriptorUuid"), "descriptor UUID");
    EXPECT_EQ(placeholder("characteristicUuid"), "characteristic UUID");
    // The step was opened without a preset and nothing has been typed, so the warning does not
    // wait for a descriptor to be entered.
    EXPECT_EQ(formKeys().last(), "cccdWriteWarning");
    EXPECT_EQ(find<BrowseTileButton>("browse.characteristicUuid"), nullptr);
}
