// The forms of the steps that drive a Bluetooth device: scanning, connecting, discovery,
// reading and subscribing, writing, signal strength, MTU and descriptors.

#include "ui/inspector/InspectorOptionalRows.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowCommentSection.h"
#include "ui/inspector/WorkflowDeviceFields.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/inspector/WorkflowPickerParts.h"
#include "ui/inspector/WorkflowStepForm.h"

#include <QPointer>

namespace ostrel {

namespace {

using Config = WorkflowStepConfig;
using Kind = WorkflowStepKind;

// Shared by the read, subscribe, write and descriptor forms, so the setting carries the same
// caption in each.
const QString kCharacteristicCaption = QStringLiteral("Characteristic UUID");
// Heads two different settings: the characteristic payload while its source is `text`, and the
// descriptor payload.
const QString kHexPayloadCaption = QStringLiteral("Payload (hex)");

// The Browse button beside a field: opens its picker in the panel, under itself.
class BrowseRowView final : public InspectorRowView {
public:
    // Decides both the button's symbol and which panel method a click calls; a new value needs a
    // branch in both places.
    enum class Picker { device, characteristic };

    BrowseRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel, Picker picker)
        : InspectorRowView(row, scope) {
        auto* button = new BrowseTileButton(picker == Picker::device ? QStringLiteral("dot.radiowaves.left.and.right")
                                                                     : QStringLiteral("list.bullet.indent"));
        // The row's key becomes the widget name, so the keys passed to browseButton() are also the
        // names by which the buttons are found.
        button->setObjectName(row.key);
        // The click handler holds the panel weakly: if the panel is gone, a click does nothing.
        QPointer<WorkflowInspectorView> weak(panel);
        // Only the node's id is copied. `scope` is a reference meant for this constructor, so the
        // handler must not capture it, and the panel is told by id which node the pick is for.
        const QUuid id = scope.node.id;
        connect(button, &QAbstractButton::clicked, this, [weak, id, button, picker] {
            if (!weak) return;
            if (picker == Picker::device) weak->openDevicePicker(id, button);
            else weak->loadCharacteristicsForPicker(id, button);
        });
        setControl(button);
        // A fixed policy holds the button at its size hint, leaving spare width to the text field
        // beside it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

// Describes the button without creating it: the view is made when the stored function is called
// with a scope and a panel. `picker` is captured by value because that happens after this function
// has returned.
InspectorRow browseButton(const QString& key, BrowseRowView::Picker picker) {
    return customRow(key, [picker](const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel) {
        return new BrowseRowView(row, scope, panel, picker);
    });
}

// True if the step's kind is among `kinds`; an empty list gives false.
bool isKind(const Config& c, std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end();
}
bool subscribesOrUnsubscribes(const Config& c) { return isKind(c, {Kind::subscribe, Kind::unsubscribe}); }

// Both toggles edit the same subscribeAllChars setting and differ in tooltip. Their conditions
// name different kinds, so at most one of them shows for a step.
InspectorRow allNotifiableToggle(Kind kind, const QString& tooltip) {
    return shownWhen([kind](const Config& c) { return c.kind == kind; },
                     withTooltip(tooltip, checkbox(QStringLiteral("All notifiable characteristics"), &Config::subscribeAllChars)));
}

// One list serves three kinds, and the conditions choose the rows. Besides the value format
// section, a subscribe step with subscribeAllChars on shows its toggle and the timeout but no UUID
// field; turning the toggle off brings the field back. A read step shows the UUID field and "Store
// as", with neither toggle nor timeout.
QList<InspectorRow> readSubscribeRows() {
    QList<InspectorRow> rows = {
        allNotifiableToggle(Kind::subscribe,
                            QStringLiteral("Subscribe to every characteristic on the device that supports notify or indicate.")),
        allNotifiableToggle(Kind::unsubscribe,
                            QStringLiteral("Unsubscribe from every characteristic on the device that supports notify or "
                                           "indicate.")),
        // A Read step lists its characteristic whatever the toggle holds.
        shownWhen([](const Config& c) { return c.kind == Kind::readCharacteristic || !c.subscribeAllChars; },
                  labeled(kCharacteristicCaption, characteristicFieldRow())),
    };
    rows.append(valueFormatSection());
    rows.append(shownWhen([](const Config& c) { return c.kind == Kind::readCharacteristic; },
                          labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::variableName))));
    rows.append(shownWhen(subscribesOrUnsubscribes, optionalTimeoutRow(&Config::subscribeTimeoutSec)));
    return rows;
}

// Shown only while writeSource equals `source`, so one payload row at most is visible, and none
// for a file. The text always goes to writePayloadHex, whatever its format: writeSource, not the
// setting's name, tells how to read it.
InspectorRow payloadRow(WorkflowWriteSource source, const QString& caption, const QString& placeholder) {
    return shownWhen([source](const Config& c) { return c.writeSource == source; },
                     labeled(caption, monospacedTextField(placeholder, &Config::writePayloadHex)));
}

// Shared by the path row and the info note, so that the two appear and vanish together.
bool writesFile(const Config& c) { return c.writeSource == WorkflowWriteSource::file; }

// Rows that depend on the source or the send type are all in the list from the start and are
// switched by their conditions. The UUID, source, send type and chunk size rows have no condition
// of their own here.
QList<InspectorRow> writeCharacteristicRows() {
    return {
        labeled(kCharacteristicCaption, characteristicFieldRow()),
        labeled(QStringLiteral("Value source"), writeSourcePicker()),
        // The three text sources share one setting; only the caption and the example change.
        payloadRow(WorkflowWriteSource::text, kHexPayloadCaption, QStringLiteral("01 0A FF")),
        payloadRow(WorkflowWriteSource::string, QStringLiteral("Payload (string)"), QStringLiteral("hello")),
        payloadRow(WorkflowWriteSource::base64, QStringLiteral("Payload (base64)"), QStringLiteral("SGVsbG8=")),
        shownWhen(writesFile, labeled(QStringLiteral("File"), writeFilePathRow())),
        shownWhen(writesFile, writeFileInfoNote()),
        labeled(QStringLiteral("Send type"), writeModePicker()),
        shownWhen([](const Config& c) { return !c.writeWithResponse; }, withoutResponseWarning()),
        labeled(QStringLiteral("Chunk size (bytes)"), writeChunkSizeRow()),
        helpText(QStringLiteral("chunkSize"),
                 QStringLiteral("Payloads larger than the chunk size are split and sent sequentially. With-response "
                                "chunks wait on each ATT ack; without-response chunks pause when the peripheral's send "
                                "buffer fills and resume on its ready callback.")),
    };
}

// Used by both descriptor forms, which therefore edit the same descriptorUuid setting.
InspectorRow descriptorUuidField() {
    return labeled(QStringLiteral("Descriptor UUID"), monospacedTextField(QStringLiteral("descriptor UUID"), &Config::descriptorUuid));
}

} // namespace

// The button edits nothing itself: it opens the device picker for the node, while typed text goes
// to deviceMac through the field.
InspectorRow deviceMacRow() {
    return hstackRow(QStringLiteral("deviceMacRow"),
                     {monospacedTextField(QStringLiteral("AA:BB:CC:DD:EE:FF"), &Config::deviceMac),
                      browseButton(QStringLiteral("browse.deviceMac"), BrowseRowView::Picker::device)});
}

// Used by the read, subscribe, unsubscribe and write forms. The descriptor forms take
// characteristicUuidField() alone and so have no Browse button.
InspectorRow characteristicFieldRow() {
    return hstackRow(QStringLiteral("characteristicRow"),
                     {characteristicUuidField(),
                      browseButton(QStringLiteral("browse.characteristicUuid"), BrowseRowView::Picker::characteristic)});
}

// Pairs each step kind with a function that builds its rows. The table holds the functions, not
// the rows, so a form is built only when its entry is called.
QList<WorkflowStepFormEntry> deviceStepForms() {
    using Rows = QList<InspectorRow>;
    // Service and characteristic discovery share this form. The lambda captures nothing, so the
    // copies in the table stay usable after this function returns.
    const auto discoveryRows = [] {
        return Rows{labeled(QStringLiteral("Service UUID"), serviceUuidField()), optionalTimeoutRow(&Config::discoverTimeoutSec)};
    };
    return {
        {Kind::startScan,
         [] {
             return Rows{labeled(QStringLiteral("Service UUID"), scanServiceUuidField()),
                         optionalDecimalRow(QStringLiteral("Auto-stop after (s)"), &Config::scanTimeoutSec, scanAutoStopFallback),
                         checkbox(QStringLiteral("Allow duplicate advertisements"), &Config::scanAllowDuplicates)};
         }},
        {Kind::stopScan, noParameterRows},
        {Kind::connect,
         [] {
             // The name and the address are separate settings, each editable by hand; the Browse
             // button sits in the address row only.
             return Rows{labeled(QStringLiteral("Device name"), deviceNameField()),
                         labeled(QStringLiteral("Device address"), deviceMacRow()),
                         labeled(QStringLiteral("Connect timeout (s)"),
                                 decimalField(QStringLiteral("seconds"), &Config::connectTimeoutSec, 1))};
         }},
        {Kind::disconnect, [] { return Rows{labeled(QStringLiteral("Device address"), activeDeviceMacField())}; }},
        {Kind::discoverServices, discoveryRows},
        {Kind::discoverCharacteristics, discoveryRows},
        {Kind::readCharacteristic, readSubscribeRows},
        {Kind::writeCharacteristic, writeCharacteristicRows},
        {Kind::subscribe, readSubscribeRows},
        {Kind::unsubscribe, readSubscribeRows},
        {Kind::readRSSI,
         [] {
             // This step has nothing to set, so its form is a single explanatory text.
             return Rows{helpText(QStringLiteral("readRSSI"),
                                  QStringLiteral("Samples the signal strength of the active connected device."), 11)};
         }},
        {Kind::mtu,
         [] {
             // The same variableName setting as the read step's "Store as". No condition is needed
             // here, because this form serves one kind only.
             return Rows{labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::variableName)),
                         helpText(QStringLiteral("mtu"),
                                  QStringLiteral("Your system doesn't expose an explicit MTU negotiation; this reads the "
                                                 "value the peripheral advertised at connect time."))};
         }},
        {Kind::readDescriptor,
         [] {
             // Unlike in the read and subscribe form, the UUID field here has no condition, so
             // subscribeAllChars has no effect on it.
             Rows rows = {labeled(kCharacteristicCaption, characteristicUuidField()), descriptorUuidField()};
             rows.append(valueFormatSection());
             return rows;
         }},
        {Kind::writeDescriptor,
         [] {
             // The payload has its own setting, descriptorPayloadHex, apart from the
             // characteristic's writePayloadHex. There is no source picker here: hex is the one
             // format offered.
             return Rows{labeled(kCharacteristicCaption, characteristicUuidField()), descriptorUuidField(),
                         labeled(kHexPayloadCaption, monospacedTextField(QStringLiteral("01 0A FF"), &Config::descriptorPayloadHex)),
                         cccdWriteWarning()};
         }},
    };
}

} // namespace ostrel
