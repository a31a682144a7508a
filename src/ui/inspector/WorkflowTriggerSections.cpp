// The forms of the trigger steps: device events, notifications, the Timer and Stop Timer, and
// advertisement capture. On Notification edits its own timeout (`notifyTimeoutSec`), which its
// step waits on; the device-event timeout a new node of that kind also holds is not shown.

#include "ui/inspector/InspectorOptionalRows.h"
#include "ui/inspector/InspectorTimerDate.h"
#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

namespace {

using Config = WorkflowStepConfig;
using Kind = WorkflowStepKind;

// Shared by the discovery and capture forms, which show the same wording but edit separate fields,
// triggerAutoScan and captureAdAutoScan.
const QString kAutoScanTitle = QStringLiteral("Auto start/stop scan");

// Each row is bound to its setting by a pointer to a config member, so the form holds no values
// itself. triggerTimeoutSec and triggerStoreAs are also edited by the connection form, so a change
// to how either is used reaches the discovered, connected and disconnected kinds alike.
QList<InspectorRow> deviceDiscoveredRows() {
    return {
        labeled(QStringLiteral("Name contains"), nameMatchField(&Config::triggerNameMatch)),
        labeled(QStringLiteral("Manufacturer prefix (hex)"), manufacturerHexField(&Config::triggerManufacturerHex)),
        optionalIntegerRow(QStringLiteral("RSSI minimum (dBm)"), &Config::triggerRssiMin, rssiMinimumFallback),
        checkbox(kAutoScanTitle, &Config::triggerAutoScan),
        triggerRepeatToggle(),
        optionalTimeoutRow(&Config::triggerTimeoutSec),
        labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::triggerStoreAs)),
    };
}

// Serves both the connected and the disconnected trigger, so a row added or removed here changes
// both forms.
QList<InspectorRow> deviceConnectionRows() {
    return {
        labeled(QStringLiteral("Device address"), anyDeviceMacField()),
        triggerRepeatToggle(),
        optionalTimeoutRow(&Config::triggerTimeoutSec),
        labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::triggerStoreAs)),
    };
}

// The checkbox and the UUID row are alternatives: setting subscribeAllChars hides the UUID row,
// and its predicate only reads the config. The variable name goes to notifyStoreAs, not to the
// triggerStoreAs of the other device events, so a row copied from their forms would edit a
// different setting.
QList<InspectorRow> notificationTriggerRows() {
    QList<InspectorRow> rows{
        withTooltip(QStringLiteral("Fire on the next notification from any characteristic on the device."),
                    checkbox(QStringLiteral("All notifiable characteristics"), &Config::subscribeAllChars)),
        shownWhen([](const Config& c) { return !c.subscribeAllChars; },
                  labeled(QStringLiteral("Characteristic UUID"), characteristicUuidField())),
    };
    // The order of appending is the order on the form: the value format comes after the choice of
    // characteristic and before the prefix to match.
    rows << valueFormatSection();
    rows << labeled(QStringLiteral("Match prefix (hex)"), notifyMatchHexField()) << triggerRepeatToggle()
         << optionalTimeoutRow(&Config::notifyTimeoutSec)
         << labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::notifyStoreAs));
    return rows;
}

// Mode, Name and the help text stay in every mode, while the three rows between them depend on it.
// In interval mode, for example, the Delay and exact date rows are hidden and Interval (ms) is
// shown. Delay and Interval are built from the same field function and differ only in label and
// mode.
QList<InspectorRow> timerRows() {
    // The inner lambda copies the mode because the predicate outlives the call to modeIs that made
    // it; a reference to the parameter would dangle.
    const auto modeIs = [](WorkflowTimerMode mode) { return [mode](const Config& c) { return c.timerMode == mode; }; };
    return {
        labeled(QStringLiteral("Mode"), timerModePicker()),
        shownWhen(modeIs(WorkflowTimerMode::after), labeled(QStringLiteral("Delay (ms)"), timerIntervalMillisecondsField())),
        shownWhen(modeIs(WorkflowTimerMode::interval),
                  labeled(QStringLiteral("Interval (ms)"), timerIntervalMillisecondsField())),
        shownWhen(modeIs(WorkflowTimerMode::exactDate), timerExactDateRow()),
        labeled(QStringLiteral("Name"), timerNameField()),
        helpText(QStringLiteral("timer"),
                 QStringLiteral("Interval mode fires repeatedly every N milliseconds aligned to the wall clock \u2014 "
                                "wire its outgoing edge into the work that should run on each tick. After mode fires "
                                "once. To stop an interval timer from inside the workflow, drop a Stop Timer node "
                                "with this timer's Name.")),
    };
}

// Uses its own captureAd settings even where a label matches the discovery form, so the two kinds
// never share a value. It has no repeat toggle, in keeping with the one-shot behaviour the help
// text describes. By that text's pattern, a prefix of "ad" gives variables such as ad_mac and
// ad_rssi.
QList<InspectorRow> captureAdvertisementRows() {
    return {
        labeled(QStringLiteral("Device address"), captureAdMacField()),
        labeled(QStringLiteral("Name contains"), nameMatchField(&Config::captureAdNameMatch)),
        labeled(QStringLiteral("Manufacturer prefix (hex)"), manufacturerHexField(&Config::captureAdMfgHex)),
        checkbox(kAutoScanTitle, &Config::captureAdAutoScan),
        optionalTimeoutRow(&Config::captureAdTimeoutSec),
        labeled(QStringLiteral("Variable prefix"), textField(QStringLiteral("ad"), &Config::captureAdPrefix)),
        helpText(QStringLiteral("capture"),
                 QStringLiteral("Captures the next matching advertisement into prefixed variables: <prefix>_mac, "
                                "_name, _rssi, _mfg, _services, _connectable. One-shot \u2014 completes on the first "
                                "match.")),
    };
}

} // namespace

// Entries hold plain function pointers, so a form written inline must be a lambda without
// captures. Building this table creates no rows; they are made when an entry's function is called.
// A new kind in this family needs an entry here, or stepFormRows runs into its unreachable end.
QList<WorkflowStepFormEntry> triggerStepForms() {
    using Rows = QList<InspectorRow>;
    return {
        {Kind::triggerDeviceDiscovered, deviceDiscoveredRows},
        {Kind::triggerDeviceConnected, deviceConnectionRows},
        {Kind::triggerDeviceDisconnected, deviceConnectionRows},
        {Kind::triggerNotificationReceived, notificationTriggerRows},
        {Kind::triggerTimer, timerRows},
        {Kind::stopTimer,
         [] {
             // Naming the type is required: a bare braced list gives a lambda no return type to
             // deduce, and the result must be exactly the list type the entry's pointer returns.
             return Rows{labeled(QStringLiteral("Name"), stopTimerNameField()),
                         helpText(QStringLiteral("stopTimer"),
                                  QStringLiteral("Must match an active Timer's Name (or its Label if Name is empty). Cancels the "
                                                 "pending wait immediately and prevents any further ticks on that timer for the "
                                                 "rest of the run."))};
         }},
        {Kind::captureAdvertisement, captureAdvertisementRows},
    };
}

} // namespace ostrel
